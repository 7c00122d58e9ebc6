/*
 * Builds small Word packages in memory, removes chosen questions from them and compares the
 * resulting document XML byte for byte with XML assembled from the same pieces. In most tests a
 * package goes through the import, which gives the questions; their stems select what to drop, and
 * the resulting flags become the cleaning instructions for the cleaner. The shared helper for this
 * also checks that the other zip entries keep their packed bytes. The remaining tests hand the
 * cleaner paragraph numbers directly, or check how line ranges removed from an imported bank map
 * back to questions. Importing the cleaned package again shows that the kept questions are still
 * readable.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "papers/CanonicalBank.h"
#include "papers/DocxCleaner.h"
#include "papers/DocxReader.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"
#include "DocxTestPackage.h"

namespace kalnor {
namespace {

using test::kDocxNamespaces;
using test::P;
using test::R;
using Parts = test::DocxParts;

// Expected documents are built here too, so a comparison covers the XML declaration, the root
// element and its namespaces as well as the body. A change to this wrapper changes both sides
// alike.
std::string DocumentXml(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document") +
           kDocxNamespaces + "><w:body>" + body + "</w:body></w:document>";
}

/// A package: [Content_Types].xml, a picture, the document, its relationships and `more`.
std::vector<char> Docx(const std::string& body, Parts more = {}) {
    // The relationship rId1 must match the r:embed in kPicture, and its target is resolved
    // relative to word/, which leads to word/media/image1.png. Change the three together.
    Parts parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"},
        {"word/document.xml", DocumentXml(body)},
        {"word/_rels/document.xml.rels", test::Rels(test::ImageRel("rId1", "media/image1.png"))},
        {"word/media/image1.png", std::string("\x89PNG a circle drawn for question one", 36)},
    };
    // Extra parts are appended and do not replace a part of the same name, so `more` should only
    // bring names that are not in the list above, such as word/numbering.xml.
    for (auto& part : more) parts.push_back(std::move(part));
    return xlsx::WriteNewPackage(parts);
}

// The empty w:tcPr stands for cell properties that a cleaning must leave in place even when it
// empties the cell.
std::string Tc(const std::string& paragraphs) { return "<w:tc><w:tcPr/>" + paragraphs + "</w:tc>"; }
std::string Tr(const std::string& cells) { return "<w:tr>" + cells + "</w:tr>"; }
std::string Tbl(const std::string& rows) { return "<w:tbl><w:tblPr/>" + rows + "</w:tbl>"; }

const std::string kPicture =
    "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
    "<a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline>"
    "</w:drawing></w:r>";
// Used in both places where WordprocessingML allows section properties: as the last child of the
// body, for the final section, and inside a paragraph's w:pPr, where that paragraph ends a
// section.
const std::string kSection =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:cols w:num=\"2\"/></w:sectPr>";

// A failed read is recorded as a test failure with the reader's message and gives an empty paper,
// so the caller goes on without touching missing lines. Tests that index into the questions assert
// their count first.
PaperImport Import(const std::vector<char>& docx) {
    const DocxText text = ReadDocxText(docx, u"试卷.docx");
    EXPECT_TRUE(text.lines) << Utf16ToUtf8(text.problem);
    return text.lines ? ImportDocxLines(*text.lines) : PaperImport{};
}

std::vector<std::string> Stems(const PaperImport& paper) {
    std::vector<std::string> out;
    for (const PaperQuestion& q : paper.questions) out.push_back(Utf16ToUtf8(q.stem));
    return out;
}

/// Each entry's name with its packed bytes and the way it is packed.
std::map<std::string, std::string> PackedEntries(const std::vector<char>& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer owned by the caller: libzip reads straight from `bytes`, which
    // therefore has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // ZIP_FL_COMPRESSED gives the stored bytes without inflating them. Comparing these shows
        // whether an entry was copied as it was; comparing the contents would also accept an entry
        // that had been unpacked and packed again.
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        std::string packed(st.comp_size, '\0');
        if (file != nullptr) {
            EXPECT_EQ(zip_fread(file, packed.data(), packed.size()), static_cast<zip_int64_t>(packed.size()));
            zip_fclose(file);
        }
        // The method and the checksum go in front of the data, as in "8:<crc>:<bytes>" for a
        // deflated entry. Even an empty entry thus gives a text that is not empty, which differs
        // from the empty string a map returns for a missing name.
        out[st.name] = std::to_string(st.comp_method) + ":" + std::to_string(st.crc) + ":" + packed;
    }
    zip_close(archive);
    zip_error_fini(&error);
    return out;
}

// Compares on the unpacked XML, since the document is the one entry whose packed bytes are
// expected to change.
std::string DocumentOf(const std::vector<char>& bytes) {
    const auto package = xlsx::Package::OpenBytes(bytes, "test.docx");
    return *package->ReadPart("word/document.xml");
}

/// Cleans `docx` of the questions whose stems are listed, checks that only the document
/// changed, and gives the cleaned package.
std::vector<char> CleanOf(const std::vector<char>& docx, const std::vector<std::string>& droppedStems,
                          bool renumber = false, std::size_t* renumbered = nullptr) {
    const PaperImport paper = Import(docx);
    // One flag per question in the order of the paper. Stems must match in full: a listed stem
    // that matches no question drops nothing, and one shared by several questions drops them all.
    std::vector<bool> dropped;
    for (const PaperQuestion& q : paper.questions) {
        dropped.push_back(std::find(droppedStems.begin(), droppedStems.end(), Utf16ToUtf8(q.stem)) !=
                          droppedStems.end());
    }
    const DocxCleaned cleaned = CleanDocx(docx, CleaningOfPaper(paper, dropped, renumber), u"试卷.docx");
    EXPECT_TRUE(cleaned.bytes) << Utf16ToUtf8(cleaned.problem);
    if (!cleaned.bytes) return {};
    // Set only after a successful cleaning, so a caller can start with a value that cannot be the
    // result and see that it was replaced.
    if (renumbered != nullptr) *renumbered = cleaned.renumbered;
    std::map<std::string, std::string> before = PackedEntries(docx);
    std::map<std::string, std::string> after = PackedEntries(*cleaned.bytes);
    // Equal counts together with the lookup of each old name below show that no entry was lost or
    // added. A missing name makes after[name] an empty string, which fails the comparison.
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, packed] : before) {
        if (name == "word/document.xml") continue;
        EXPECT_EQ(after[name], packed) << name << " is copied as it was packed";
    }
    return *cleaned.bytes;
}

TEST(DocxCleaner, RemovesADroppedQuestionWithItsPictureAndExplanationAndNothingElse) {
    const std::string head = P(R("一、单项选择题"), "<w:jc w:val=\"center\"/>");
    const std::string first = P(R("1．下图中的形状是") + kPicture) + P(R("A．圆　　B．方")) +
                              P(R("答案：A")) + P(R("【解析】图中是") + kPicture + R("圆。"));
    const std::string second = P(R("2．水的化学式是")) + P(R("A．H2O　　B．CO2")) + P(R("答案：A"));
    const std::string third = P(R("3．下图中的另一个形状是") + kPicture) + P(R("A．圆　　B．方")) + P(R("答案：A"));
    const std::string tail = P(R("（完）")) + kSection;
    const std::vector<char> docx = Docx(head + first + second + third + tail);
    const PaperImport paper = Import(docx);
    ASSERT_EQ(paper.questions.size(), 3u);

    // The stem comes from the import instead of being written out, so the test does not depend on
    // how a picture appears in the stem's text. The third question uses the same rId1, so its
    // picture must survive the removal of the first.
    const std::vector<char> cleaned = CleanOf(docx, {Utf16ToUtf8(paper.questions[0].stem)});
    // The document is the old one with the first question's paragraphs cut out, byte for byte.
    EXPECT_EQ(DocumentOf(cleaned), DocumentXml(head + second + third + tail));
    const PaperImport again = Import(cleaned);
    ASSERT_EQ(again.questions.size(), 2u);
    EXPECT_EQ(Stems(again), (std::vector<std::string>{"水的化学式是", Utf16ToUtf8(paper.questions[2].stem)}));
    EXPECT_EQ(again.questions[0].line, 2u);
}

TEST(DocxCleaner, TakesTableRowsWholeAndKeepsAParagraphInEveryCell) {
    const std::string q1 = P(R("1. 表中第一题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    const std::string q2 = P(R("2. 表中第二题")) + P(R("A. 丙 B. 丁")) + P(R("答案：B"));
    const std::string q3 = P(R("3. 表中第三题")) + P(R("A. 戊 B. 己")) + P(R("答案：A"));
    const std::string q4 = P(R("4. 表后一题")) + P(R("A. 庚 B. 辛")) + P(R("答案：B"));
    const std::string rowOne = Tr(Tc(q1));
    const std::string rowTwo = Tr(Tc(q2) + Tc(P(R("注：第二题配图"))));
    const std::string rowThree = Tr(Tc(q3));
    const std::vector<char> docx = Docx(Tbl(rowOne + rowTwo + rowThree) + q4);

    // A row wholly of a dropped question goes as a row; a cell whose paragraphs all go keeps
    // an empty one, and its row stays for the other cell.
    const std::vector<char> cleaned = CleanOf(docx, {"表中第一题", "表中第二题"});
    // The three paragraphs of the second question shrink to a single empty w:p, because a table
    // cell must contain a paragraph to be valid in Word. The cell's own properties stay.
    EXPECT_EQ(DocumentOf(cleaned),
              DocumentXml(Tbl(Tr("<w:tc><w:tcPr/><w:p/></w:tc>" + Tc(P(R("注：第二题配图")))) + rowThree) + q4));
    EXPECT_EQ(Stems(Import(cleaned)), (std::vector<std::string>{"表中第三题", "表后一题"}));

    // Every row gone: the table goes.
    const std::vector<char> none = CleanOf(Docx(Tbl(rowOne + rowThree) + q4), {"表中第一题", "表中第三题"});
    EXPECT_EQ(DocumentOf(none), DocumentXml(q4));
}

TEST(DocxCleaner, KeepsTheParagraphThatEndsASectionEmptied) {
    const std::string& numPr = test::kListOne;
    // The answer paragraph carries the section break in its properties. Deleting it whole would
    // merge the first section into the next one, so it has to be emptied instead. Its list
    // numbering must go as well, or Word would still show a number on the empty line; the
    // alignment stays.
    const std::string q1 = P(R("1. 第一节的题")) + P(R("A. 甲 B. 乙")) +
                           P(R("答案：A"), "<w:jc w:val=\"left\"/>" + numPr + kSection);
    const std::string q2 = P(R("2. 第二节的题")) + P(R("A. 丙 B. 丁")) + P(R("答案：B"));
    const std::vector<char> docx = Docx(q1 + q2 + kSection);
    const std::vector<char> cleaned = CleanOf(docx, {"第一节的题"});
    // The section's break stays where it was, without the answer's text and numbering.
    EXPECT_EQ(DocumentOf(cleaned), DocumentXml("<w:p><w:pPr><w:jc w:val=\"left\"/>" + kSection + "</w:pPr></w:p>" +
                                               q2 + kSection));
    EXPECT_EQ(Stems(Import(cleaned)), (std::vector<std::string>{"第二节的题"}));
}

TEST(DocxCleaner, RenumbersTypedNumbersPerSectionOnlyWhenAsked) {
    // The numbers are typed in different styles, since each has to be rewritten in its own: "2、",
    // "（3）", a circled ② and "第3题". The first section counts 1, 2, 3, 10 and the second 1, 2, 3.
    const std::string body =
        P(R("一、单项选择题")) +
        P(R("1. 甲题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")) +
        P(R("2、乙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：B")) +
        P(R("（3）丙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")) +
        // The number split over two runs, and a stem that starts with a number.
        P("<w:r><w:rPr><w:b/></w:rPr><w:t>1</w:t></w:r><w:r><w:t>0. 1.5 倍是多少</w:t></w:r>") +
        P(R("A. 甲 B. 乙")) + P(R("答案：B")) +
        P(R("二、多项选择题")) +
        P(R("【多选】１．丁题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("答案：AB")) +
        P(R("② 戊题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("答案：BC")) +
        P(R("第3题 己题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("答案：AC"));
    const std::vector<char> docx = Docx(body);
    ASSERT_EQ(Import(docx).questions.size(), 7u);

    // Without --renumber the typed numbers stay as they were.
    const std::vector<char> kept = CleanOf(docx, {"甲题", "丁题"});
    const std::string keptXml = DocumentOf(kept);
    EXPECT_NE(keptXml.find(">2、乙题<"), std::string::npos);
    EXPECT_NE(keptXml.find(">② 戊题<"), std::string::npos);

    std::size_t renumbered = 0;
    const std::vector<char> cleaned = CleanOf(docx, {"甲题", "丁题"}, true, &renumbered);
    // Three numbers change in the first section (2 to 1, 3 to 2, 10 to 3) and two in the second (②
    // to ①, 3 to 2). For the 10, the bold run's "1" becomes "3" and the next run loses its "0",
    // while the 1.5 of the stem stays.
    EXPECT_EQ(renumbered, 5u);
    // Each section counts again from 1; only the digits in the runs' text change.
    EXPECT_EQ(DocumentOf(cleaned),
              DocumentXml(P(R("一、单项选择题")) +
                          P(R("1、乙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：B")) +
                          P(R("（2）丙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")) +
                          P("<w:r><w:rPr><w:b/></w:rPr><w:t>3</w:t></w:r><w:r><w:t>. 1.5 倍是多少</w:t></w:r>") +
                          P(R("A. 甲 B. 乙")) + P(R("答案：B")) +
                          P(R("二、多项选择题")) +
                          P(R("① 戊题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("答案：BC")) +
                          P(R("第2题 己题")) + P(R("A. 甲 B. 乙 C. 丙")) + P(R("答案：AC"))));
    std::vector<std::size_t> numbers;
    for (const PaperQuestion& q : Import(cleaned).questions) numbers.push_back(q.number);
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 2, 3, 1, 2}));
}

TEST(DocxCleaner, LeavesWordsAutomaticNumberingToWord) {
    const std::string numbering = test::OneListNumbering("decimal");
    const std::string& numPr = test::kListOne;
    const std::string q1 = P(R("甲题"), numPr) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    // A stem that starts with the very digits the list shows is no typed number.
    const std::string q2 = P(R("2. 乙题"), numPr) + P(R("A. 甲 B. 乙")) + P(R("答案：B"));
    const std::string q3 = P(R("丙题"), numPr) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    const std::vector<char> docx = Docx(q1 + q2 + q3, {{"word/numbering.xml", numbering}});
    // Starts at 9 so that the 0 expected below can only come from the cleaning.
    std::size_t renumbered = 9;
    const std::vector<char> cleaned = CleanOf(docx, {"甲题"}, true, &renumbered);
    EXPECT_EQ(renumbered, 0u);
    // The typed "2." stays although the list now shows 1 for that paragraph: it belongs to the
    // stem. Word counts list items itself, so removing a paragraph is enough to renumber the rest.
    EXPECT_EQ(DocumentOf(cleaned), DocumentXml(q2 + q3));
    std::vector<std::size_t> numbers;
    for (const PaperQuestion& q : Import(cleaned).questions) numbers.push_back(q.number);
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 2})) << "Word numbers the kept questions 1, 2";
}

TEST(DocxCleaner, FindsTheDroppedQuestionsOfTheImportedBank) {
    const std::vector<char> docx =
        Docx(P(R("1. 甲题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")) + P(R("2. 乙题 ____")) +
             P(R("3. 丙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：B")) + P(R("【解析】因为。")));
    const PaperImport paper = Import(docx);
    ASSERT_EQ(paper.questions.size(), 3u);
    const std::u16string bank = WriteCanonicalBank(paper);
    // The first line of each question: the bank's first, and each after a blank one.
    std::vector<std::size_t> starts{0};
    std::size_t line = 0;
    for (std::size_t i = 0; i + 1 < bank.size(); ++i) {
        if (bank[i] != u'\r') continue;
        ++line;
        if (bank.substr(i + 2, 2) == u"\r\n") starts.push_back(line + 1);
    }
    ASSERT_EQ(starts.size(), 3u) << Utf16ToUtf8(bank);
    // A dedupe drops a question's lines with its extras, the blank line before it or not.
    const std::vector<LineRange> dropped{{starts[0], starts[1] - 1}, {starts[2] - 1, starts[2] + 8}};
    // The result has one flag per question of the paper, in order, which is why the question count
    // is passed along with the ranges.
    EXPECT_EQ(DroppedQuestionsOfBank(bank, dropped, 3), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(DroppedQuestionsOfBank(bank, {}, 3), (std::vector<bool>{false, false, false}));
}

TEST(DocxCleaner, CutsTheXmlAsItStandsAndRefusesXmlItCannotCut) {
    // Comments, processing instructions and quoted ">" are no elements; the cut keeps them.
    const std::string q1 = P(R("1. 甲题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    const std::string odd = "<!-- <w:p> a comment --><?pi <w:p>?>"
                            "<w:p w:rsidR=\"00A1\" w14:paraId='a>b' xmlns:w14=\"x\"><w:r><w:t>2. 乙题</w:t></w:r></w:p>"
                            "<w:p ><w:r><w:t>A. 甲 B. 乙</w:t></w:r></w:p><w:p><w:r><w:t>答案：B</w:t></w:r></w:p >";
    const std::string q3 = P(R("3. 丙题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A"));
    DocxCleaning cleaning;
    // Paragraphs count from 1: the first question has 1 to 3, the odd one 4 to 6. The w:p inside
    // the comment and the processing instruction must not be counted, or the cut would fall on the
    // wrong paragraphs.
    cleaning.removed = {4, 5, 6};
    const DocxCleaned cleaned = CleanDocx(Docx(q1 + odd + q3), cleaning, u"试卷.docx");
    ASSERT_TRUE(cleaned.bytes) << Utf16ToUtf8(cleaned.problem);
    EXPECT_EQ(DocumentOf(*cleaned.bytes), DocumentXml(q1 + "<!-- <w:p> a comment --><?pi <w:p>?>" + q3));

    // After the body only closing tags follow, with neither a quote nor a comment end, so the last
    // two stay open to the end of the document. The refusal has to name the file.
    const char* const broken[] = {
        "<w:p><w:r><w:t>1. 甲题</w:t></w:r>",          // not closed
        "<w:p><w:r><w:t>1. 甲题</w:r></w:t></w:p>",    // crossed
        "<w:p><w:r><w:t>1. 甲题</w:t></w:r></w:p><!-- ",  // a comment left open
        "<w:p><w:r><w:t a=\"1>2</w:t></w:r></w:p>",    // a quote left open
    };
    for (const char* body : broken) {
        DocxCleaning one;
        one.removed = {1};
        const DocxCleaned refused = CleanDocx(Docx(body), one, u"坏.docx");
        EXPECT_FALSE(refused.bytes) << body;
        EXPECT_NE(Utf16ToUtf8(refused.problem).find("坏.docx"), std::string::npos) << body;
    }
}

TEST(DocxCleaner, RefusesADocumentOtherThanTheOneRead) {
    const std::vector<char> docx = Docx(P(R("1. 甲题")) + P(R("A. 甲 B. 乙")) + P(R("答案：A")));
    DocxCleaning cleaning;
    // The document has three paragraphs, so 2 exists and 9 does not. One number out of range
    // refuses the whole cleaning; the valid one is not cut on its own.
    cleaning.removed = {2, 9};
    const DocxCleaned cleaned = CleanDocx(docx, cleaning, u"试卷.docx");
    EXPECT_FALSE(cleaned.bytes);
    EXPECT_EQ(Utf16ToUtf8(cleaned.problem), "Word 文档“试卷.docx”的段落与读入时不同，没有写出。");
    // These four bytes begin a zip entry's header with nothing after it, so the package cannot be
    // opened. This too has to come back as a message without bytes.
    const DocxCleaned broken = CleanDocx(std::vector<char>{'P', 'K', 3, 4}, {}, u"坏.docx");
    EXPECT_FALSE(broken.bytes);
    EXPECT_FALSE(broken.problem.empty());
}

}  // namespace
}  // namespace kalnor
