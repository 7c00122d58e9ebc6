// Reading the rows of the "$$$" sheet as one text from the stored cells only: the parsers must
// get from it what they got from reading every cell of the used area.
#include <gtest/gtest.h>

#include <vector>

#include "WorkbookTestSupport.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "sources/AutomationError.h"
#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

using test::HandMade;
using test::SheetXml;

/// Rows 2..R of the used area read cell by cell over its full width, each cell followed by
/// `separator` and each row by "\r\n": the text the workbook commands always built.
std::u16string FullWidthText(const ExcelRange& used, std::u16string_view separator) {
    const std::int32_t rows = used.Rows().Count();
    const std::int32_t columns = used.Rows().Columns().Count();
    std::u16string text;
    for (std::int32_t i = 2; i <= rows; ++i) {
        for (std::int32_t j = 1; j <= columns; ++j) {
            text += CellValueToText(used.Item(i, j));
            text += separator;
        }
        text += u"\r\n";
    }
    return text;
}

RowText Read(const ExcelRange& used, std::u16string_view separator, RowEnd end) {
    return ReadRowText(used, 2, used.Rows().Count(), used.Rows().Columns().Count(), separator, end);
}

/// Everything a parse hands on: each question's fields, the messages and whether it parsed.
std::u16string ParsedChoices(std::u16string_view text) {
    MemoryPane info{std::u16string(kInfoPaneTitle)};
    ChoiceList list;
    const ParseResult result = ParseChoiceQuestions(text, list, &info);
    std::u16string out = result.ok ? u"ok\n" : u"failed\n";
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        out.append(u"[").append(q->stem);
        for (const auto& option : q->options) out.append(u"|").append(option);
        out.append(u"|").append(q->answer).append(u"]\n");
    }
    return out + info.text();
}

std::u16string ParsedPlain(std::u16string_view text, std::u16string_view marker) {
    MemoryPane info{std::u16string(kInfoPaneTitle)};
    PlainList list;
    const auto prefix = static_cast<std::int32_t>(marker.find(u'*'));
    const ParseResult result = ParsePlainQuestions(text, list, marker, prefix, &info);
    std::u16string out = result.ok ? u"ok\n" : u"failed\n";
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
        out.append(u"[").append(q->text).append(u"|").append(q->compact).append(u"]\n");
    }
    return out + info.text();
}

/// A range of another back end: everything but the stored-cell reading.
class ItemOnlyRange final : public RangeObject {
public:
    explicit ItemOnlyRange(ExcelRange inner) : inner_(std::move(inner)) {}
    std::shared_ptr<RangeObject> Rows() override { return inner_.Object()->Rows(); }
    std::shared_ptr<RangeObject> Columns() override { return inner_.Object()->Columns(); }
    std::int32_t Count() override { return inner_.Count(); }
    std::int32_t Row() override { return inner_.Row(); }
    std::int32_t Column() override { return inner_.Column(); }
    CellValue Item(std::int32_t row, std::int32_t column) override {
        return inner_.Item(row, column);
    }
    void PutItem(std::int32_t row, std::int32_t column, const CellValue& value) override {
        inner_.Object()->PutItem(row, column, value);
    }

private:
    ExcelRange inner_;
};

std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "(no failure)";
}

class RowTextTest : public test::TempDirTest {
protected:
    ExcelRange UsedRangeOf(const std::string& sheetData) {
        HandMade m;
        m.sheet = SheetXml(sheetData);
        test::MakeHandMade(dir / "bank.xlsx", m);
        app.AttachDispatch(CreateEmbeddedApplication());
        const ExcelWorkbook book = app.Workbooks().Open(Utf8ToUtf16((dir / "bank.xlsx").string()));
        return book.Sheets().Item(u"$$$").UsedRange();
    }
    ExcelApplication app;
};

std::string Inline(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text +
           "</t></is></c>";
}
std::string Formatted(const std::string& ref) { return "<c r=\"" + ref + "\" s=\"1\"/>"; }
std::string Row(int number, const std::string& cells) {
    return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

// Each bank is a sheet whose rows end at different columns, with formatted empty cells after
// the texts (and a formatted column far to the right), so that reading up to each row's last
// text leaves out many separators the full-width reading had.
struct BankCase {
    const char* why;
    std::string sheetData;
    const char16_t* marker;  // the ordinary-question marker to parse with
};

void PrintTo(const BankCase& c, std::ostream* os) { *os << c.why; }

class RowTextBankTest : public RowTextTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(RowTextBankTest, ParsersGetWhatTheFullWidthGaveThem) {
    const ExcelRange used = UsedRangeOf(GetParam().sheetData);
    ASSERT_GE(used.Rows().Columns().Count(), 12) << "the bank needs columns to leave out";
    const std::u16string tabs = FullWidthText(used, u"\t");
    const RowText lastText = Read(used, u"\t", RowEnd::LastText);
    EXPECT_LT(lastText.text.size(), tabs.size());
    // The multiple-choice commands: the same questions and the same messages.
    EXPECT_EQ(Utf16ToUtf8(ParsedChoices(lastText.text)), Utf16ToUtf8(ParsedChoices(tabs)));
    // Mark similar ordinary questions joins the cells without a separator: the same text.
    EXPECT_EQ(Read(used, u"", RowEnd::LastText).text, FullWidthText(used, u""));
    // Merge similar ordinary questions keeps the tabs before inner line ends in its questions:
    // its rows reach the last column, the same text.
    const RowText lastColumn = Read(used, u"\t", RowEnd::LastColumn);
    EXPECT_EQ(lastColumn.text, tabs);
    EXPECT_EQ(Utf16ToUtf8(ParsedPlain(lastColumn.text, GetParam().marker)),
              Utf16ToUtf8(ParsedPlain(tabs, GetParam().marker)));
    EXPECT_EQ(lastText.zeroRow, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, RowTextBankTest,
    ::testing::Values(
        BankCase{
            "choice bank: a gap inside a row, an empty row, formatted cells after the "
            "texts and in column L",
            Row(1, Inline("A1", "题号") + Inline("B1", "题干") + Inline("G1", "答案") +
                       Formatted("L1")) +
                Row(2, Inline("A2", "1") + Inline("B2", "下列哪个是水果") + Inline("C2", "A苹果") +
                           Inline("D2", "B白菜") + Inline("G2", "A") + Formatted("H2") +
                           Formatted("J2")) +
                Row(3, Formatted("C3") + Formatted("K3")) +
                Row(4, Inline("A4", "2") + Inline("B4", "地球绕什么转 ") + Inline("C4", "A太阳 ") +
                           Inline("D4", "B月亮") + Inline("E4", "C火星") +
                           Inline("F4", "答案：AC") + Formatted("I4")) +
                Row(6, Inline("B6", "**注释行") + Formatted("L6")),
            u"*"},
        BankCase{"choice bank ending in a malformed question: the same echo and error line",
                 Row(1, Inline("A1", "题号") + Formatted("L1")) +
                     Row(2, Inline("A2", "1") + Inline("B2", "天是什么颜色") + Inline("C2", "A蓝") +
                                Inline("D2", "B红") + Inline("E2", "A") + Formatted("F2")) +
                     Row(3, Inline("A3", "2") + Inline("B3", "没有选项的题") + Formatted("G3")) +
                     Row(4, Inline("A4", "3") + Formatted("K4")),
                 u"*"},
        BankCase{
            "ordinary bank: questions over several rows, rows starting in column B",
            Row(1, Inline("A1", "序号") + Inline("B1", "题目") + Formatted("L1")) +
                Row(2, Inline("A2", "1") + Inline("B2", "下列说法正确的是") + Formatted("D2")) +
                Row(3, Inline("B3", "续一行") + Formatted("E3")) + Row(4, Formatted("F4")) +
                Row(5, Inline("B5", "再续") + Formatted("G5")) +
                Row(6, Inline("A6", "2") + Inline("B6", "完全不同的题目") + Formatted("H6")),
            u"*"},
        BankCase{"ordinary bank whose first row holds only a number: the marker error quotes "
                 "the row up to its end",
                 Row(1, Inline("A1", "序号") + Formatted("L1")) +
                     Row(2, Inline("A2", "12") + Formatted("K2")) +
                     Row(3, Inline("A3", "1、") + Inline("B3", "第一题") + Formatted("C3")),
                 u"*、"}));

TEST_F(RowTextTest, ABackEndWithoutStoredCellReadingGivesTheSameText) {
    const ExcelRange used =
        UsedRangeOf(Row(1, Inline("A1", "h")) +
                    Row(2, Inline("A2", "1") + Inline("C2", "甲") + Formatted("E2")) +
                    Row(4, Formatted("A4") + Inline("B4", "乙")) + Row(5, Formatted("F5")));
    const ExcelRange itemOnly(std::make_shared<ItemOnlyRange>(used));
    for (const RowEnd end : {RowEnd::LastText, RowEnd::LastColumn}) {
        const RowText stored = Read(used, u"\t", end);
        EXPECT_EQ(Read(itemOnly, u"\t", end).text, stored.text);
        EXPECT_EQ(Read(itemOnly, u"", end).text, Read(used, u"", end).text);
    }
    EXPECT_EQ(Read(used, u"\t", RowEnd::LastText).text, u"1\t\t甲\t\r\n\r\n\t乙\t\r\n\r\n");
    EXPECT_EQ(Read(used, u"\t", RowEnd::LastColumn).text,
              u"1\t\t甲\t\t\t\t\r\n\t\t\t\t\t\t\r\n\t乙\t\t\t\t\t\r\n\t\t\t\t\t\t\r\n");
}

TEST_F(RowTextTest, RowStartsFindEachRowInTheText) {
    // A cell with a line break of its own and an empty row: only the starts tell the rows
    // apart. The padding of the full-width rows moves every later start.
    const ExcelRange used =
        UsedRangeOf(Row(1, Inline("A1", "h")) + Row(2, Inline("A2", "一\n二") + Formatted("D2")) +
                    Row(4, Inline("B4", "乙")) + Row(5, Formatted("D5")));
    const struct {
        RowEnd end;
        std::u16string text;
        std::vector<std::size_t> starts;
    } cases[] = {
        {RowEnd::LastText, u"一\n二\t\r\n\r\n\t乙\t\r\n\r\n", {0, 6, 8, 13}},
        {RowEnd::LastColumn,
         u"一\n二\t\t\t\t\r\n\t\t\t\t\r\n\t乙\t\t\t\r\n\t\t\t\t\r\n",
         {0, 9, 15, 22}},
    };
    for (const auto& c : cases) {
        const RowText read = ReadRowText(used, 2, 5, 4, u"\t", c.end, true);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.rowStarts, c.starts);
        // Not asked for, none are noted.
        EXPECT_TRUE(Read(used, u"\t", c.end).rowStarts.empty());
    }
    // A zero ends the text, and the rows after it have no start.
    const ExcelRange zero =
        UsedRangeOf(Row(1, Inline("A1", "h")) + Row(2, Inline("A2", "1")) +
                    Row(3, Inline("A3", "前&#0;后")) + Row(4, Inline("A4", "2")));
    const RowText cut = ReadRowText(zero, 2, 4, 1, u"\t", RowEnd::LastColumn, true);
    EXPECT_EQ(cut.text, u"1\t\r\n前");
    EXPECT_EQ(cut.rowStarts, (std::vector<std::size_t>{0, 4}));
}

TEST_F(RowTextTest, TheFirstErrorValueInRowOrderFailsTheReadEvenAfterAZero) {
    const ExcelRange used =
        UsedRangeOf(Row(1, Inline("A1", "h")) +
                    Row(2, Inline("A2", "前&#0;后") + "<c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c>") +
                    Row(3, "<c r=\"A3\" t=\"e\"><v>#N/A</v></c>"));
    const std::string failure = FailureOf([&] { Read(used, u"\t", RowEnd::LastText); });
    EXPECT_NE(failure.find("D2"), std::string::npos) << failure;
    EXPECT_NE(failure.find("#DIV/0!"), std::string::npos) << failure;
}

TEST_F(RowTextTest, TheTextEndsAtTheFirstZeroAndNamesItsCell) {
    // The used area starts at B3: the zero's position is given in sheet terms.
    const ExcelRange used = UsedRangeOf(
        Row(3, Inline("B3", "题目")) + Row(4, Inline("B4", "1") + Inline("D4", "甲")) +
        Row(5, Inline("C5", "前&#0;后") + Inline("D5", "不读")) + Row(6, Inline("B6", "2")));
    const RowText read = Read(used, u"\t", RowEnd::LastColumn);
    EXPECT_EQ(read.text, u"1\t\t甲\t\r\n\t前");
    EXPECT_EQ(read.zeroRow, 5);
    EXPECT_EQ(read.zeroColumn, 3);
}

}  // namespace
}  // namespace kalnor
