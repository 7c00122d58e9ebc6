// 文件 > 导入试卷: a paper read into "题库" as a bank that carries its questions' extras, the
// paper never written, the report's lines leading to their places, and the review showing the
// extras beside the pair.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>
#include <cstdlib>
#include <memory>

#include "AppTestSupport.h"
#include "app/ChildFrame.h"
#include "app/ImportedPaper.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/LongTextView.h"
#include "app/MainFrame.h"
#include "app/ReviewWindow.h"
#include "commands/Commands.h"

namespace kalnor::app::test {
namespace {

constexpr int kImport = static_cast<int>(MenuCommand::ImportPaper);

// A paper as a teacher types it: a section heading, options on one line, 【答案】/【解析】 tags;
// line 12 is no part of any question.
constexpr char16_t kPaper[] =
    u"一、单选题\n"
    u"1. 光合作用的场所是（  ）\n"
    u"A. 叶绿体  B. 线粒体  C. 核糖体  D. 高尔基体\n"
    u"【答案】A\n"
    u"【解析】光合作用在叶绿体中进行。\n"
    u"2. 水的化学式是（  ）\n"
    u"A. H2O\n"
    u"B. NaCl\n"
    u"C. O2\n"
    u"D. HCl\n"
    u"答案：A\n"
    u"这是一行看不懂的话\n";

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        app_->askSaveBank = [](const QString&) { return SaveAnswer::Discard; };
        paperPath_ = Write("试卷.txt", kPaper);
    }

    QString Write(const char* name, std::u16string_view text) {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Q(text).toUtf8());
        return path;
    }
    void ImportThroughTheMenu(const QString& path) {
        ui_.fileAnswers.push_back(FsPath(path));
        frame().CommandAction(kImport)->trigger();
    }
    CMainFrame& frame() { return *app_->MainFrame(); }
    CKalnorDoc& doc(std::u16string_view title) { return *app_->FindDocument(title); }
    std::u16string pane(std::u16string_view title) { return doc(title).ReadPaneText(); }

    QTemporaryDir dir_;
    QString paperPath_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

TEST_F(Import, MenuItemReadsThePaperIntoTheBankWithItsReportAndExtras) {
    // In 文件, right after the open commands, with a key of its own.
    QMenu* file = nullptr;
    for (QAction* top : frame().menuBar()->actions()) {
        if (top->text() == QStringLiteral("文件(&F)")) file = top->menu();
    }
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const qsizetype at = items.indexOf(frame().CommandAction(kImport));
    ASSERT_GT(at, 0);
    EXPECT_EQ(items[at - 1], frame().CommandAction(57601));
    EXPECT_EQ(items[at]->text(), QStringLiteral("导入试卷(&I)..."));
    EXPECT_EQ(items[at]->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));

    ImportThroughTheMenu(paperPath_);
    EXPECT_EQ(ui_.lastTitle, u"导入试卷");
    ASSERT_FALSE(ui_.lastFilters.empty());
    EXPECT_EQ(ui_.lastFilters.front().description,
              u"试卷和题库表格 (*.txt *.csv *.tsv *.xlsx *.xlsm *.json *.docx *.doc *.wps *.rtf "
              u"*.odt *.xls *.et *.ods)");

    const std::u16string bank = pane(kBankPaneTitle);
    EXPECT_TRUE(Contains(bank, u"1.光合作用的场所是（  ）\r\nA.叶绿体\r\nB.线粒体\r\n"))
        << Q(bank).toStdString();
    EXPECT_TRUE(Contains(
        bank, u"答案：A\r\n**题型：单选题\r\n**来源：第2行\r\n**解析：光合作用在叶绿体中进行。"));
    const std::u16string info = pane(kInfoPaneTitle);
    EXPECT_TRUE(Contains(info, u"读入题目2道：单选题2道，")) << Q(info).toStdString();
    EXPECT_TRUE(Contains(info, u"答案来自答案表：0道。\r\n"));
    EXPECT_TRUE(Contains(info, u"第12行未能识别：这是一行看不懂的话\r\n"));
    EXPECT_TRUE(app_->State().carryExtras);
    EXPECT_FALSE(app_->State().SourceMode);
    EXPECT_TRUE(app_->BankTextFile().empty()) << "the bank has no file of its own";
    EXPECT_TRUE(frame().windowTitle().contains(QStringLiteral("试卷.txt（已导入）")))
        << frame().windowTitle().toStdString();
    frame().MdiArea()->setActiveSubWindow(doc(kBankPaneTitle).Frame());
    frame().grab().save(QStringLiteral(SCREENSHOT_DIR "/import-bank.png"));

    // The commands read the bank the import wrote, and carry each question's extras.
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::Completed);
    EXPECT_TRUE(app_->State().carryExtras);
    EXPECT_TRUE(Contains(pane(kOutputPaneTitle), u"**解析：光合作用在叶绿体中进行。"))
        << Q(pane(kOutputPaneTitle)).toStdString();

    // Another bank, or a new empty one, is read as its own layout alone.
    const QString plain = Write("bank.txt", u"1. 题\r\nA. 甲 B. 乙\r\n答案：A\r\n");
    ui_.fileAnswers.push_back(FsPath(plain));
    frame().CommandAction(57600)->trigger();
    EXPECT_FALSE(app_->State().carryExtras);
    EXPECT_FALSE(frame().windowTitle().contains(QStringLiteral("已导入")));
    ImportThroughTheMenu(paperPath_);
    EXPECT_TRUE(app_->State().carryExtras);
    frame().CommandAction(57602)->trigger();  // 关闭: an empty text bank
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::Completed);
    EXPECT_FALSE(app_->State().carryExtras);
    EXPECT_FALSE(frame().windowTitle().contains(QStringLiteral("已导入")));
}

TEST_F(Import, SavingTheBankNeverWritesIntoThePaper) {
    const QByteArray paperBytes = ReadAll(paperPath_);
    ImportThroughTheMenu(paperPath_);
    frame().MdiArea()->setActiveSubWindow(doc(kBankPaneTitle).Frame());

    // The paper itself, chosen in the save dialog, is refused.
    ui_.fileAnswers.push_back(FsPath(paperPath_));
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ui_.lastProposedName,
              FsPath(dir_.filePath(QStringLiteral("试卷.题库.txt"))).u16string());
    EXPECT_EQ(ReadAll(paperPath_), paperBytes);
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages.back(), kWriteFileFailedMessage);

    // So is it after the bank was saved under a name of its own.
    const QString own = dir_.filePath(QStringLiteral("试卷.题库.txt"));
    ui_.fileAnswers.push_back(FsPath(own));
    frame().CommandAction(57603)->trigger();
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_EQ(app_->BankTextFile(), FsPath(own));
    ui_.fileAnswers.push_back(FsPath(paperPath_));
    frame().CommandAction(57604)->trigger();
    EXPECT_EQ(ReadAll(paperPath_), paperBytes);
    EXPECT_EQ(app_->BankTextFile(), FsPath(own));

    // Nor is the dedupe's result in "输出" saved back onto the paper.
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceDedupe), CommandOutcome::Completed);
    frame().MdiArea()->setActiveSubWindow(doc(kOutputPaneTitle).Frame());
    ui_.messages.clear();
    ui_.fileAnswers.push_back(FsPath(paperPath_));
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ReadAll(paperPath_), paperBytes);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages.back(), kWriteFileFailedMessage);
    // Any other file takes it as before.
    const QString result = dir_.filePath(QStringLiteral("去重.txt"));
    ui_.fileAnswers.push_back(FsPath(result));
    frame().CommandAction(57603)->trigger();
    EXPECT_TRUE(QFile::exists(result));
}

TEST_F(Import, CheckNewOffersNoAppendIntoThePaper) {
    const QByteArray paperBytes = ReadAll(paperPath_);
    ImportThroughTheMenu(paperPath_);
    const QString batch =
        Write("新题.txt", u"1. 地球是什么形状？\r\nA. 球形\r\nB. 方形\r\n答案：A\r\n");
    ui_.fileAnswers.push_back(FsPath(batch));
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceCheckNew), CommandOutcome::Completed);
    // The batch was imported as the bank was: both sides carry their extras.
    EXPECT_TRUE(Contains(pane(kInfoPaneTitle), u"导入新题：新题.txt\r\n读入题目1道"));
    EXPECT_TRUE(Contains(pane(kOutputPaneTitle),
                         u"地球是什么形状？\r\nA.球形\r\nB.方形\r\n答案：A\r\n**题型：单选题"))
        << Q(pane(kOutputPaneTitle)).toStdString();
    EXPECT_TRUE(app_->State().newBatchPath.empty());
    EXPECT_FALSE(frame().CanAppendToBank()) << "the imported bank has no file to append to";
    EXPECT_EQ(ReadAll(paperPath_), paperBytes);
    // The batch is a paper too: the kept questions are not saved over it.
    const QByteArray batchBytes = ReadAll(batch);
    frame().MdiArea()->setActiveSubWindow(doc(kOutputPaneTitle).Frame());
    ui_.fileAnswers.push_back(FsPath(batch));
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ReadAll(batch), batchBytes);
}

TEST_F(Import, AnUnchangedImportIsLaidOutForTheCommandsKindOfQuestions) {
    // Short answers stand only as comment lines in the multiple-choice layout.
    ImportThroughTheMenu(Write("简答.txt",
                               u"一、简答题\n1. 简述光合作用的过程。\n答案：略\n"
                               u"2. 简述光合作用的过程？\n答案：略\n"
                               u"3. 说明水循环的意义。\n答案：略\n"));
    EXPECT_TRUE(Contains(pane(kBankPaneTitle), u"**题目：简述光合作用的过程。"));

    // The ordinary-question commands get them as questions of their own layout.
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    EXPECT_TRUE(
        Contains(pane(kBankPaneTitle), u"1.简述光合作用的过程。\r\n答案：略\r\n**题型：简答题"))
        << Q(pane(kBankPaneTitle)).toStdString();
    EXPECT_TRUE(Contains(pane(kInfoPaneTitle), u"导入的试卷已按普通试题的格式重新写入题库。"));
    EXPECT_TRUE(Contains(pane(kOutputPaneTitle), u"*** 第1组相似题目开始 ***"))
        << Q(pane(kOutputPaneTitle)).toStdString();
    EXPECT_TRUE(app_->State().carryExtras) << "still the imported bank";
    EXPECT_TRUE(frame().windowTitle().contains(QStringLiteral("简答.txt（已导入）")));

    // A multiple-choice command lays it out for itself again.
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::Completed);
    EXPECT_TRUE(Contains(pane(kBankPaneTitle), u"**题目：简述光合作用的过程。"));

    // A bank edited since the import is read as it stands.
    doc(kBankPaneTitle).View()->moveCursor(QTextCursor::End);
    doc(kBankPaneTitle).View()->insertPlainText(QStringLiteral("\n"));
    const std::u16string edited = pane(kBankPaneTitle);
    frame().OnQuestionCommand(CommandId::PlainMergeSimilar);
    EXPECT_EQ(pane(kBankPaneTitle), edited);
}

TEST_F(Import, PlatformTableAsTheBatchOfAnOrdinaryQuestionCheck) {
    // A bank of the commands' own layout; the batch a platform's table, read in the
    // ordinary-question layout for the check of ordinary questions.
    const QString bank =
        Write("bank.txt", u"1. 水的化学式是什么？\r\n\r\n2. 光年是什么的单位？\r\n");
    ui_.fileAnswers.push_back(FsPath(bank));
    frame().CommandAction(57600)->trigger();
    const QString table =
        Write("新题.csv", u"题干,答案\n地球是什么形状？,球形\n光年是什么的单位？,距离\n");
    ui_.fileAnswers.push_back(FsPath(table));
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::PlainCheckNew), CommandOutcome::Completed);
    const std::u16string output = pane(kOutputPaneTitle);
    EXPECT_TRUE(Contains(output, u"地球是什么形状？")) << Q(output).toStdString();
    EXPECT_FALSE(Contains(output, u"光年")) << "the bank has it";
    EXPECT_TRUE(Contains(output, u"**来源：")) << "the kept question keeps its extras";
    EXPECT_TRUE(Contains(pane(kInfoPaneTitle), u"导入新题：新题.csv\r\n读入题目2道"));
    EXPECT_FALSE(app_->State().carryExtras) << "the bank was not imported";
    EXPECT_FALSE(app_->State().carryBatchExtras);
    EXPECT_FALSE(app_->State().newBatchText.has_value());
}

TEST_F(Import, OfficeFilesAndTablesOpenThroughTheImport) {
    // A Word document dropped on the window is imported: its questions in "题库", their places
    // counted in paragraphs.
    auto drag = FileDrag(QStringLiteral(TEST_DATA_DIR "/papers/ai_learnhub_sample_docx.docx"));
    ASSERT_TRUE(Drop(&frame(), drag.get()));
    EXPECT_TRUE(app_->State().carryExtras);
    EXPECT_TRUE(
        Contains(pane(kInfoPaneTitle), u"导入试卷：ai_learnhub_sample_docx.docx\r\n读入题目10道"));
    EXPECT_TRUE(Q(pane(kBankPaneTitle))
                    .contains(QRegularExpression(QStringLiteral("\\*\\*来源：第\\d+段\r\n"))))
        << Q(pane(kBankPaneTitle)).toStdString();
    EXPECT_TRUE(
        frame().windowTitle().contains(QStringLiteral("ai_learnhub_sample_docx.docx（已导入）")));

    // One chosen in 打开 that the import refuses is reported, and "题库" keeps its text.
    const std::u16string before = pane(kBankPaneTitle);
    ui_.messages.clear();
    ui_.fileAnswers.push_back(
        FsPath(QStringLiteral(TEST_DATA_DIR "/papers/broken_docx_zip_bomb.docx")));
    frame().CommandAction(57600)->trigger();
    EXPECT_EQ(pane(kBankPaneTitle), before);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_TRUE(Contains(ui_.messages.front(), u"broken_docx_zip_bomb.docx"))
        << Q(ui_.messages.front()).toStdString();

    // A workbook with the question sheet opens in workbook mode as before; one without it is
    // a platform's table and is imported.
    const QString withSheet = dir_.filePath(QStringLiteral("bank.xlsx"));
    const QString table = dir_.filePath(QStringLiteral("table.xlsx"));
    const QString make =
        QStringLiteral(
            "/usr/bin/python3 '%1' '%2' '[{\"title\": \"$$$\", \"rows\": [[\"题干\", \"A\", \"B\", "
            "\"答案\"], [\"题\", \"A甲\", \"B乙\", \"A\"]]}]' && /usr/bin/python3 '%1' '%3' "
            "'[{\"title\": \"单选题\", \"rows\": [[\"题干\", \"A\", \"B\", \"答案\"], [\"题\", "
            "\"甲\", \"乙\", \"A\"]]}]'")
            .arg(QStringLiteral(SOURCES_TEST_DIR "/wb_make.py"), withSheet, table);
    ASSERT_EQ(std::system(QFile::encodeName(make).constData()), 0);
    EXPECT_TRUE(ImportsAsPaper(FsPath(table)));
    EXPECT_FALSE(ImportsAsPaper(FsPath(withSheet)));
    frame().OpenBankFile(withSheet);
    EXPECT_TRUE(app_->State().SourceMode);
    EXPECT_TRUE(app_->State().workbook.WorkbookOpen);
    // The table goes to the import: imported, or refused by it with its reason; never opened
    // as the workbook of the commands.
    ui_.messages.clear();
    frame().OpenBankFile(table);
    EXPECT_NE(QString::fromStdU16String(app_->State().workbook.WorkbookPath), table);
    EXPECT_TRUE(ui_.messages.empty()) << Q(ui_.messages.front()).toStdString();
    EXPECT_FALSE(app_->State().SourceMode);
    EXPECT_FALSE(app_->State().workbook.WorkbookOpen);
    EXPECT_TRUE(app_->State().carryExtras);
    EXPECT_TRUE(Contains(pane(kBankPaneTitle), u"A.甲\r\nB.乙\r\n答案：A\r\n"))
        << Q(pane(kBankPaneTitle)).toStdString();
    EXPECT_TRUE(frame().windowTitle().contains(QStringLiteral("table.xlsx（已导入）")));
    for (const char* name : {"a.csv", "a.tsv", "a.json", "a.docx", "a.doc", "a.WPS", "a.rtf", "a.odt"}) {
        EXPECT_TRUE(ImportsAsPaper(FsPath(dir_.filePath(QString::fromUtf8(name))))) << name;
    }
    for (const char* name : {"a.txt"}) {
        EXPECT_FALSE(ImportsAsPaper(FsPath(dir_.filePath(QString::fromUtf8(name))))) << name;
    }
}

TEST_F(Import, DoubleClickOnAnUnreadLineShowsItsPlaceInThePaper) {
    ImportThroughTheMenu(paperPath_);
    CKalnorView* info = doc(kInfoPaneTitle).View();
    frame().MdiArea()->setActiveSubWindow(doc(kInfoPaneTitle).Frame());
    frame().show();
    QTextBlock line = info->document()->begin();
    while (line.isValid() && !line.text().startsWith(QStringLiteral("第12行未能识别"))) {
        line = line.next();
    }
    ASSERT_TRUE(line.isValid());
    QTextCursor cursor(line);
    info->setTextCursor(cursor);
    info->ensureCursorVisible();
    QTest::mouseDClick(info->viewport(), Qt::LeftButton, {}, info->cursorRect(cursor).center());

    CPaperPlaceWindow* window = frame().PaperPlaceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->TextView()->isReadOnly());
    const QTextCursor shown = window->TextView()->textCursor();
    EXPECT_EQ(shown.block().blockNumber(), 11);
    EXPECT_EQ(shown.selectedText(), QStringLiteral("这是一行看不懂的话"));
    EXPECT_EQ(window->TextView()->document()->blockCount(), 13) << "the whole paper is shown";
    EXPECT_TRUE(window->PlaceLabel()->text().contains(QStringLiteral("第12行")));
    window->grab().save(QStringLiteral(SCREENSHOT_DIR "/import-place.png"));
    frame().grab().save(QStringLiteral(SCREENSHOT_DIR "/import-main.png"));

    // Other lines of "信息" lead nowhere.
    window->hide();
    EXPECT_FALSE(frame().ShowUnreadPlace(QStringLiteral("读入题目2道")));
    EXPECT_FALSE(window->isVisible());

    // "信息" with a line too long for the plain view shows its text in the long-line view,
    // where the report's lines lead to their places all the same.
    doc(kInfoPaneTitle).AppendToPane(std::u16string(CKalnorView::kLongLine + 1, u'x') + u"\r\n");
    ImportThroughTheMenu(paperPath_);
    ASSERT_TRUE(info->ShowsLongLines());
    LongTextView& longView = *info->LongView();
    QTextBlock again = longView.document()->lastBlock();
    while (again.isValid() && !again.text().startsWith(QStringLiteral("第12行未能识别"))) {
        again = again.previous();
    }
    ASSERT_TRUE(again.isValid());
    longView.setTextCursor(QTextCursor(again));
    QApplication::processEvents();
    const int rowHeight = longView.viewport()->height() / longView.VisibleRows();
    const int row = longView.RowOf(again.position()) - longView.FirstVisibleRow();
    QTest::mouseDClick(longView.viewport(), Qt::LeftButton, {},
                       QPoint(20, row * rowHeight + rowHeight / 2));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->TextView()->textCursor().selectedText(),
              QStringLiteral("这是一行看不懂的话"));
}

TEST(PaperPlaceWindow, SheetsAndDocumentsShowThePlaceAndItsText) {
    CPaperPlaceWindow window(nullptr);
    const struct {
        PaperPlaceUnit unit;
        const char16_t* sheet;
        const char* where;
    } cases[] = {
        {PaperPlaceUnit::Row, u"单选题", "工作表“单选题”第3行"},
        {PaperPlaceUnit::Paragraph, u"", "第3段"},
    };
    for (const auto& c : cases) {
        UnreadPlace place;
        place.paper = "/tmp/表格.xlsx";
        place.unit = c.unit;
        place.line = 3;
        place.sheet = Q(c.sheet);
        place.text = QStringLiteral("看不懂的一行");
        window.ShowPlace(place);
        EXPECT_TRUE(window.PlaceLabel()->text().contains(QString::fromUtf8(c.where)))
            << window.PlaceLabel()->text().toStdString();
        EXPECT_EQ(window.TextView()->toPlainText(), QStringLiteral("看不懂的一行"));
    }
}

TEST_F(Import, FormatErrorOnAPaperInTheBankSaysHowToImportIt) {
    // The paper opened as a bank: the commands' parser stops at its layout.
    ui_.fileAnswers.push_back(FsPath(paperPath_));
    frame().CommandAction(57600)->trigger();
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::FormatError);
    const std::u16string info = pane(kInfoPaneTitle);
    const std::u16string line(kLooksLikePaperLine);
    ASSERT_GE(info.size(), line.size());
    EXPECT_EQ(info.substr(info.size() - line.size()), line) << Q(info).toStdString();
    EXPECT_EQ(line, u"这份文本像是一份试卷，可以用 文件 > 导入试卷… 读入。\r\n");

    // A bank in the commands' layout with a plain mistake gets no such line.
    const QString broken = Write("broken.txt", u"1. 题\r\nA. 甲\r\nB. 乙\r\n2. 题二\r\nA. 甲\r\n");
    ui_.fileAnswers.push_back(FsPath(broken));
    frame().CommandAction(57600)->trigger();
    const std::size_t before = pane(kInfoPaneTitle).size();
    EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::FormatError);
    const std::u16string report = pane(kInfoPaneTitle).substr(before);
    EXPECT_TRUE(Contains(report, u"格式有错误"));
    EXPECT_FALSE(Contains(report, u"像是一份试卷")) << Q(report).toStdString();
}

// Two imported questions that differ in one word, each with its explanation.
constexpr char16_t kSimilarPaper[] =
    u"一、单选题\n"
    u"1. 下列城市中，哪一个是中国的首都？（  ）\n"
    u"A. 上海  B. 北京  C. 广州  D. 深圳\n"
    u"【答案】B\n"
    u"【解析】北京是首都。\n"
    u"2. 下列城市中，哪一个是我国的首都？（  ）\n"
    u"A. 上海  B. 北京  C. 广州  D. 深圳\n"
    u"【答案】B\n"
    u"【解析】首都是北京。\n";

TEST_F(Import, ReviewShowsEachQuestionsExtrasApartFromTheDifferences) {
    ImportThroughTheMenu(Write("相似.txt", kSimilarPaper));
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    frame().CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    CReviewWindow* window = app_->Review()->Window();
    ASSERT_NE(window, nullptr);
    QTextDocument* pair = window->PairView()->document();
    const QString shown = pair->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("不参与比较"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("北京是首都。")));
    EXPECT_TRUE(shown.contains(QStringLiteral("首都是北京。")));

    // The extras rows are on their own ground; none of their characters is marked changed.
    QTextTable* table = nullptr;
    for (QTextFrame* child : pair->rootFrame()->childFrames()) {
        if ((table = qobject_cast<QTextTable*>(child)) != nullptr) break;
    }
    ASSERT_NE(table, nullptr);
    bool sawExplanation = false;
    for (int row = 0; row < table->rows(); ++row) {
        const QTextTableCell label = table->cellAt(row, kPairLabel);
        QString labelText;
        for (auto it = label.begin(); !it.atEnd(); ++it) labelText += it.currentBlock().text();
        if (labelText != QStringLiteral("解析")) continue;
        sawExplanation = true;
        for (int column : {kPairLeader, kPairMember}) {
            const QTextTableCell cell = table->cellAt(row, column);
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                for (auto part = it.currentBlock().begin(); !part.atEnd(); ++part) {
                    const QColor ground = part.fragment().charFormat().background().color();
                    EXPECT_NE(ground, QColor(QRgb(kLeaderChangedRgb)));
                    EXPECT_NE(ground, QColor(QRgb(kMemberChangedRgb)));
                }
            }
        }
    }
    EXPECT_TRUE(sawExplanation);
    window->grab().save(QStringLiteral(SCREENSHOT_DIR "/review-extras.png"));

    // 文件 > 导出报告 carries them as well.
    const QString exported = dir_.filePath(QStringLiteral("report.json"));
    ui_.fileAnswers.push_back(FsPath(exported));
    frame().CommandAction(static_cast<int>(MenuCommand::ExportReport))->trigger();
    const QString json = QString::fromUtf8(ReadAll(exported));
    EXPECT_TRUE(json.contains(QStringLiteral("\"extras\""))) << json.left(400).toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("首都是北京。")));

    // A bank of the commands' own layout shows no extras rows.
    const QString plain = Write("bank.txt",
                                u"1. 水是什么？\r\nA. 水\r\nB. 火\r\n答案：A\r\n**解析：看\r\n\r\n"
                                u"2. 水是什么？\r\nA. 水\r\nB. 火\r\n答案：A\r\n");
    ui_.fileAnswers.push_back(FsPath(plain));
    frame().CommandAction(57600)->trigger();
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    frame().CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    EXPECT_FALSE(
        window->PairView()->document()->toPlainText().contains(QStringLiteral("不参与比较")));
}

}  // namespace
}  // namespace kalnor::app::test
