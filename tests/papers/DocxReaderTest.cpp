#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "papers/DocxReader.h"
#include "papers/PaperFile.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"
#include "DescribeQuestion.h"

namespace kalnor {
namespace {

using test::Describe;
using test::DescribeAll;

namespace fs = std::filesystem;
using Parts = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
    R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
    R"( xmlns:v="urn:schemas-microsoft-com:vml")"
    R"( xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math")";

/// A .docx package: `body` inside word/document.xml, and any other parts (word/numbering.xml,
/// word/styles.xml, word/_rels/document.xml.rels, media) as given.
std::vector<char> Docx(const std::string& body, Parts parts = {}) {
    parts.insert(parts.begin(), {"word/document.xml", std::string("<?xml version=\"1.0\"?><w:document") +
                                                          kNamespaces + "><w:body>" + body +
                                                          "</w:body></w:document>"});
    return xlsx::WriteNewPackage(parts);
}

std::string WordPart(const std::string& root, const std::string& content) {
    return "<?xml version=\"1.0\"?><w:" + root + kNamespaces + ">" + content + "</w:" + root + ">";
}

std::string Rels(const std::string& relationships) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

std::string ImageRel(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
           "Target=\"" + target + "\"/>";
}

std::vector<DocxLine> Lines(const std::vector<char>& docx) {
    DocxText text = ReadDocxText(docx, u"test.docx");
    EXPECT_TRUE(text.lines) << Utf16ToUtf8(text.problem);
    return text.lines ? *text.lines : std::vector<DocxLine>{};
}

/// The lines as "paragraph:text".
std::vector<std::string> Texts(const std::vector<char>& docx) {
    std::vector<std::string> out;
    for (const DocxLine& line : Lines(docx)) {
        out.push_back(std::to_string(line.paragraph) + ":" + Utf16ToUtf8(line.text));
    }
    return out;
}

std::string P(const std::string& runs, const std::string& pPr = "") {
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}
std::string R(const std::string& text, const std::string& rPr = "") {
    return "<w:r>" + (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
const std::string kRed = "<w:color w:val=\"FF0000\"/>";

struct RunCase {
    const char* why;
    std::string body;
    std::vector<std::string> lines;
};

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
        {"a text box's paragraphs are neither read nor counted, in either of its forms",
         P(R("before") + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
           "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" + P(R("box")) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
           "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" + P(R("box")) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>" +
           R("after")) + P(R("next")),
         {"1:beforeafter", "2:next"}},
        {"links, content controls, smart tags and formulas give their text",
         "<w:sdt><w:sdtContent>" + P("<w:hyperlink r:id=\"x\">" + R("link") + "</w:hyperlink>" +
                                     "<w:smartTag>" + R("+tag") + "</w:smartTag>" +
                                     "<w:sdt><w:sdtContent>" + R("+ctl") + "</w:sdtContent></w:sdt>" +
                                     "<m:oMath><m:r><m:t>x+1</m:t></m:r></m:oMath>") +
             "</w:sdtContent></w:sdt>",
         {"1:link+tag+ctlx+1"}},
    };
    const Parts styles = {{"word/styles.xml",
                           WordPart("styles", "<w:style w:type=\"character\" w:styleId=\"Secret\">"
                                              "<w:rPr><w:vanish/></w:rPr></w:style>")}};
    for (const RunCase& c : cases) {
        EXPECT_EQ(Texts(Docx(c.body, styles)), c.lines) << c.why;
    }
}

TEST(DocxReader, WritesOutWordsAutomaticNumbering) {
    auto level = [](int ilvl, const char* format, const char* text, int start = 1,
                    const char* more = "") {
        return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
               "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" + more + "</w:lvl>";
    };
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
    const std::string styles = WordPart(
        "styles",
        "<w:style w:type=\"paragraph\" w:styleId=\"Section\"><w:pPr><w:numPr><w:numId w:val=\"3\"/>"
        "</w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"SubSection\"><w:basedOn w:val=\"Section\"/></w:style>");
    auto numbered = [](int numId, int ilvl, const std::string& text) {
        return P(R(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
                              std::to_string(numId) + "\"/></w:numPr>");
    };
    const std::string body =
        P(R("x"), "<w:pStyle w:val=\"Section\"/>") + numbered(1, 0, "题一") + numbered(1, 1, "甲") +
        numbered(1, 1, "乙") + numbered(1, 0, "题二") + numbered(1, 1, "丙") + numbered(1, 2, "c") +
        numbered(1, 3, "d") + numbered(1, 4, "e") + numbered(1, 5, "f") + numbered(1, 6, "g") +
        numbered(1, 7, "h") + numbered(2, 0, "重新") + numbered(2, 0, "接着") +
        P(R("y"), "<w:pStyle w:val=\"SubSection\"/>") +
        P(R("z"), "<w:pStyle w:val=\"Section\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
        P(R("plain"));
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
    const std::string body =
        P(R("表前")) + "<w:tbl><w:tr>" + cell(P(R("1. 一道题目的题干写在表格里"))) +
        cell(P(R("A. 甲")) + P(R("B. 乙"))) + "</w:tr><w:tr>" + cell(P(R("题号"))) + cell(P(R("1"))) +
        cell(P(R("2"))) + cell(P(R("3"))) + "</w:tr><w:tr>" + cell(P(R("答案"))) + cell(P(R("A"))) +
        cell(P(R("C", kRed))) + cell(P("")) + "</w:tr></w:tbl>" + P(R("表后"));
    const std::vector<DocxLine> lines = Lines(Docx(body));
    std::vector<std::string> texts;
    for (const DocxLine& line : lines) texts.push_back(std::to_string(line.paragraph) + ":" + Utf16ToUtf8(line.text));
    EXPECT_EQ(texts, (std::vector<std::string>{"1:表前", "2:1. 一道题目的题干写在表格里", "3:A. 甲", "4:B. 乙",
                                               "5:题号\t1\t2\t3", "9:答案\tA\tC\t", "13:表后"}));
    ASSERT_EQ(lines.size(), 7u);
    // A joined row keeps its cells' colour where the cells stand in the line.
    EXPECT_EQ(lines[5].red, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 6}}));

    // The rows of a key table read as the paper's answer key.
    const std::string questions = P(R("1. 第一题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("2. 第二题")) +
                                  P(R("A. 甲 B. 乙 C. 丙")) + P(R("参考答案"));
    const std::string key = "<w:tbl><w:tr>" + cell(P(R("题号"))) + cell(P(R("1"))) + cell(P(R("2"))) +
                            "</w:tr><w:tr>" + cell(P(R("答案"))) + cell(P(R("C"))) + cell(P(R("AB"))) +
                            "</w:tr></w:tbl>";
    const PaperImport paper = ImportDocxLines(Lines(Docx(questions + key)));
    EXPECT_EQ(DescribeAll(paper), (std::vector<std::string>{"单选题|第一题|A=甲;B=乙;C=丙;|C||1",
                                                          "多选题|第二题|A=甲;B=乙;C=丙;|AB||3"}));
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
    const std::string body = P(R("图") + blip("rId1")) + P(vml) + P(blip("rId2")) + P(blip("rId9"));
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels(ImageRel("rId1", "media/a.png") + ImageRel("rId2", "media/b.png") + ImageRel("rId3", "/word/media/c.png"))},
        {"word/media/a.png", "\x89PNG first picture"},
        {"word/media/b.png", "\x89PNG second picture"},
        {"word/media/c.png", "\x89PNG first picture"}};
    const std::vector<std::string> texts = Texts(Docx(body, parts));
    ASSERT_EQ(texts.size(), 4u);
    const std::regex placeholder(R"(\[图:[0-9a-f]{6}\])");
    const std::string first = texts[0].substr(texts[0].find("图") + 3);
    EXPECT_TRUE(std::regex_match(first, placeholder)) << first;
    EXPECT_EQ(texts[1], "2:" + first) << "the same bytes under another name are the same picture";
    EXPECT_TRUE(std::regex_match(texts[2].substr(2), placeholder));
    EXPECT_NE(texts[2], "3:" + first) << "other bytes are another picture";
    EXPECT_EQ(texts[3], "4:[图]") << "a picture whose part is missing";
}

TEST(DocxReader, TakesRedOptionsAsTheAnswerWhereThePaperGivesNone) {
    const std::string theme =
        "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/>"
        "</a:dk1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent1><a:srgbClr val=\"4F81BD\"/>"
        "</a:accent1></a:clrScheme></a:themeElements></a:theme>";
    const Parts parts = {
        {"word/_rels/document.xml.rels",
         Rels("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/theme\" Target=\"theme/theme1.xml\"/>")},
        {"word/theme/theme1.xml", theme},
        {"word/styles.xml", WordPart("styles", "<w:style w:type=\"character\" w:styleId=\"Key\"><w:rPr>"
                                               "<w:color w:val=\"C00000\"/></w:rPr></w:style>")}};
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
    EXPECT_EQ(DescribeAll(paper),
              (std::vector<std::string>{
                  "单选题|下列颜色中哪个是红色的近义词|A=红色;B=赤色;C=绿色;|B|答案来源=红色标记;|2",
                  "单选题|题二|A=甲;B=乙;|B||6",
                  "多选题|题三|A=一;B=二;C=三;D=四;|AB|答案来源=红色标记;|10",
                  "单选题|题四|A=上面;B=下面;C=左边;D=右边;|B|答案来源=红色标记;|15",
                  "判断题|判断一|A=正确;B=错误;|B|答案来源=红色标记;|19",
                  "判断题|判断二是正确的正确  错误|A=正确;B=错误;|||21"}));
    EXPECT_EQ(paper.unit, PaperPlaceUnit::Paragraph);

    // A figure inside a red option is part of the option's red text.
    const std::string figure =
        "<w:r><w:rPr>" + kRed + "</w:rPr><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic>"
        "<pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r>";
    const PaperImport withFigure = ImportDocxLines(Lines(Docx(
        P(R("1. 哪个是圆")) + P(R("A. 方块")) + P(R("B. 图形", kRed) + figure),
        {{"word/_rels/document.xml.rels", Rels(ImageRel("rId1", "media/a.png"))},
         {"word/media/a.png", "circle"}})));
    ASSERT_EQ(withFigure.questions.size(), 1u);
    EXPECT_EQ(withFigure.questions[0].answer, u"B");
}

/// The expected banks' layout: choice questions only, numbered 1, 2, 3 …, pictures left out.
std::string ChoiceBank(const PaperImport& paper) {
    std::u16string out;
    int number = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (q.type != PaperQuestionType::SingleChoice && q.type != PaperQuestionType::MultipleChoice) continue;
        if (number > 0) out += u"\n";
        out += Utf8ToUtf16(std::to_string(++number)) + u"." + q.stem + u"\n";
        for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"." + option.text + u"\n";
        out += u"答案：" + q.answer + u"\n";
    }
    return std::regex_replace(Utf16ToUtf8(out), std::regex(R"(\[图(:[0-9a-f]{6})?\])"), "");
}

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
        ASSERT_TRUE(result.paper) << Utf16ToUtf8(result.problem);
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
        dir_ = fs::temp_directory_path() / ("kalnor_docx_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::vector<char>& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST_F(DocxBadInput, GivesAProblemNeverAQuestionOrACrash) {
    std::vector<char> real;
    {
        const std::string bytes = ReadAll(fs::path(TEST_DATA_DIR) / "papers" / "ai_learnhub_sample_docx.docx");
        real.assign(bytes.begin(), bytes.end());
    }
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<w:sdt><w:sdtContent>";
    deep += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    for (int i = 0; i < 100000; ++i) deep += "</w:sdtContent></w:sdt>";
    const std::string oleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more";
    struct Case {
        const char* why;
        fs::path path;
        const char* problem;
    };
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
    fs::create_directories(dir_ / "folder.docx");
    for (const Case& c : cases) {
        const fs::path path = c.path == dir_ ? dir_ / "folder.docx" : c.path;
        const PaperFileImport result = ImportPaperFile(path);
        EXPECT_FALSE(result.paper) << c.why;
        EXPECT_NE(Utf16ToUtf8(result.problem).find(c.problem), std::string::npos)
            << c.why << ": " << Utf16ToUtf8(result.problem);
    }
}

}  // namespace
}  // namespace kalnor
