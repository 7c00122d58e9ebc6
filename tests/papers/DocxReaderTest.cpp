/*
 * Runs hand-built Word packages through the reader and compares a flattened form of the result
 * with literal lists. Data takes one path: XML snippets go into a package built by Docx,
 * ReadDocxText turns it into lines carrying a paragraph number, a page and red ranges, and the
 * answer tests pass those lines on to ImportDocxLines to get questions. Texts, Pages, Answers and
 * ChoiceBank flatten the records so that a whole document compares in one assertion. The closing
 * tests call ImportPaperFile on real files instead: two sample papers against their expected
 * banks, then damaged input, which must give a problem text and no paper.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "papers/CanonicalBank.h"
#include "papers/DocxReader.h"
#include "papers/PaperFile.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"
#include "DescribeQuestion.h"
#include "DocxTestPackage.h"

namespace kalnor {
namespace {

using test::Describe;
using test::DescribeAll;

namespace fs = std::filesystem;
using test::Docx;
using test::ImageRel;
using test::P;
using test::R;
using test::Rels;
using test::WordPart;
using Parts = test::DocxParts;

// A document that cannot be read fails the test here with the reader's own problem text, but the
// test goes on with an empty list instead of dereferencing an empty optional. Callers that index
// into the result must therefore assert its size first.
std::vector<DocxLine> Lines(const std::vector<char>& docx) {
    DocxText text = ReadDocxText(docx, u"test.docx");
    EXPECT_TRUE(text.lines) << Utf16ToUtf8(text.problem);
    return text.lines ? *text.lines : std::vector<DocxLine>{};
}

/// The lines as "paragraph:text".
std::vector<std::string> Texts(const std::vector<char>& docx) {
    // The prefix is the paragraph's number, not the line's index, so two lines cut from one
    // paragraph both start with "1:". Some tests below strip it by byte count, which works while
    // the number has one digit.
    std::vector<std::string> out;
    for (const DocxLine& line : Lines(docx)) {
        out.push_back(std::to_string(line.paragraph) + ":" + Utf16ToUtf8(line.text));
    }
    return out;
}

// Run properties that are put inside w:rPr. The colour tests use this one value for plain red and
// spell out other shades where the limits of red matter.
const std::string kRed = "<w:color w:val=\"FF0000\"/>";

// One row of a table-driven test: `why` is printed when the row fails, `body` is the XML placed in
// the document's body, and `lines` is the flattened result in the format of Texts or Pages,
// whichever the test calls.
struct RunCase {
    const char* why;
    std::string body;
    std::vector<std::string> lines;
};

// The rows cover what a run may hold besides plain text. What they hold together is that the
// output follows the visible document: a field nested in another field's result adds its own
// result in place, giving "p789q", while the code between begin and separate is dropped even when
// it sits in an ordinary w:t.
TEST(DocxReader, ReadsRunsAsTheDocumentShowsThem) {
    const RunCase cases[] = {
        {"a tab stays a tab; a line break cuts the line but keeps the paragraph's number",
         P("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r>") +
             P(R("e")),
         {"1:a\tb", "1:c", "1:d", "2:e"}},
        {"empty paragraphs are counted and give empty lines", P("") + P(R("x")), {"1:", "2:x"}},
        {"symbols (Symbol font's × and α, a Wingdings check mark) and non-breaking hyphens",
         P("<w:r><w:t>3</w:t><w:sym w:font=\"Symbol\" w:char=\"F0B4\"/><w:t>4</w:t>"
           "<w:sym w:font=\"Symbol\" w:char=\"F061\"/><w:noBreakHyphen/><w:t>x</w:t>"
           "<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/><w:softHyphen/></w:r>"),
         {"1:3×4α-x✓"}},
        {"hidden text is skipped (also through a character style); vanish off is shown",
         P(R("seen") + R("hidden", "<w:vanish/>") + R("+shown", "<w:vanish w:val=\"0\"/>") +
           R("styled", "<w:rStyle w:val=\"Secret\"/>")),
         {"1:seen+shown"}},
        {"deleted text and moved-away text are skipped, inserted and moved-to text taken",
         P(R("keep") + "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" +
           "<w:ins>" + R("+new") + "</w:ins><w:moveFrom>" + R("old") + "</w:moveFrom><w:moveTo>" +
           R("+moved") + "</w:moveTo>"),
         {"1:keep+new+moved"}},
        {"a field shows its result, never its code, also when nested or simple",
         P(R("p") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" +
           "<w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:t>code</w:t></w:r>" +
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R("7") +
           "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>X</w:instrText></w:r>"
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R("8") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
           "<w:fldSimple w:instr=\"SEQ\">" + R("9") + "</w:fldSimple>" + R("q")),
         {"1:p789q"}},
        {"a text box's paragraphs are lines of the paragraph holding it, after its text; the "
         "drawing's alternative VML form is not read again",
         P(R("before") + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
           "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" + P(R("box")) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
           "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" + P(R("box")) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>" +
           R("after")) + P(R("next") + "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + P(R("old")) +
           P(R("form")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>"),
         {"1:beforeafter", "1:box", "2:next", "2:old", "2:form"}},
        {"links, content controls, smart tags and formulas give their text",
         "<w:sdt><w:sdtContent>" + P("<w:hyperlink r:id=\"x\">" + R("link") + "</w:hyperlink>" +
                                     "<w:smartTag>" + R("+tag") + "</w:smartTag>" +
                                     "<w:sdt><w:sdtContent>" + R("+ctl") + "</w:sdtContent></w:sdt>" +
                                     "<m:oMath><m:r><m:t>x+1</m:t></m:r></m:oMath>") +
             "</w:sdtContent></w:sdt>",
         {"1:link+tag+ctlx+1"}},
    };
    // Defines the "Secret" character style that the hidden-text row refers to. Without it the word
    // "styled" would have no reason to be hidden. The part is passed with all the rows, which is
    // harmless because the others do not name the style.
    const Parts styles = {{"word/styles.xml",
                           WordPart("styles", "<w:style w:type=\"character\" w:styleId=\"Secret\">"
                                              "<w:rPr><w:vanish/></w:rPr></w:style>")}};
    for (const RunCase& c : cases) {
        EXPECT_EQ(Texts(Docx(c.body, styles)), c.lines) << c.why;
    }
}

TEST(DocxReader, WritesOutWordsAutomaticNumbering) {
    // Builds one w:lvl. `ilvl` counts from 0 while the placeholders in `text` count from 1, so
    // level 1 writes itself as %2. `more` takes further child elements, used once for a suffix of
    // "nothing".
    auto level = [](int ilvl, const char* format, const char* text, int start = 1,
                    const char* more = "") {
        return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
               "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" + more + "</w:lvl>";
    };
    // Lists 1 and 2 point to the same definition but must count apart, list 2 from its override of
    // 11. Level 6 starts at 105 so that the Chinese numeral needs its inner zero, 一百零五. Level 7
    // writes %1.%8, mixing its own counter with that of level 0.
    const std::string numbering = WordPart(
        "numbering",
        "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.") + level(1, "upperLetter", "%2.") +
            level(2, "decimalEnclosedCircle", "%3") + level(3, "lowerLetter", "(%4)") +
            level(4, "upperRoman", "%5.") + level(5, "ideographTraditional", "%6、") +
            level(6, "chineseCounting", "%7、", 105) + level(7, "decimal", "%1.%8", 1, "<w:suff w:val=\"nothing\"/>") +
            "</w:abstractNum>"
            "<w:abstractNum w:abstractNumId=\"1\">" + level(0, "chineseCountingThousand", "%1、", 1) +
            "</w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
            "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>"
            "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"11\"/></w:lvlOverride></w:num>"
            "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>");
    // Here the numbering comes from the style alone, with no level given, so the paragraph counts
    // on level 0 of list 3. SubSection has no numbering of its own and gets it through basedOn,
    // which puts both styles on one counter: x is 一 and y, much later, is 二.
    const std::string styles = WordPart(
        "styles",
        "<w:style w:type=\"paragraph\" w:styleId=\"Section\"><w:pPr><w:numPr><w:numId w:val=\"3\"/>"
        "</w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"SubSection\"><w:basedOn w:val=\"Section\"/></w:style>");
    // Puts the numbering directly on the paragraph, in contrast to the paragraphs in the body that
    // get it from a style.
    auto numbered = [](int numId, int ilvl, const std::string& text) {
        return P(R(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
                              std::to_string(numId) + "\"/></w:numPr>");
    };
    // The order of the paragraphs is part of the test, since counters run through the whole
    // document. 题一 and 题二 bring level 0 to 2, so h on level 7 reads "2.1"; 丙 follows 题二 and so
    // starts again at A although 甲 and 乙 had reached B.
    const std::string body =
        P(R("x"), "<w:pStyle w:val=\"Section\"/>") + numbered(1, 0, "题一") + numbered(1, 1, "甲") +
        numbered(1, 1, "乙") + numbered(1, 0, "题二") + numbered(1, 1, "丙") + numbered(1, 2, "c") +
        numbered(1, 3, "d") + numbered(1, 4, "e") + numbered(1, 5, "f") + numbered(1, 6, "g") +
        numbered(1, 7, "h") + numbered(2, 0, "重新") + numbered(2, 0, "接着") +
        P(R("y"), "<w:pStyle w:val=\"SubSection\"/>") +
        P(R("z"), "<w:pStyle w:val=\"Section\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
        P(R("plain"));
    // Moving or adding a paragraph in the body shifts the number before the colon in the expected
    // lines after it, and may change the list labels as well.
    EXPECT_EQ(Texts(Docx(body, {{"word/numbering.xml", numbering}, {"word/styles.xml", styles}})),
              (std::vector<std::string>{
                  "1:一、 x",          // numbering carried by the paragraph's style
                  "2:1. 题一", "3:A. 甲", "4:B. 乙",
                  "5:2. 题二", "6:A. 丙",  // a lower level starts again when a higher one advances
                  "7:① c", "8:(a) d", "9:I. e", "10:甲、 f", "11:一百零五、 g",
                  "12:2.1h",              // %1 is the level above's number; no suffix asked for
                  "13:11. 重新", "14:12. 接着",  // another list of the same definition: its own start
                  "15:二、 y",          // the style's numbering through its base style
                  "16:z",               // numId 0 takes the style's numbering off
                  "17:plain"}));
}

TEST(DocxReader, ReadsTablesCellByCellAndAnswerKeysRowByRow) {
    auto cell = [](const std::string& paragraphs) { return "<w:tc>" + paragraphs + "</w:tc>"; };
    // Two kinds of table row in one table. The first holds a question, so its cells' paragraphs
    // stay separate lines; the second and third hold the key's numbers and answers, so their cells
    // are joined by tabs into one line. The last cell of the answer row is empty and must still
    // keep its column.
    const std::string body =
        P(R("表前")) + "<w:tbl><w:tr>" + cell(P(R("1. 一道题目的题干写在表格里"))) +
        cell(P(R("A. 甲")) + P(R("B. 乙"))) + "</w:tr><w:tr>" + cell(P(R("题号"))) + cell(P(R("1"))) +
        cell(P(R("2"))) + cell(P(R("3"))) + "</w:tr><w:tr>" + cell(P(R("答案"))) + cell(P(R("A"))) +
        cell(P(R("C", kRed))) + cell(P("")) + "</w:tr></w:tbl>" + P(R("表后"));
    const std::vector<DocxLine> lines = Lines(Docx(body));
    std::vector<std::string> texts;
    for (const DocxLine& line : lines) texts.push_back(std::to_string(line.paragraph) + ":" + Utf16ToUtf8(line.text));
    // A joined row takes the number of its first cell's paragraph, but all its paragraphs are
    // counted: the number row covers 5 to 8, the answer row 9 to 12, and the text after the table
    // is therefore 13. The tab at the end of the answer row stands for the empty fourth cell.
    EXPECT_EQ(texts, (std::vector<std::string>{"1:表前", "2:1. 一道题目的题干写在表格里", "3:A. 甲", "4:B. 乙",
                                               "5:题号\t1\t2\t3", "9:答案\tA\tC\t", "13:表后"}));
    // Stops the test before lines[5] is read if the table gave another number of lines.
    ASSERT_EQ(lines.size(), 7u);
    // A joined row keeps its cells' colour where the cells stand in the line.
    EXPECT_EQ(lines[5].red, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 6}}));

    // The rows of a key table read as the paper's answer key.
    const std::string questions = P(R("1. 第一题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("2. 第二题")) +
                                  P(R("A. 甲 B. 乙 C. 丙")) + P(R("参考答案"));
    // The same row layout without a question row, placed after the heading 参考答案. The second answer
    // has two letters, which is what turns question 2 into a multiple choice.
    const std::string key = "<w:tbl><w:tr>" + cell(P(R("题号"))) + cell(P(R("1"))) + cell(P(R("2"))) +
                            "</w:tr><w:tr>" + cell(P(R("答案"))) + cell(P(R("C"))) + cell(P(R("AB"))) +
                            "</w:tr></w:tbl>";
    const PaperImport paper = ImportDocxLines(Lines(Docx(questions + key)));
    // The last field is the paragraph of the question's stem, 1 and 3, not the place of the key
    // that supplied the answer.
    EXPECT_EQ(DescribeAll(paper), (std::vector<std::string>{"单选题|第一题|A=甲;B=乙;C=丙;|C||1",
                                                          "多选题|第二题|A=甲;B=乙;C=丙;|AB||3"}));
    // Both answers must be counted as coming from the key, and the unread list below must stay
    // empty, so that the key's rows are not reported as text the import could not use.
    EXPECT_EQ(paper.answersFromKey, 2u);
    EXPECT_TRUE(paper.unread.empty());
}

TEST(DocxReader, StandsAPictureAsAHashOfItsBytes) {
    auto blip = [](const std::string& id) {
        return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
               "<a:blip r:embed=\"" + id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
               "</wp:inline></w:drawing></w:r>";
    };
    const std::string vml = "<w:r><w:pict><v:shape><v:imagedata r:id=\"rId3\"/></v:shape></w:pict></w:r>";
    // The four pictures cover a DrawingML blip, an old VML image, a second blip with other bytes,
    // and a relationship id, rId9, that the relationships part does not define.
    const std::string body = P(R("图") + blip("rId1")) + P(vml) + P(blip("rId2")) + P(blip("rId9"));
    // a.png and c.png hold the same bytes under two names. The target of c.png is also written as
    // an absolute path from the package root, while the other two are relative to the folder of
    // document.xml, so both ways of resolving a target are used.
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels(ImageRel("rId1", "media/a.png") + ImageRel("rId2", "media/b.png") + ImageRel("rId3", "/word/media/c.png"))},
        {"word/media/a.png", "\x89PNG first picture"},
        {"word/media/b.png", "\x89PNG second picture"},
        {"word/media/c.png", "\x89PNG first picture"}};
    const std::vector<std::string> texts = Texts(Docx(body, parts));
    ASSERT_EQ(texts.size(), 4u);
    const std::regex placeholder(R"(\[图:[0-9a-f]{6}\])");
    // The first 图 found is the paragraph's own text, before the bracket. It takes three bytes in
    // UTF-8, so adding 3 leaves just the placeholder, such as "[图:" with six hex digits and "]".
    const std::string first = texts[0].substr(texts[0].find("图") + 3);
    EXPECT_TRUE(std::regex_match(first, placeholder)) << first;
    EXPECT_EQ(texts[1], "2:" + first) << "the same bytes under another name are the same picture";
    EXPECT_TRUE(std::regex_match(texts[2].substr(2), placeholder));
    EXPECT_NE(texts[2], "3:" + first) << "other bytes are another picture";
    // A picture that cannot be found still leaves a mark, without a hash, so the paragraph does
    // not come out as empty.
    EXPECT_EQ(texts[3], "4:[图]") << "a picture whose part is missing";
}

TEST(DocxReader, TakesRedOptionsAsTheAnswerWhereThePaperGivesNone) {
    // Option A of question 3 names accent2 and leaves its own value at "auto", so its colour can
    // be found only through this scheme. The value C0504D there must count as red, while accent1
    // is a blue.
    const std::string theme =
        "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/>"
        "</a:dk1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent1><a:srgbClr val=\"4F81BD\"/>"
        "</a:accent1></a:clrScheme></a:themeElements></a:theme>";
    // The reader has to follow the theme relationship to reach the scheme. The "Key" style gives a
    // third way for an option to be red, with the darker shade C00000.
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/theme\" Target=\"theme/theme1.xml\"/>")},
        {"word/theme/theme1.xml", theme},
        {"word/styles.xml", WordPart("styles", "<w:style w:type=\"character\" w:styleId=\"Key\"><w:rPr>"
                                               "<w:color w:val=\"C00000\"/></w:rPr></w:style>")}};
    // Red counts just where it covers an option's whole text. Red words in the stems of questions
    // 1 and 6 give no answer, and 左边 in question 4 is red in its second character alone. The label
    // may stay black, as in "B. " before 赤色. In question 3 the values 4F81BD and FF6600 are not
    // red, which leaves AB.
    const std::string body =
        P(R("说明") + "<w:r><w:br/></w:r>" + R("本卷答案以红色标出")) +
        P(R("1. 下列颜色中哪个是") + R("红色", kRed) + R("的近义词")) + P(R("A. 红色")) +
        P(R(" B. ") + R("赤色", kRed)) + P(R("C. 绿色")) +
        // An answer line wins over colour.
        P(R("2. 题二")) + P(R("A. 甲", kRed)) + P(R("B. 乙")) + P(R("答案：B")) +
        // Several red options: a multiple choice; a theme's red and a character style's red.
        P(R("3. 题三")) + P(R("A. 一", "<w:color w:val=\"auto\" w:themeColor=\"accent2\"/>")) +
        P(R("B. 二", "<w:rStyle w:val=\"Key\"/>")) + P(R("C. 三", "<w:color w:val=\"4F81BD\"/>")) +
        P(R("D. 四", "<w:color w:val=\"FF6600\"/>")) +
        // Options two to a line; only part of an option red marks nothing.
        P(R("4. 题四")) + P(R("A. 上面 ") + R("B. 下面", kRed)) + P(R("C. 左") + R("边", kRed) + R(" D. 右边")) +
        P(R("三、判断题")) + P(R("5. 判断一")) + P(R("正确") + R("错误", kRed)) +
        P(R("6. 判断二是") + R("正确", kRed) + R("的")) + P(R("正确  错误"));
    const PaperImport paper = ImportDocxLines(Lines(Docx(body, parts)));
    // The extras field records 答案来源=红色标记 when colour supplied the answer. Question 2 lacks it
    // because its answer line won. Question 6 has an unmarked pair of judgement words, which stays
    // in the stem and leaves the answer empty.
    EXPECT_EQ(DescribeAll(paper),
              (std::vector<std::string>{
                  "单选题|下列颜色中哪个是红色的近义词|A=红色;B=赤色;C=绿色;|B|答案来源=红色标记;|2",
                  "单选题|题二|A=甲;B=乙;|B||6",
                  "多选题|题三|A=一;B=二;C=三;D=四;|AB|答案来源=红色标记;|10",
                  "单选题|题四|A=上面;B=下面;C=左边;D=右边;|B|答案来源=红色标记;|15",
                  "判断题|判断一|A=正确;B=错误;|B|答案来源=红色标记;|19",
                  "判断题|判断二是正确的正确  错误|A=正确;B=错误;|||21"}));
    // Places are paragraphs, not lines. The break in the first paragraph makes two lines of it, so
    // question 1 begins on the third line and yet its place is 2.
    EXPECT_EQ(paper.unit, PaperPlaceUnit::Paragraph);

    // A figure inside a red option is part of the option's red text.
    const std::string figure =
        "<w:r><w:rPr>" + kRed + "</w:rPr><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic>"
        "<pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r>";
    // Option B is a red text run followed by a picture in a red run. The placeholder becomes part
    // of the option's text, so it must carry the run's colour. If it did not, B would be partly
    // red, like 左边 above, and the question would have no answer.
    const PaperImport withFigure = ImportDocxLines(Lines(Docx(
        P(R("1. 哪个是圆")) + P(R("A. 方块")) + P(R("B. 图形", kRed) + figure),
        {{"word/_rels/document.xml.rels", Rels(ImageRel("rId1", "media/a.png"))},
         {"word/media/a.png", "circle"}})));
    ASSERT_EQ(withFigure.questions.size(), 1u);
    EXPECT_EQ(withFigure.questions[0].answer, u"B");
}

// Office Math in one linear form, each structure as Word writes it.
std::string M(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
// Wraps content in an element of the math namespace. Calls nest in the order of the XML, and empty
// content gives an empty element, as used for the degree of a square root.
std::string E(const std::string& name, const std::string& content) {
    return "<m:" + name + ">" + content + "</m:" + name + ">";
}
// The leading 式 checks that a formula joins the text before it without a space or a line cut. It
// is also why the expected lines built this way begin with "1:式".
std::string Math(const std::string& content) { return P(R("式") + "<m:oMath>" + content + "</m:oMath>"); }

// Several rows leave out the property element on purpose, to test the defaults of Office Math: an
// n-ary operator with no character is an integral, an accent with none is a circumflex, and a bar
// with no position lies below, giving z̲. A hidden degree or limit is dropped although its content
// is there, so the 5 and the 9 do not appear.
TEST(DocxReader, WritesFormulasInOneLinearForm) {
    // Brackets go around an operand that would otherwise read wrongly: a+b over 2c gives (a+b)/2c,
    // and 1 over x+1 gives 1/(x+1). A base that is already a delimiter keeps its single pair, as
    // in (a+b)^(n+1). Radicands are bracketed even when they are one letter. After a function name
    // a bare operand needs a space, sin x, but a bracketed one does not, cos(2x).
    const RunCase cases[] = {
        {"a fraction of plain operands, and of operands that need brackets",
         Math(E("f", E("num", M("a")) + E("den", M("b"))) + M("+") +
              E("f", E("fPr", "<m:type m:val=\"lin\"/>") + E("num", M("a+b")) + E("den", M("2c"))) + M("+") +
              E("f", E("num", M("1")) + E("den", M("x+1")))),
         {"1:式a/b+(a+b)/2c+1/(x+1)"}},
        {"scripts: a plain one, a bracketed one, both at once, a bracketed base",
         Math(E("sSup", E("e", M("x")) + E("sup", M("2"))) + M("+") +
              E("sSub", E("e", M("x")) + E("sub", M("i+1"))) + M("+") +
              E("sSubSup", E("e", M("x")) + E("sub", M("i")) + E("sup", M("2"))) + M("+") +
              E("sSup", E("e", E("d", E("e", M("a+b")))) + E("sup", M("n+1")))),
         {"1:式x^2+x_(i+1)+x_i^2+(a+b)^(n+1)"}},
        {"radicals: square, cube, a degree in superscript figures, a hidden degree",
         Math(E("rad", E("deg", "") + E("e", M("x"))) + E("rad", E("deg", M("3")) + E("e", M("8"))) +
              E("rad", E("deg", M("n")) + E("e", M("a+b"))) +
              E("rad", E("radPr", "<m:degHide m:val=\"1\"/>") + E("deg", M("5")) + E("e", M("y")))),
         {"1:式√(x)∛(8)ⁿ√(a+b)√(y)"}},
        {"large operators with their limits and operand; a hidden limit",
         Math(E("nary", E("naryPr", "<m:chr m:val=\"∑\"/>") + E("sub", M("i=1")) + E("sup", M("n")) +
                            E("e", E("sSub", E("e", M("a")) + E("sub", M("i"))))) +
              M("=") +
              E("nary", E("sub", M("a")) + E("sup", M("b")) + E("e", M("f(x)dx"))) + M(",") +
              E("nary", E("naryPr", "<m:chr m:val=\"∏\"/><m:supHide m:val=\"on\"/>") + E("sub", M("k")) +
                            E("sup", M("9")) + E("e", M("k")))),
         {"1:式∑_(i=1)^n a_i=∫_a^b f(x)dx,∏_k k"}},
        {"delimiters as shown with their separators; functions and limits",
         Math(E("d", E("dPr", "<m:begChr m:val=\"{\"/><m:sepChr m:val=\",\"/><m:endChr m:val=\"}\"/>") +
                         E("e", M("1")) + E("e", M("2"))) +
              E("d", E("dPr", "<m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/>") + E("e", M("x"))) + M(";") +
              E("func", E("fName", M("sin")) + E("e", M("x"))) + M("+") +
              E("func", E("fName", M("cos")) + E("e", E("d", E("e", M("2x"))))) + M(";") +
              E("func", E("fName", E("limLow", E("e", M("lim")) + E("lim", M("x→0")))) +
                            E("e", M("\xE2\x81\xA1" "f(x)")))),
         {"1:式{1,2}|x|;sin x+cos(2x);lim_(x→0) f(x)"}},
        {"accents and bars: a single character takes the mark, a longer base the name",
         Math(E("acc", E("accPr", "<m:chr m:val=\"̄\"/>") + E("e", M("x"))) + M(",") +
              E("bar", E("barPr", "<m:pos m:val=\"top\"/>") + E("e", M("AB"))) + M(",") +
              E("acc", E("accPr", "<m:chr m:val=\"⃗\"/>") + E("e", M("AB"))) + M(",") +
              E("acc", E("e", M("y"))) + M(",") + E("bar", E("e", M("z")))),
         {"1:式x̄,bar(AB),vec(AB),y\u0302,z̲"}},
        {"a matrix and an equation array; a box and a shown phantom by content, a hidden one not",
         Math(E("d", E("dPr", "<m:begChr m:val=\"\"/><m:endChr m:val=\"\"/>") +
                         E("e", E("m", E("mr", E("e", M("a")) + E("e", M("b"))) +
                                          E("mr", E("e", M("c")) + E("e", M("d")))))) +
              E("eqArr", E("e", M("x+y=1")) + E("e", M("x−y=3"))) + E("box", E("e", M("+1"))) +
              E("phant", E("e", M("+2"))) +
              E("phant", E("phantPr", "<m:show m:val=\"0\"/>") + E("e", M("+3")))),
         {"1:式[a, b; c, d][x+y=1; x−y=3]+1+2"}},
        {"a display formula of two lines; deleted math is skipped and inserted math taken",
         P("<m:oMathPara><m:oMath>" + M("a=1") + "</m:oMath><m:oMath>" + M("b=2") +
           "<w:del><m:r><m:t>9</m:t></m:r></w:del><w:ins>" + M("3") + "</w:ins></m:oMath></m:oMathPara>"),
         {"1:a=1 b=23"}},
    };
    for (const RunCase& c : cases) {
        EXPECT_EQ(Texts(Docx(c.body)), c.lines) << c.why;
    }
}

TEST(DocxReader, TakesAWhollyRedFormulaOptionAsTheAnswer) {
    // In a math run the colour sits in a w:rPr inside m:r, the same element that an ordinary run
    // uses.
    const std::string red = "<w:rPr>" + kRed + "</w:rPr>";
    // Colours the base and the exponent together, since the option has to be red throughout. The
    // "^" in y^2 is written by the reader and belongs to no run, so it must not count as an
    // uncoloured gap.
    auto formula = [&](const std::string& base, bool isRed) {
        const std::string rPr = isRed ? red : "";
        return "<m:oMath><m:sSup><m:e><m:r>" + rPr + "<m:t>" + base + "</m:t></m:r></m:e><m:sup><m:r>" + rPr +
               "<m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>";
    };
    const PaperImport paper = ImportDocxLines(Lines(Docx(P(R("1. 哪个是平方")) + P(R("A. ") + formula("x", false)) +
                                                         P(R("B. ") + formula("y", true)))));
    EXPECT_EQ(DescribeAll(paper), (std::vector<std::string>{"单选题|哪个是平方|A=x^2;B=y^2;|B|答案来源=红色标记;|1"}));
}

TEST(DocxReader, StandsAnEquationObjectAsAHashOfTheEmbeddedFormula) {
    // An embedded object carries two relationship ids: one for the preview picture in the VML
    // shape and one for the embedded data. The ProgID says which program the data belongs to and
    // decides which of the two is hashed.
    auto object = [](const std::string& progId, const std::string& oleId, const std::string& previewId) {
        return "<w:r><w:object><v:shape><v:imagedata r:id=\"" + previewId + "\"/></v:shape>"
               "<o:OLEObject xmlns:o=\"urn:schemas-microsoft-com:office:office\" Type=\"Embed\" ProgID=\"" +
               progId + "\" r:id=\"" + oleId + "\"/></w:object></w:r>";
    };
    auto oleRel = [](const std::string& id, const std::string& target) {
        return "<Relationship Id=\"" + id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject\" "
               "Target=\"" + target + "\"/>";
    };
    // The pairs are crossed. 甲 and 乙 have equal data but different previews and ProgIDs; 甲 and 丙
    // share a preview but differ in data. A hash of the preview would get both comparisons wrong.
    // 丁 is a spreadsheet, for which the preview is what the reader should hash.
    const std::string body = P(R("甲") + object("Equation.DSMT4", "rId1", "rId11")) +
                             P(R("乙") + object("Equation.3", "rId2", "rId12")) +
                             P(R("丙") + object("Equation.DSMT4", "rId3", "rId11")) +
                             P(R("丁") + object("Excel.Sheet.12", "rId4", "rId12"));
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels(oleRel("rId1", "embeddings/oleObject1.bin") + oleRel("rId2", "embeddings/oleObject2.bin") +
              oleRel("rId3", "embeddings/oleObject3.bin") + oleRel("rId4", "embeddings/oleObject4.bin") +
              ImageRel("rId11", "media/image1.wmf") + ImageRel("rId12", "media/image2.wmf"))},
        {"word/embeddings/oleObject1.bin", "MathType x squared"},
        {"word/embeddings/oleObject2.bin", "MathType x squared"},
        {"word/embeddings/oleObject3.bin", "MathType y squared"},
        {"word/embeddings/oleObject4.bin", "a spreadsheet"},
        {"word/media/image1.wmf", "preview one"},
        {"word/media/image2.wmf", "preview two"}};
    const std::vector<std::string> texts = Texts(Docx(body, parts));
    ASSERT_EQ(texts.size(), 4u);
    // Formulas get the label 公式 where pictures get 图, so the two kinds of placeholder stay apart
    // even if their hashes should be the same.
    const std::regex formula(R"(\d:.+\[公式:[0-9a-f]{6}\])");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::regex_match(texts[i], formula)) << texts[i];
    // Five bytes are cut: the digit, the colon and one Chinese character of three bytes. What
    // remains is the placeholder alone, which can be compared across paragraphs.
    EXPECT_EQ(texts[0].substr(5), texts[1].substr(5)) << "the same formula under other previews compares equal";
    EXPECT_NE(texts[0].substr(5), texts[2].substr(5)) << "another formula under the same preview differs";
    EXPECT_TRUE(std::regex_match(texts[3], std::regex(R"(4:丁\[图:[0-9a-f]{6}\])"))) << "other objects: the preview";
}

const std::string kBold = "<w:b/>";
const std::string kUnderline = "<w:u w:val=\"single\"/>";

/// Choice questions "N. 题N" with options A to D, the options at `marked` (letters) with the run
/// properties `rPr`.
std::string ChoicePaper(const std::vector<std::string>& marked, const std::string& rPr) {
    // The entry at index n belongs to question n+1 and names the letters to mark, so "AC" marks
    // two options and "" marks none.
    std::string body;
    for (std::size_t n = 0; n < marked.size(); ++n) {
        body += P(R(std::to_string(n + 1) + ". 题" + std::to_string(n + 1)));
        for (const char letter : std::string("ABCD")) {
            const bool on = marked[n].find(letter) != std::string::npos;
            // The label is a run of its own and is never marked, so the tests also show that an
            // option counts as marked by its text alone.
            body += P(R(std::string(1, letter) + ". ") + R(std::string("选项") + letter, on ? rPr : ""));
        }
    }
    return body;
}

// Gives "B|加粗标记" when the import noted where the answer came from, "B" when the paper stated it,
// and an empty string when there is no answer, so that the source is checked together with the
// letter.
std::vector<std::string> Answers(const PaperImport& paper) {
    std::vector<std::string> out;
    for (const PaperQuestion& q : paper.questions) {
        std::string source;
        for (const PaperExtra& extra : q.extras) {
            if (extra.tag == u"答案来源") source = Utf16ToUtf8(extra.text);
        }
        out.push_back(Utf16ToUtf8(q.answer) + (source.empty() ? "" : "|" + source));
    }
    return out;
}

TEST(DocxReader, TakesBoldOrUnderlinedAnswersWhereTheDocumentMarksItsAnswersSo) {
    const std::string& bold = kBold;
    struct Case {
        const char* why;
        std::string body;
        std::vector<std::string> answers;
        bool boldDocument = false;  // the default paragraph style is bold
    };
    // Unlike red, bold or underline counts only when the document uses it as a pattern. Marks in
    // three of four questions are enough, with the all-bold fourth left unanswered; two of five
    // are not, and neither is one of one. In the inverted row three options are bold in each
    // question, which gives no answers either.
    const Case cases[] = {
        {"bold answers, one and several; a question whose options are all bold takes none",
         ChoicePaper({"B", "AC", "D", "ABCD"}, bold), {"B|加粗标记", "AC|加粗标记", "D|加粗标记", ""}},
        {"underlined answers, through a character style",
         ChoicePaper({"C", "A", "B"}, "<w:rStyle w:val=\"Answer\"/>"),
         {"C|下划线标记", "A|下划线标记", "B|下划线标记"}},
        {"bold as decoration: a bold option in two questions of five is no pattern",
         ChoicePaper({"D", "", "", "B", ""}, bold), {"", "", "", "", ""}},
        {"a single question with one bold option: too little to tell an answer from emphasis",
         ChoicePaper({"A"}, bold), {""}},
        {"a document in bold throughout but for one option in each question",
         ChoicePaper({"A", "B", "C"}, "<w:b w:val=\"0\"/>"), {"", "", ""}, true},
        {"red keeps priority over bold; an answer line over both",
         ChoicePaper({"A", "B", "C"}, bold) + P(R("4. 题4")) + P(R("A. 甲", kRed)) + P(R("B. 乙", kBold)) +
             P(R("5. 题5")) + P(R("A. 甲", kBold)) + P(R("B. 乙")) + P(R("答案：B")),
         {"A|加粗标记", "B|加粗标记", "C|加粗标记", "A|红色标记", "B"}},
        {"a bold judgement word answers as a red one does",
         ChoicePaper({"A", "B"}, bold) + P(R("三、判断题")) + P(R("3. 判断")) + P(R("正确  ") + R("错误", kBold)),
         {"A|加粗标记", "B|加粗标记", "B|加粗标记"}},
    };
    for (const Case& c : cases) {
        // The "Answer" style is defined for all the rows, but just the underline row uses it. It
        // checks that underlining is found through a character style as well as on the run.
        std::string styles = "<w:style w:type=\"character\" w:styleId=\"Answer\"><w:rPr>" + kUnderline +
                             "</w:rPr></w:style>";
        // Makes bold the default for ordinary paragraphs, so that the run property w:b with value
        // 0 switches it off for the chosen option. The reader has to combine style and run to see
        // which options are bold.
        if (c.boldDocument) {
            styles += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr>" + kBold +
                      "</w:rPr></w:style>";
        }
        const PaperImport paper = ImportDocxLines(Lines(Docx(c.body, {{"word/styles.xml", WordPart("styles", styles)}})));
        // The full description of the questions is printed on failure, because the answers alone
        // do not show whether the options were split wrongly.
        EXPECT_EQ(Answers(paper), c.answers) << c.why << "\n" << ::testing::PrintToString(DescribeAll(paper));
    }
}

TEST(DocxReader, ReadsFootnotesAndEndnotesAfterTheParagraphReferringToThem) {
    // Adds the separator note that Word keeps in these parts. Its dashes must not turn up among
    // the lines, which the exact size of 6 below also checks.
    auto notes = [](const std::string& root, const std::string& element, const std::string& content) {
        return WordPart(root, "<w:" + element + " w:type=\"separator\" w:id=\"-1\">" + P(R("———")) + "</w:" +
                                  element + ">" + content);
    };
    auto note = [](const std::string& element, const std::string& id, const std::string& paragraphs) {
        return "<w:" + element + " w:id=\"" + id + "\">" + paragraphs + "</w:" + element + ">";
    };
    auto ref = [](const std::string& kind, const std::string& id) {
        return "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:" + kind + "Reference w:id=\"" + id +
               "\"/></w:r>";
    };
    const std::string footRef = "<w:r><w:footnoteRef/></w:r>";
    // Footnote 1 is referred to twice and footnote 7 does not exist. The first reference and the
    // endnote stand in the same paragraph, one of them in mid-sentence, so the notes have to wait
    // until the paragraph's text is complete.
    const std::string body = P(R("1. 下列说法") + ref("footnote", "1") + R("正确的是") + ref("endnote", "2")) +
                             P(R("A. 甲") + ref("footnote", "1")) + P(R("B. 乙") + ref("footnote", "7"));
    // rId1 is defined in the relationships of the footnotes part and not in those of the document.
    // Looking it up in the wrong part would give "[图]" without a hash and fail the pattern below.
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels("<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/footnotes\" Target=\"footnotes.xml\"/>"
              "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/endnotes\" Target=\"endnotes.xml\"/>")},
        {"word/_rels/footnotes.xml.rels", Rels(ImageRel("rId1", "media/n.png"))},
        {"word/media/n.png", "note picture"},
        {"word/footnotes.xml",
         notes("footnotes", "footnote",
               note("footnote", "1",
                    P(footRef + R(" 注：本题据教材") + "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic>"
                                                   "<pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic>"
                                                   "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>") +
                        P(R("第二段")))),
        },
        {"word/endnotes.xml", notes("endnotes", "endnote", note("endnote", "2", P(R("尾注")) )) }};
    // Note lines carry the number of the paragraph that refers to them, so four lines begin with
    // "1:": the text, the two paragraphs of the footnote, then the endnote. The paragraphs inside
    // notes do not advance the count, and A. 甲 is still 2.
    const std::vector<std::string> texts = Texts(Docx(body, parts));
    ASSERT_EQ(texts.size(), 6u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "1:1. 下列说法正确的是") << "the reference marks are not written";
    EXPECT_TRUE(std::regex_match(texts[1], std::regex(R"(1: 注：本题据教材\[图:[0-9a-f]{6}\])")))
        << texts[1] << ": a note's picture through the notes' own relationships";
    EXPECT_EQ(texts[2], "1:第二段");
    EXPECT_EQ(texts[3], "1:尾注");
    EXPECT_EQ(texts[4], "2:A. 甲") << "a note referred to again is not repeated";
    EXPECT_EQ(texts[5], "3:B. 乙") << "a reference to no note";
}

/// The lines as "paragraph:page:text".
std::vector<std::string> Pages(const std::vector<char>& docx) {
    // A page of 0 means that the document gave no page at all; known pages count from 1.
    std::vector<std::string> out;
    for (const DocxLine& line : Lines(docx)) {
        out.push_back(std::to_string(line.paragraph) + ":" + std::to_string(line.page) + ":" + Utf16ToUtf8(line.text));
    }
    return out;
}

TEST(DocxReader, GivesEachLineThePageTheDocumentMarks) {
    const std::string pageBreak = "<w:r><w:br w:type=\"page\"/></w:r>";
    // Leaves the run and its text element open, so whoever uses it must add the text and both
    // closing tags. The break mark then stands in the same run, directly before the text.
    const std::string rendered = "<w:r><w:lastRenderedPageBreak/><w:t>";
    // An empty type leaves out w:type, which stands for Word's default of starting the section on
    // a new page.
    auto section = [](const std::string& type) {
        return type.empty() ? "<w:sectPr/>" : "<w:sectPr><w:type w:val=\"" + type + "\"/></w:sectPr>";
    };
    // The type in a paragraph's section properties tells how the section ending there began, not
    // how the next one starts. In the sections row c ends an oddPage section, so c itself moves
    // from page 1 to 3; d is in the last section, which has the default type, and goes to 4. After
    // a hard break, the rendered mark at the start of b repeats the same break and must not count
    // again.
    const RunCase cases[] = {
        {"no page marks: no page", P(R("a")) + P(R("b")) + "<w:sectPr/>", {"1:0:a", "2:0:b"}},
        {"a page break cuts the line; the mark Word writes after it is the same page",
         P(R("a") + pageBreak) + P(rendered + "b</w:t></w:r>") + P(R("c")),
         {"1:1:a", "1:2:", "2:2:b", "3:2:c"}},
        {"a mark of where Word broke a page inside a paragraph: the line keeps the page it starts on",
         P(R("a")) + P(R("b") + rendered + "c</w:t></w:r>") + P(R("d")), {"1:1:a", "2:1:bc", "3:2:d"}},
        {"a mark at a numbered paragraph's start puts the line on the new page",
         P(R("a")) + P(rendered + "b</w:t></w:r>", "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
         {"1:1:a", "2:2:1. b"}},
        {"page break before, set on the paragraph or by its style",
         P(R("a")) + P(R("b"), "<w:pageBreakBefore/>") + P(R("c"), "<w:pStyle w:val=\"Chapter\"/>") +
             P(R("d"), "<w:pageBreakBefore w:val=\"0\"/>"),
         {"1:1:a", "2:2:b", "3:3:c", "4:3:d"}},
        {"sections: the properties ending a section say how it starts (on a new page by default), an odd "
         "page section after page 1 on page 3",
         P(R("a"), section("")) + P(R("b"), section("continuous")) + P(R("c"), section("oddPage")) + P(R("d")) +
             section(""),
         {"1:1:a", "2:1:b", "3:3:c", "4:4:d"}},
        {"a text box's lines keep the holder's page; a page break in the box breaks no page",
         P(R("a"), section("")) + P(R("b") + "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                                    P(R("box") + pageBreak) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
             section("oddPage"),
         {"1:1:a", "2:3:b", "2:3:box", "2:3:"}},
    };
    // "Chapter" brings a page break through the style. The numbering part serves the row where the
    // list label is put before the text and the line must still take the page after the mark.
    const Parts parts = {
        {"word/styles.xml", WordPart("styles", "<w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:pPr>"
                                               "<w:pageBreakBefore/></w:pPr></w:style>")},
        {"word/numbering.xml", test::OneListNumbering("decimal")}};
    for (const RunCase& c : cases) {
        EXPECT_EQ(Pages(Docx(c.body, parts)), c.lines) << c.why;
    }
}

TEST(DocxReader, NamesAQuestionsPageInItsPlace) {
    // Pages change twice: the rendered mark at the end of paragraph 4 begins page 2, and the hard
    // break after 答案：B begins page 3. Question 2 starts in paragraph 4 before the mark, so it
    // belongs to page 1, and question 3 in paragraph 7 to page 3.
    const std::string body = P(R("1. 第一题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")) +
                             P(R("2. 第二题") + "<w:r><w:lastRenderedPageBreak/></w:r>") +
                             P(R("A. 甲 B. 乙")) + P(R("答案：B") + "<w:r><w:br w:type=\"page\"/></w:r>") +
                             P(R("3. 第三题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    const PaperImport paper = ImportDocxLines(Lines(Docx(body)));
    ASSERT_EQ(paper.questions.size(), 3u);
    EXPECT_EQ(paper.questions[0].page, 1u);
    EXPECT_EQ(paper.questions[1].page, 1u) << "the question starts before the page's end";
    EXPECT_EQ(paper.questions[2].page, 3u);
    EXPECT_EQ(Utf16ToUtf8(PaperPlaceText(paper.unit, paper.questions[2].line, u"", paper.questions[2].page)),
              "第7段（第3页）");
    // The place has to survive being written as text. The bank is read back below and written
    // again, and the second text must equal the first, so 来源 is carried over as it stands and not
    // replaced by a place in the bank.
    const std::u16string bank = WriteCanonicalBank(paper);
    EXPECT_NE(bank.find(u"答案：A\r\n**题型：单选题\r\n**来源：第7段（第3页）\r\n"), std::u16string::npos)
        << Utf16ToUtf8(bank);
    // A bank read back keeps naming the place in the paper, page and all.
    const PaperImport again = ReadPaper(bank);
    ASSERT_EQ(again.questions.size(), 3u);
    EXPECT_EQ(Utf16ToUtf8(again.questions[2].source), "第7段（第3页）");
    EXPECT_EQ(WriteCanonicalBank(again), bank);

    // A document without page marks names no page.
    const PaperImport plain = ImportDocxLines(Lines(Docx(P(R("1. 题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")))));
    ASSERT_EQ(plain.questions.size(), 1u);
    // Here the whole line is searched for up to its line end, so a page in brackets after 第1段
    // would make the search fail.
    EXPECT_NE(WriteCanonicalBank(plain).find(u"**来源：第1段\r\n"), std::u16string::npos);
}

/// The expected banks' layout: choice questions only, numbered 1, 2, 3 …, pictures left out.
std::string ChoiceBank(const PaperImport& paper) {
    // Questions of other types are skipped before the number is raised, so the numbers have no
    // gaps and need not match those in the paper. A blank line goes between questions but not
    // after the last.
    std::u16string out;
    int number = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (q.type != PaperQuestionType::SingleChoice && q.type != PaperQuestionType::MultipleChoice) continue;
        if (number > 0) out += u"\n";
        out += Utf8ToUtf16(std::to_string(++number)) + u"." + q.stem + u"\n";
        for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"." + option.text + u"\n";
        out += u"答案：" + q.answer + u"\n";
    }
    // Removes both forms of the picture placeholder, with a hash and without, since the expected
    // files hold no pictures. Equation placeholders do not match and would stay in the text.
    return std::regex_replace(Utf16ToUtf8(out), std::regex(R"(\[图(:[0-9a-f]{6})?\])"), "");
}

// Reads in binary so that line ends stay as they are in the file. A file that cannot be opened
// gives an empty string and no error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DocxReader, ImportsRealPapersAsTheirHandCheckedBanks) {
    for (const char* name : {"ai_learnhub_sample_docx.docx", "xmky-exam_试题模板.docx"}) {
        const fs::path path = fs::path(TEST_DATA_DIR) / "papers" / name;
        const PaperFileImport result = ImportPaperFile(path);
        // Ends the test at the first paper that cannot be imported, because the lines below
        // dereference the result.
        ASSERT_TRUE(result.paper) << Utf16ToUtf8(result.problem);
        // Drops line ends at the very end of both texts, so a final newline in the expected file
        // makes no difference. Differences inside the text still count.
        auto trimmed = [](std::string text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return text;
        };
        EXPECT_EQ(trimmed(ChoiceBank(*result.paper)), trimmed(ReadAll(path.string() + ".expected.txt"))) << name;
        EXPECT_EQ(result.paper->unit, PaperPlaceUnit::Paragraph);
    }
}

class DocxBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder's name keeps test processes running at the same time from
        // writing to, or removing, each other's files.
        dir_ = fs::temp_directory_path() / ("kalnor_docx_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::vector<char>& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed to the reader.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST_F(DocxBadInput, GivesAProblemNeverAQuestionOrACrash) {
    std::vector<char> real;
    {
        // Loads an intact paper so that the cut-off case can keep exactly its first half. It then
        // starts like a proper package and lacks just the rest.
        const std::string bytes = ReadAll(fs::path(TEST_DATA_DIR) / "papers" / "ai_learnhub_sample_docx.docx");
        real.assign(bytes.begin(), bytes.end());
    }
    std::string deep;
    // Each round opens two elements, and the loop below closes them all again, so the XML is well
    // formed and depth is its single fault. A reader that recursed without a limit could exhaust
    // the stack here.
    for (int i = 0; i < 100000; ++i) deep += "<w:sdt><w:sdtContent>";
    deep += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    for (int i = 0; i < 100000; ++i) deep += "</w:sdtContent></w:sdt>";
    // The space after the last hex escape is needed: an escape takes in all the hex digits that
    // follow it, and the "a" of "and" is one.
    const std::string oleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more";
    struct Case {
        const char* why;
        fs::path path;
        const char* problem;
    };
    // The files are written while this table is being filled, before the loop starts. The last
    // field is a fragment of the expected message, so the rest of the wording may change without
    // breaking the test.
    const Case cases[] = {
        {"text named .docx", Write("text.docx", {'1', '.', 'x'}), "不是 zip 压缩包"},
        {"an old binary Word document", Write("old.docx", std::vector<char>(oleMagic.begin(), oleMagic.end())),
         "Word 97-2003"},
        {"a zip that is no Word document", Write("other.docx", xlsx::WriteNewPackage({{"readme.txt", "hello"}})),
         "没有 word/document.xml"},
        {"a cut-off package", Write("cut.docx", std::vector<char>(real.begin(), real.begin() + real.size() / 2)),
         "已损坏"},
        {"document.xml that is not XML",
         Write("broken.docx", xlsx::WriteNewPackage({{"word/document.xml", "<w:document><w:body><w:p>"}})),
         "不是有效的 XML"},
        {"a document without a body",
         Write("nobody.docx", xlsx::WriteNewPackage({{"word/document.xml", WordPart("document", "")}})), "没有正文"},
        {"elements nested a hundred thousand deep", Write("deep.docx", Docx(deep)), "嵌套过深"},
        {"a part unpacking to more than 256 MB", fs::path(TEST_DATA_DIR) / "papers" / "broken_docx_zip_bomb.docx",
         "超过 256 MB"},
        {"no such file", dir_ / "missing.docx", "不能读取文件"},
        {"a folder", dir_, "不能读取文件"},
    };
    // The folder case needs a directory whose name ends like a paper's. In the table dir_ merely
    // marks that case, and the loop puts this path in its place.
    fs::create_directories(dir_ / "folder.docx");
    for (const Case& c : cases) {
        const fs::path path = c.path == dir_ ? dir_ / "folder.docx" : c.path;
        const PaperFileImport result = ImportPaperFile(path);
        // These checks do not stop the loop, so one wrong case does not hide the others. Having no
        // paper is not enough: the message must also name the right cause.
        EXPECT_FALSE(result.paper) << c.why;
        EXPECT_NE(Utf16ToUtf8(result.problem).find(c.problem), std::string::npos)
            << c.why << ": " << Utf16ToUtf8(result.problem);
    }
}

}  // namespace
}  // namespace kalnor
