/*
 * Runs the desktop program and its dialogs under googletest. The Desktop fixture clears the stored
 * settings and starts a CKalnorApp that answers through ScriptedUi, so tests trigger menu actions
 * by number, queue answers beforehand and read back panes, titles and messages. SettingsDialog
 * feeds a table of rows to the settings dialog; the other tests take single dialogs, the progress
 * helpers and the text conversions. A modal dialog blocks the call that opens it, so tests queue a
 * timer first, and its callback acts from inside the dialog's event loop.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "AllocationBudget.h"
#include "AppTestSupport.h"
#include "app/AboutDlg.h"
#include "app/ChildFrame.h"
#include "app/CommandProgress.h"
#include "app/HelpText.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "app/PaneText.h"
#include "app/QtUserInterface.h"
#include "app/SheZhi.h"
#include "commands/Commands.h"

namespace kalnor::app::test {
namespace {

/// The program started as a user starts it, answering through a scripted user interface.
class Desktop : public ::testing::Test {
protected:
    // The start reads the stored look, so a value left by an earlier test would change the colours
    // and ticks seen by this one.
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        Start();
    }

    // A test may call this again to play a restart. The new application is built before the
    // assignment destroys the old one, so both exist for a moment; fetch frame() and doc() afresh
    // afterwards. A failed ASSERT here only leaves this helper, not the test that called it.
    void Start(const QStringList& files = {}) {
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance(files));
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    // Dereferences the lookup without a check, so the title must name an existing pane.
    CKalnorDoc& doc(std::u16string_view title) { return *app_->FindDocument(title); }
    QStringList tabTitles() {
        QStringList titles;
        for (QMdiSubWindow* window : frame().MdiArea()->subWindowList(QMdiArea::CreationOrder)) {
            titles << window->windowTitle();
        }
        return titles;
    }
    /// The pane positions ("\r\n" as two) of the view's selection.
    std::pair<std::size_t, std::size_t> paneSelection(CKalnorDoc& d) {
        // Qt stores a line break as one U+2029 while pane text counts CR LF as two, so a pane
        // position is the Qt position plus the separators before it: with "ab" on the first line,
        // Qt position 3 becomes 3 + 1 = 4.
        const QString raw = d.View()->document()->toRawText();
        auto toPane = [&raw](int position) {
            return static_cast<std::size_t>(position) +
                   static_cast<std::size_t>(raw.left(position).count(QChar::ParagraphSeparator));
        };
        const QTextCursor cursor = d.View()->textCursor();
        return {toPane(cursor.selectionStart()), toPane(cursor.selectionEnd())};
    }

    // Declared before app_, which is given its address: members are destroyed in reverse order, so
    // the interface outlives the application.
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

// Nothing is triggered before these checks, so they fix the state that start-up alone produces.
// Other tests reach their commands by number too, so renumbering an action here can break them as
// well.
TEST_F(Desktop, StartsWithThreeTabbedPanesTheBannerAndOutputActive) {
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("输出 - Kalnor")) << "the active pane first";
    EXPECT_EQ(frame().MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(tabTitles(), (QStringList{QStringLiteral("题库"), QStringLiteral("信息"),
                                        QStringLiteral("输出")}));
    EXPECT_EQ(frame().MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("输出"));
    EXPECT_EQ(app_->ActiveDocument(), &doc(kOutputPaneTitle));
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText(), kTextModeBanner);
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), u"");
    EXPECT_EQ(doc(kOutputPaneTitle).ReadPaneText(), u"");
    EXPECT_EQ(frame().ToolBar()->windowTitle(), QStringLiteral("标准"));
    EXPECT_TRUE(frame().statusBar()->isVisible());
    EXPECT_FALSE(app_->State().SourceMode);
    EXPECT_TRUE(app_->State().workbook.ExcelStarted);
    EXPECT_TRUE(ui_.messages.empty()) << "no message box when the back end starts";

    QStringList menus;
    for (QAction* menu : frame().menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"文件(&F)", "编辑(&E)", "命令(&C)", "视图(&V)", "窗口(&W)",
                                  "帮助(&H)"}));
    // Menu texts and their keys, as a user reads them in the menus.
    const struct {
        int id;
        const char* text;
        // All shortcuts of the action joined by ", ", in their order; an empty string means that
        // it must have none.
        const char* keys;
    } items[] = {
        {57600, "打开文本文件(&T)", "Ctrl+T"},
        {57601, "打开Excel文件(&E)...", "Ctrl+E"},
        {57603, "保存(&S)", "Ctrl+S"},
        {57607, "打印(&P)...", "Ctrl+P"},
        {57643, "撤消(&U)", "Ctrl+Z, Alt+Backspace"},
        {57635, "剪切(&T)", "Ctrl+X, Shift+Del"},
        {57634, "复制(&C)", "Ctrl+C, Ctrl+Ins"},
        {57637, "粘贴(&P)", "Ctrl+V, Shift+Ins"},
        {57641, "替换(&E)", "Ctrl+H"},
        {57640, "查找下一个(&I)", "F3"},
        {32771, "选择题：查找相似题目且格式化为可复制到Excel的字符串(&F)", "Ctrl+1"},
        {32778, "普通试题：查找相似题目（相似题目将归并为一组）(&O)", "Ctrl+6"},
        {32779, "选择题：去重（每组相似题目只保留一道）(&D)", ""},
        {32782, "普通试题：对照题库检查新题(&K)...", ""},
        {32783, "审阅相似题目(&R)...", ""},
        {32784, "导出报告(&R)...", ""},
        {131, "窗口(&W)...", ""},
        {209, "Visual Studio 200&5", ""},
    };
    for (const auto& item : items) {
        QAction* action = frame().CommandAction(item.id);
        ASSERT_NE(action, nullptr) << item.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.text));
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) keys << key.toString();
        EXPECT_EQ(keys.join(QStringLiteral(", ")), QString::fromUtf8(item.keys)) << item.id;
    }
    // Every menu item has a number of its own: one shared by two items finds only one of them.
    std::map<int, QString> numbered;
    // A std::function rather than auto, because the lambda calls itself by name for submenus. The
    // action that opens a submenu is walked into and then still has its own number checked.
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu() != nullptr) walk(action->menu());
            bool isNumber = false;
            const int id = action->data().toInt(&isNumber);
            if (!isNumber || action->isSeparator()) continue;
            // emplace keeps the entry already there when the number repeats, so it->second names
            // the first user of the number in the failure message.
            const auto [it, added] = numbered.emplace(id, action->text());
            EXPECT_TRUE(added) << id << ": " << it->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    };
    for (QAction* menu : frame().menuBar()->actions()) walk(menu->menu());
    QStringList buttons;
    for (QAction* action : frame().ToolBar()->actions()) {
        buttons << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
    }
    EXPECT_EQ(buttons.join(' '),
              QStringLiteral("57600 57601 57603 - 57635 57634 57637 - 57607 57664"));
}

// The bytes FF FE mark UTF-16 little endian, and the text is then written straight from memory,
// which matches that mark on a little-endian machine. The pane must hold the text without the
// mark, and filling the bank must not make it the active tab.
TEST_F(Desktop, FileOnTheCommandLineIsReadIntoTheBank) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("题库.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xFE");
    const std::u16string text = u"1. 题\r\nA. 甲\r\n答案：A\r\n";
    file.write(reinterpret_cast<const char*>(text.data()), static_cast<qint64>(text.size() * 2));
    file.close();
    Start({path});
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), text);
    EXPECT_EQ(frame().MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("输出"));
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Desktop, BankTooBigForTheMemoryIsReportedAndTheProgramGoesOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 100000; ++i) file.write("1. 下列城市中，哪一个是中国的首都？\r\n");
    file.close();
    {
        // The start-up itself takes about 1 MB; reading the 4 MB file takes more than the
        // rest of 2 MB: the start-up runs out of memory.
        const AllocationBudget budget(2u << 20);
        // Runs a second start-up while the budget counts every operator new, so the failure
        // strikes inside Start, where InitInstance must still return true. The braces end the
        // budget before the checks below, which allocate themselves.
        Start({path});
        EXPECT_TRUE(AllocationBudget::Exhausted());
    }
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{u"内存不足。"});
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), u"");
    EXPECT_EQ(tabTitles(), (QStringList{QStringLiteral("题库"), QStringLiteral("信息"),
                                        QStringLiteral("输出")}));
    EXPECT_EQ(app_->ActiveDocument(), &doc(kOutputPaneTitle));
    EXPECT_TRUE(app_->State().workbook.ExcelStarted);
    EXPECT_NE(app_->WorkbookWindow(), nullptr);

    // The program goes on: with memory back, opening the same file works.
    ui_.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(path).toStdString()));
    // The open command asks the scripted interface for a file and gets the path queued above. The
    // size check counts 21 UTF-16 units a line, CR LF included, so 100000 lines make 2,100,000;
    // the message count stays at the one from start-up.
    frame().CommandAction(57600)->trigger();
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText().size(), 100000u * 21);
    EXPECT_EQ(ui_.messages.size(), 1u);
}

TEST_F(Desktop, PaneKeepsCrLfPositionsAndUndoRules) {
    CKalnorDoc& out = doc(kOutputPaneTitle);
    // Lone CR and LF become line breaks too: the text reads back with "\r\n" everywhere.
    out.SetPaneText(u"ab\r\ncd\ne\rf\u00a0g");
    // The no-break space must come back as U+00A0; QTextDocument's toPlainText would turn it into
    // an ordinary space.
    EXPECT_EQ(out.ReadPaneText(), u"ab\r\ncd\r\ne\r\nf\u00a0g");
    EXPECT_FALSE(out.View()->document()->isUndoAvailable()) << "replacing is not undoable";

    out.SelectInPane(1, 6);  // "b\r\ncd"
    // Pane positions 1 to 6 span five units, b CR LF c d, which Qt shows as four with U+2029 as
    // the break.
    EXPECT_EQ(out.View()->textCursor().selectedText(), QStringLiteral("b\u2029cd"));
    EXPECT_EQ(paneSelection(out), (std::pair<std::size_t, std::size_t>{1, 6}));
    out.SelectInPane(0, 3);  // stops between CR and LF: up to the end of the first line
    EXPECT_EQ(out.View()->textCursor().selectedText(), QStringLiteral("ab"));
    out.SelectInPane(4, 400);  // past the end: up to the end
    EXPECT_EQ(out.View()->textCursor().selectedText(), QStringLiteral("cd\u2029e\u2029f\u00a0g"));

    out.AppendToPane(u"\r\n新行\r\n");
    EXPECT_EQ(out.ReadPaneText(), u"ab\r\ncd\r\ne\r\nf\u00a0g\r\n新行\r\n");
    // characterCount includes the final paragraph separator, so one less is the last cursor
    // position: an append leaves the cursor at the end.
    EXPECT_EQ(out.View()->textCursor().position(), out.View()->document()->characterCount() - 1);
    out.View()->undo();  // the append is one step
    EXPECT_EQ(out.ReadPaneText(), u"ab\r\ncd\r\ne\r\nf\u00a0g");
    EXPECT_FALSE(out.View()->document()->isUndoAvailable());
}

TEST_F(Desktop, LargeBankGoesInAndOutQuickly) {
    std::u16string big;
    for (int i = 0; i < 120000; ++i) big += u"1. 下列城市中，哪一个是中国的首都？\r\n";
    ASSERT_GT(big.size(), 2'000'000u);
    CKalnorDoc& bank = doc(kBankPaneTitle);
    QElapsedTimer timer;
    timer.start();
    bank.SetPaneText(big);
    EXPECT_EQ(bank.ReadPaneText(), big);
    bank.SelectInPane(big.size() - 5, big.size());
    EXPECT_EQ(paneSelection(bank),
              (std::pair<std::size_t, std::size_t>{big.size() - 5, big.size()}));
    // The bound is wide: it catches work that grows with the square of the text, not small
    // slowdowns. Both conversions and the selection at the far end lie inside the timed part.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(Desktop, MalformedQuestionIsSelectedAtItsExactRange) {
    // The last question, numbered 3, has options but no answer line. The test runs the command
    // twice on the same text, in the windows and over memory panes, and uses the second run as the
    // reference for the first, so the wording in the output and information panes need not be
    // repeated here.
    const std::u16string text =
        u"1. 下列城市中哪一个是中国的首都\r\nA. 北京 B. 上海\r\n答案：A\r\n"
        u"3. 第三题\r\nA. 甲\r\nB. 乙\r\n";
    doc(kBankPaneTitle).SetPaneText(text);
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatExcel), CommandOutcome::FormatError);

    // The same command over plain in-memory panes says where the selection belongs.
    auto memory = MemoryPaneSet::StandardPanes();
    ScriptedUi memoryUi;
    AppState reference(*memory, memoryUi);
    memory->Find(kBankPaneTitle)->SetPaneText(text);
    RunCommand(reference, CommandId::ChoiceFormatExcel);
    const MemoryPane& memoryBank = *memory->Find(kBankPaneTitle);

    // The core ends the range on the LF of the last line; between CR and LF is the line's end.
    ASSERT_EQ(memoryBank.selectionEnd(), text.size() - 1);
    EXPECT_EQ(paneSelection(doc(kBankPaneTitle)),
              (std::pair{memoryBank.selectionStart(), text.size() - 2}));
    EXPECT_EQ(memoryBank.selectionStart(), text.find(u"第三题"));
    EXPECT_EQ(doc(kBankPaneTitle).View()->textCursor().selectedText(),
              QStringLiteral("第三题\u2029A. 甲\u2029B. 乙"));
    EXPECT_EQ(doc(kOutputPaneTitle).ReadPaneText(), memory->Find(kOutputPaneTitle)->text());
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText(), memory->Find(kInfoPaneTitle)->text());
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), text) << "the bank is never changed";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone";
    // The progress callback and cancel flag are there only while a command runs, so a failed
    // command must clear them as well.
    EXPECT_FALSE(app_->State().progress);
    EXPECT_EQ(app_->State().cancel, nullptr);
}

TEST_F(Desktop, HelpShowsTheMessageFirstThenAppendsTheText) {
    doc(kInfoPaneTitle).AppendToPane(u"用户输入");
    std::u16string infoAtMessage;
    // Copies the pane at the moment the message appears, which proves the order: message first,
    // text afterwards. The hook stays installed and would overwrite the copy on the second
    // trigger, so the comparison is made before that.
    ui_.onMessage = [&](std::u16string_view) {
        infoAtMessage = doc(kInfoPaneTitle).ReadPaneText();
    };
    std::u16string help;
    for (auto piece : kHelpText) help += piece;

    frame().CommandAction(32776)->trigger();
    ASSERT_EQ(ui_.messages, std::vector<std::u16string>{u"请到信息窗口查看详细内容！"});
    const std::u16string before = std::u16string(kTextModeBanner) + u"用户输入";
    EXPECT_EQ(infoAtMessage, before);
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText(), before + help);
    EXPECT_EQ(kHelpText[0], u"\r\n*** Kalnor 使用说明 ***\r\n");
    EXPECT_EQ(kHelpText[11], u"\r\n5、其他详细说明请参考文件“Kalnor程序说明”。\r\n");

    frame().CommandAction(32776)->trigger();
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText(), before + help + help);
    EXPECT_EQ(frame().MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("输出"));
    // Each of the twelve pieces is its own undoable step.
    for (int i = 0; i < 12; ++i) doc(kInfoPaneTitle).View()->undo();
    EXPECT_EQ(doc(kInfoPaneTitle).ReadPaneText(), before + help);
}

TEST_F(Desktop, TabsCannotBeClosedAndKeepTheirCaptions) {
    QMdiArea* area = frame().MdiArea();
    // Tries several ways to close a tab in turn: the window's own close, Ctrl+F4 sent to the
    // widget inside it, and the area's slots for one and for all windows. All three panes must
    // survive, since commands look them up by title.
    for (QMdiSubWindow* window : area->subWindowList()) {
        area->setActiveSubWindow(window);
        EXPECT_FALSE(window->close());
        QTest::keyClick(window->widget(), Qt::Key_F4, Qt::ControlModifier);
        area->closeActiveSubWindow();
        area->closeAllSubWindows();
    }
    auto* tabs = area->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->tabsClosable()) << "no close button that does nothing";
    for (int i = 0; i < tabs->count(); ++i) {
        // The style decides on which side a close button sits, so both are checked.
        EXPECT_EQ(tabs->tabButton(i, QTabBar::RightSide), nullptr);
        EXPECT_EQ(tabs->tabButton(i, QTabBar::LeftSide), nullptr);
        emit tabs->tabCloseRequested(i);
    }
    frame().CommandAction(57648)->trigger();  // a new window opens nothing
    QApplication::processEvents();
    EXPECT_EQ(area->subWindowList().size(), 3);
    EXPECT_EQ(tabTitles(), (QStringList{QStringLiteral("题库"), QStringLiteral("信息"),
                                        QStringLiteral("输出")}));
    for (QMdiSubWindow* window : area->subWindowList()) EXPECT_TRUE(window->isVisible());
    EXPECT_NE(app_->State().panes.FindPane(kInfoPaneTitle), nullptr);
}

TEST_F(Desktop, WindowsDialogActivatesAPaneAndTheEditMenuActsOnItsView) {
    // Must be queued before trigger(), which does not return until the dialog is closed. An ASSERT
    // in the callback leaves only the callback.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("题库"));
        list->setCurrentRow(0);
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("激活(&A)")) button->click();
        }
    });
    frame().CommandAction(131)->trigger();
    EXPECT_EQ(frame().MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("题库"));
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("题库 - Kalnor"));

    CKalnorDoc& bank = doc(kBankPaneTitle);
    bank.SetPaneText(u"第一行\r\n第二行");
    std::unique_ptr<QMenu> menu(bank.View()->CreateEditMenu(nullptr));
    QStringList items;
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"剪切(&T)\tCtrl+X", "复制(&C)\tCtrl+C", "粘贴(&P)\tCtrl+V", "-",
                                  "全选(&L)\tCtrl+A"}));
    // The last item is "select all". It must act on the view that made the menu, so the output
    // pane keeps an empty selection.
    menu->actions().last()->trigger();
    EXPECT_EQ(bank.View()->textCursor().selectedText(), QStringLiteral("第一行\u2029第二行"));
    EXPECT_FALSE(doc(kOutputPaneTitle).View()->textCursor().hasSelection());
}

TEST_F(Desktop, FindNextAndReplaceAllWorkOnTheActivePane) {
    CKalnorDoc& out = doc(kOutputPaneTitle);
    out.SetPaneText(u"甲乙甲\r\n丙甲");
    CKalnorView* view = frame().ActiveView();
    ASSERT_EQ(view, out.View());
    view->moveCursor(QTextCursor::Start);
    EXPECT_TRUE(view->FindText(QStringLiteral("甲"), {}));
    frame().CommandAction(57640)->trigger();  // F3 finds the next one
    // In "甲乙甲" the first search selects position 0, and the repeated one goes on from there to
    // position 2.
    EXPECT_EQ(view->textCursor().selectionStart(), 2);
    EXPECT_EQ(view->ReplaceAll(QStringLiteral("甲"), QStringLiteral("丁"), {}), 3);
    EXPECT_EQ(out.ReadPaneText(), u"丁乙丁\r\n丙丁");
    view->undo();  // replacing all is one step
    EXPECT_EQ(out.ReadPaneText(), u"甲乙甲\r\n丙甲");
}

TEST_F(Desktop, ExitAsksAndCancelKeepsEverything) {
    doc(kBankPaneTitle).SetPaneText(u"未保存的题库");
    // The scripted answer decides the outcome: refused, close() returns false and the window, the
    // text and the back end are untouched; accepted, the window goes and the back end is ended.
    // The back end may therefore be shut down only after the answer.
    ui_.okCancelAnswer = false;
    EXPECT_FALSE(frame().close());
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{u"程序即将退出！"});
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(doc(kBankPaneTitle).ReadPaneText(), u"未保存的题库");
    EXPECT_TRUE(app_->State().workbook.ExcelStarted);

    ui_.okCancelAnswer = true;
    frame().CommandAction(57665)->trigger();
    EXPECT_FALSE(frame().isVisible());
    EXPECT_EQ(ui_.messages.size(), 2u) << "no pane asks to be saved";
    EXPECT_TRUE(app_->State().workbook.Excel.IsEmpty()) << "the back end was ended";
}

TEST_F(Desktop, SaveProposesTheActivePaneTitleAndWritesUtf16) {
    QTemporaryDir dir;
    const std::filesystem::path path = QFile::encodeName(dir.filePath("out")).toStdString();
    // Queued before the command, because the scripted interface answers at once instead of opening
    // a dialog. The name is used as it is, without an extension.
    ui_.fileAnswers.push_back(path);
    doc(kOutputPaneTitle).SetPaneText(u"结果\r\n");
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ui_.lastTitle, u"另存为");
    EXPECT_EQ(ui_.lastProposedName, u"输出");
    QFile file(dir.filePath("out"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is a byte order mark followed by the pane text with its CR LF, compared byte for
    // byte in the memory order of the machine.
    const std::u16string expected = u"\uFEFF结果\r\n";
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size() * 2)));
}

TEST_F(Desktop, ActivePanePrintsToPdf) {
    QTemporaryDir dir;
    doc(kOutputPaneTitle).SetPaneText(u"打印的结果\r\n第二行\r\n");
    // The view prints through PrintTo with the application's printer switched to PDF, so no device
    // is needed. The checks show that a PDF of some size was written, not what is on its pages.
    QPrinter& printer = app_->Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    frame().ActiveView()->PrintTo(&printer);
    QFile pdf(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 1000);
}

TEST_F(Desktop, LookIsMarkedAppliedStoredAndRestored) {
    // Collects the numbers from 205 to 219 whose action is ticked. A number without an action
    // gives null and is skipped, so an empty list means that no look in the menu is marked.
    auto checked = [this] {
        QList<int> ids;
        for (int id = 205; id <= 219; ++id) {
            if (QAction* a = frame().CommandAction(id); a != nullptr && a->isChecked()) ids << id;
        }
        return ids;
    };
    // SetUp cleared the stored settings, so 210 is the built-in default.
    EXPECT_EQ(app_->ApplicationLook, 210u);
    EXPECT_EQ(checked(), QList<int>{210});
    const QColor vs2008 = QApplication::palette().color(QPalette::Window);

    frame().CommandAction(216)->trigger();
    EXPECT_EQ(checked(), QList<int>{216});
    EXPECT_NE(QApplication::palette().color(QPalette::Window), vs2008);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128) << "black look";
    EXPECT_EQ(QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"))
                  .value(QStringLiteral("ApplicationLook"))
                  .toUInt(),
              216u);

    Start();  // the next start
    EXPECT_EQ(app_->ApplicationLook, 216u);
    EXPECT_EQ(checked(), QList<int>{216});
    const QColor black = QApplication::palette().color(QPalette::Window);

    // 219 has a look of its own but no menu item.
    QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).setValue("ApplicationLook", 219);
    Start();
    EXPECT_EQ(app_->ApplicationLook, 219u);
    EXPECT_TRUE(checked().isEmpty());
    const QColor windows7 = QApplication::palette().color(QPalette::Window);
    EXPECT_NE(windows7, black);

    // Any other value: the Office 2007 look in the style it has (black was chosen last).
    frame().CommandAction(216)->trigger();
    frame().OnApplicationLook(212);
    EXPECT_TRUE(checked().isEmpty());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), black);
    // The palette belongs to the whole QApplication, not to one window, so this step also leaves
    // the next test the colours that this one began with.
    frame().CommandAction(210)->trigger();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), vs2008);
}

// The settings dialog, driven through its controls. Each row starts from the initial
// settings, types into the edits and presses the buttons in order.
struct SettingsCase {
    const char* why;
    const char16_t* ratio;
    const char16_t* limit;
    const char16_t* marker;
    bool check;
    std::vector<const char*> presses;  // "ok", "cancel", "defaults"
    std::vector<std::u16string> messages;
    // False covers a cancelled dialog and one that is still open after a refused OK; QDialog
    // reports both as not accepted.
    bool closedByOk;
    // From here on, what the settings hold after the last press. Where nothing was stored these
    // are the initial values 0.8, 6, "*", 0 and false.
    double ratioAfter;
    int limitAfter;
    const char16_t* markerAfter;
    // Number of characters before the star: "第*题" gives 1, a lone "*" gives 0.
    int prefixAfter;
    bool onlySimilarAfter;
};

// googletest finds this overload by argument-dependent lookup and prints the row's purpose instead
// of its raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.why; }

class SettingsDialog : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsDialog, StoresWhatOkAccepts) {
    const SettingsCase& c = GetParam();
    // The dialog works on this object by reference, so the checks at the end see what it stored,
    // and the three texts read below are the initial settings in the dialog's own format.
    Settings settings;
    ScriptedUi ui;
    CSheZhi dialog(settings, ui);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(dialog.RatioEdit()->text(), QStringLiteral("0.8"));
    EXPECT_EQ(dialog.LimitEdit()->text(), QStringLiteral("6"));
    EXPECT_EQ(dialog.MarkerEdit()->text(), QStringLiteral("*"));
    dialog.RatioEdit()->setText(Q(c.ratio));
    dialog.LimitEdit()->setText(Q(c.limit));
    dialog.MarkerEdit()->setText(Q(c.marker));
    dialog.OnlySimilarBox()->setChecked(c.check);
    dialog.show();
    for (const char* press : c.presses) {
        const std::string p = press;
        QPushButton* button = p == "ok"       ? dialog.OkButton()
                              : p == "cancel" ? dialog.CancelButton()
                                              : dialog.DefaultsButton();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(ui.messages, c.messages);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closedByOk);
    EXPECT_DOUBLE_EQ(settings.SimilarityRatio, c.ratioAfter);
    EXPECT_EQ(settings.EditDistanceLimit, c.limitAfter);
    EXPECT_EQ(settings.PlainMarker, c.markerAfter);
    EXPECT_EQ(settings.PlainMarkerPrefixLength, c.prefixAfter);
    EXPECT_EQ(settings.OnlySimilar, c.onlySimilarAfter);
}

const std::u16string kBadParameters = u"相似度或编辑距离参数不符合要求！";
const std::u16string kBadMarker = u"普通试题标识参数不符合要求：缺少*，或者*太多，或者字符串太长！";

// The rows fix how OK works. A bad ratio or limit leaves the settings as they were, even the
// ticked box. The marker is judged later: when it is refused, 0.9, 3 and the box are already
// stored and survive the cancel that follows. Length is judged with the spaces still in, so "a b c
// d e f g*hi" counts 16 and is refused, while 15 pass; the spaces go when the marker is stored.
// The defaults button changes no settings until OK. Tests are named by index because googletest
// allows no spaces in names.
INSTANTIATE_TEST_SUITE_P(
    Flows, SettingsDialog,
    ::testing::Values(SettingsCase{"empty limit reads as 0",
                                   u"0.8",
                                   u"",
                                   u"*",
                                   true,
                                   {"ok", "cancel"},
                                   {kBadParameters},
                                   false,
                                   0.8,
                                   6,
                                   u"*",
                                   0,
                                   false},
                      SettingsCase{"ratio 1 is refused",
                                   u"1",
                                   u"6",
                                   u"*",
                                   false,
                                   {"ok"},
                                   {kBadParameters},
                                   false,
                                   0.8,
                                   6,
                                   u"*",
                                   0,
                                   false},
                      SettingsCase{"text after the number is ignored",
                                   u"0.5abc",
                                   u"1",
                                   u"第 * 题",
                                   true,
                                   {"ok"},
                                   {},
                                   true,
                                   0.5,
                                   1,
                                   u"第*题",
                                   1,
                                   true},
                      SettingsCase{"a refused marker keeps what was stored before it",
                                   u"0.9",
                                   u"3",
                                   u"第*题*",
                                   true,
                                   {"ok", "cancel"},
                                   {kBadMarker},
                                   false,
                                   0.9,
                                   3,
                                   u"*",
                                   0,
                                   true},
                      SettingsCase{"16 characters are refused even if some are spaces",
                                   u"0.8",
                                   u"6",
                                   u"a b c d e f g*hi",
                                   false,
                                   {"ok"},
                                   {kBadMarker},
                                   false,
                                   0.8,
                                   6,
                                   u"*",
                                   0,
                                   false},
                      SettingsCase{"15 characters with one star are accepted",
                                   u"0.8",
                                   u"6",
                                   u"abcdefg*abcdefg",
                                   false,
                                   {"ok"},
                                   {},
                                   true,
                                   0.8,
                                   6,
                                   u"abcdefg*abcdefg",
                                   7,
                                   false},
                      SettingsCase{"defaults then cancel changes nothing",
                                   u"0.3",
                                   u"9",
                                   u"#*",
                                   true,
                                   {"defaults", "cancel"},
                                   {},
                                   false,
                                   0.8,
                                   6,
                                   u"*",
                                   0,
                                   false},
                      SettingsCase{"defaults then OK stores the initial values",
                                   u"0.3",
                                   u"9",
                                   u"#*",
                                   true,
                                   {"defaults", "ok"},
                                   {},
                                   true,
                                   0.8,
                                   6,
                                   u"*",
                                   0,
                                   false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SettingsDialogControls, LimitTakesOnlyDigitsAndReopeningShowsTheStoredMarker) {
    Settings settings;
    ScriptedUi ui;
    {
        CSheZhi dialog(settings, ui);
        dialog.LimitEdit()->clear();
        // Keys are sent one by one, so the edit's own filter drops the letters, the minus sign and
        // the space, and "1a-2 x3" leaves "123".
        QTest::keyClicks(dialog.LimitEdit(), QStringLiteral("1a-2 x3"));
        EXPECT_EQ(dialog.LimitEdit()->text(), QStringLiteral("123"));
        dialog.MarkerEdit()->setText(QStringLiteral("第 * 题"));
        dialog.RatioEdit()->setText(QStringLiteral("0.05"));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(ui.messages.empty());
    }
    // The first dialog is gone by now, so all three texts can only come from the settings object.
    // The marker lost its spaces when it was stored.
    CSheZhi reopened(settings, ui);
    EXPECT_EQ(reopened.MarkerEdit()->text(), QStringLiteral("第*题"));
    EXPECT_EQ(reopened.LimitEdit()->text(), QStringLiteral("123"));
    EXPECT_EQ(reopened.RatioEdit()->text(), Q(FormatRatioText(0.05)));
}

TEST(DesktopDialogs, MessageBoxesAreCaptionedKalnorWithWarningIcon) {
    QtUserInterface ui;
    QString caption, text;
    QStringList buttonTexts;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Prepares the press before the box is opened, because the call that shows it blocks. `press`
    // is captured by value since the callback runs after this lambda has returned; the variables
    // taken by reference belong to the test and are still alive then.
    auto inspectAndPress = [&](QMessageBox::StandardButton press) {
        QTimer::singleShot(0, [&, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            buttonTexts.clear();
            for (QAbstractButton* b : box->buttons()) buttonTexts << b->text();
            // The order of the buttons depends on the platform style; sorted, "取消" comes before
            // "确定" by code point.
            buttonTexts.sort();
            box->button(press)->click();
        });
    };
    inspectAndPress(QMessageBox::Ok);
    ui.ShowMessage(u"读文件失败！");
    EXPECT_EQ(caption, QStringLiteral("Kalnor"));
    EXPECT_EQ(text, QStringLiteral("读文件失败！"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(buttonTexts, QStringList{QStringLiteral("确定")});

    inspectAndPress(QMessageBox::Cancel);
    EXPECT_FALSE(ui.AskOkCancel(u"程序即将退出！"));
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(buttonTexts, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    inspectAndPress(QMessageBox::Ok);
    EXPECT_TRUE(ui.AskOkCancel(u"程序即将退出！"));

    // "*.*" stands for every file, also those without an extension.
    EXPECT_EQ(NameFiltersFor({{u"文本文件(*.txt)", u"*.txt"}, {u"所有文件(*.*)", u"*.*"}}),
              (QStringList{QStringLiteral("文本文件(*.txt)"), QStringLiteral("所有文件(*)")}));
}

// The save dialog itself, typed into: a name without an extension gets the first filter's,
// and replacing a file of that longer name is asked about.
TEST(DesktopDialogs, SaveDialogAddsTheFirstFiltersExtension) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The dialog opens in the current folder when no name is proposed, so this keeps the files
    // inside the temporary folder. The current folder belongs to the whole process, hence the
    // reset at the end.
    QDir::setCurrent(dir.path());
    QtUserInterface ui;
    const std::vector<FileFilter> workbook = {{u"Excel文件(*.xlsx)", u"*.xlsx"}};
    const std::vector<FileFilter> any = {{u"所有文件(*.*)", u"*.*"}};
    QString replaceQuestion;
    // Two timers, one inside the other: the outer runs in the file dialog's event loop, the inner
    // in that of the question that accept() may open. The inner one has to be queued before
    // accept(), which blocks until the question is answered.
    auto typeAndAccept = [&](const QString& typed) {
        QTimer::singleShot(0, [&, typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The object name belongs to Qt's own file dialog, so a native one could not be driven
            // this way.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            // The question about replacing a file comes inside accept().
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) return;
                replaceQuestion = box->text();
                box->button(QMessageBox::Yes)->click();
            });
            // QFileDialog declares accept() protected while it is public in QDialog, hence the
            // cast; the call is virtual, so the derived version still runs.
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
        });
    };
    auto name = [](const std::optional<std::filesystem::path>& path) {
        return path ? QFile::decodeName(path->filename().c_str()) : QString();
    };

    typeAndAccept(QStringLiteral("bank-sorted"));
    EXPECT_EQ(name(ui.ChooseFileToSave(u"另存为", workbook, u"")),
              QStringLiteral("bank-sorted.xlsx"));
    EXPECT_EQ(replaceQuestion, QString());
    typeAndAccept(QStringLiteral("输出"));
    EXPECT_EQ(name(ui.ChooseFileToSave(u"另存为", any, u"")), QStringLiteral("输出"));

    // An empty file is enough: only its name matters, and it is the name with the extension, which
    // was never typed.
    QFile existing(dir.filePath(QStringLiteral("bank-sorted.xlsx")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    typeAndAccept(QStringLiteral("bank-sorted"));
    EXPECT_EQ(name(ui.ChooseFileToSave(u"另存为", workbook, u"")),
              QStringLiteral("bank-sorted.xlsx"));
    EXPECT_TRUE(replaceQuestion.contains(QStringLiteral("bank-sorted.xlsx")))
        << replaceQuestion.toStdString();
    QDir::setCurrent(previous);
}

TEST(DesktopDialogs, KernelFileSystemsAreNeverTheStartFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const struct {
        QString folder;
        bool special;
    } cases[] = {
        {QStringLiteral("/proc"), true},
        {QStringLiteral("/proc/self/fd"), true},
        {QStringLiteral("/sys/kernel"), true},
        {QStringLiteral("/dev"), true},
        {QStringLiteral("/dev/pts"), true},
        {QStringLiteral("/processes"), false},
        {QDir::homePath(), false},
        {temp.path(), false},
    };
    // "/processes" begins like "/proc" without lying under it, so the check has to compare whole
    // path parts. The home and temporary folders are ordinary ones.
    for (const auto& c : cases) {
        EXPECT_EQ(IsSpecialFileSystem(c.folder), c.special) << c.folder.toStdString();
    }

    // Started from /proc (as after a failed save there), the open dialog starts in the home
    // folder and lists nothing of /proc.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc")));
    QtUserInterface ui;
    QString shownFolder;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shownFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_FALSE(ui.ChooseFileToOpen(u"打开", {{u"所有文件(*.*)", u"*.*"}}, u"").has_value());
    EXPECT_EQ(shownFolder, QDir::homePath());
    EXPECT_EQ(DialogStartFolder(), QDir::homePath());
    // From an ordinary folder the dialog starts in the current one, so the home folder is a
    // fallback and not a fixed choice.
    QDir::setCurrent(temp.path());
    EXPECT_EQ(DialogStartFolder(), QDir(temp.path()).absolutePath());
    QDir::setCurrent(before);
}

TEST(DesktopDialogs, AboutBoxShowsNameVersionAndOk) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Kalnor"));
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Kalnor，1.0 版")));
    const auto buttons = about.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("确定"));
    // A label can exist with a null pixmap, for instance when the image did not load.
    EXPECT_FALSE(about.findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull());
}

TEST(CommandProgressTest, DialogAppearsLateOnTheUiThreadAndCancels) {
    MemoryPaneSet panes;
    ScriptedUi ui;
    AppState state(panes, ui);
    QWidget window;
    window.show();
    {
        CommandProgress progress(state, &window);
        ASSERT_TRUE(state.progress);
        ASSERT_NE(state.cancel, nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The first call comes before the delay and shows nothing. After the wait a call from
        // another thread still shows nothing, because widgets may be touched only on the thread
        // that runs the UI; the next call from this thread does.
        state.progress(1, 10);
        EXPECT_FALSE(progress.DialogShown()) << "a short command shows no dialog";
        QTest::qWait(CommandProgress::kShowDelayMs + 50);
        std::thread worker([&] { state.progress(2, 10); });  // stores the numbers only
        worker.join();
        EXPECT_FALSE(progress.DialogShown());
        state.progress(5, 10);
        ASSERT_TRUE(progress.DialogShown());
        auto* dialog = window.findChild<QProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // 5 of 10 shows as 500, so the bar counts in thousandths.
        EXPECT_EQ(dialog->value(), 500);
        EXPECT_FALSE(state.cancel->load());
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
        cancel->click();
        EXPECT_TRUE(state.cancel->load());
    }
    // Leaving the block destroys the progress object, which has to take back the callback, the
    // flag, the cursor and the dialog it set up.
    EXPECT_FALSE(state.progress);
    EXPECT_EQ(state.cancel, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
}

TEST(BackgroundStep, EventLoopRunsMeanwhileAndCancelReturnsAtOnce) {
    QWidget window;
    window.show();
    // While a slow step runs, timers keep firing; the step's result is there afterwards.
    {
        std::atomic<bool> release{false};
        int ticks = 0;
        QTimer ticker;
        // The step waits until the tenth tick, so it can finish only if timers fire while it runs.
        // An event loop that stood still would leave the test hanging here instead of failing an
        // expectation.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 10) release = true;
        });
        ticker.start(10);
        auto result = std::make_shared<int>(0);
        EXPECT_TRUE(RunInBackground(
            [&release, result] {
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                *result = 7;
            },
            &window, QStringLiteral("正在读取文件...")));
        EXPECT_GE(ticks, 10);
        EXPECT_EQ(*result, 7);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // A step still running when the dialog's cancel is pressed is left behind.
    {
        // Shared ownership is needed here: the call returns while the step still waits, and the
        // step may go on reading the flag after this block has ended. Setting it to true at the
        // end lets the step finish.
        auto release = std::make_shared<std::atomic<bool>>(false);
        QString label;
        // Fires 100 ms after the dialog is due, so it exists when the callback looks for it.
        QTimer::singleShot(CommandProgress::kShowDelayMs + 100, [&] {
            auto* dialog = window.findChild<QProgressDialog*>();
            ASSERT_NE(dialog, nullptr);
            label = dialog->labelText();
            dialog->findChild<QPushButton*>()->click();
        });
        // False means cancelled. The flag is still false at this point, so the call cannot have
        // waited for the step.
        EXPECT_FALSE(RunInBackground(
            [release] {
                while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            &window, QStringLiteral("正在读取文件...")));
        EXPECT_EQ(label, QStringLiteral("正在读取文件..."));
        EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        *release = true;
    }
    // What the step throws comes out on the calling thread.
    EXPECT_THROW(RunInBackground([] { throw std::bad_alloc(); }, &window, QString()),
                 std::bad_alloc);
}

TEST(PaneTextConversion, PositionsBetweenCrAndLfMapToTheLineEnd) {
    const QString raw = QStringLiteral("ab\u2029\u2029c");  // pane text "ab\r\n\r\nc"
    // Positions 2 and 3, CR and LF of the first break, both give 2, and 4 and 5 both give 3.
    // Position 7 is the end of the text, and 8 lies beyond it and is held to the end, 5.
    const int expected[] = {0, 1, 2, 2, 3, 3, 4, 5, 5};
    for (std::size_t p = 0; p < std::size(expected); ++p) {
        EXPECT_EQ(PanePositionToView(raw, p), expected[p]) << "pane position " << p;
    }
    EXPECT_EQ(RawToPaneText(raw), u"ab\r\n\r\nc");
    // CR LF becomes one break and each lone CR another, so three come out between a and b.
    EXPECT_EQ(PaneToViewText(u"a\r\n\r\rb\n"), QStringLiteral("a\n\n\nb\n"));
}

}  // namespace
}  // namespace kalnor::app::test
