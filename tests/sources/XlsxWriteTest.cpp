// Writing cells and saving workbooks with the embedded back end.
#include <gtest/gtest.h>

#include "WorkbookTestSupport.h"
#include "sources/AutomationError.h"
#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/Utf.h"
#include "sources/WorkbookAccess.h"
#include "sources/WorkbookView.h"

namespace kalnor {
namespace {

using test::HandMade;
using test::SheetXml;

// Runs the embedded back end on real files: a test makes a workbook in its temporary folder, opens
// it, writes through the sheet's cells and saves through the view. The result is then judged from
// outside, by the raw ZIP entries or by openpyxl, or by opening it again. Open must come first,
// because Sheet and View both work on the `state` it fills. Sheet and View reach the same
// workbook, so a cell written through one makes the other dirty.
class XlsxWriteTest : public test::TempDirTest {
protected:
    /// Opens `file` into `state` as the program holds an open workbook.
    void Open(const std::filesystem::path& file) {
        // Each step uses the object the step before it returned, so the order is fixed.
        state.Excel.AttachDispatch(CreateEmbeddedApplication());
        state.Workbooks = state.Excel.Workbooks();
        state.Workbook = state.Workbooks.Open(Utf8ToUtf16(file.string()));
        state.Sheets = state.Workbook.Sheets();
        // Reached only when none of the calls above threw, so a failed open does not mark the
        // workbook as open.
        state.WorkbookOpen = true;
    }
    ExcelWorksheet Sheet() { return state.Sheets.Item(u"$$$"); }
    std::shared_ptr<WorkbookView> View() { return FindWorkbookView(state); }

    WorkbookState state;
};

/// Every entry but `changed` has the same name, order, method and stored bytes.
void ExpectOthersUnchanged(const std::vector<test::StoredEntry>& before,
                           const std::vector<test::StoredEntry>& after,
                           const std::string& changed) {
    // The loop indexes both lists by the first one's size, so a difference must stop here. ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].name, after[i].name);
        // The name is compared before this skip, so even the changed entry must keep its name and
        // place. Passing an empty name makes the check cover the sheets as well.
        if (before[i].name == changed) continue;
        EXPECT_EQ(before[i].method, after[i].method) << before[i].name;
        // Compared as a plain condition so that a failure prints the entry's name and not its
        // binary content.
        EXPECT_TRUE(before[i].packed == after[i].packed) << before[i].name << " was repacked";
    }
}

// Returns the unpacked text. A missing part gives an empty string, in which the callers' searches
// for markup find nothing.
std::string SheetPartOf(const std::vector<test::StoredEntry>& entries, const std::string& name) {
    for (const auto& entry : entries) {
        if (entry.name == name) return entry.unpacked;
    }
    return {};
}

/// The deflate option an entry's central directory header records (general purpose flag bits
/// 1 and 2): 0 normal, 1 maximum (the slowest level), 2 fast, 3 super fast; -1 when missing.
int DeflateOption(const std::string& zip, const std::string& entry) {
    // ZIP fields are little-endian. The casts to unsigned char keep bytes of 0x80 and above from
    // turning negative before they are combined.
    auto u16 = [&](std::size_t k) {
        return static_cast<int>(static_cast<unsigned char>(zip[k]) |
                                static_cast<unsigned char>(zip[k + 1]) << 8);
    };
    // Looks for the signature of each central directory header instead of starting from the end
    // record.
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        // The name follows the 46 fixed bytes and its length is at offset 28. Comparing that whole
        // length means a longer name that merely starts with `entry` doesn't match.
        if (zip.compare(at + 46, static_cast<std::size_t>(u16(at + 28)), entry) == 0) {
            // The flags are at offset 8. For example, 0x0806 shifted right by one is 0x0403, and
            // its two low bits give 3, super fast.
            return (u16(at + 8) >> 1) & 3;
        }
    }
    return -1;
}

TEST_F(XlsxWriteTest, WritesAColumnAndKeepsEverythingElse) {
    test::MakeWorkbook(
        dir / "in.xlsx",
        R"([{"title": "$$$", "rows": [["题号", "题干", "答案"], [1, "甲", "A"],)"
        R"( [2, "乙", "B"], [3, " 丙 ", "C"]]},)"
        R"( {"title": "其他", "rows": [["合并", null], [1.5, "=A2*2"]], "merge": ["A1:B1"]}])");
    const auto original = test::ReadWithOpenpyxl(dir / "in.xlsx");
    Open(dir / "in.xlsx");
    const ExcelRange cells = Sheet().Cells();
    cells.PutItem(1, 4, std::u16string_view(u"相似题目"));
    // Passes integers, so D2 to D4 must come out as the numbers 1, 2 and 3, not as texts.
    for (int row = 2; row <= 4; ++row) cells.PutItem(row, 4, row - 1);
    // Row 6 leaves row 5 empty below the data. The text combines outer blanks, a CR LF and markup
    // characters, each of which could be lost or break the XML if written as is.
    cells.PutItem(6, 2, std::u16string_view(u" 首尾空格\r\n<&> "));
    EXPECT_TRUE(View()->IsDirty());
    View()->Save(dir / "out.xlsx");
    EXPECT_FALSE(View()->IsDirty());

    // Keys are the sheet title, a tab and the cell name; texts are quoted and escaped, numbers are
    // not. Comparing the whole map also catches cells that vanished or appeared.
    auto expected = original;
    expected["$$$\tD1"] = "\"相似题目\"";
    expected["$$$\tD2"] = "1";
    expected["$$$\tD3"] = "2";
    expected["$$$\tD4"] = "3";
    expected["$$$\tB6"] = "\" 首尾空格\\r\\n<&> \"";
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "out.xlsx"), expected);
    // Since sheet1.xml is the only part allowed to differ, the new texts have to be stored in the
    // sheet itself and not added to the shared strings.
    ExpectOthersUnchanged(test::ReadEntries(dir / "in.xlsx"), test::ReadEntries(dir / "out.xlsx"),
                          "xl/worksheets/sheet1.xml");
    EXPECT_EQ(test::ReadBytes(dir / "in.xlsx"), test::ReadBytes(dir / "in.xlsx"));
    // The changed sheet is deflated at the usual level: the slowest one made large saves
    // spend most of their time compressing.
    EXPECT_EQ(DeflateOption(test::ReadBytes(dir / "out.xlsx"), "xl/worksheets/sheet1.xml"), 0);

    // The saved file reads back the same through the back end, CR included.
    WorkbookState again;
    // A separate state makes this read come from the saved file, not from the model still open in
    // `state`.
    again.Excel.AttachDispatch(CreateEmbeddedApplication());
    const ExcelRange reread = again.Excel.Workbooks()
                                  .Open(Utf8ToUtf16((dir / "out.xlsx").string()))
                                  .Sheets()
                                  .Item(u"$$$")
                                  .Cells();
    EXPECT_EQ(CellValueToText(reread.Item(6, 2)), u" 首尾空格\r\n<&> ");
    EXPECT_EQ(CellValueToText(reread.Item(3, 4)), u"2");
}

TEST_F(XlsxWriteTest, KeepsUntouchedMarkupAndFixesOrderSpansAndDimension) {
    HandMade m;
    // Row 1 and its cells carry no references and there is no dimension, so the save has to supply
    // them. The foreign namespace, the extLst and the blank-only text are there to be kept.
    m.sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
        R"(xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" mc:Ignorable="x14ac">)"
        R"(<sheetPr><tabColor rgb="FFFF0000"/></sheetPr>)"
        R"(<sheetData><row spans="1:2" x14ac:dyDescent="0.25">)"
        R"(<c t="inlineStr"><is><t>a&#13;b</t></is></c><c t="inlineStr"><is><t xml:space="preserve"> </t></is></c></row>)"
        R"(<row r="3"><c r="A3"><v>3</v></c></row></sheetData>)"
        R"(<extLst><ext uri="{X}"><x14ac:keep/></ext></extLst></worksheet>)";
    test::MakeHandMade(dir / "in.xlsx", m);
    Open(dir / "in.xlsx");
    const ExcelRange cells = Sheet().Cells();
    cells.PutItem(1, 3, 7);                                 // after the cells of row 1
    cells.PutItem(2, 2, std::u16string_view(u"中间"));      // a new row between rows 1 and 3
    cells.PutItem(3, 5, std::u16string_view(u"x_x0041_"));  // literal escape-like text
    View()->Save(dir / "out.xlsx");

    const std::string xml = SheetPartOf(test::ReadEntries(dir / "out.xlsx"), m.sheetPart);
    // The CR must stay a reference: a raw one would be normalised to a line feed by the next XML
    // parser.
    for (const char* kept : {"a&#13;b", R"(<t xml:space="preserve"> </t>)",
                             R"(mc:Ignorable="x14ac")", "<extLst><ext uri=\"{X}\"><x14ac:keep",
                             R"(standalone="yes"?>)", R"(<sheetPr><tabColor rgb="FFFF0000")"}) {
        EXPECT_NE(xml.find(kept), std::string::npos) << kept << "\n" << xml;
    }
    // <dimension> is created right after <sheetPr> and covers everything.
    EXPECT_NE(xml.find(R"(</sheetPr><dimension ref="A1:E3")"), std::string::npos) << xml;
    // The row had no number and spans 1:2; writing C1 adds the number and widens the spans to 1:3.
    EXPECT_NE(xml.find(R"(<row r="1" spans="1:3")"), std::string::npos) << xml;
    const auto a1 = xml.find(R"(<c r="A1")");
    const auto b1 = xml.find(R"(<c r="B1")");
    const auto c1 = xml.find(R"(<c r="C1")");
    const auto row2 = xml.find(R"(<row r="2")");
    const auto row3 = xml.find(R"(<row r="3")");
    // Positions in the text stand for document order: cells by column within the row, then the
    // rows by number.
    EXPECT_TRUE(a1 < b1 && b1 < c1 && c1 < row2 && row2 < row3) << xml;

    const auto cellsRead = test::ReadWithOpenpyxl(dir / "out.xlsx");
    EXPECT_EQ(cellsRead.at("$$$\tA1"), "\"a\\rb\"");
    EXPECT_EQ(cellsRead.at("$$$\tB1"), "\" \"");
    EXPECT_EQ(cellsRead.at("$$$\tC1"), "7");
    EXPECT_EQ(cellsRead.at("$$$\tB2"), "\"中间\"");
    // openpyxl does not decode "_xHHHH_" escapes; spreadsheet programs and this back end do.
    EXPECT_NE(xml.find("x_x005F_x0041_"), std::string::npos);
    WorkbookState again;
    again.Excel.AttachDispatch(CreateEmbeddedApplication());
    const ExcelRange reread = again.Excel.Workbooks()
                                  .Open(Utf8ToUtf16((dir / "out.xlsx").string()))
                                  .Sheets()
                                  .Item(u"$$$")
                                  .Cells();
    // The escape _x005F_ stands for the underscore, so the stored x_x005F_x0041_ decodes to the
    // original text. Stored without it, _x0041_ would be decoded as the letter A and the cell
    // would read xA.
    EXPECT_EQ(CellValueToText(reread.Item(3, 5)), u"x_x0041_");
    EXPECT_EQ(CellValueToText(reread.Item(1, 1)), u"a\rb");
}

TEST_F(XlsxWriteTest, SavingAgainKeepsEarlierChangesAndAnUnchangedSaveCopiesEverything) {
    test::MakeWorkbook(dir / "in.xlsx", R"([{"title": "$$$", "rows": [["h"], ["a"]]}])");
    Open(dir / "in.xlsx");
    View()->Save(dir / "same.xlsx");
    // No entry is exempt here: without edits the sheet part itself has to be copied as stored.
    ExpectOthersUnchanged(test::ReadEntries(dir / "in.xlsx"), test::ReadEntries(dir / "same.xlsx"),
                          "");

    Sheet().Cells().PutItem(1, 2, 1);
    View()->Save(dir / "first.xlsx");
    // Made after the first save, so second.xlsx is right only if saving keeps the earlier B1 in
    // the model.
    Sheet().Cells().PutItem(2, 2, 2);
    View()->Save(dir / "second.xlsx");
    const auto second = test::ReadWithOpenpyxl(dir / "second.xlsx");
    EXPECT_EQ(second.at("$$$\tB1"), "1");
    EXPECT_EQ(second.at("$$$\tB2"), "2");
}

TEST_F(XlsxWriteTest, AFailedSaveReportsAndLeavesNoFile) {
    test::MakeWorkbook(dir / "in.xlsx", R"([{"title": "$$$", "rows": [["h"]]}])");
    Open(dir / "in.xlsx");
    // Gives the saves below something to write. It must outlast both failures, because the last
    // line looks for it in the file.
    Sheet().Cells().PutItem(2, 1, 5);
    std::filesystem::create_directory(dir / "folder");
    // Makes the folder non-empty, so a save that tried to replace it would show in its content.
    test::WriteBytes(dir / "folder" / "keep.txt", "keep");
    EXPECT_THROW(View()->Save(dir / "folder"), AutomationError);  // the target is a folder
    EXPECT_EQ(test::ReadBytes(dir / "folder" / "keep.txt"), "keep");
    EXPECT_THROW(View()->Save(dir / "no-such-folder" / "out.xlsx"), AutomationError);
    const std::string before = test::ReadBytes(dir / "in.xlsx");
    // Replaces the source of the open workbook, so what is still needed from the old file must be
    // read before it is overwritten.
    View()->Save(dir / "in.xlsx");  // over the file it was opened from
    EXPECT_NE(test::ReadBytes(dir / "in.xlsx"), before);
    // No temporary files are left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of directory iteration is unspecified, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "in.xlsx"}));
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "in.xlsx").at("$$$\tA2"), "5");
}

TEST_F(XlsxWriteTest, SortsRowsBelowTheHeader) {
    // The second column numbers the data rows from 1 to 6, so reading it after the sort shows
    // where each row went.
    test::MakeWorkbook(dir / "in.xlsx",
                       R"([{"title": "$$$", "rows": [["键", "行"], ["b", 1], [3, 2], [null, 3], )"
                       R"(["a", 4], [1, 5], ["B", 6]]}])");
    Open(dir / "in.xlsx");
    View()->SortQuestionRows(1);
    const auto area = View()->QuestionSheetArea();
    ASSERT_TRUE(area.has_value());
    std::vector<std::u16string> order;
    for (std::int32_t r = 0; r < area->rows; ++r) {
        // Row numbers are those of the sheet, hence the offset by the first row of the area.
        order.push_back(View()->QuestionCellText(area->firstRow + r, 2));
    }
    // Header stays; numbers, then texts ignoring case and keeping their order, then empty.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"行", u"5", u"2", u"4", u"1", u"6", u"3"}));
    // The whole sort counts as one change, however many rows it moves.
    EXPECT_EQ(View()->ChangeCount(), 1u);
}

TEST_F(XlsxWriteTest, ViewShowsCellTextsAndNoAreaWithoutTheSheet) {
    test::MakeWorkbook(dir / "in.xlsx",
                       R"([{"title": "$$$", "rows": [["#N/A", 2]], "origin": "B2"}])");
    // The data starts at B2, which tells sheet coordinates from positions within the area: (2, 2)
    // is the area's first cell.
    Open(dir / "in.xlsx");
    const auto area = View()->QuestionSheetArea();
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->firstRow, 2);
    EXPECT_EQ(area->firstColumn, 2);
    EXPECT_EQ(area->rows, 1);
    EXPECT_EQ(area->columns, 2);
    EXPECT_EQ(View()->QuestionCellText(2, 2), u"#N/A");
    EXPECT_EQ(View()->QuestionCellText(2, 3), u"2");
    EXPECT_EQ(View()->QuestionCellText(1, 1), u"") << "outside the used area: empty";

    test::MakeWorkbook(dir / "none.xlsx", R"([{"title": "Sheet1", "rows": [["x"]]}])");
    WorkbookState other;
    other.Excel.AttachDispatch(CreateEmbeddedApplication());
    other.Workbook = other.Excel.Workbooks().Open(Utf8ToUtf16((dir / "none.xlsx").string()));
    other.WorkbookOpen = true;
    // The view itself is found even though Sheets was never set; only the area is missing.
    EXPECT_FALSE(FindWorkbookView(other)->QuestionSheetArea().has_value());
}

TEST_F(XlsxWriteTest, KeptCellIsPutBackExactly) {
    HandMade m;
    m.sheet =
        SheetXml(R"(<row r="2" spans="2:3"><c r="B2"><v>1</v></c><c r="C2"><v>2</v></c></row>)");
    test::MakeHandMade(dir / "in.xlsx", m);
    Open(dir / "in.xlsx");
    const ExcelRange cells = Sheet().Cells();
    // Has to be taken before the write, while the old content is still there. A1 lies in a row
    // that doesn't exist, so undoing must remove both the cell and its row.
    const auto undoA1 = KeepCellForUndo(cells, 1, 1);
    cells.PutItem(1, 1, std::u16string_view(u" "));
    const auto undoB2 = KeepCellForUndo(cells, 2, 2);
    cells.PutItem(2, 2, std::u16string_view(u"新"));
    // The single blank in A1 counts as content and extends the used range from one row to two.
    EXPECT_EQ(Sheet().UsedRange().Rows().Count(), 2);
    // Undone in the reverse order of the writes, so each step finds the sheet as its own write
    // left it.
    undoB2();
    undoA1();
    // Putting cells back is not counted as further edits: the workbook is clean again, and the
    // save below copies the sheet part unchanged.
    EXPECT_FALSE(View()->IsDirty());
    EXPECT_EQ(Sheet().UsedRange().Rows().Count(), 1);
    EXPECT_EQ(CellValueToText(cells.Item(2, 2)), u"1");
    View()->Save(dir / "out.xlsx");
    ExpectOthersUnchanged(test::ReadEntries(dir / "in.xlsx"), test::ReadEntries(dir / "out.xlsx"),
                          "");
}

TEST_F(XlsxWriteTest, WindowClosedByUserHidesAndClosesTheWorkbook) {
    test::MakeWorkbook(dir / "in.xlsx", R"([{"title": "$$$", "rows": [["h"]]}])");
    Open(dir / "in.xlsx");
    std::vector<bool> seen;
    // Registered before the window is first shown, so both the showing and the hiding are
    // recorded.
    ObserveVisible(state, [&](bool visible) { seen.push_back(visible); });
    state.Excel.SetVisible(true);
    WorkbookWindowClosedByUser(state);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(state.Excel.Visible());
    // The objects held in `state` outlive the workbook, and using them afterwards must raise an
    // error.
    EXPECT_THROW(state.Sheets.Item(u"$$$"), AutomationError);
    EXPECT_THROW(state.Workbook.Close(false, u"", false), AutomationError);
    // Closing the collection still has to work when its workbook is already gone.
    EXPECT_NO_THROW(state.Workbooks.Close());
}

}  // namespace
}  // namespace kalnor
