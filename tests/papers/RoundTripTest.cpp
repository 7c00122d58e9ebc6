// A bank that the import wrote, imported again, gives the same questions with the same extras:
// writing it once more gives the bank byte for byte, with no line left unread and no line in a
// layout only papers use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "papers/CanonicalBank.h"
#include "papers/PaperFile.h"
#include "papers/PaperReader.h"
#include "sources/Utf.h"

#ifdef KALNOR_HAVE_BANKGEN
#include "BankGenerator.h"
#include "PaperLayout.h"
#endif

namespace kalnor {
namespace {

/// Where two banks part, with the lines around it, for the failure message.
std::string FirstDifference(std::u16string_view want, std::u16string_view got) {
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    const std::size_t from = want.rfind(u'\n', at == 0 ? 0 : at - 1);
    const std::size_t start = from == std::u16string_view::npos ? 0 : from + 1;
    const auto around = [&](std::u16string_view s) { return Utf16ToUtf8(std::u16string(s.substr(start, at - start + 60))); };
    return "the banks part at code unit " + std::to_string(at) + "\nfirst:  " + around(want) + "\nsecond: " + around(got);
}

/// Imports `bank` again and checks that it writes the same bank, reads every line and finds
/// no line of a paper's own layout.
void ExpectRoundTrip(const std::u16string& bank) {
    const PaperImport again = ReadPaper(bank);
    EXPECT_TRUE(again.unread.empty()) << "line " << again.unread.front().line << " not understood: "
                                      << Utf16ToUtf8(again.unread.front().text);
    EXPECT_EQ(again.paperLayoutLines, 0u);
    const std::u16string rewritten = WriteCanonicalBank(again);
    EXPECT_TRUE(rewritten == bank) << FirstDifference(bank, rewritten);
}

class RoundTripFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripFiles, BankImportsAgainAsTheSameQuestions) {
    const std::filesystem::path path = std::filesystem::path(TEST_DATA_DIR) / "papers" / GetParam();
    const PaperFileImport first = ImportPaperFile(path);
    ASSERT_TRUE(first.paper.has_value()) << Utf16ToUtf8(first.problem);
    ASSERT_FALSE(first.paper->questions.empty());
    ExpectRoundTrip(WriteCanonicalBank(*first.paper));
}

// cyzen-answer_题库模板.xlsx is left out: it holds no question.
INSTANTIATE_TEST_SUITE_P(EveryPaper, RoundTripFiles,
                         ::testing::Values("buaa-ethics_raw_第01讲.txt", "buaa-ethics_题库.txt",
                                           "examstack_question.xlsx", "examterminator_题库合并报告-10823行.xlsx",
                                           "examterminator_题库模板.xlsx", "surveyking_卷王题库导入模板.xlsx",
                                           "gaokao-bench_2010-2022_Geography_MCQs.json",
                                           "gaokao-bench_2010-2022_Math_I_MCQs.json", "platform_gb18030.tsv",
                                           "platform_quoted.csv", "xmky-exam_试题模板.docx",
                                           "ai_learnhub_sample_docx.docx"));

/// Everything the reader keeps of a question but its number and its line in the bank.
std::string Describe(const PaperQuestion& q) {
    std::u16string out(PaperQuestionTypeName(q.type));
    out += u"|" + q.stem + u"|";
    for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"=" + option.text + u";";
    out += u"|" + q.answer + u"|" + q.answerText + u"|";
    for (const PaperExtra& extra : q.extras) out += extra.tag + u"=" + extra.text + u";";
    out += q.answerFromKey ? u"|key" : u"|";
    return Utf16ToUtf8(out);
}

TEST(RoundTrip, BankGivesBackTheQuestionsItWasWrittenFrom) {
    // A stem the bank guards (it starts with digits), an option holding " B" (written with
    // U+00A0), material, an explanation, a fill-in question written as comment lines, a
    // question of seven options with letters for its answer, answers from a key.
    const std::u16string paper =
        u"一、单项选择题\n阅读下面材料，完成1～2题\n甲乙丙丁。\n1．2020年是（　　）\nA．维生素 B族　　B．牛年\nC．虎年　　D．兔年\n【答案】A\n【解析】庚子年。\n"
        u"2．选出（　　）\nA．x\nB．y\nC．z\nD．w\nE．v\nF．u\nG．t\n"
        u"二、填空题\n3．水的化学式是____。\n【答案】H2O\n【难度】易\n"
        u"三、判断题\n4．冰是冷的。\n"
        u"参考答案\n1．A　2．G　4．√\n";
    const PaperImport first = ReadPaper(paper);
    ASSERT_EQ(first.questions.size(), 4u);
    ASSERT_TRUE(first.unread.empty()) << first.unread.front().line;
    const std::u16string bank = WriteCanonicalBank(first);
    ASSERT_NE(bank.find(u'\u2060'), std::u16string::npos);
    ASSERT_NE(bank.find(u'\u00A0'), std::u16string::npos);
    ASSERT_NE(bank.find(u"**题目："), std::u16string::npos);
    ASSERT_NE(bank.find(u"**材料："), std::u16string::npos);
    ASSERT_NE(bank.find(u"**答案来源：答案表"), std::u16string::npos);

    const PaperImport again = ReadPaper(bank);
    ASSERT_EQ(again.questions.size(), first.questions.size());
    for (std::size_t i = 0; i < first.questions.size(); ++i) {
        EXPECT_EQ(Describe(again.questions[i]), Describe(first.questions[i]));
        EXPECT_TRUE(again.questions[i].typeFromPaper);
        // The place keeps naming the paper's line, not the bank's.
        EXPECT_EQ(Utf16ToUtf8(again.questions[i].source),
                  Utf16ToUtf8(PaperPlaceText(first.unit, first.questions[i].line, first.questions[i].sheet)));
    }
    EXPECT_EQ(again.answersFromKey, first.answersFromKey);
    EXPECT_EQ(again.paperLayoutLines, 0u);
    EXPECT_TRUE(again.unread.empty());
}

TEST(RoundTrip, OnlyCommentLinesRightAfterAQuestionAreItsExtras) {
    // A comment after a blank line or after a plain comment belongs to no question and is
    // skipped unreported, as are comments before the first question; a "**题目：" question takes
    // only its own comment lines.
    const PaperImport read = ReadPaper(
        u"**本卷共2题\n**来源：第1行\n1.题一\nA.a\nB.b\n答案：B\n**解析：一\n** 备注\n**解析：不是一的\n\n"
        u"**难度：也不是\n**题目：题二\n**选项：A.甲\n**答案：A\n**题型：填空题\n**来源：第9行\n**答案：另一个\n\n"
        u"**题目：题三\n**答案：AB\n**题型：简答题\n");
    ASSERT_EQ(read.questions.size(), 3u);
    EXPECT_EQ(Describe(read.questions[0]), "单选题|题一|A=a;B=b;|B||解析=一;|");
    EXPECT_EQ(Describe(read.questions[1]), "填空题|题二|A=甲;|A||答案=另一个;|");
    EXPECT_EQ(Utf16ToUtf8(read.questions[1].source), "第9行");
    // Without options or a choice type, capitals are the answer as written.
    EXPECT_EQ(Describe(read.questions[2]), "简答题|题三|||AB||");
    EXPECT_TRUE(read.unread.empty());
    EXPECT_EQ(read.paperLayoutLines, 0u);
}

TEST(RoundTrip, TextsThatLookLikeAPapersLayoutStayAsTheyAre) {
    // From a platform's sheet: a stem with a type tag, options and an answer in brackets in it,
    // ending in ideographic spaces; options parted by full-width spaces and tabs inside an
    // option's text, one with leading blanks.
    PaperImport sheet;
    sheet.unit = PaperPlaceUnit::Row;
    PaperQuestion q;
    q.type = PaperQuestionType::SingleChoice;
    q.stem = u"【多选】下列（C）正确 A．甲 B．乙　　";
    q.options = {{u'A', u"甲　B．乙"}, {u'B', u"  丙\tC.丁"}, {u'C', u"x B y"}};
    q.answer = u"B";
    q.line = 2;
    sheet.questions.push_back(q);
    const std::u16string bank = WriteCanonicalBank(sheet);
    const PaperImport again = ReadPaper(bank);
    ASSERT_EQ(again.questions.size(), 1u);
    q.options[1].text = u"  丙 C.丁";  // the bank writes tabs as spaces
    EXPECT_EQ(Describe(again.questions[0]), Describe(q));
    ExpectRoundTrip(bank);
}

TEST(RoundTrip, BankNumbersPastSixDigitsStayQuestions) {
    // The millionth question of a bank: its number is longer than any a paper gives.
    const std::u16string bank =
        u"999999.题一\r\nA.a\r\nB.b\r\n答案：A\r\n**题型：单选题\r\n**来源：第1行\r\n\r\n"
        u"1000000.题二\r\nA.c\r\nB.d\r\n答案：B\r\n**题型：单选题\r\n**来源：第9行\r\n";
    const PaperImport read = ReadPaper(bank);
    ASSERT_EQ(read.questions.size(), 2u);
    EXPECT_EQ(Describe(read.questions[1]), "单选题|题二|A=c;B=d;|B|||");
    EXPECT_TRUE(read.unread.empty());
}

#ifdef KALNOR_HAVE_BANKGEN
TEST(RoundTrip, GeneratedPaperImportsAgainAsTheSameQuestions) {
    bench::BankShape shape;
    shape.kind = bench::BankKind::Realistic;
    shape.count = 3000;
    shape.seed = 7;
    const bench::GeneratedPaper paper = bench::GeneratePaper(bench::GenerateChoiceBank(shape), 7);
    const PaperImport first = ReadPaper(paper.paper);
    ASSERT_EQ(first.questions.size(), shape.count);
    ASSERT_GT(first.answersFromKey, 0u);
    ExpectRoundTrip(WriteCanonicalBank(first));
}
#endif

}  // namespace
}  // namespace kalnor
