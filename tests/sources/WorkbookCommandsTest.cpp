// The open and close commands and the question commands on the "$$$" sheet.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "../commands/ScriptedUserInterface.h"
#include "WorkbookTestSupport.h"
#include "commands/Commands.h"
#include "commands/WorkbookCommands.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/WorkbookView.h"

namespace kalnor {
namespace {

// Questions 1 and 2 differ only by the closing "？", so they must land in one group and question 3
// in another: 1, 1, 2. The table fills A1:G4, which puts the first free column at H. The second
// sheet is there to show that a command on "$$$" leaves its neighbours alone.
constexpr const char* kChoiceBank =
    R"([{"title": "$$$", "rows": [["题号", "题干", "A", "B", "C", "D", "答案"],)"
    R"( [1, "下列哪个是水果", "A苹果", "B白菜", "C萝卜", "D土豆", "A"],)"
    R"( [2, "下列哪个是水果？", "A苹果", "B白菜", "C萝卜", "D土豆", "A"],)"
    R"( [3, "地球绕什么转", "A太阳", "B月亮", "C火星", "D木星", "A"]]},)"
    R"( {"title": "其他", "rows": [["不变"]]}])";

// Each test drives the commands through one AppState with scripted panes and dialogs, and judges
// them by three things: the pane texts, the messages shown, and the cells read back from a saved
// copy. Excel is started before each test and quit after it, so tests only have to open a
// workbook.
class WorkbookCommandsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        StartExcel(app);
    }
    void TearDown() override {
        // Mirrors SetUp in reverse: the application quits while the base fixture is still in
        // place, and only then does the base fixture tear down its own part.
        QuitExcel(app);
        TempDirTest::TearDown();
    }
    // Returns a copy, so a text taken before a command can be compared with the pane afterwards.
    // The pane is dereferenced unchecked: `title` must be one of the standard panes.
    std::u16string PaneText(std::u16string_view title) { return panes->Find(title)->text(); }
    /// Opens a workbook made from `layout` as the open command does.
    void OpenBank(const std::string& layout) {
        // The same file name is used on each call, so a second call in a test replaces the file on
        // disk before the new one is opened.
        test::MakeWorkbook(dir / "bank.xlsx", layout);
        // A failed ASSERT leaves only this helper, not the calling test, and it compiles only
        // because the helper returns void.
        ASSERT_EQ(OpenWorkbookAt(app, dir / "bank.xlsx"), CommandOutcome::Completed);
    }
    /// Opens a hand-made workbook whose "$$$" sheet holds `sheetData`.
    void OpenHandMade(const std::string& sheetData, const std::string& sharedStrings = "") {
        // Writes the sheet XML directly, for cells whose exact stored form matters, such as an
        // "_x0000_" escape in a shared or an inline string.
        test::HandMade m;
        m.sheet = test::SheetXml(sheetData);
        m.sharedStrings = sharedStrings;
        test::MakeHandMade(dir / "bank.xlsx", m);
        ASSERT_EQ(OpenWorkbookAt(app, dir / "bank.xlsx"), CommandOutcome::Completed);
    }
    /// Saves the open workbook and reads it back with openpyxl.
    std::map<std::string, std::string> SavedCells() {
        // Goes to a separate file, so bank.xlsx stays as it was made. Keys are the sheet name, a
        // tab and the cell reference; values keep their type, so the text 相似题目 comes back in
        // quotes and the number 1 without. A cell that holds nothing has no key: use count() to
        // check absence, since at() throws.
        FindWorkbookView(app.workbook)->Save(dir / "saved.xlsx");
        return test::ReadWithOpenpyxl(dir / "saved.xlsx");
    }
    bool Dirty() { return FindWorkbookView(app.workbook)->IsDirty(); }

    // The order of these members matters: `app` is built from `*panes` and `ui`, so both must be
    // declared before it, and they are then also destroyed after it.
    std::unique_ptr<MemoryPaneSet> panes = MemoryPaneSet::StandardPanes();
    ScriptedUserInterface ui;
    AppState app{*panes, ui};
};

TEST_F(WorkbookCommandsTest, FindSimilarNumbersTheSheetAndTheOutput) {
    OpenBank(kChoiceBank);
    // Taken after opening, because opening writes to this pane too; the check below then covers
    // only what the command appended.
    const std::u16string infoBefore = PaneText(kInfoPaneTitle);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    EXPECT_TRUE(ui.messages.empty());
    // The first field is the group number, not the number in column A: question 2 is printed with
    // 1. Options take six fields whatever their count, so four options leave two empty fields,
    // seen as three tabs before the answer.
    EXPECT_EQ(PaneText(kOutputPaneTitle),
              u"1\t下列哪个是水果\tA苹果\tB白菜\tC萝卜\tD土豆\t\t\tA\r\n"
              u"1\t下列哪个是水果？\tA苹果\tB白菜\tC萝卜\tD土豆\t\t\tA\r\n"
              u"2\t地球绕什么转\tA太阳\tB月亮\tC火星\tD木星\t\t\tA\r\n");
    EXPECT_EQ(PaneText(kInfoPaneTitle), infoBefore + u"\r\n：：：OK!!!\r\n" +
                                            u"\r\n：：：相似题目序号已写入Excel文件最后一列；在输出"
                                            u"窗口输出了格式化的可复制到Excel的字符串。\r\n");
    const auto cells = SavedCells();
    // The used area has 7 columns, so the marks go to column 8, H. The heading goes to row 1 and
    // question n to row n + 1, stored as a number rather than text.
    EXPECT_EQ(cells.at("$$$\tH1"), "\"相似题目\"");
    EXPECT_EQ(cells.at("$$$\tH2"), "1");
    EXPECT_EQ(cells.at("$$$\tH3"), "1");
    EXPECT_EQ(cells.at("$$$\tH4"), "2");
    EXPECT_EQ(cells.at("$$$\tA1"), "\"题号\"");  // A1 was not empty: untouched
    EXPECT_EQ(cells.at("其他\tA1"), "\"不变\"");

    // A second run reads the numbers after each answer: the first question is malformed.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::FormatError);
    // The output holds the questions read before the malformed one, here none.
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"");
    const auto again = SavedCells();
    // The heading is written even when the bank is malformed. The used area now includes H, so the
    // new column is I, and with no question read there is no number under it.
    EXPECT_EQ(again.at("$$$\tI1"), "\"相似题目\"");
    EXPECT_EQ(again.count("$$$\tI2"), 0u);
}

TEST_F(WorkbookCommandsTest, OtherChoiceCommandsLeaveTheWorkbookAlone) {
    OpenBank(kChoiceBank);
    for (const CommandId command : {CommandId::ChoiceMergeSimilar, CommandId::ChoiceFormatExcel,
                                    CommandId::ChoiceFormatWord}) {
        EXPECT_EQ(RunCommand(app, command), CommandOutcome::Completed);
        // Checked inside the loop, so that a command which changed the sheet is caught by itself
        // and not hidden by the ones after it.
        EXPECT_FALSE(Dirty());
        EXPECT_FALSE(PaneText(kOutputPaneTitle).empty());
    }
    // The loop ended with the Word format, so the Excel format is run again before its text is
    // checked. rfind with position 0 can match only at the start, which makes it a "begins with"
    // test.
    RunCommand(app, CommandId::ChoiceFormatExcel);
    EXPECT_EQ(PaneText(kOutputPaneTitle).rfind(u"1\t下列哪个是水果\t", 0), 0u);
}

TEST_F(WorkbookCommandsTest, HeaderOnlyAndEmptySheets) {
    OpenBank(R"([{"title": "$$$", "rows": [["题号", "题干", "答案"]]}])");
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"");
    // Three header columns put the marks in the fourth, D, although there is no question to
    // number.
    EXPECT_EQ(SavedCells().at("$$$\tD1"), "\"相似题目\"");

    OpenBank(R"([{"title": "$$$", "rows": []}])");
    // Formatting only reads, so the empty sheet stays unchanged; the next command is the one that
    // writes to it.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatWord), CommandOutcome::Completed);
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    const auto cells = SavedCells();
    // On an empty sheet the blank put into A1 makes the used area one column wide, which is why
    // the heading lands in B1.
    EXPECT_EQ(cells.at("$$$\tA1"), "\" \"");
    EXPECT_EQ(cells.at("$$$\tB1"), "\"相似题目\"");
}

TEST_F(WorkbookCommandsTest, DataAwayFromA1) {
    OpenBank(R"([{"title": "$$$", "origin": "B1", "rows": [["题号", "题干", "A", "B", "答案"],)"
             R"( [1, "天是什么颜色", "A蓝", "B红", "A"]]}])");
    // Without the A1 step the used area starts at B1.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::Completed);
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"1\t天是什么颜色\tA蓝\tB红\t\t\t\t\tA\r\n");
    EXPECT_FALSE(Dirty());
    // 32771 puts " " into A1 first, so the used area is A1:F2 and the numbers go to G.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    // Each row now begins with the empty cell of column A, that is with an extra tab, and the
    // parser must still give the same question as before.
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"1\t天是什么颜色\tA蓝\tB红\t\t\t\t\tA\r\n");
    const auto cells = SavedCells();
    EXPECT_EQ(cells.at("$$$\tA1"), "\" \"");
    EXPECT_EQ(cells.at("$$$\tG1"), "\"相似题目\"");
    EXPECT_EQ(cells.at("$$$\tG2"), "1");
}

TEST_F(WorkbookCommandsTest, EmptyA1WithDataFurtherDownReadsTheHeaderAsAQuestion) {
    OpenBank(R"([{"title": "$$$", "origin": "A3", "rows": [["题号", "题干", "A", "B", "答案"],)"
             R"( [1, "天是什么颜色", "A蓝", "B红", "A"]]}])");
    // Here the used area starts at sheet row 3, so the row skipped as header is the real header
    // and the one question below it is read.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::Completed);
    // 32771 makes sheet row 1 the header, so the data's own header row is read and malformed.
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::FormatError);
    // With A1 filled the used area is A1:E4, five columns wide, so the heading goes to F1 even
    // though the parse failed.
    EXPECT_EQ(SavedCells().at("$$$\tF1"), "\"相似题目\"");
}

TEST_F(WorkbookCommandsTest, ErrorCellFailsTheCommand) {
    // openpyxl stores the string "#N/A" as an error cell, not as text, so reading it fails instead
    // of giving four characters to the parser.
    OpenBank(R"([{"title": "$$$", "rows": [["题号", "题干"], [1, "#N/A"]]}])");
    // Old text is put in first to show that the read fails before the output pane is touched. A
    // malformed bank behaves differently: it replaces the output.
    panes->Find(kOutputPaneTitle)->SetPaneText(u"旧");
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(ui.messages[0]).find("#N/A"), std::string::npos);
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"旧");
}

TEST_F(WorkbookCommandsTest, TheBanksReportComesBeforeAFailedColumnWrite) {
    // The used area reaches column XFD, so the new column would lie beyond the sheet; the only
    // question, in B2, is malformed.
    struct Case {
        CommandId command;
        std::u16string report;
    };
    // Both commands echo the cell's text before their error line, but only the multiple-choice
    // report has a line break between the two.
    const Case cases[] = {
        {CommandId::ChoiceFindSimilar, u"\r\nA\r\n" + std::u16string(kChoiceFormatErrorLine)},
        {CommandId::PlainMarkSimilar, u"\r\nA" + std::u16string(kPlainMarkerErrorLine)},
    };
    for (const Case& c : cases) {
        // Opened anew for each case, since a command may already have changed the sheet before it
        // failed. The format on XFD1 alone stretches the used area to column 16384; the next
        // column, 16385, is XFE.
        OpenBank(R"([{"title": "$$$", "rows": [[], [null, "A"]], "styled": ["XFD1"]}])");
        const std::u16string before = PaneText(kInfoPaneTitle);
        std::u16string infoWhenReported;
        ui.messages.clear();
        // The callback copies the Info pane at the moment the message is shown. Comparing the pane
        // only after the command could not tell whether the report came before or after the
        // message.
        ui.onMessage = [&](std::u16string_view) { infoWhenReported = PaneText(kInfoPaneTitle); };
        EXPECT_EQ(RunCommand(app, c.command), CommandOutcome::Failed);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(Utf16ToUtf8(ui.messages[0]), "单元格XFE1超出工作表范围（最大XFD1048576）。");
        EXPECT_EQ(infoWhenReported, before + c.report) << Utf16ToUtf8(infoWhenReported);
        // The same text again after the command: nothing was added to the report once the write
        // had failed.
        EXPECT_EQ(PaneText(kInfoPaneTitle), before + c.report);
        EXPECT_EQ(PaneText(kOutputPaneTitle), u"");
    }
}

// The column for the marks depends on the width of the merged range and not only on the cells that
// hold text: J is column 10, so they go to K, while the last text is in E.
TEST_F(WorkbookCommandsTest, TheNewColumnGoesRightOfAMergedRange) {
    // openpyxl stores the merged title A1:J1 as A1 alone; the questions fill A2:E3.
    const char* layout =
        R"([{"title": "$$$", "merge": ["A1:J1"], "rows": [["标题"],)"
        R"( [1, "下列哪个是水果", "A苹果", "B白菜", "A"], [2, "地球绕什么转", "A太阳", "B月亮", "A"]]}])";
    for (const CommandId command : {CommandId::ChoiceFindSimilar, CommandId::PlainMarkSimilar}) {
        // A fresh workbook for each command; otherwise the second would find K in use and write to
        // L.
        OpenBank(layout);
        EXPECT_EQ(RunCommand(app, command), CommandOutcome::Completed);
        const auto cells = SavedCells();
        EXPECT_EQ(cells.at("$$$\tK1"), "\"相似题目\"");
        EXPECT_EQ(cells.at("$$$\tK2"), "1");
        EXPECT_EQ(cells.at("$$$\tK3"), "2");
        EXPECT_EQ(cells.count("$$$\tF1"), 0u);
    }
    // The merged cells hold nothing: the questions read as they would without the merge.
    OpenBank(layout);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::Completed);
    EXPECT_EQ(PaneText(kOutputPaneTitle),
              u"1\t下列哪个是水果\tA苹果\tB白菜\t\t\t\t\tA\r\n"
              u"2\t地球绕什么转\tA太阳\tB月亮\t\t\t\t\tA\r\n");
}

// An inline string keeps its text in the cell itself, so no shared string table is needed. The
// text goes into the XML as it is, so callers must pass it already escaped.
std::string InlineCell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

TEST_F(WorkbookCommandsTest, AZeroInACellEndsTheBankAndSaysWhere) {
    // B3 holds U+0000 written as "_x0000_" in a shared string: the bank ends in its middle.
    OpenHandMade("<row r=\"1\">" + InlineCell("A1", "题号") + InlineCell("B1", "题干") + "</row>" +
                     "<row r=\"2\">" + InlineCell("A2", "1") + InlineCell("B2", "下列哪个是水果") +
                     InlineCell("C2", "A苹果") + InlineCell("D2", "B白菜") + InlineCell("E2", "A") +
                     "</row><row r=\"3\">" + InlineCell("A3", "2") +
                     "<c r=\"B3\" t=\"s\"><v>0</v></c>" + InlineCell("C3", "A甲") +
                     InlineCell("D3", "B乙") + InlineCell("E3", "B") + "</row><row r=\"4\">" +
                     InlineCell("A4", "3") + InlineCell("B4", "不会读到") + "</row>",
                 "<si><t>前_x0000_后</t></si>");
    const std::u16string info = PaneText(kInfoPaneTitle);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::FormatError);
    // Question 1 is complete and is kept. Of question 2 only "2" and "前" were read, without
    // options, so it is malformed and left out.
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"1\t下列哪个是水果\tA苹果\tB白菜\t\t\t\t\tA\r\n");
    // The parser's own report of the cut question comes first, then where the bank ended.
    EXPECT_EQ(PaneText(kInfoPaneTitle),
              info + u"\r\n前\r\n" + std::u16string(kChoiceFormatErrorLine) +
                  u"\r\n！！！第3行（单元格B3）含有空字符，其后的内容没有读入！\r\n" +
                  u"\r\n：：：格式化为可复制到Excel的字符串，并在输出窗口输出。\r\n");

    // An ordinary bank keeps the text before the zero as its last question; no OK line. The
    // zero is an "_x0000_" escape in an inline string this time.
    OpenHandMade("<row r=\"1\">" + InlineCell("A1", "序号") + "</row><row r=\"2\">" +
                 InlineCell("A2", "1") + InlineCell("B2", "下列说法正确的是") +
                 "</row><row r=\"5\">" + InlineCell("A5", "2") + InlineCell("B5", "前_x0000_后") +
                 "</row><row r=\"6\">" + InlineCell("A6", "3") +
                 InlineCell("B6", "下列说法正确的是") + "</row>");
    // Read again because opening the second workbook wrote to the pane as well.
    const std::u16string before = PaneText(kInfoPaneTitle);
    EXPECT_EQ(RunCommand(app, CommandId::PlainMergeSimilar), CommandOutcome::FormatError);
    // Question 3 repeats question 1 and would have been merged with it had it been read; the
    // output shows a single text in group 1, followed by the cut question.
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"1\t下列说法正确的是\r\n\r\n2\t前\r\n\r\n");
    EXPECT_EQ(PaneText(kInfoPaneTitle),
              before + u"\r\n！！！第5行（单元格B5）含有空字符，其后的内容没有读入！\r\n" +
                  u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n");
    // The zero makes the outcome FormatError here too, yet the marks are still written: the
    // outcome alone does not say that the sheet is unchanged.
    EXPECT_EQ(RunCommand(app, CommandId::PlainMarkSimilar), CommandOutcome::FormatError);
    const auto cells = SavedCells();
    EXPECT_EQ(cells.at("$$$\tC1"), "\"相似题目\"");
    EXPECT_EQ(cells.count("$$$\tC4"), 0u);  // two questions were read
}

TEST_F(WorkbookCommandsTest, RefusalsWithoutWorkbookOrSheet) {
    // Set by hand to reach the state of workbook mode with no workbook open, which has its own
    // refusal message.
    app.SourceMode = true;
    EXPECT_EQ(RunCommand(app, CommandId::PlainMergeSimilar), CommandOutcome::Refused);
    OpenBank(R"([{"title": "Sheet1", "rows": [["x"]]}])");
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Refused);
    EXPECT_FALSE(Dirty());
    // Stands for the user closing the window behind the program's back. The next command must
    // refuse with a message of its own instead of working on a workbook that is gone.
    WorkbookWindowClosedByUser(app.workbook);
    EXPECT_EQ(RunCommand(app, CommandId::PlainMarkSimilar), CommandOutcome::Refused);
    // One message for each refusal, in the order they happened; the successful open in between
    // adds none.
    EXPECT_EQ(ui.messages, (std::vector<std::u16string>{std::u16string(kOpenWorkbookFirstMessage),
                                                        std::u16string(kNoQuestionSheetMessage),
                                                        std::u16string(kClosedByUserMessage)}));
    // Opening again works.
    OpenBank(kChoiceBank);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatWord), CommandOutcome::Completed);
}

TEST_F(WorkbookCommandsTest, PlainCommands) {
    OpenBank(R"([{"title": "$$$", "rows": [["序号", "题目"], [1, "下列说法正确的是"],)"
             R"( [2, "下列说法正确的是！"], [3, "完全不同的一道题目"]]}])");
    EXPECT_EQ(RunCommand(app, CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(RunCommand(app, CommandId::PlainMarkSimilar), CommandOutcome::Completed);
    const std::u16string output = PaneText(kOutputPaneTitle);
    // This command joins the cells of a row without a separator, so the question's own number 1
    // stands directly before its text; the tab comes before both.
    EXPECT_NE(output.find(u"\t1下列说法正确的是\r\n"), std::u16string::npos) << Utf16ToUtf8(output);
    const auto cells = SavedCells();
    EXPECT_EQ(cells.at("$$$\tC1"), "\"相似题目\"");
    // The rows are compared with each other, not with fixed numbers: the first two questions share
    // a group and the third has a different one.
    EXPECT_EQ(cells.at("$$$\tC2"), cells.at("$$$\tC3"));
    EXPECT_NE(cells.at("$$$\tC2"), cells.at("$$$\tC4"));
}

TEST_F(WorkbookCommandsTest, CancelledPassSaysSoAndLeavesSheetAndOtherPanesAsTheyWere) {
    // Starting at B1 leaves A1 empty, so a cancelled command that had already put its blank into
    // A1 would show up as a changed workbook.
    OpenBank(R"([{"title": "$$$", "origin": "B1", "rows": [["题号", "题干", "A", "B", "答案"],)"
             R"( [1, "题目甲", "A一", "B二", "A"], [2, "题目乙", "A一", "B二", "AB"],)"
             R"( [3, "题目丙"]]}])");
    // The third multiple-choice question is malformed: its report is dropped with the rest.
    std::u16string info = PaneText(kInfoPaneTitle);
    // The request is already set when the commands start, so the result does not depend on timing.
    std::atomic<bool> cancel{true};
    app.cancel = &cancel;
    for (const CommandId command : {CommandId::ChoiceFindSimilar, CommandId::PlainMarkSimilar}) {
        EXPECT_EQ(RunCommand(app, command), CommandOutcome::Cancelled);
        EXPECT_FALSE(Dirty());
        // Grows by one line per command: the cancel line is all that each adds, without the report
        // on the malformed question.
        info += kCancelledLine;
        EXPECT_EQ(PaneText(kInfoPaneTitle), info);
        EXPECT_EQ(PaneText(kOutputPaneTitle), u"");
    }
    // Saving an unchanged workbook must reproduce each archive entry with the same packed bytes, a
    // stricter check than comparing cell values.
    FindWorkbookView(app.workbook)->Save(dir / "saved.xlsx");
    const auto before = test::ReadEntries(dir / "bank.xlsx");
    const auto after = test::ReadEntries(dir / "saved.xlsx");
    // Must be an ASSERT, because the loop below uses the same index for both lists.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(before[i].packed == after[i].packed);
}

TEST_F(WorkbookCommandsTest, OpenAndCloseCommands) {
    test::MakeWorkbook(dir / "a.xlsx", kChoiceBank);
    // Each dialog takes one queued answer. Once the queue is empty a dialog counts as cancelled,
    // which the second open below relies on.
    ui.fileAnswers.push_back(dir / "a.xlsx");
    EXPECT_EQ(OnOpenWorkbook(app), CommandOutcome::Completed);
    EXPECT_EQ(ui.lastTitle, u"打开");
    ASSERT_EQ(ui.lastFilters.size(), 4u);
    EXPECT_EQ(ui.lastFilters[0].description, u"Excel文件(*.xlsx)");
    EXPECT_EQ(ui.lastFilters[1].pattern, u"*.xls");
    EXPECT_EQ(ui.lastFilters[2].pattern, u"*.et *.ods");
    EXPECT_EQ(ui.lastFilters[3].description, u"所有文件(*.*)");
    EXPECT_TRUE(app.SourceMode && app.workbook.WorkbookOpen);
    EXPECT_TRUE(app.workbook.Excel.Visible());
    const std::u16string path = Utf8ToUtf16((dir / "a.xlsx").string());
    EXPECT_EQ(PaneText(kBankPaneTitle), u"已打开Excel文件：" + path + u"\r\n\r\n");
    EXPECT_EQ(PaneText(kInfoPaneTitle),
              std::u16string(kTextModeBanner) + std::u16string(kExcelModeBanner));

    // A second open closes the first workbook before the dialog; cancelling leaves none open.
    EXPECT_EQ(OnOpenWorkbook(app), CommandOutcome::Cancelled);
    EXPECT_EQ(ui.lastProposedName, u"");
    EXPECT_FALSE(app.workbook.WorkbookOpen);
    EXPECT_FALSE(app.workbook.Excel.Visible());
    EXPECT_EQ(PaneText(kBankPaneTitle), u"") << "no longer names the workbook it closed";
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatWord), CommandOutcome::Refused);

    // A file that is no workbook: the failure propagates for the dispatcher to report.
    test::WriteBytes(dir / "bad.xlsx", "not a workbook");
    ui.fileAnswers.push_back(dir / "bad.xlsx");
    EXPECT_THROW(OnOpenWorkbook(app), AutomationError);
    // The path is set before the file is opened and stays after a failure, so WorkbookPath does
    // not tell whether a workbook is open; WorkbookOpen does.
    EXPECT_EQ(app.workbook.WorkbookPath, Utf8ToUtf16((dir / "bad.xlsx").string()));
    EXPECT_FALSE(app.workbook.WorkbookOpen);

    // Gives the output pane something to lose, so that the last check shows closing empties it.
    panes->Find(kOutputPaneTitle)->SetPaneText(u"x");
    EXPECT_EQ(OnCloseWorkbook(app), CommandOutcome::Completed);
    EXPECT_FALSE(app.SourceMode);
    // Closing replaces the Info pane's text instead of appending: the Excel banner from before is
    // gone.
    EXPECT_EQ(PaneText(kInfoPaneTitle), kTextModeBanner);
    EXPECT_EQ(PaneText(kBankPaneTitle), u"");
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"");
}

// Every command that closes the open workbook asks app.mayCloseWorkbook first: "no" stops it
// before it changes anything (no dialog, no banner, no mode change).
TEST_F(WorkbookCommandsTest, CommandsThatCloseTheWorkbookAskFirst) {
    // Both files exist and could be opened, so a Cancelled below can only come from the question,
    // not from a missing file.
    test::MakeWorkbook(dir / "other.xlsx", kChoiceBank);
    test::WriteBytes(dir / "bank.txt", "1. ti\r\nA. jia\r\n");
    OpenBank(kChoiceBank);
    int asked = 0;
    app.mayCloseWorkbook = [&] {
        ++asked;
        return false;
    };
    panes->Find(kOutputPaneTitle)->SetPaneText(u"结果");
    const std::u16string info = PaneText(kInfoPaneTitle);
    const std::u16string bank = PaneText(kBankPaneTitle);
    // A single answer is queued. Two of the commands below would show a file dialog and take it,
    // so finding it still there proves that neither did.
    ui.fileAnswers.push_back(dir / "other.xlsx");
    const std::function<CommandOutcome()> closers[] = {
        [&] { return OnCloseWorkbook(app); },
        [&] { return OnOpenWorkbook(app); },
        [&] { return OpenWorkbookAt(app, dir / "other.xlsx"); },
        [&] { return OnOpenTextFile(app); },
        [&] { return OpenTextBank(app, dir / "bank.txt"); },
    };
    // All five run against the same open workbook, which works only because none of them closes
    // it; the count then shows that each asked exactly once.
    for (const auto& close : closers) EXPECT_EQ(close(), CommandOutcome::Cancelled);
    EXPECT_EQ(asked, 5);
    EXPECT_TRUE(app.SourceMode && app.workbook.WorkbookOpen && app.workbook.Excel.Visible());
    EXPECT_EQ(FindWorkbookView(app.workbook)->Path(), dir / "bank.xlsx");
    EXPECT_EQ(PaneText(kInfoPaneTitle), info);
    EXPECT_EQ(PaneText(kBankPaneTitle), bank);
    EXPECT_EQ(PaneText(kOutputPaneTitle), u"结果");
    EXPECT_EQ(ui.fileAnswers.size(), 1u) << "no dialog was shown";
    EXPECT_TRUE(ui.messages.empty());

    // "Yes" lets the command go on; with no workbook open nothing is asked.
    app.mayCloseWorkbook = [&] {
        ++asked;
        return true;
    };
    EXPECT_EQ(OpenTextBank(app, dir / "bank.txt"), CommandOutcome::Completed);
    EXPECT_EQ(asked, 6);
    EXPECT_FALSE(app.SourceMode || app.workbook.WorkbookOpen);
    // The text bank has just closed the workbook, so there is nothing to ask about and the count
    // stays at 6.
    EXPECT_EQ(OpenWorkbookAt(app, dir / "other.xlsx"), CommandOutcome::Completed);
    EXPECT_EQ(asked, 6);
}

TEST_F(WorkbookCommandsTest, SaveAsMakesTheWorkbookStandForTheNewFile) {
    OpenBank(kChoiceBank);
    ASSERT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    const auto view = FindWorkbookView(app.workbook);
    // The view and the application each keep a path, and the bank pane shows one. All three must
    // change together, or a later save would go to the old file.
    SaveWorkbookAs(app, *view, dir / "sorted.xlsx");
    EXPECT_EQ(view->Path(), dir / "sorted.xlsx");
    EXPECT_FALSE(view->IsDirty());
    const std::u16string sorted = Utf8ToUtf16((dir / "sorted.xlsx").string());
    EXPECT_EQ(app.workbook.WorkbookPath, sorted);
    EXPECT_EQ(PaneText(kBankPaneTitle), u"已打开Excel文件：" + sorted + u"\r\n\r\n");
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "sorted.xlsx").at("$$$\tH1"), "\"相似题目\"");

    // The next command works on the same sheet (the first column of numbers now reads as a
    // bad answer, which still writes the marks); saving writes the new file, not the old one.
    RunCommand(app, CommandId::ChoiceFindSimilar);
    view->Save(view->Path());
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "sorted.xlsx").at("$$$\tI1"), "\"相似题目\"");
    // The marks were never saved under the old name, so the original file still has no column H.
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "bank.xlsx").count("$$$\tH1"), 0u);

    // A save as that fails leaves the workbook standing for its file.
    std::filesystem::create_directory(dir / "taken.xlsx");
    EXPECT_THROW(SaveWorkbookAs(app, *view, dir / "taken.xlsx"), AutomationError);
    EXPECT_EQ(view->Path(), dir / "sorted.xlsx");
    EXPECT_EQ(app.workbook.WorkbookPath, sorted);
}

TEST_F(WorkbookCommandsTest, AGbkNamedWorkbookOpensAndSavesUnderItsOwnName) {
    // 题库.xlsx as a Windows archive unpacks it: the name's bytes are GBK, not UTF-8.
    const std::filesystem::path gbk = dir / "\xCC\xE2\xBF\xE2.xlsx";
    // Made under a plain name first; the rename then puts the GBK bytes on the finished file.
    test::MakeWorkbook(dir / "made.xlsx", kChoiceBank);
    std::filesystem::rename(dir / "made.xlsx", gbk);

    ASSERT_EQ(OpenWorkbookAt(app, gbk), CommandOutcome::Completed);
    // The path kept as UTF-16 text must turn back into exactly the same bytes. The text shown in
    // the pane cannot do that, since its replacement characters have lost them.
    EXPECT_EQ(Utf16ToPath(app.workbook.WorkbookPath), gbk);
    const auto view = FindWorkbookView(app.workbook);
    EXPECT_EQ(view->Path(), gbk);
    // Shown with a replacement character for each byte that is not UTF-8.
    EXPECT_EQ(PaneText(kBankPaneTitle), u"已打开Excel文件：" + Utf8ToUtf16(dir.string()) +
                                            u"/\uFFFD\uFFFD\uFFFD\uFFFD.xlsx\r\n\r\n");

    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    view->Save(view->Path());
    EXPECT_EQ(test::ReadWithOpenpyxl(gbk).at("$$$\tH1"), "\"相似题目\"");
    // Saving on close goes through the path text as well.
    app.workbook.Sheets.Item(u"$$$").Cells().PutItem(1, 9, std::u16string_view(u"关闭时保存"));
    app.workbook.Workbook.Close(true, app.workbook.WorkbookPath, false);
    EXPECT_EQ(test::ReadWithOpenpyxl(gbk).at("$$$\tI1"), "\"关闭时保存\"");
    // Nothing was written under any other name.
    std::vector<std::filesystem::path> names;
    // The directory must hold this one file: a name converted wrongly on the way would have left a
    // second one beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path());
    EXPECT_EQ(names, std::vector<std::filesystem::path>{gbk});
}

// Does not use the fixture, whose SetUp starts Excel at once: the factory has to be replaced
// before StartExcel runs.
TEST(WorkbookStartTest, WithoutABackEnd) {
    auto panes = MemoryPaneSet::StandardPanes();
    ScriptedUserInterface ui;
    AppState app(*panes, ui);
    // A factory that returns null stands for a machine on which no back end can be created.
    app.workbook.CreateApplication = [] { return std::shared_ptr<ApplicationObject>(); };
    StartExcel(app);
    EXPECT_FALSE(app.workbook.ExcelStarted);
    EXPECT_EQ(OnOpenWorkbook(app), CommandOutcome::Refused);
    // The open command is refused but still switches to workbook mode. That is why the command
    // after it asks for a workbook to be opened first instead of repeating that Excel is missing.
    EXPECT_TRUE(app.SourceMode);
    EXPECT_EQ(panes->Find(kInfoPaneTitle)->text(),
              std::u16string(kTextModeBanner) + std::u16string(kExcelModeBanner));
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Refused);
    EXPECT_EQ(ui.messages,
              (std::vector<std::u16string>{std::u16string(kExcelStartFailedMessage),
                                           std::u16string(kNoExcelMessage),
                                           std::u16string(kOpenWorkbookFirstMessage)}));
    // Quitting must also work when the start failed and there is no application to quit.
    QuitExcel(app);
}

}  // namespace
}  // namespace kalnor
