/*
 * Builds small Word packages in memory, opens them with DocxRenderer and compares the HTML and
 * images that Render returns for a range of paragraphs. Ranges count from 1 and include both ends,
 * so each test's paragraph order in the Docx(...) call decides the numbers it passes to Render.
 * Where the renderer must agree with the importer, on placeholder names and paragraph numbers, the
 * same bytes also go through ReadDocxText and the two results are compared. The tests share no
 * state; the helpers at the top only build XML, picture bytes and expected names. The last test
 * feeds Open input it must refuse.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "papers/DocxReader.h"
#include "papers/DocxRender.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"
#include "DocxTestPackage.h"

namespace kalnor {
namespace {

using test::Docx;
using test::ImageRel;
using test::P;
using test::R;
using test::Rels;

/// A picture as Word places one in a run, 96 × 48 pixels on the page.
std::string Drawing(const std::string& id) {
    // The extent is in EMU, 9525 to a pixel at 96 dpi: 914400 / 9525 = 96 and 457200 / 9525 = 48.
    // The id must match a relationship passed to Docx in word/_rels/document.xml.rels.
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><a:graphic>"
           "<a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

/// The first bytes of a PNG file of `width` × `height` (all the renderer reads of it).
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    // The length is given because the literal holds NUL bytes, at which a plain C-string
    // constructor would stop. The 16 bytes are the 8-byte signature, the chunk length 0x0d and the
    // chunk name IHDR.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t v : {width, height}) {
        // PNG stores numbers with the high byte first, so the shift runs from 24 down to 0: 9000
        // is 0x2328 and becomes 00 00 23 28.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    // These 5 bytes complete the 13 that the chunk length announces (4 + 4 + 5). The explicit
    // length again keeps the trailing zeros.
    return bytes + std::string("\x08\x06\0\0\0", 5) + "rest of the picture";
}

// Uses EXPECT_NE because gtest's ASSERT macros work only in functions returning void. A failed
// open therefore still returns null, and each caller has to ASSERT_NE the result before using it.
std::unique_ptr<DocxRenderer> Open(const std::vector<char>& docx) {
    std::u16string problem;
    auto renderer = DocxRenderer::Open(docx, u"test.docx", &problem);
    EXPECT_NE(renderer, nullptr) << Utf16ToUtf8(problem);
    return renderer;
}

// Paragraph 1 is the section heading, 2 the question, 3 its options and 4 the next question, so
// Render(2, 3) must leave out both neighbours. The png is placed in paragraphs 2 and 3 to show
// that two uses yield one entry in fragment.images.
TEST(DocxRender, ShowsAQuestionsPicturesAsImagesAndOthersAsTheirPlaceholder) {
    const std::string png = PngHeader(40, 20);
    const std::string emf = std::string("\x01\0\0\0", 4) + "an EMF record";
    const std::string huge = PngHeader(9000, 10);
    const std::vector<char> docx =
        Docx(P(R("一、单选题")) + P(R("1. 下图中的三角形是") + Drawing("rPng")) +
                 P(R("A. ") + Drawing("rEmf") + R(" B. ") + Drawing("rHuge") + R(" C. ") +
                   Drawing("rPng")) +
                 P(R("2. 下一题")),
             {{"word/_rels/document.xml.rels",
               Rels(ImageRel("rPng", "media/image1.png") + ImageRel("rEmf", "media/image2.emf") +
                    ImageRel("rHuge", "media/image3.png"))},
              {"word/media/image1.png", png},
              {"word/media/image2.emf", emf},
              {"word/media/image3.png", huge}});
    const auto renderer = Open(docx);
    ASSERT_NE(renderer, nullptr);
    const DocxFragment fragment = renderer->Render(2, 3);
    const std::string& html = fragment.html;

    // Only the question's two paragraphs.
    EXPECT_EQ(html.find("单选题"), std::string::npos) << html;
    EXPECT_EQ(html.find("下一题"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>1. 下图中的三角形是<img src=\""), std::string::npos) << html;

    // The png once, with its bytes, shown at the size the document gives it, in both places.
    ASSERT_EQ(fragment.images.size(), 1u);
    const DocxImage& image = fragment.images.front();
    EXPECT_EQ(image.type, "png");
    EXPECT_EQ(image.bytes, png);
    // The image keeps the size read from its own header, 40 × 20, while the tag checked below
    // carries the 96 × 48 of the drawing's extent.
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 20u);
    // Left without a closing bracket, since further attributes such as the alt text may follow the
    // height.
    const std::string img = "<img src=\"" + image.name + "\" width=\"96\" height=\"48\"";
    const std::size_t firstImg = html.find(img);
    ASSERT_NE(firstImg, std::string::npos) << html;
    EXPECT_NE(html.find(img, firstImg + 1), std::string::npos) << html;

    // The EMF and the picture too large to show stand as the import names them.
    const std::string emfName = Utf16ToUtf8(u"[图:");
    std::vector<std::string> placeholders;
    // Collects each name from its opening bracket through the next ']', in document order.
    // Searching again from at + 1 moves past the match just found; starting at `at` would loop
    // forever.
    for (std::size_t at = html.find(emfName); at != std::string::npos; at = html.find(emfName, at + 1)) {
        placeholders.push_back(html.substr(at, html.find(']', at) + 1 - at));
    }
    // Two boxes, and the png's alt text.
    ASSERT_EQ(placeholders.size(), 4u) << html;
    const std::vector<DocxLine> lines = *ReadDocxText(docx, u"test.docx").lines;
    // Every paragraph here gives one line, so index 2 is the third paragraph, the one with the
    // options.
    const std::string option = Utf16ToUtf8(lines[2].text);
    // In document order the four names are the png in the question, the EMF, the oversized picture
    // and the png again, so indexes 1 and 2 are the two boxes. Their text must occur in the
    // imported option line exactly as shown.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_NE(option.find(placeholders[i]), std::string::npos) << option << " " << placeholders[i];
    }
    EXPECT_NE(html.find("background-color:#e4e4e4"), std::string::npos) << html;
}

/// "[公式:xxxxxx]" as the import names an equation object: FNV-1a over its bytes, the top six
/// hex digits.
std::string FormulaName(const std::string& bytes) {
    // The 64-bit FNV offset basis; the multiplier below is the matching prime. The product is
    // meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed,
        // flipping the upper bits of the hash and giving another name.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out = "[公式:";
    // Shifts 60, 56, 52, 48, 44 and 40 pick six hex digits from the highest down; leading zeros
    // are kept, so the name has a fixed length.
    for (int shift = 60; shift >= 40; shift -= 4) out += kHex[(hash >> shift) & 0xF];
    return out + "]";
}

// Paragraphs 1 and 2 embed the same object bytes under different previews, so both must yield the
// same formula name. Paragraph 3 reuses the first one's WMF preview with a program that is no
// equation editor, so only the ProgID and the object differ.
TEST(DocxRender, ShowsAnEquationObjectByItsPreviewOrTheImportsNameOfIt) {
    // The shape's size is in points, 72 to the inch against 96 pixels: 30pt is 40 pixels and 15pt
    // is 20, the numbers expected in the img tag.
    auto object = [](const std::string& program, const std::string& ole, const std::string& preview) {
        return "<w:r><w:object><v:shape style=\"width:30pt;height:15pt\"><v:imagedata r:id=\"" +
               preview + "\"/></v:shape><o:OLEObject xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
               "ProgID=\"" + program + "\" r:id=\"" + ole + "\"/></w:object></w:r>";
    };
    const std::string ole = "the formula as MathType keeps it";
    const std::string png = PngHeader(40, 20);
    const auto renderer = Open(Docx(
        P(R("设") + object("Equation.DSMT4", "rOle", "rWmf")) +
            P(R("求") + object("Equation.3", "rOle", "rPng")) +
            P(R("图表") + object("Excel.Sheet.12", "rOle2", "rWmf")),
        {{"word/_rels/document.xml.rels",
          Rels(ImageRel("rWmf", "media/image1.wmf") + ImageRel("rPng", "media/image2.png") +
               "<Relationship Id=\"rOle\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships/oleObject\" Target=\"embeddings/oleObject1.bin\"/>" +
               "<Relationship Id=\"rOle2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships/oleObject\" Target=\"embeddings/oleObject2.bin\"/>")},
         {"word/media/image1.wmf", std::string("\xd7\xcd\xc6\x9a", 4) + "a WMF preview"},
         {"word/media/image2.png", png},
         {"word/embeddings/oleObject1.bin", ole},
         {"word/embeddings/oleObject2.bin", "a workbook"}}));
    ASSERT_NE(renderer, nullptr);
    // A preview the view cannot show: the formula's name in the box.
    const std::string wmf = renderer->Render(1, 1).html;
    EXPECT_NE(wmf.find("&nbsp;" + FormulaName(ole) + "&nbsp;</span>"), std::string::npos) << wmf;
    // One it can show: the picture, at the shape's size, the formula's name as its text.
    const DocxFragment shown = renderer->Render(2, 2);
    ASSERT_EQ(shown.images.size(), 1u);
    EXPECT_EQ(shown.images[0].bytes, png);
    EXPECT_NE(shown.html.find("width=\"40\" height=\"20\" alt=\"" + FormulaName(ole) + "\""),
              std::string::npos)
        << shown.html;
    // Another kind of object is its preview picture alone.
    const std::string other = renderer->Render(3, 3).html;
    EXPECT_EQ(other.find("公式"), std::string::npos) << other;
    EXPECT_NE(other.find(Utf16ToUtf8(u"[图:")), std::string::npos) << other;
}

// `why` labels the case in failure output, `math` is the content of an m:oMath element without its
// wrapper, and `html` is the exact markup expected for it, without the surrounding paragraph.
struct MathCase {
    const char* why;
    std::string math;
    std::string html;
};

TEST(DocxRender, WritesFormulasOutReadably) {
    // The text goes into the XML as it stands, so a case must escape it itself, as "b&lt;c" does.
    auto r = [](const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; };
    // Letters come out italic and digits upright unless the run's m:sty is "p", as with the H. The
    // bracket case names no separator and expects "|" between its two elements. A hidden, empty
    // degree must leave no <sup> before the root sign.
    const MathCase cases[] = {
        {"a fraction: numerator raised, denominator lowered",
         "<m:f><m:num>" + r("1") + "</m:num><m:den>" + r("2") + "</m:den></m:f>",
         "<sup>1</sup>&#8260;<sub>2</sub>"},
        {"a superscript, the letter in italic", "<m:sSup><m:e>" + r("x") + "</m:e><m:sup>" + r("2") +
                                                    "</m:sup></m:sSup>",
         "<i>x</i><sup>2</sup>"},
        {"a subscript of a plain run",
         "<m:sSub><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>H</m:t></m:r></m:e><m:sub>" +
             r("2") + "</m:sub></m:sSub>" + r("O"),
         "H<sub>2</sub><i>O</i>"},
        {"a square root with its radicand overlined",
         "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + r("3") + "</m:e></m:rad>",
         "&#8730;<span style=\"text-decoration: overline\">3</span>"},
        {"a cube root shows its degree", "<m:rad><m:deg>" + r("3") + "</m:deg><m:e>" + r("8") + "</m:e></m:rad>",
         "<sup>3</sup>&#8730;<span style=\"text-decoration: overline\">8</span>"},
        {"brackets and a sum with its limits",
         "<m:d><m:dPr><m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e>" +
             r("1") + "</m:e><m:e>" + r("2") + "</m:e></m:d>" +
             "<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + r("1") + "</m:sub><m:sup>" +
             r("9") + "</m:sup><m:e>" + r("k") + "</m:e></m:nary>",
         "[1|2]∑<sub>1</sub><sup>9</sup><i>k</i>"},
        {"a matrix as a table", "<m:m><m:mr><m:e>" + r("1") + "</m:e><m:e>" + r("0") +
                                    "</m:e></m:mr><m:mr><m:e>" + r("0") + "</m:e><m:e>" + r("1") +
                                    "</m:e></m:mr></m:m>",
         "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\"><tr><td align=\"center\">1</td>"
         "<td align=\"center\">0</td></tr><tr><td align=\"center\">0</td><td align=\"center\">1</td>"
         "</tr></table>"},
        {"a nested fraction and the text escaped",
         "<m:f><m:num><m:sSup><m:e>" + r("a") + "</m:e><m:sup>" + r("2") +
             "</m:sup></m:sSup></m:num><m:den>" + r("b&lt;c") + "</m:den></m:f>",
         "<sup><i>a</i><sup>2</sup></sup>&#8260;<sub><i>b&lt;c</i></sub>"},
    };
    for (const MathCase& c : cases) {
        // Adds the case's label to any failure in this iteration, as the loop shares the same
        // assertion lines among all cases.
        SCOPED_TRACE(c.why);
        const auto renderer = Open(Docx(P(R("求") + "<m:oMath>" + c.math + "</m:oMath>")));
        ASSERT_NE(renderer, nullptr);
        // Compares the whole paragraph, so stray markup around the formula fails too; the leading
        // 求 shows that ordinary text and a formula sit side by side.
        EXPECT_EQ(renderer->Render(1, 1).html, "<p>求" + c.html + "</p>");
    }
}

TEST(DocxRender, ShowsTheRunsLookAndWordsNumbering) {
    const std::string numbering = test::OneListNumbering("upperLetter");
    const std::string& numPr = test::kListOne;
    // The hidden run must vanish, the escaped <b> must stay text, and the two neighbouring red
    // runs must merge into one span. Paragraphs 2 and 3 belong to the same list and hold no letter
    // of their own, so "A." and "B." can only come from the numbering.
    const auto renderer = Open(Docx(
        P(R("1. 水的化学式是H") + R("2", "<w:vertAlign w:val=\"subscript\"/>") + R("O，") +
          R("粗", "<w:b/>") + R("斜", "<w:i/>") + R("线", "<w:u w:val=\"single\"/>") +
          R("藏", "<w:vanish/>") + R("&lt;b&gt;")) +
            P(R("甲"), numPr) +
            P(R("乙", "<w:color w:val=\"FF0000\"/>") + R("丙", "<w:color w:val=\"FF0000\"/>"), numPr) +
            P(R("  两格"), "<w:jc w:val=\"center\"/>"),
        {{"word/numbering.xml", numbering}}));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->Render(1, 4).html,
              "<p>1. 水的化学式是H<sub>2</sub>O，<b>粗</b><i>斜</i><u>线</u>&lt;b&gt;</p>"
              "<p>A. 甲</p><p>B. <span style=\"color:#ff0000\">乙丙</span></p>"
              "<p align=\"center\">&nbsp;&nbsp;两格</p>");
    // The numbers count from the document's start whatever part is shown.
    EXPECT_EQ(renderer->Render(3, 3).html,
              "<p>B. <span style=\"color:#ff0000\">乙丙</span></p>");
    // The document has four paragraphs. A range wholly past the end, like a reversed one, gives
    // empty HTML rather than an error.
    EXPECT_TRUE(renderer->Render(5, 9).html.empty());
    EXPECT_TRUE(renderer->Render(3, 2).html.empty());

    // A field shows its result, never its code, also when it opens in a paragraph not shown.
    auto fld = [](const char* type) {
        return std::string("<w:r><w:fldChar w:fldCharType=\"") + type + "\"/></w:r>";
    };
    // The word "code" sits in ordinary text runs between "begin" and "separate", so it has to be
    // dropped because of the field's state, not its element name. The second field opens in
    // paragraph 2 and separates in paragraph 3, so rendering 3 alone works only if field state is
    // followed through skipped paragraphs.
    const auto fields = Open(Docx(
        P(R("第") + fld("begin") + "<w:r><w:instrText> PAGE </w:instrText></w:r>" + R("code") +
          fld("separate") + R("7") + fld("end") + R("页")) +
        P(R("a") + fld("begin") + "<w:r><w:instrText> HYPERLINK </w:instrText></w:r>") +
        P(R("code") + fld("separate") + R("链接") + fld("end") + R("b"))));
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->Render(1, 1).html, "<p>第7页</p>");
    EXPECT_EQ(fields->Render(3, 3).html, "<p>链接b</p>");
}

// Cell paragraphs count in reading order: 1 is the text before the table, 2 to 4 fill the first
// row, 5 and 6 the second, and 7 follows the table.
TEST(DocxRender, ShowsTheRowsOfATableThatHoldTheQuestion) {
    auto cell = [](const std::string& content) { return "<w:tc>" + content + "</w:tc>"; };
    const std::vector<char> docx = Docx(
        P(R("说明")) +
        "<w:tbl><w:tr>" + cell(P(R("1. 表中的题干"))) + cell(P(R("A. 甲")) + P(R("B. 乙"))) +
        "</w:tr><w:tr>" + cell(P(R("另一行"))) +
        "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + P(R("宽格")) + "</w:tc></w:tr></w:tbl>" +
        P(R("2. 表后的题")));
    const auto renderer = Open(docx);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->Render(2, 4).html,
              "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr><td><p>1. 表中的题干</p></td>"
              "<td><p>A. 甲</p><p>B. 乙</p></td></tr></table>");
    // Paragraph 5 is outside the range, but its cell stays as an empty <td> so that the wide cell
    // keeps its column. The table closes before the paragraph after it.
    EXPECT_EQ(renderer->Render(6, 7).html,
              "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr><td></td>"
              "<td colspan=\"2\"><p>宽格</p></td></tr></table><p>2. 表后的题</p>");
}

// The five paragraphs are the one with a line break, two table cells, the one holding the text
// box, and the one inside the content control. Neither the break nor the box's own paragraph adds
// to the count, and the box's text must show once although the XML holds it twice.
TEST(DocxRender, CountsParagraphsAsTheImportDoes) {
    const std::vector<char> docx = Docx(
        P(R("a") + "<w:r><w:br/></w:r>" + R("b")) +
        "<w:tbl><w:tr><w:tc>" + P(R("题号")) + "</w:tc><w:tc>" + P(R("1")) +
        "</w:tc></w:tr></w:tbl>" +
        // A text box as Word writes it: the shape, and the VML fallback for older readers.
        P(R("box:") + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
                      "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
          P(R("in the box")) +
          "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
          "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
          P(R("in the box")) +
          "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>") +
        "<w:sdt><w:sdtContent>" + P(R("last")) + "</w:sdtContent></w:sdt>");
    const auto renderer = Open(docx);
    ASSERT_NE(renderer, nullptr);
    const std::vector<DocxLine> lines = *ReadDocxText(docx, u"test.docx").lines;
    // Uses the last line's paragraph number, not the number of lines. The fixed 5 below also
    // catches the reader and the renderer drifting together.
    EXPECT_EQ(renderer->Paragraphs(), lines.back().paragraph);
    EXPECT_EQ(renderer->Paragraphs(), 5u);
    EXPECT_EQ(renderer->Render(5, 5).html, "<p>last</p>");
    // The text box shows in the paragraph that holds it.
    EXPECT_EQ(renderer->Render(4, 4).html,
              "<p>box:<span style=\"background-color:#f2f2f2\">&nbsp;in the box&nbsp;</span></p>");
    EXPECT_EQ(renderer->Render(1, 1).html, "<p>a<br/>b</p>");
}

TEST(DocxRender, RefusesWhatIsNoWordDocument) {
    std::u16string problem;
    EXPECT_EQ(DocxRenderer::Open({'n', 'o', 't', ' ', 'z', 'i', 'p'}, u"bad.docx", &problem), nullptr);
    EXPECT_NE(problem.find(u"bad.docx"), std::u16string::npos);
    // Cleared before each further attempt, so that a message left from the previous one cannot
    // satisfy the next check.
    problem.clear();
    // A readable package this time, but with no Word document part in it, so the refusal must come
    // from the contents and not from unpacking.
    EXPECT_EQ(DocxRenderer::Open(xlsx::WriteNewPackage({{"readme.txt", "x"}}), u"empty.docx", &problem),
              nullptr);
    EXPECT_FALSE(problem.empty());
    // The reader's cap on what a package may unpack to holds here too.
    std::ifstream bomb(TEST_DATA_DIR "/papers/broken_docx_zip_bomb.docx", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(bomb)), std::istreambuf_iterator<char>());
    // A fixture that cannot be opened reads as zero bytes; stopping here shows that cause instead
    // of a refusal for another reason.
    ASSERT_FALSE(bytes.empty());
    problem.clear();
    EXPECT_EQ(DocxRenderer::Open(bytes, u"bomb.docx", &problem), nullptr);
    EXPECT_NE(problem.find(u"256 MB"), std::u16string::npos) << Utf16ToUtf8(problem);
}

}  // namespace
}  // namespace kalnor
