// Reading workbooks through the automation wrappers of the embedded back end.
#include <gtest/gtest.h>

#include <cstring>

#include "WorkbookTestSupport.h"
#include "sources/AutomationError.h"
#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

using test::HandMade;
using test::SheetXml;

// Keeps the application wrapper alive as long as the book. Members are destroyed in reverse order,
// so the book goes first.
struct Opened {
    ExcelApplication app;
    ExcelWorkbook book;
};

// The application must be attached before Workbooks() is used, because an empty wrapper fails. A
// failure to open leaves as an exception, which the tests catch with FailureOf.
Opened OpenBook(const std::filesystem::path& path) {
    Opened opened;
    opened.app.AttachDispatch(CreateEmbeddedApplication());
    opened.book = opened.app.Workbooks().Open(Utf8ToUtf16(path.string()));
    return opened;
}

// Row and column count from 1 at the range's own corner, not from A1. An error cell such as #N/A
// throws instead of giving text.
std::string Text(const ExcelRange& range, std::int32_t row, std::int32_t column) {
    return Utf16ToUtf8(CellValueToText(range.Item(row, column)));
}

// Other exception types pass through and fail the test. The fixed text for success contains none
// of the messages searched for, so a search in the result also fails when nothing was thrown.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& error) {
        return error.what();
    }
    return "(no failure)";
}

class XlsxReadTest : public test::TempDirTest {};

// A cell's s attribute is an index from 0 into cellXfs: 0 is the general format, 1 the built-in
// date format 14, and 2 the custom format 164. The quoted "Day" holds letters that would mean a
// date if they stood outside the quotes.
constexpr const char* kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="&quot;Day&quot; 0.00"/></numFmts>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";

HandMade EveryKindOfCell() {
    HandMade m;
    // Cells refer to these by position from 0: A1 uses 0, B1 uses 1, C4 uses 2 and F4 uses 3.
    // Inserting an item shifts the later ones.
    m.sharedStrings =
        "<si><t>题干</t></si>"
        "<si><r><t>甲</t></r><r><rPr><b/></rPr><t>乙</t></r><rPh sb=\"0\" "
        "eb=\"1\"><t>こう</t></rPh></si>"
        "<si><t>第一行_x000D_&#13;\n第二行 &amp; _x005F_x0041_</t></si>"
        "<si><t xml:space=\"preserve\"> </t></si>";
    m.styles = kStyles;
    m.sheet = SheetXml(
        // Row 1: B1 has no reference and follows A1; C1 is missing.
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c t="s"><v>1</v></c>)"
        R"(<c r="D1" t="inlineStr"><is><t xml:space="preserve">  两端空格 </t></is></c></row>)"
        // Row 2 has no number and follows row 1; none of its cells has a reference.
        R"(<row><c><v>1E+020</v></c><c><v>0.30000000000000004</v></c><c><v>-0</v></c>)"
        R"(<c t="b"><v>1</v></c><c t="str"><f>A1</f><v>公式结果</v></c><c><f>1+1</f></c>)"
        R"(<c t="e"><v>#N/A</v></c><c s="1"><v>45296.5</v></c><c s="2"><v>2.5</v></c></row>)"
        // Row 3 is not stored; row 4 has rich inline text with a phonetic run.
        R"(<row r="4"><c r="B4" t="inlineStr"><is><r><t>富</t></r><r><t xml:space="preserve">文本 </t></r>)"
        R"(<rPh sb="0" eb="1"><t>フ</t></rPh></is></c><c r="C4" t="s"><v>2</v></c>)"
        R"(<c r="D4" t="d"><v>2024-01-05T10:30:00</v></c><c r="E4"><v>12</v></c>)"
        R"(<c r="F4" t="s"><v>3</v></c><c r="G4" s="1"/></row>)");
    return m;
}

TEST_F(XlsxReadTest, ReadsEveryKindOfCellAsText) {
    test::MakeHandMade(dir / "cells.xlsx", EveryKindOfCell());
    Opened book = OpenBook(dir / "cells.xlsx");
    const ExcelWorksheet sheet = book.book.Sheets().Item(u"$$$");
    const ExcelRange used = sheet.UsedRange();
    // Rows 1 to 4 count although row 3 is not stored: the range is the rectangle around the stored
    // cells, not a count of rows found.
    EXPECT_EQ(used.Rows().Count(), 4);
    EXPECT_EQ(used.Rows().Columns().Count(), 9);  // A..I; G4 is empty but formatted

    // The used range starts at A1 here, so row and column are sheet coordinates too.
    struct Case {
        int row, column;
        std::string text;
        const char* why;
    };
    // Serial 45296 is 2024/1/5 and the .5 is noon. In C4, _x000D_ and &#13; each give a carriage
    // return before the real line feed, and _x005F_ stands for an underscore, so _x005F_x0041_
    // must end as the text _x0041_ and not be decoded again to "A". Row 2, column 7 is left out
    // because reading it throws.
    const Case cases[] = {
        {1, 1, "题干", "shared string"},
        {1, 2, "甲乙", "rich text runs joined, phonetic run left out, cell without r"},
        {1, 3, "", "missing cell"},
        {1, 4, "  两端空格 ", "inline string keeps its blanks"},
        {2, 1, "1E+20", "exponent form of a large number"},
        {2, 2, "0.3", "15 significant digits"},
        {2, 3, "0", "negative zero"},
        {2, 4, "TRUE", "boolean"},
        {2, 5, "公式结果", "cached text of a formula"},
        {2, 6, "", "formula that was never calculated"},
        {2, 8, "2024/1/5 12:00:00", "date format: a date and time"},
        {2, 9, "2.5", "a custom format with quoted text is no date"},
        {3, 1, "", "row that is not stored"},
        {4, 2, "富文本 ", "rich inline string without its phonetic run"},
        {4, 3, "第一行\r\r\n第二行 & _x0041_", "_x000D_, &#13;, &amp; and an escaped underscore"},
        {4, 4, "2024/1/5 10:30:00", "ISO date cell"},
        {4, 5, "12", "plain number"},
        {4, 6, " ", "whitespace-only shared string"},
        {4, 7, "", "formatted empty cell"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(used, c.row, c.column), c.text) << c.why;
    }
    // Row 2, column 7 is the #N/A cell. The message has to carry both the error value and the
    // address G2, so that a user can find the cell.
    const std::string failure = FailureOf([&] { Text(used, 2, 7); });
    EXPECT_NE(failure.find("#N/A"), std::string::npos) << failure;
    EXPECT_NE(failure.find("G2"), std::string::npos) << failure;
}

TEST_F(XlsxReadTest, Date1904MovesTheDateOrigin) {
    HandMade m = EveryKindOfCell();
    m.workbookPr = R"(<workbookPr date1904="1"/>)";
    test::MakeHandMade(dir / "d1904.xlsx", m);
    Opened book = OpenBook(dir / "d1904.xlsx");
    const ExcelRange cells = book.book.Sheets().Item(u"$$$").Cells();
    // The 1904 origin lies 1462 days after the 1900 one: 2024/1/5 plus four years with one leap
    // day (1461 days) is 2028/1/5, and one more day gives 2028/1/6. The time of day stays.
    EXPECT_EQ(Text(cells, 2, 8), "2028/1/6 12:00:00");
    EXPECT_EQ(Text(cells, 2, 1), "1E+20");  // numbers without a date format do not move
}

TEST(NumberTextTest, FormatsLikeTheStandardConversion) {
    EXPECT_EQ(NumberText(1), "1");
    EXPECT_EQ(NumberText(-2.5), "-2.5");
    // The sum is stored as 0.30000000000000004; rounding to 15 significant digits drops the tail.
    EXPECT_EQ(NumberText(0.1 + 0.2), "0.3");
    EXPECT_EQ(NumberText(123456789012345.0), "123456789012345");
    // The number above has 15 digits and stays plain; 1e15 needs 16, so it is the first power of
    // ten to change to the exponent form.
    EXPECT_EQ(NumberText(1e15), "1E+15");
    EXPECT_EQ(NumberText(1.0 / 3), "0.333333333333333");
    // The sign of negative zero must not reach the text.
    EXPECT_EQ(NumberText(-0.0), "0");
}

TEST_F(XlsxReadTest, UsedRangeAwayFromA1CountsFromItsCorner) {
    HandMade m;
    // The corners C3 and E5 span 3 rows by 3 columns, so the count is 9 although two cells are
    // stored.
    m.sheet = SheetXml(R"(<row r="3"><c r="C3"><v>1</v></c></row>)"
                       R"(<row r="5"><c r="E5" t="inlineStr"><is><t>右下</t></is></c></row>)");
    test::MakeHandMade(dir / "offset.xlsx", m);
    Opened book = OpenBook(dir / "offset.xlsx");
    const ExcelWorksheet sheet = book.book.Sheets().Item(u"$$$");
    const ExcelRange used = sheet.UsedRange();
    EXPECT_EQ(used.Rows().Count(), 3);
    EXPECT_EQ(used.Columns().Count(), 3);
    EXPECT_EQ(used.Count(), 9);
    // Item (1, 1) of the used range is C3, the same cell that is (3, 3) in Cells below.
    EXPECT_EQ(Text(used, 1, 1), "1");
    EXPECT_EQ(Text(used, 3, 3), "右下");
    EXPECT_EQ(Text(sheet.Cells(), 3, 3), "1");                             // Cells counts from A1
    EXPECT_NE(FailureOf([&] { sheet.Cells().Count(); }), "(no failure)");  // beyond 32 bits
}

TEST_F(XlsxReadTest, EmptySheetHasTheUsedRangeA1) {
    test::MakeHandMade(dir / "empty.xlsx", HandMade{});
    Opened book = OpenBook(dir / "empty.xlsx");
    // An empty sheet still has one row and one column, so a count of 1 does not show that there is
    // data; the empty text does.
    const ExcelRange used = book.book.Sheets().Item(u"$$$").UsedRange();
    EXPECT_EQ(used.Rows().Count(), 1);
    EXPECT_EQ(used.Rows().Columns().Count(), 1);
    EXPECT_EQ(Text(used, 1, 1), "");
}

// Each variant places the "$$$" sheet differently in the package; A1 must read "ok".
struct PackageCase {
    const char* why;
    // Edits the workbook description before it is packed.
    std::function<void(HandMade&)> change;
};

class PackageLayoutTest : public XlsxReadTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageLayoutTest, FindsTheSheet) {
    HandMade m;
    m.sheet = SheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row>)");
    // Runs after the default "ok" sheet is set, so a variant that needs other sheet XML can
    // replace it.
    GetParam().change(m);
    test::MakeHandMade(dir / "layout.xlsx", m);
    Opened book = OpenBook(dir / "layout.xlsx");
    EXPECT_EQ(Text(book.book.Sheets().Item(u"$$$").Cells(), 1, 1), "ok") << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackageLayoutTest,
    ::testing::Values(
        PackageCase{"absolute target, and an external relationship beside it",
                    [](HandMade& m) {
                        // A leading slash makes the target start at the package root; joined to
                        // the workbook's folder it would wrongly become
                        // xl/xl/worksheets/sheet1.xml.
                        m.sheetTarget = "/xl/worksheets/sheet1.xml";
                        // The extra relationship has the worksheet type too, but its target lies
                        // outside the package. The sheet has to be found by its id, rId1, without
                        // tripping over this one.
                        m.extraWorkbookRels =
                            "<Relationship Id=\"rId9\" Type=\"" + m.relNs +
                            "/worksheet\" Target=\"http://example.invalid/x.xml\" "
                            "TargetMode=\"External\"/>";
                    }},
        PackageCase{"part name in other case, not sheetN.xml, percent-encoded",
                    [](HandMade& m) {
                        m.sheetPart = "xl/Data/Question Sheet.XML";
                        // Resolved from xl/ and percent-decoded this is "xl/data/question
                        // sheet.xml", which matches the stored name when case is ignored.
                        m.sheetTarget = "data/question%20sheet.xml";
                    }},
        PackageCase{"strict namespaces",
                    [](HandMade& m) {
                        // Set before the sheet text below, which is built from it. Row and cell
                        // have no reference there, so A1 follows from position alone.
                        m.mainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
                        // Changes the relationship types along with the r: namespace, so the
                        // lookup of the workbook, and not just of the sheet, meets the strict
                        // form.
                        m.relNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
                        m.sheet = "<worksheet xmlns=\"" + m.mainNs +
                                  "\"><sheetData><row><c t=\"inlineStr\"><is><t>ok</t></is></c>"
                                  "</row></sheetData></worksheet>";
                    }},
        PackageCase{"workbook elsewhere, target going up a folder",
                    [](HandMade& m) {
                        m.workbookPart = "book/main.xml";
                        m.sheetPart = "sheets/s.xml";
                        // From the folder book/ the two dots lead to the root, giving
                        // "sheets/s.xml".
                        m.sheetTarget = "../sheets/s.xml";
                    }},
        PackageCase{"prefixed elements", [](HandMade& m) {
                        // The prefix is bound to the usual namespace, so elements must be matched
                        // by namespace and local name; comparing the raw tag "worksheet" would
                        // miss them.
                        m.sheet =
                            "<x:worksheet xmlns:x=\"" + m.mainNs +
                            "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\">"
                            "<x:is><x:t>ok</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>";
                    }}));

/// Sets a four-byte field of `entry` in its local header (at `localAt`) and its central
/// directory header (at `centralAt`).
std::string WithHeaderField(std::string zip, const std::string& entry, std::size_t localAt,
                            std::size_t centralAt, std::uint32_t value) {
    // Walks over the headers with one signature and patches those that carry the entry's name.
    // Offsets count from the start of the signature.
    auto patch = [&](const char* signature, std::size_t fieldAt, std::size_t nameLengthAt,
                     std::size_t nameAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 4)) {
            // The length is two bytes, low byte first. The casts to unsigned char keep a byte of
            // 0x80 or more from becoming negative and spoiling the sum.
            const auto nameLength = static_cast<std::size_t>(
                static_cast<unsigned char>(zip[at + nameLengthAt]) |
                static_cast<unsigned char>(zip[at + nameLengthAt + 1]) << 8);
            // Compares the full stored name, so an entry whose name merely begins the same way is
            // left alone.
            if (zip.compare(at + nameAt, nameLength, entry) != 0) continue;
            // Stored low byte first: 0x12345678 becomes 78 56 34 12. The package keeps its length,
            // so the offsets in the directory stay valid.
            for (int i = 0; i < 4; ++i) zip[at + fieldAt + i] = static_cast<char>(value >> (8 * i));
        }
    };
    // A local header has its name length at 26 and its name at 30; a central directory header has
    // them at 28 and 46. Both copies are changed so that they agree with each other and contradict
    // just the data.
    patch("PK\x03\x04", localAt, 26, 30);
    patch("PK\x01\x02", centralAt, 28, 46);
    return zip;
}

/// Sets the unpacked size of `entry` in its local and central headers.
std::string WithDeclaredSize(std::string zip, const std::string& entry, std::uint32_t size) {
    // The unpacked size is at 22 in the local header and at 24 in the central one.
    return WithHeaderField(std::move(zip), entry, 22, 24, size);
}

/// Sets the checksum of `entry` in its local and central headers.
std::string WithChecksum(std::string zip, const std::string& entry, std::uint32_t crc) {
    // The CRC-32 is at 14 in the local header and at 16 in the central one.
    return WithHeaderField(std::move(zip), entry, 14, 16, crc);
}

/// Overwrites the first packed byte of `entry` with `byte`.
std::string WithPackedByte(std::string zip, const std::string& entry, char byte) {
    // Local headers suffice here, since the packed data follows them and not the directory.
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
         at = zip.find("PK\x03\x04", at + 4)) {
        auto u16 = [&](std::size_t k) {
            return static_cast<std::size_t>(static_cast<unsigned char>(zip[k]) |
                                            static_cast<unsigned char>(zip[k + 1]) << 8);
        };
        if (zip.compare(at + 30, u16(at + 26), entry) != 0) continue;
        // The data begins after the 30 fixed bytes, the name and the extra field. For
        // "xl/workbook.xml", with 15 characters and no extra field, that is at + 45.
        zip[at + 30 + u16(at + 26) + u16(at + 28)] = byte;
    }
    return zip;
}

/// Every occurrence of `from` in the package's bytes replaced by `to` (of the same length):
/// renames entries without touching their data.
std::string Renamed(std::string zip, const std::string& from, const std::string& to) {
    // Changes the name in the local and the central header alike. A different length would break
    // the stored name lengths and offsets, hence the rule of equal length.
    for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1)) {
        zip.replace(at, from.size(), to);
    }
    return zip;
}

TEST_F(XlsxReadTest, RefusesWhatIsNoUsableWorkbook) {
    test::MakeHandMade(dir / "good.xlsx", HandMade{});
    const std::string good = test::ReadBytes(dir / "good.xlsx");
    // Index 2 is the workbook part, after the content types and the package relationships. Its
    // true size is the base for the sizes that are off by one below.
    const std::size_t workbookSize = test::ReadEntries(dir / "good.xlsx")[2].unpacked.size();
    HandMade twice;
    // Packed under a name of its own first and renamed in the bytes later, because libzip would
    // not add the same name twice.
    twice.extraParts = {{"xl/worksheets/sheetX.xml", twice.sheet}};
    test::MakeHandMade(dir / "twice.xlsx", twice);
    HandMade caseTwice;
    // libzip compares names exactly and accepts this one; the reader ignores case and has to see a
    // clash.
    caseTwice.extraParts = {{"xl/worksheets/SHEET1.xml", caseTwice.sheet}};
    test::MakeHandMade(dir / "case.xlsx", caseTwice);
    // Ends with an open bracket: the reason follows it, so a case can expect the common start plus
    // its own reason.
    const std::string damaged = "已损坏：部件 xl/workbook.xml 无法解压（";
    const std::string sizeMismatch = damaged + "数据已损坏：解压后的大小与压缩包目录记载的 ";
    std::string oleEncrypted("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // Adds a zero byte after each letter, which is the UTF-16LE form of the name.
    for (const char c : std::string("EncryptedPackage")) oleEncrypted += std::string{c, '\0'};
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;
    };
    // `expected` is a part of the message, not the whole. Cutting the zip in half loses the
    // directory at its end. The byte 0xFF at the start of deflate data announces block type 3,
    // which is reserved, so zlib has to reject it.
    const Case cases[] = {
        {"plain text", "题目,答案\n", "不是 Excel 工作簿"},
        {"empty file", "", "不是 Excel 工作簿"},
        {"legacy .xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         "Excel 97-2003"},
        {"encrypted workbook", oleEncrypted, "加密"},
        {"cut-off zip", good.substr(0, good.size() / 2), "损坏"},
        {"part claiming 4 GB", WithDeclaredSize(good, "xl/workbook.xml", 0xFFFFFFF0u), "过大"},
        // A package cannot be written back with one name twice.
        {"one entry twice",
         Renamed(test::ReadBytes(dir / "twice.xlsx"), "xl/worksheets/sheetX.xml",
                 "xl/worksheets/sheet1.xml"),
         "已损坏：压缩包中部件 xl/worksheets/sheet1.xml 出现了两次。"},
        {"two entries differing in case alone", test::ReadBytes(dir / "case.xlsx"),
         "已损坏：压缩包中部件 xl/worksheets/SHEET1.xml 与 xl/worksheets/sheet1.xml "
         "同名（部件名不区分大小写）。"},
        // Damaged parts name themselves and say why; libzip has no error of its own for a
        // part longer or shorter than the directory says.
        {"part longer than its directory says",
         WithDeclaredSize(good, "xl/workbook.xml", static_cast<std::uint32_t>(workbookSize - 1)),
         sizeMismatch + std::to_string(workbookSize - 1) + " 字节不符）。"},
        {"part shorter than its directory says",
         WithDeclaredSize(good, "xl/workbook.xml", static_cast<std::uint32_t>(workbookSize + 1)),
         sizeMismatch + std::to_string(workbookSize + 1) + " 字节不符）。"},
        {"wrong checksum", WithChecksum(good, "xl/workbook.xml", 0x12345678u),
         damaged + "CRC error）。"},
        {"damaged packed data", WithPackedByte(good, "xl/workbook.xml", '\xFF'),
         damaged + "Zlib error"},
    };
    for (const Case& c : cases) {
        // Reuses one path; the previous case's bytes are truncated away.
        test::WriteBytes(dir / "bad.xlsx", c.bytes);
        const std::string failure = FailureOf([&] { OpenBook(dir / "bad.xlsx"); });
        EXPECT_NE(failure.find(c.expected), std::string::npos) << c.why << ": " << failure;
        // "No error" is libzip's wording for its zero code, which would tell a user nothing about
        // a damaged part.
        EXPECT_EQ(failure.find("No error"), std::string::npos) << c.why << ": " << failure;
    }

    // A zip package of another kind of document.
    test::MakeZip(
        dir / "doc.xlsx",
        {{"_rels/.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
         {"word/document.xml", "<document/>"}});
    // The package is sound as a zip and names a main document, but that document is no workbook.
    // It must get the same message as plain text.
    EXPECT_NE(FailureOf([&] { OpenBook(dir / "doc.xlsx"); }).find("不是 Excel 工作簿"),
              std::string::npos);
    // No such file was written; this has to read as a failure to open, not as a damaged workbook.
    EXPECT_NE(FailureOf([&] { OpenBook(dir / "missing.xlsx"); }).find("无法打开"),
              std::string::npos);
}

TEST_F(XlsxReadTest, RefusesADoctypeWithoutExpandingIt) {
    HandMade m;
    // The cell refers to an entity declared in the DOCTYPE. With expansion it would read "boom";
    // the test wants a failure that names the DOCTYPE instead.
    m.sheet =
        R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY boom "boom">]>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&boom;</t></is></c></row></sheetData></worksheet>)";
    test::MakeHandMade(dir / "doctype.xlsx", m);
    Opened book = OpenBook(dir / "doctype.xlsx");
    // The sheet exists, so looking it up works; reading it is refused with the reason.
    const ExcelWorksheet sheet = book.book.Sheets().Item(u"$$$");
    EXPECT_NE(FailureOf([&] { sheet.UsedRange(); }).find("DOCTYPE"), std::string::npos);
}

TEST_F(XlsxReadTest, MissingSheetFailsTheLookup) {
    test::MakeWorkbook(dir / "other.xlsx", R"([{"title": "Sheet1", "rows": [["x"]]}])");
    Opened book = OpenBook(dir / "other.xlsx");
    const ExcelSheets sheets = book.book.Sheets();
    // The wrapper stays usable after the failed lookup, as the next line shows.
    EXPECT_NE(FailureOf([&] { sheets.Item(u"$$$"); }), "(no failure)");
    EXPECT_EQ(Text(sheets.Item(u"sheet1").Cells(), 1, 1), "x");  // names ignore case
}

TEST_F(XlsxReadTest, ReadsAWorkbookMadeByOpenpyxl) {
    test::MakeWorkbook(
        dir / "py.xlsx",
        R"([{"title": "$$$", "rows": [["题号", "题干"], [1, "第一题"], [2.25, true],)"
        R"( [null, "=1+1"], ["#DIV/0!", null]]}])");
    Opened book = OpenBook(dir / "py.xlsx");
    const ExcelRange used = book.book.Sheets().Item(u"$$$").UsedRange();
    // The heading row and four data rows. Row 4 starts with a null and row 5 ends with one, yet
    // the range stays two columns wide.
    EXPECT_EQ(used.Rows().Count(), 5);
    EXPECT_EQ(used.Rows().Columns().Count(), 2);
    EXPECT_EQ(Text(used, 2, 1), "1");
    EXPECT_EQ(Text(used, 2, 2), "第一题");
    EXPECT_EQ(Text(used, 3, 1), "2.25");
    EXPECT_EQ(Text(used, 3, 2), "TRUE");
    EXPECT_EQ(Text(used, 4, 2), "");  // openpyxl stores formulas without a value
    // openpyxl stores text that equals an error code as an error cell, so reading it throws as the
    // hand-made #N/A cell does.
    EXPECT_NE(FailureOf([&] { Text(used, 5, 1); }).find("#DIV/0!"), std::string::npos);
}

TEST_F(XlsxReadTest, WrappersHoldOneReferenceAndFailWhenEmpty) {
    ExcelApplication app;
    EXPECT_TRUE(app.IsEmpty());
    EXPECT_NE(FailureOf([&] { app.Visible(); }), "(no failure)");
    // A weak pointer watches the object without owning it; a shared one would keep it alive and
    // hide a missing release.
    std::weak_ptr<ApplicationObject> first;
    {
        auto object = CreateEmbeddedApplication();
        first = object;
        // Moved in, so the test keeps no owner of its own and the wrapper's reference is the one
        // that counts.
        app.AttachDispatch(std::move(object));
    }
    app.AttachDispatch(CreateEmbeddedApplication());
    EXPECT_TRUE(first.expired());  // attaching released the old object
    // A new application starts hidden. The value set next must be read back from the same object.
    EXPECT_FALSE(app.Visible());
    app.SetVisible(true);
    EXPECT_TRUE(app.Visible());
    app.Quit();
    // After Quit calls fail even though ReleaseDispatch has not run yet; emptying the wrapper is
    // the separate step below.
    EXPECT_NE(FailureOf([&] { app.Visible(); }), "(no failure)");
    app.ReleaseDispatch();
    EXPECT_TRUE(app.IsEmpty());
}

}  // namespace
}  // namespace kalnor
