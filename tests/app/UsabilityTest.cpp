// The desktop's everyday conveniences: Chinese standard dialogs, the summary after a command,
// find wrapping, dropped and recent files, shortcuts and zoom, the looks' toolbar pictures, the
// window fitting its screen, and error boxes that name the file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTableView>
#include <QItemSelectionModel>
#include <QUrl>
#include <QWheelEvent>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AppTestSupport.h"
#include "app/BankFiles.h"
#include "app/ChildFrame.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/LongTextView.h"
#include "app/Looks.h"
#include "app/MainFrame.h"
#include "app/QtUserInterface.h"
#include "app/ResultSummary.h"
#include "app/ToolBarIcons.h"
#include "app/WorkbookWindow.h"
#include "app/ReviewDecisions.h"
#include "app/ReviewWindow.h"
#include "app/Translations.h"
#include "commands/Commands.h"

namespace kalnor::app::test {
namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

/// Writes `text` as UTF-8 to `path`.
void WriteText(const QString& path, std::u16string_view text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Q(text).toUtf8());
}

/// Makes a workbook with openpyxl from a JSON sheet list (see tests/sources/wb_make.py).
void MakeWorkbook(const QString& path, const char* specJson) {
    const QString command =
        QStringLiteral("/usr/bin/python3 '%1' '%2' '%3'")
            .arg(QStringLiteral(SOURCES_TEST_DIR "/wb_make.py"), path, QString::fromUtf8(specJson));
    ASSERT_EQ(std::system(QFile::encodeName(command).constData()), 0)
        << "wb_make.py failed (is python3-openpyxl installed?)";
}

/// The program started as a user starts it, answering through a scripted user interface.
class Usability : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        Start();
    }
    void TearDown() override {
        // The looks change the whole application: the next test starts from the default.
        Office2007Style style = Office2007Style::Blue;
        ApplyLook(kDefaultLook, style);
    }

    void Start() {
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    CKalnorDoc& doc(std::u16string_view title) { return *app_->FindDocument(title); }
    QString activePane() { return frame().MdiArea()->currentSubWindow()->windowTitle(); }
    QString path(const char* name) { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

// ---- The standard dialogs speak Chinese ----

TEST(StandardDialogs, OpenDialogButtonsAreChinese) {
    const std::unique_ptr<QTranslator> translator = LoadQtChineseTranslation();
    ASSERT_NE(translator, nullptr) << "Qt's translations (qt6-translations-l10n) are missing";
    QApplication::installTranslator(translator.get());
    QStringList texts;
    {
        QFileDialog dialog(nullptr, QStringLiteral("打开"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) texts << button->text();
    }
    QApplication::removeTranslator(translator.get());
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("取消"), QStringLiteral("打开(&O)")}));
}

// ---- The summary after a question command ----

struct SummaryCase {
    const char* why;
    CommandId command;
    std::u16string bank;
    QString summary;
    std::u16string helpPlace;  // what the help adds after a format error ("" when none)
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.why; }

// Two pairs of near-identical questions and one on its own.
const std::u16string kFiveQuestions =
    u"1. 下列关于光合作用的说法正确的是\r\nA. 需要光照 B. 不需要水\r\n答案：A\r\n"
    u"2. 我国最长的河流是哪一条\r\nA. 长江 B. 黄河\r\n答案：A\r\n"
    u"3. 下列关于光合作用的说法中正确的是\r\nA. 需要光照 B. 不需要水\r\n答案：A\r\n"
    u"4. 水的化学式是什么\r\nA. H2O B. NaCl\r\n答案：A\r\n"
    u"5. 我国最长的河流是哪一条？\r\nA. 长江 B. 黄河\r\n答案：A\r\n";

// The third question has no options; lone LF and CR end lines as CR LF does.
const std::u16string kThirdBroken =
    u"1. 第一题\nA. 甲 B. 乙\r答案：A\r\n** 注释行\r\n"
    u"2. 第二题\r\nA. 甲 B. 乙\r\n答案：B\r\n\r\n"
    u"3. 第三题没有选项\r\n4. 第四题\r\nA. 甲 B. 乙\r\n答案：A\r\n";

const std::u16string kPlainBank =
    u"1.光合作用需要光照吗\r\n2.光合作用需要光照吗？\r\n3.水是什么\r\n";

class CommandSummaryShown : public Usability, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(CommandSummaryShown, InTheStatusBarWithTheOutputInFront) {
    const SummaryCase& c = GetParam();
    doc(kBankPaneTitle).SetPaneText(c.bank);
    frame().MdiArea()->setActiveSubWindow(doc(kBankPaneTitle).Frame());
    EXPECT_EQ(frame().ResultText(), QStringLiteral("就绪"));

    frame().CommandAction(static_cast<int>(c.command))->trigger();
    EXPECT_EQ(frame().ResultText(), c.summary);
    EXPECT_EQ(activePane(), QStringLiteral("输出"));

    // The help says where a format error is, and nothing more after a clean run.
    const std::u16string infoBefore = doc(kInfoPaneTitle).ReadPaneText();
    frame().CommandAction(32776)->trigger();
    const std::u16string info = doc(kInfoPaneTitle).ReadPaneText();
    const bool saysWhere = info.find(u"上一个命令发现格式错误") != std::u16string::npos;
    EXPECT_EQ(saysWhere, !c.helpPlace.empty());
    if (!c.helpPlace.empty()) {
        EXPECT_NE(info.find(c.helpPlace, infoBefore.size()), std::u16string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Banks, CommandSummaryShown,
    ::testing::Values(
        SummaryCase{"grouping counts the groups of two or more", CommandId::ChoiceMergeSimilar,
                    kFiveQuestions, QStringLiteral("5 题，2 组相似"), u""},
        SummaryCase{"numbering counts only numbers given twice", CommandId::ChoiceFindSimilar,
                    kFiveQuestions, QStringLiteral("5 题，2 组相似"), u""},
        SummaryCase{"a format command compares nothing", CommandId::ChoiceFormatWord,
                    kFiveQuestions, QStringLiteral("5 题"), u""},
        SummaryCase{"no pair is similar", CommandId::ChoiceMergeSimilar,
                    kFiveQuestions.substr(0, kFiveQuestions.find(u"3. ")),
                    QStringLiteral("2 题，没有相似题目"), u""},
        SummaryCase{"a format error names the question and its line", CommandId::ChoiceMergeSimilar,
                    kThirdBroken, QStringLiteral("第 3 题格式错误（题库第 9 行）"),
                    u"第 3 题，从题库第 9 行开始（已在“题库”窗口中选中）"},
        SummaryCase{"the format commands find the same place", CommandId::ChoiceFormatExcel,
                    kThirdBroken, QStringLiteral("第 3 题格式错误（题库第 9 行）"),
                    u"第 3 题，从题库第 9 行开始"},
        SummaryCase{"ordinary questions", CommandId::PlainMergeSimilar, kPlainBank,
                    QStringLiteral("3 题，1 组相似"), u""},
        SummaryCase{"an ordinary bank with a line that is no question",
                    CommandId::PlainMergeSimilar, u"1.甲题\r\n** 注释\r\n乙题没有题号\r\n",
                    QStringLiteral("第 2 题格式错误（题库第 3 行）"),
                    u"第 2 题，从题库第 3 行开始"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(Usability, SummaryOfASheetNamesTheSheetRow) {
    // The questions start in row 3 and column B; the third of them (sheet row 6) is broken.
    const QString workbook = path("bank.xlsx");
    MakeWorkbook(workbook, R"([{"title": "$$$", "origin": "B3", "rows": [
        ["序号", "题干", "选项A", "选项B", "答案"],
        [1, "下列城市中，哪一个是中国的首都？", "A北京", "B上海", "A"],
        [2, "下列城市中，哪一个是中国首都？", "A北京", "B上海", "A"],
        [3, "坏题", "X", "Y", "A"],
        [4, "水的化学式是什么？", "AH2O", "BNaCl", "A"]]}])");
    ui_.fileAnswers.push_back(ToPath(workbook));
    frame().CommandAction(57601)->trigger();
    ASSERT_TRUE(app_->State().workbook.WorkbookOpen);

    frame().CommandAction(static_cast<int>(CommandId::ChoiceMergeSimilar))->trigger();
    EXPECT_EQ(frame().ResultText(), QStringLiteral("第 3 题格式错误（“$$$”表第 6 行）"));
    frame().CommandAction(32776)->trigger();
    EXPECT_NE(doc(kInfoPaneTitle).ReadPaneText().find(u"第 3 题，从“$$$”表第 6 行开始。"),
              std::u16string::npos);

    // A new bank: the summary and the help's note go.
    frame().CommandAction(57602)->trigger();
    EXPECT_EQ(frame().ResultText(), QStringLiteral("就绪"));
    frame().CommandAction(32776)->trigger();
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText().find(u"上一个命令发现格式错误"),
              std::u16string::npos);
}

// A cell of several lines (CR LF inside it) is one sheet row: the review finds the group's
// questions on their own rows of "$$$", not one row further down for each such line break.
TEST_F(Usability, ReviewFindsTheRowsBelowACellOfSeveralLines) {
    const QString workbook = path("bank.xlsx");
    MakeWorkbook(workbook, R"([{"title": "$$$", "rows": [["题目"],
        ["1. 光合作用需要\r\n什么条件"], ["2. 水的化学式是什么"], ["3. 水的化学式是什么"]]}])");
    ui_.fileAnswers.push_back(ToPath(workbook));
    frame().CommandAction(57601)->trigger();
    ASSERT_TRUE(app_->State().workbook.WorkbookOpen);
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    frame().CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    CReviewWindow* review = app_->Review()->Window();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->Tree()->topLevelItemCount(), 1);
    QTreeWidget& tree = *review->Tree();
    // The table's first row is the sheet's header row: sheet row R is table row R - 1.
    const struct {
        int member;
        int tableRow;
    } cases[] = {{-1, 2}, {0, 3}};
    for (const auto& c : cases) {
        QTreeWidgetItem* item = review->ItemFor(0, c.member);
        ASSERT_NE(item, nullptr) << c.member;
        tree.scrollToItem(item);
        QApplication::processEvents();
        const QRect rect = tree.visualItemRect(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        CWorkbookWindow* window = app_->WorkbookWindow();
        ASSERT_NE(window, nullptr);
        const QModelIndexList rows = window->Table()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1) << c.member;
        EXPECT_EQ(rows[0].row(), c.tableRow) << c.member;
    }
}

TEST_F(Usability, RefusedCommandLeavesTheStatusBarAndPanes) {
    doc(kBankPaneTitle).SetPaneText(kFiveQuestions);
    frame().CommandAction(static_cast<int>(CommandId::ChoiceMergeSimilar))->trigger();
    frame().MdiArea()->setActiveSubWindow(doc(kBankPaneTitle).Frame());
    // Marking is for workbooks only: refused, nothing to sum up.
    frame().CommandAction(static_cast<int>(CommandId::PlainMarkSimilar))->trigger();
    EXPECT_EQ(ui_.messages.back(), u"此命令仅操作Excel文件！");
    EXPECT_EQ(frame().ResultText(), QStringLiteral("5 题，2 组相似"));
    EXPECT_EQ(activePane(), QStringLiteral("题库"));
}

// ---- Find wraps around and says when nothing is found ----

TEST_F(Usability, FindWrapsAroundAndSaysWhenNothingIsFound) {
    CKalnorDoc& out = doc(kOutputPaneTitle);
    out.SetPaneText(u"甲乙甲\r\n丙丁");
    CKalnorView* view = out.View();
    view->moveCursor(QTextCursor::End);

    EXPECT_TRUE(view->FindText(QStringLiteral("甲"), {}));
    EXPECT_EQ(view->textCursor().selectionStart(), 0);
    EXPECT_EQ(frame().statusBar()->currentMessage(),
              QStringLiteral("已查找到末尾，从开头继续查找"));
    frame().CommandAction(57640)->trigger();  // F3: the next one, no wrap
    EXPECT_EQ(view->textCursor().selectionStart(), 2);

    view->moveCursor(QTextCursor::Start);
    EXPECT_TRUE(view->FindText(QStringLiteral("丁"), QTextDocument::FindBackward));
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("丁"));
    EXPECT_EQ(frame().statusBar()->currentMessage(),
              QStringLiteral("已查找到开头，从末尾继续查找"));

    view->moveCursor(QTextCursor::Start);
    view->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    EXPECT_FALSE(view->FindText(QStringLiteral("戊"), {}));
    EXPECT_EQ(frame().statusBar()->currentMessage(), QStringLiteral("找不到“戊”"));
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("甲")) << "the selection stays";

    // The long-line view wraps too.
    out.SetPaneText(std::u16string(CKalnorView::kLongLine + 10, u'x') + u"甲");
    ASSERT_TRUE(view->ShowsLongLines());
    QTextCursor end(view->TextDocument());
    end.movePosition(QTextCursor::End);
    view->SetCurrentCursor(end);
    EXPECT_TRUE(view->FindText(QStringLiteral("x"), {}));
    EXPECT_EQ(view->CurrentCursor().selectionStart(), 0);
}

TEST_F(Usability, FindDialogShowsTheNote) {
    CKalnorDoc& out = doc(kOutputPaneTitle);
    out.SetPaneText(u"甲乙");
    frame().CommandAction(57636)->trigger();  // Ctrl+F
    auto* note = frame().findChild<QLabel*>(QStringLiteral("findNote"));
    ASSERT_NE(note, nullptr);
    auto* edit = note->parentWidget()->findChild<QLineEdit*>();
    edit->setText(QStringLiteral("丙"));
    for (auto* button : note->parentWidget()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("查找下一个(&F)")) button->click();
    }
    EXPECT_EQ(note->text(), QStringLiteral("找不到“丙”"));
    note->parentWidget()->close();
}

// ---- Dropped files and the recent files ----

TEST_F(Usability, DroppedFilesOpenAsTheOpenCommandsDo) {
    const QString bank = path("题库.txt");
    WriteText(bank, u"1. 题\r\nA. 甲 B. 乙\r\n答案：A\r\n");
    doc(kOutputPaneTitle).SetPaneText(u"旧的输出");

    auto mime = FileDrag(bank);
    ASSERT_TRUE(Drop(doc(kOutputPaneTitle).View()->viewport(), mime.get()));
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), u"1. 题\r\nA. 甲 B. 乙\r\n答案：A\r\n");
    EXPECT_EQ(doc(kOutputPaneTitle).ReadPaneText(), u"旧的输出") << "no path inserted";
    EXPECT_FALSE(app_->State().SourceMode);
    EXPECT_NE(doc(kInfoPaneTitle).ReadPaneText().find(u"***进行文本文件操作！"),
              std::u16string::npos);

    // A workbook dropped on the toolbar opens as 打开Excel文件 does.
    const QString workbook = path("bank.xlsx");
    MakeWorkbook(workbook, R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],
        ["题", "A甲", "B乙", "A"]]}])");
    mime = FileDrag(workbook);
    ASSERT_TRUE(Drop(&frame(), mime.get()));
    EXPECT_TRUE(app_->State().SourceMode);
    EXPECT_TRUE(app_->State().workbook.WorkbookOpen);
    EXPECT_EQ(QString::fromStdU16String(app_->State().workbook.WorkbookPath), workbook);

    // Text dragged from another program is still inserted as text.
    QMimeData text;
    text.setText(QStringLiteral("拖入的文字"));
    EXPECT_TRUE(Drop(doc(kOutputPaneTitle).View()->viewport(), &text));
    EXPECT_NE(doc(kOutputPaneTitle).ReadPaneText().find(u"拖入的文字"), std::u16string::npos);
    // A pane with a very long line shows it in its own view, which takes files too.
    doc(kOutputPaneTitle).SetPaneText(std::u16string(CKalnorView::kLongLine + 1, u'x'));
    ASSERT_TRUE(doc(kOutputPaneTitle).View()->ShowsLongLines());
    QWidget* longView = doc(kOutputPaneTitle).View()->LongView()->viewport();
    EXPECT_TRUE(longView->acceptDrops()) << "else a real drag never reaches it";
    mime = FileDrag(bank);
    ASSERT_TRUE(Drop(longView, mime.get()));
    EXPECT_FALSE(app_->State().SourceMode);
    EXPECT_EQ(doc(kOutputPaneTitle).ReadPaneText().size(), CKalnorView::kLongLine + 1u);

    // A folder is not taken.
    mime = FileDrag(dir_.path());
    mime->setText(QString());
    EXPECT_FALSE(Drop(&frame(), mime.get()));

    // Both files are in the recent list, newest first, and in the 文件 menu.
    EXPECT_EQ(RecentFiles(), (QStringList{bank, workbook}));
    QStringList items;
    for (QAction* action : frame().RecentFilesMenu()->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("&1 题库.txt"), QStringLiteral("&2 bank.xlsx"),
                                  QString(), QStringLiteral("清除列表(&C)")}));
}

TEST_F(Usability, RecentFilesKeepEightAndReopen) {
    QStringList banks;
    for (int i = 0; i < 10; ++i) {
        banks.prepend(path(QStringLiteral("bank%1.txt").arg(i).toUtf8().constData()));
        WriteText(banks.first(), u"1. 题\r\n");
        ui_.fileAnswers.push_back(ToPath(banks.first()));
        frame().CommandAction(57600)->trigger();
    }
    EXPECT_EQ(RecentFiles(), banks.mid(0, kMaxRecentFiles));

    // Opening one again moves it to the top; choosing it from the menu reads it in.
    WriteText(banks[5], u"5. 改过的题\r\n");
    QAction* fifth = frame().RecentFilesMenu()->actions()[5];
    EXPECT_EQ(fifth->data().toString(), banks[5]);
    fifth->trigger();
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), u"5. 改过的题\r\n");
    EXPECT_EQ(RecentFiles().first(), banks[5]);

    // The list outlives the program; a file that is gone leaves it when chosen.
    Start();
    EXPECT_EQ(RecentFiles().size(), kMaxRecentFiles);
    QFile::remove(banks[0]);
    QAction* gone = nullptr;
    for (QAction* action : frame().RecentFilesMenu()->actions()) {
        if (action->data().toString() == banks[0]) gone = action;
    }
    ASSERT_NE(gone, nullptr);
    gone->trigger();
    ASSERT_FALSE(ui_.fileErrors.empty());
    EXPECT_EQ(ui_.fileErrors.back().path, ToPath(banks[0]));
    EXPECT_FALSE(RecentFiles().contains(banks[0]));
}

// ---- Shortcuts, toolbar "命令", panes and zoom ----

TEST_F(Usability, QuestionCommandsHaveKeysButtonsAndTooltips) {
    const struct {
        int id;
        const char* key;
        const char* tip;
    } commands[] = {
        {32771, "Ctrl+1", "选择题：查找相似题目且格式化为可复制到Excel的字符串 (Ctrl+1)"},
        {32772, "Ctrl+2", "选择题：查找相似题目（相似题目将归并为一组） (Ctrl+2)"},
        {32773, "Ctrl+3", "选择题：格式化为可复制到Excel的字符串 (Ctrl+3)"},
        {32774, "Ctrl+4", "选择题：格式化为可复制到Word的字符串 (Ctrl+4)"},
        {32777, "Ctrl+5", "普通试题：标记Excel文件中的相似行 (Ctrl+5)"},
        {32778, "Ctrl+6", "普通试题：查找相似题目（相似题目将归并为一组） (Ctrl+6)"},
        {32775, "Ctrl+,", "设置 (Ctrl+,)"},
    };
    QStringList buttons;
    for (QAction* action : frame().CommandToolBar()->actions()) {
        buttons << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
    }
    EXPECT_EQ(buttons.join(' '), QStringLiteral("32771 32772 32773 32774 32777 32778 - 32775"));
    for (const auto& command : commands) {
        QAction* action = frame().CommandAction(command.id);
        EXPECT_EQ(action->shortcut().toString(), QString::fromUtf8(command.key));
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(command.tip));
        EXPECT_FALSE(action->icon().isNull());
    }
    EXPECT_EQ(frame().CommandAction(32776)->shortcut(), QKeySequence(Qt::Key_F1));

    // The keys reach the commands: Ctrl+2 groups the bank, F1 shows the help.
    frame().show();
    frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    doc(kBankPaneTitle).SetPaneText(kFiveQuestions);
    QTest::keyClick(frame().ActiveView(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(frame().ResultText(), QStringLiteral("5 题，2 组相似"));
    QTest::keyClick(frame().ActiveView(), Qt::Key_F1);
    EXPECT_EQ(ui_.messages.back(), u"请到信息窗口查看详细内容！");

    // Ctrl+Tab goes round the panes, Ctrl+Shift+Tab back.
    ASSERT_EQ(activePane(), QStringLiteral("输出"));
    QTest::keyClick(frame().ActiveView(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(activePane(), QStringLiteral("题库"));
    QTest::keyClick(frame().ActiveView(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(activePane(), QStringLiteral("信息"));
    QTest::keyClick(frame().ActiveView(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(activePane(), QStringLiteral("题库"));
}

TEST_F(Usability, PaneFontZoomsAndIsRemembered) {
    const qreal start = frame().PaneFontSize();
    auto fontSizes = [this] {
        QList<qreal> sizes;
        for (auto title : {kBankPaneTitle, kInfoPaneTitle, kOutputPaneTitle}) {
            sizes << doc(title).View()->font().pointSizeF();
        }
        return sizes;
    };
    frame().findChild<QAction*>(QStringLiteral("zoomIn"))->trigger();
    frame().findChild<QAction*>(QStringLiteral("zoomIn"))->trigger();
    EXPECT_EQ(frame().PaneFontSize(), start + 2);
    EXPECT_EQ(fontSizes(), (QList<qreal>{start + 2, start + 2, start + 2}));

    // Ctrl+wheel: a notch is a point; without Ctrl the wheel scrolls.
    QWidget* viewport = doc(kOutputPaneTitle).View()->viewport();
    auto wheel = [viewport](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(frame().PaneFontSize(), start + 1);
    wheel(60, Qt::ControlModifier);  // half a notch, as touchpads send
    EXPECT_EQ(frame().PaneFontSize(), start + 1);
    wheel(60, Qt::ControlModifier);
    EXPECT_EQ(frame().PaneFontSize(), start + 2);
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(frame().PaneFontSize(), start + 2);

    Start();  // the next start keeps the size
    EXPECT_EQ(frame().PaneFontSize(), start + 2);
    EXPECT_EQ(fontSizes(), (QList<qreal>{start + 2, start + 2, start + 2}));
    frame().findChild<QAction*>(QStringLiteral("zoomReset"))->trigger();
    EXPECT_EQ(fontSizes(), (QList<qreal>{start, start, start}));
    for (int i = 0; i < 100; ++i) frame().findChild<QAction*>(QStringLiteral("zoomOut"))->trigger();
    EXPECT_EQ(frame().PaneFontSize(), 6) << "never smaller than 6 points";
}

// ---- Looks: "跟随系统", and every toolbar picture visible in every look ----

/// WCAG contrast of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The pixels of a 16 × 16 picture, laid over `background`, that stand out from it at 3 : 1
/// or more.
int VisiblePixels(const QIcon& icon, const QColor& background) {
    const QImage image =
        icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double a = pixel.alphaF();
            const QColor over = QColor::fromRgbF(
                static_cast<float>(a * pixel.redF() + (1 - a) * background.redF()),
                static_cast<float>(a * pixel.greenF() + (1 - a) * background.greenF()),
                static_cast<float>(a * pixel.blueF() + (1 - a) * background.blueF()));
            if (Contrast(over, background) >= 3.0) ++visible;
        }
    }
    return visible;
}

constexpr int kEnoughPixels = 12;

TEST_F(Usability, EveryToolBarPictureStandsOutInEveryLook) {
    QList<unsigned> looks{219};
    for (const LookMenuItem& item : LookMenuItems()) looks << item.id;
    for (unsigned look : looks) {
        frame().OnApplicationLook(look);
        // The toolbars take the application's palette (once the event loop passes it on).
        const QColor background = QApplication::palette().color(QPalette::Window);
        for (QToolBar* bar : {frame().ToolBar(), frame().CommandToolBar()}) {
            for (QAction* action : bar->actions()) {
                if (action->isSeparator()) continue;
                EXPECT_GE(VisiblePixels(action->icon(), background), kEnoughPixels)
                    << "look " << look << ", button " << action->data().toInt();
            }
        }
    }
}

TEST(ToolBarPictures, StandOutInDarkAndHighContrastThemes) {
    // The palettes a desktop may give under "跟随系统".
    auto palette = [](QRgb window, QRgb text) {
        const QColor background{window};
        QPalette p(background, background);
        p.setColor(QPalette::WindowText, QColor{text});
        return p;
    };
    const struct {
        const char* name;
        QPalette colours;
    } themes[] = {
        {"dark", palette(0x2d2d2d, 0xeeeeee)},
        {"black high contrast", palette(0x000000, 0xffffff)},
        {"white high contrast", palette(0xffffff, 0x000000)},
    };
    for (const auto& theme : themes) {
        for (int i = 0; i <= static_cast<int>(ToolBarIcon::Settings); ++i) {
            const QIcon icon = MakeToolBarIcon(static_cast<ToolBarIcon>(i), theme.colours);
            EXPECT_GE(VisiblePixels(icon, theme.colours.color(QPalette::Window)), kEnoughPixels)
                << theme.name << ", picture " << i;
        }
    }
}

TEST_F(Usability, SystemLookKeepsTheDesktopPaletteAndIsRemembered) {
    const QString systemStyle = QApplication::style()->name();
    frame().CommandAction(216)->trigger();  // black: a palette of its own
    ASSERT_NE(QApplication::palette().resolveMask(), 0u);

    QAction* system = frame().CommandAction(kSystemLook);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->text(), QStringLiteral("跟随系统(&Y)"));
    system->trigger();
    EXPECT_TRUE(system->isChecked());
    EXPECT_EQ(QApplication::style()->name(), systemStyle);
    // No colour set by the program: every one comes from the desktop's theme.
    EXPECT_EQ(QApplication::palette().resolveMask(), 0u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              QApplication::style()->standardPalette().color(QPalette::Window));
    EXPECT_EQ(LookName(kSystemLook, app_->office2007Style), u"跟随系统");

    Start();
    EXPECT_EQ(app_->ApplicationLook, kSystemLook);
    EXPECT_TRUE(frame().CommandAction(kSystemLook)->isChecked());
    EXPECT_EQ(QApplication::palette().resolveMask(), 0u);
}

// ---- The window fits its screen ----

TEST_F(Usability, WindowFitsTheScreenAtFirstAndWhenRestored) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(frame().frameGeometry()))
        << "first window " << frame().frameGeometry().width() << "x"
        << frame().frameGeometry().height() << " on " << available.width() << "x"
        << available.height();

    // A window kept from a larger screen (or a smaller scale) is made to fit.
    QWidget large;
    large.setGeometry(available.left() + 200, available.top() + 100, available.width() * 2,
                      available.height() * 2);
    QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"))
        .setValue(QStringLiteral("Workspace/Geometry"), large.saveGeometry());
    Start();
    EXPECT_TRUE(available.contains(frame().frameGeometry()));
}

// ---- Error boxes name the file and the reason ----

TEST(FileErrors, NameTheFileAndTheReason) {
    EXPECT_EQ(FileErrorText(u"写文件失败！", "/proc/输出", u"Permission denied"),
              QStringLiteral("写文件失败：/proc/输出：Permission denied"));
    EXPECT_EQ(FileErrorText(u"读文件失败！", "/tmp/题库", u""),
              QStringLiteral("读文件失败：/tmp/题库"));
    // A message that already says why keeps its explanation after the file.
    EXPECT_EQ(FileErrorText(u"读文件失败！这不是普通文件。", "/dev/null", u""),
              QStringLiteral("读文件失败：/dev/null：这不是普通文件。"));
}

TEST(FileErrors, FailedSaveShowsTheSystemsReason) {
    // The desktop's own message box, answered as soon as it shows.
    QtUserInterface desktopUi;
    auto panes = MemoryPaneSet::StandardPanes();
    AppState state(*panes, desktopUi);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("no-such-folder/输出"));
    EXPECT_EQ(SavePaneTextAt(state, ToPath(target), u"结果"), CommandOutcome::Failed);
    EXPECT_EQ(shown, QStringLiteral("写文件失败：") + target + QStringLiteral("：") +
                         QString::fromLocal8Bit(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace kalnor::app::test
