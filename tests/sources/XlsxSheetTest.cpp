// One sheet part read, written to and written back: what stays byte for byte, what is written
// anew, and which parts are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XlsxSheet.h"
#include "sources/XmlText.h"

namespace kalnor::xlsx {
namespace {

// These tests drive SheetModel on sheet XML held in memory, with no package around it. Most of
// them parse a string, change cells through SetValue or SortRows, and compare what Serialize
// returns with the expected markup. Several then parse that output again, so text that looks right
// but reads back differently is caught too. The models share one context, whose string list gives
// t="s" cells their text: index 0 reads 甲 and index 1 reads 乙.
const std::vector<std::u16string> kShared = {u"甲", u"乙"};
// Holds the address of kShared, so the list has to outlive each model built with this context. At
// namespace scope it does.
const SheetContext kContext{&kShared, nullptr, false};

// The CR LF after the declaration is deliberate: the expected outputs start with the same bytes,
// so a line break normalised on reading would fail the comparison.
constexpr const char* kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// Goes through the typed value, so a number shows in its shortest form, not as stored: 1.50 reads
// as 1.5.
std::string Text(const SheetModel& sheet, std::int32_t row, std::int32_t column) {
    return Utf16ToUtf8(CellValueToText(sheet.Value(row, column)));
}

// Catches AutomationError only; any other exception escapes and fails the test. The fallback text
// holds none of the fragments the callers look for, so an action that wrongly succeeds is reported
// as a mismatch.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(XlsxSheetTest, UntouchedMarkupIsWrittenBackByteForByte) {
    // Pretty-printed, with comments, references, CDATA, single quotes and a raw double quote
    // in an attribute, a phonetic run and an <extLst> in a row.
    const std::string before =
        std::string(kHead) +
        "\n  <sheetPr><tabColor rgb='FF\"00'/></sheetPr>"
        "\n  <sheetData>"
        "\n    <!-- 第一行 -->"
        "\n    <row r=\"1\" spans=\"1:2\">"
        "\n      <c r=\"A1\" t=\"s\"><v>0</v></c>"
        "\n      <c r=\"B1\" t=\"inlineStr\"><is><t>a&#13;b<![CDATA[<c>]]></t></is></c>"
        "\n    </row>"
        "\n    <row r=\"3\" spans=\"1:1\" ht='20'>"
        "\n      <c r=\"A3\" s=\"2\"><v>1.50</v></c>"
        "\n      <extLst><ext uri=\"{X}\"/></extLst>"
        "\n    </row>"
        "\n    <row r=\"6\"><c r=\"A6\" t=\"s\"><v>1</v></c></row>"
        "\n  </sheetData>"
        "\n  <mergeCells count=\"1\"><mergeCell ref=\"A6:B6\"/></mergeCells>"
        "\n</worksheet>\n";
    SheetModel sheet(before, kContext, "测试");
    // The reference &#13; has to come out as a CR, and the CDATA text is joined to it with its
    // angle brackets taken literally.
    EXPECT_EQ(Text(sheet, 1, 2), "a\rb<c>");
    EXPECT_EQ(Text(sheet, 3, 1), "1.5");
    // Each of the three writes takes a different path. C3 lies past the last cell of row 3, so
    // spans grows from 1:1 to 1:3, and the blanks around the text call for xml:space="preserve".
    sheet.SetValue(3, 3, CellValue(std::u16string(u" 新 ")));
    // Row 5 doesn't exist yet and has to be placed between rows 3 and 6.
    sheet.SetValue(5, 2, CellValue(7.0));
    // A1 was a shared string. Its t="s" must go along with the old value, or the 2 would be read
    // as an index into the string list.
    sheet.SetValue(1, 1, CellValue(2.0));
    // Row 1 and row 3 are written anew (their cells one after another, what followed the last
    // one kept); row 5 is new; everything else is as read, <dimension> added after <sheetPr>.
    const std::string expected =
        std::string(kHead) +
        "\n  <sheetPr><tabColor rgb='FF\"00'/></sheetPr><dimension ref=\"A1:C6\"/>"
        "\n  <sheetData>"
        "\n    <!-- 第一行 -->"
        "\n    <row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>2</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>a&#13;b<![CDATA[<c>]]></t></is></c>"
        "\n    </row>"
        "\n    <row r=\"3\" spans=\"1:3\" ht='20'><c r=\"A3\" s=\"2\"><v>1.50</v></c>"
        "<c r=\"C3\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 新 </t></is></c>"
        "\n      <extLst><ext uri=\"{X}\"/></extLst>"
        "\n    </row><row r=\"5\"><c r=\"B5\"><v>7</v></c></row>"
        "\n    <row r=\"6\"><c r=\"A6\" t=\"s\"><v>1</v></c></row>"
        "\n  </sheetData>"
        "\n  <mergeCells count=\"1\"><mergeCell ref=\"A6:B6\"/></mergeCells>"
        "\n</worksheet>\n";
    // The new dimension A1:C6 takes its column from C3 and its row from A6.
    const std::string after = sheet.Serialize();
    EXPECT_EQ(after, expected);
    SheetModel again(after, kContext, "测试");
    EXPECT_EQ(Text(again, 3, 3), " 新 ");
    EXPECT_EQ(Text(again, 6, 1), "乙");
}

TEST(XlsxSheetTest, RowsOutOfOrderOrWithoutReferencesAreWrittenInOrderWithThem) {
    // Row 4 comes first; the next row has no number and follows it; cells without references
    // follow the cell before them.
    const std::string before = std::string(kHead) +
                               "<dimension ref=\"A1\"/><sheetData>"
                               "<row r=\"4\"><c r=\"B4\"><v>4</v></c><c><v>5</v></c></row>"
                               "<row><c t=\"s\"><v>0</v></c></row>"
                               "<row r=\"2\"><c r=\"C2\"><v>2</v></c><c r=\"A2\"><v>1</v></c></row>"
                               "</sheetData></worksheet>";
    // The cell after B4 becomes C4, the unnumbered row after row 4 becomes row 5, and its only
    // cell becomes A5. The stored dimension A1 is already wrong on input and comes out as A2:C5.
    SheetModel sheet(before, kContext, "测试");
    EXPECT_EQ(Text(sheet, 4, 3), "5");
    EXPECT_EQ(Text(sheet, 5, 1), "甲");
    EXPECT_EQ(Text(sheet, 2, 1), "1");
    // Fills the gap between rows 2 and 4, so the output shows a new row set among rows that were
    // themselves read out of order.
    sheet.SetValue(3, 1, CellValue(3.0));
    EXPECT_EQ(sheet.Serialize(),
              std::string(kHead) +
                  "<dimension ref=\"A2:C5\"/><sheetData>"
                  "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>2</v></c></row>"
                  "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                  "<row r=\"4\"><c r=\"B4\"><v>4</v></c><c r=\"C4\"><v>5</v></c></row>"
                  "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>0</v></c></row>"
                  "</sheetData></worksheet>");
}

TEST(XlsxSheetTest, SortedRowsTakeTheirNewNumbersAndTheRestStays) {
    // Used in both the input and the expected text, so the row above the sorted range is checked
    // byte for byte.
    const std::string header = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    SheetModel sheet(std::string(kHead) + "<sheetData>" + header +
                         "<row r=\"2\"><c r=\"A2\"><v>9</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
                         "</row><row r=\"4\"><c r=\"A4\"><v>3</v></c></row></sheetData>"
                         "</worksheet>",
                     kContext, "测试");
    // The keys in column 1 are 9 in row 2, nothing in row 3 and 3 in row 4. Sorted, 3 moves to row
    // 2, 9 to row 3 and the empty row to the end, where no row element is written for it. B2
    // travels with its key and becomes B3.
    sheet.SortRows(2, 4, 1);
    const std::string after = sheet.Serialize();
    EXPECT_NE(after.find("<sheetData>" + header +
                         "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row>"
                         "<row r=\"3\"><c r=\"A3\"><v>9</v></c>"
                         "<c r=\"B3\" t=\"s\"><v>1</v></c></row>"
                         "</sheetData>"),
              std::string::npos)
        << after;
    SheetModel again(after, kContext, "测试");
    EXPECT_EQ(Text(again, 3, 2), "乙");
    EXPECT_EQ(Text(again, 4, 1), "");
}

TEST(XlsxSheetTest, SheetsWithoutSheetDataOrInOtherEncodingsGetOne) {
    // With no sheetData to extend, both it and the dimension must be put in front of pageMargins.
    // A single used cell gives the reference B2, not a range.
    SheetModel bare(R"(<worksheet xmlns="x"><pageMargins left="1"/></worksheet>)", kContext,
                    "测试");
    bare.SetValue(2, 2, CellValue(1.0));
    EXPECT_EQ(bare.Serialize(),
              R"(<worksheet xmlns="x"><dimension ref="B2"/><sheetData><row r="2">)"
              R"(<c r="B2"><v>1</v></c></row></sheetData><pageMargins left="1"/></worksheet>)");

    // A self-closed root has to be opened to take content, and the new elements must carry its x:
    // prefix to stay in the same namespace.
    SheetModel empty(R"(<x:worksheet xmlns:x="x"/>)", kContext, "测试");
    empty.SetValue(1, 1, CellValue(std::u16string(u"a")));
    EXPECT_EQ(empty.Serialize(),
              R"(<x:worksheet xmlns:x="x"><x:dimension ref="A1"/><x:sheetData><x:row r="1">)"
              R"(<x:c r="A1" t="inlineStr"><x:is><x:t>a</x:t></x:is></x:c></x:row>)"
              R"(</x:sheetData></x:worksheet>)");

    // UTF-16 with a byte-order mark is read, and written back as UTF-8.
    const std::u16string utf16 =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><sheetData><row r=\"1\">"
        u"<c r=\"A1\" t=\"inlineStr\"><is><t>题目</t></is></c></row></sheetData></worksheet>";
    std::string bytes;
    // Low byte first makes this UTF-16LE; the mark U+FEFF becomes the bytes FF FE.
    for (const char16_t c : utf16) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    SheetModel wide(bytes, kContext, "测试");
    EXPECT_EQ(Text(wide, 1, 1), "题目");
    wide.SetValue(1, 2, CellValue(1.0));
    const std::string written = wide.Serialize();
    // Searching backwards from position 0 can match only at the start. The mark is therefore gone
    // and the declaration names the new encoding.
    EXPECT_EQ(written.rfind(R"(<?xml version="1.0" encoding="UTF-8"?><worksheet>)", 0), 0u)
        << written;
    EXPECT_EQ(Text(SheetModel(written, kContext, "测试"), 1, 1), "题目");
}

TEST(XlsxSheetTest, RefusesDamagedPartsAndSheetsOverTheBudget) {
    struct Case {
        const char* why;
        std::string xml;
        const char* expected;
    };
    // Without references the cells take columns 1 to 10 of their row.
    const std::string cells = "<c/><c/><c/><c/><c/><c/><c/><c/><c/><c/>";  // ten cells
    // Each document is refused for one reason. The zero byte case passes its length, 11 + 1 + 12 =
    // 24, since a plain literal would end at the zero. Row 1048577 and column XFE are each one
    // past the last valid one.
    const Case cases[] = {
        {"mismatched end tag", "<worksheet><sheetData></row></worksheet>",
         "开始标签与结束标签不一致"},
        {"element left open", "<worksheet><sheetData>", "元素没有结束"},
        {"attribute without quotes", "<worksheet><sheetData><row r=1/></sheetData></worksheet>",
         "属性值没有引号"},
        {"attributes run together",
         R"(<worksheet><sheetData><row r="1"spans="1:1"/></sheetData></worksheet>)",
         "属性格式错误"},
        {"a zero byte", std::string("<worksheet>\0</worksheet>", 24), "含有空字节"},
        {"no element at all", "<!-- -->", "没有根元素"},
        {"unfinished comment", "<worksheet><!-- </worksheet>", "注释没有结束"},
        {"document type", "<!DOCTYPE worksheet><worksheet/>", "DOCTYPE"},
        {"not a worksheet", "<chartsheet/>", "不是普通工作表"},
        {"row number out of the sheet",
         R"(<worksheet><sheetData><row r="1048577"/></sheetData></worksheet>)", "无效的行号"},
        {"cell reference out of the sheet",
         R"(<worksheet><sheetData><row r="1"><c r="XFE1"/></row></sheetData></worksheet>)",
         "无效的单元格引用"},
        {"one row and ten cells over a budget of ten cells' index",
         "<worksheet><sheetData><row>" + cells + "</row></sheetData></worksheet>",
         "的单元格太多（超过 10 个"},
    };
    for (const Case& c : cases) {
        // Constructing the model is enough to be refused. Ten cells use up this whole budget, so
        // the index entry of their row is what exceeds it.
        const std::string failure =
            FailureOf([&] { SheetModel(c.xml, kContext, "工作表“$$$”", 10 * kCellIndexBytes); });
        EXPECT_NE(failure.find(c.expected), std::string::npos) << c.why << ": " << failure;
        // The message must begin with the name passed to the constructor, so the user learns which
        // sheet is meant.
        EXPECT_EQ(failure.rfind("工作表“$$$”", 0), 0u) << c.why << ": " << failure;
    }
    // The same cells fit a budget that holds them and their row.
    const SheetModel fits("<worksheet><sheetData><row>" + cells + "</row></sheetData></worksheet>",
                          kContext, "测试", 10 * kCellIndexBytes + kRowIndexBytes);
    EXPECT_EQ(fits.UsedBox().lastColumn, 10);
}

TEST(XlsxSheetTest, ForEachCellVisitsStoredCellsOnceInRowThenColumnOrder) {
    SheetModel sheet(std::string(kHead) +
                         "<sheetData><row r=\"3\"><c r=\"C3\"><v>1</v></c><c r=\"A3\"/></row>"
                         "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c></row>"
                         "<row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"
                         "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/></row></sheetData>"
                         "</worksheet>",
                     kContext, "测试");
    // D2 is added after reading and must be visited in its place behind B2, just like a parsed
    // cell.
    sheet.SetValue(2, 4, CellValue(5.0));
    std::vector<std::string> seen;
    // A3 is stored without a value and is still visited, giving "A3=". Cells that aren't stored,
    // such as C2, are skipped.
    sheet.ForEachCell(
        2, kMaxRows, 1, 4, [&](std::int32_t row, std::int32_t column, const CellValue& v) {
            seen.push_back(CellName(row, column) + "=" + Utf16ToUtf8(CellValueToText(v)));
        });
    // Row 3 is stored twice: its first copy counts, as for Value. XFD1048576 is outside.
    EXPECT_EQ(seen, (std::vector<std::string>{"B2=甲", "D2=5", "A3=", "C3=1"}));
    EXPECT_EQ(Text(sheet, 3, 2), "");
}

TEST(OutsideSheetMessageTest, NamesTheCell) {
    EXPECT_EQ(OutsideSheetMessage(1, 16385), "单元格XFE1超出工作表范围（最大XFD1048576）。");
    EXPECT_EQ(OutsideSheetMessage(1048577, 1), "单元格A1048577超出工作表范围（最大XFD1048576）。");
    // Row 0 has no A1-style name, so the message falls back to row and column numbers.
    EXPECT_EQ(OutsideSheetMessage(0, 3),
              "单元格（第0行，第3列）超出工作表范围（最大XFD1048576）。");
}

}  // namespace
}  // namespace kalnor::xlsx
