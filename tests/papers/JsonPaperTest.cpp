#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "papers/JsonPaper.h"
#include "papers/PaperFile.h"
#include "sources/Utf.h"
#include "DescribeQuestion.h"

namespace kalnor {
namespace {

using test::Describe;
using test::DescribeAll;

const std::string kData = TEST_DATA_DIR "/papers/";

TEST(JsonPaper, RefusesWhatIsNotJsonOfQuestionItems) {
    std::u16string deep(65, u'[');
    deep += std::u16string(65, u']');
    const std::u16string_view cases[] = {
        u"", u"{", u"[1,]", u"{'question': 'x'}", u"[{\"question\": \"a\u0001b\"}]", u"[01]",
        u"[{\"question\": \"x\"}] x", u"[\"\\x\"]", u"[\"\\u12G4\"]", u"[1.]", u"[-]",
        deep,
        // JSON, but no question items.
        u"[1, 2]", u"{\"example\": [], \"data\": [{\"name\": \"x\"}]}", u"\"question\""};
    for (const std::u16string_view text : cases) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_FALSE(ReadJsonPaper(text));
    }
    // Nesting up to the limit is read.
    std::u16string nested = u"[{\"question\": \"题\", \"x\": ";
    nested += std::u16string(kMaxJsonDepth - 2, u'[') + std::u16string(kMaxJsonDepth - 2, u']') + u"}]";
    EXPECT_TRUE(ReadJsonPaper(nested));
}

TEST(JsonPaper, ReadsItemsWithTheirOwnOptionsAndAnswers) {
    const std::u16string text =
        u"[\n"
        u"  {\"题目\": \"1. 哪些是金属\", \"选项\": [\"A. 铁\", \"B、铜\", \"水\"], \"答案\": \"A,C\",\n"
        u"   \"解析\": \"铁和水\\n见课本\"},\n"
        u"  {\"stem\": \"地球是方的\", \"type\": \"判断题\", \"answer\": \"错\"},\n"
        u"  {\"question\": \"\\u6C34\\u662F \\uD83D\\uDE00 \\uD800\", \"options\": {\"B\": \"乙\", \"A\": \"甲\"},\n"
        u"   \"answer\": [\"b\"], \"year\": 2020},\n"
        u"  {\"题干\": \"简述\\\"三管三必须\\\"\", \"答案\": \"管行业必须管安全\", \"题型\": \"简答题\"},\n"
        u"  {\"question\": \"多选\", \"options\": [\"x\", \"y\", \"z\"], \"answer\": [\"A\", \"C\"]},\n"
        u"  {\"name\": \"no question\"}\n"
        u"]\n";
    const std::optional<PaperImport> paper = ReadJsonPaper(text);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->unit, PaperPlaceUnit::Line);
    EXPECT_EQ(DescribeAll(*paper),
              (std::vector<std::string>{
                  "多选题|哪些是金属|A=铁;B=铜;C=水;|AC|解析=铁和水\n见课本;|2",
                  "判断题|地球是方的|A=正确;B=错误;|B||4",
                  "单选题|水是 \xF0\x9F\x98\x80 \xEF\xBF\xBD|A=甲;B=乙;|B|年份=2020;|5",
                  "简答题|简述\"三管三必须\"||管行业必须管安全||7",
                  "多选题|多选|A=x;B=y;C=z;|AC||8"}));
    ASSERT_EQ(paper->unread.size(), 1u);
    EXPECT_EQ(paper->unread[0].line, 9u);
    EXPECT_EQ(Utf16ToUtf8(paper->unread[0].text), "{\"name\": \"no question\"}");
}

TEST(JsonPaper, ReadsSharedMaterialWithAnswersInOrder) {
    // The layout of a benchmark set of real papers: one item a material group, the material
    // kept beside each of its questions.
    const std::u16string text =
        u"{\"keywords\": \"x\", \"example\": [\n"
        u" {\"year\": \"2011\", \"question\": \"材料一段。据此完成 1～2 题．\\n1. 题一（ ）\\nA. 甲\\nB. 乙\\n"
        u"2. 题二（ ）\\nA. 丙\\nB. 丁\\n\",\n"
        u"  \"answer\": [\"B\", \"A\"], \"analysis\": \"解：说一。\\n故选：B。\\n解：说二。\\n故选：A。\\n\"},\n"
        u" {\"question\": \"3. 题三\\nA. 子\\nB. 丑\\n4. 题四\\nA. 寅\\nB. 卯\\n\", \"answer\": [\"A\", \"B\", \"A\"],\n"
        u"  \"analysis\": \"解：一个。\"},\n"
        u" {\"question\": \"5. 题五\\nA. 甲\\nB. 乙\\n\", \"answer\": [\"A\", \"B\"]}\n"
        u"]}\n";
    const std::optional<PaperImport> paper = ReadJsonPaper(text);
    ASSERT_TRUE(paper);
    ASSERT_EQ(paper->questions.size(), 5u);
    EXPECT_EQ(Describe(paper->questions[0]), "单选题|题一（ ）|A=甲;B=乙;|B|材料=材料一段。据此完成 1～2 题．;解析=解：说一。\n故选：B。;年份=2011;|2");
    EXPECT_EQ(Describe(paper->questions[1]), "单选题|题二（ ）|A=丙;B=丁;|A|材料=材料一段。据此完成 1～2 题．;解析=解：说二。\n故选：A。;年份=2011;|2");
    // Three answers for two questions, and two for the one question a text holds (one answer a
    // question, not the letters of one): none is given, and the answers are reported where
    // they stand.
    EXPECT_EQ(paper->questions[2].answer + paper->questions[3].answer + paper->questions[4].answer, u"");
    EXPECT_EQ(paper->questions[3].line, 4u);
    EXPECT_EQ(paper->questions[4].line, 6u);
    EXPECT_EQ(paper->questions[4].lastLine, 6u);
    std::set<std::pair<std::size_t, std::u16string>> unread;
    for (const PaperUnreadLine& line : paper->unread) unread.insert({line.line, line.text});
    EXPECT_TRUE(unread.count({4, u"[\"A\", \"B\", \"A\"]"}));
    EXPECT_TRUE(unread.count({6, u"[\"A\", \"B\"]"}));
}

TEST(JsonPaper, AccountsForEveryItemOfRealBenchmarkFiles) {
    // 34 material groups of geography, 214 mathematics questions: every item gives at least one
    // question, placed at the line where the item begins.
    const std::pair<const char*, std::size_t> files[] = {
        {"gaokao-bench_2010-2022_Geography_MCQs.json", 34}, {"gaokao-bench_2010-2022_Math_I_MCQs.json", 214}};
    for (const auto& [name, items] : files) {
        SCOPED_TRACE(name);
        const PaperFileImport file = ImportPaperFile(kData + name);
        ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
        std::set<std::size_t> lines;
        for (const PaperQuestion& q : file.paper->questions) lines.insert(q.line);
        EXPECT_EQ(lines.size(), items);
        // The first item of each file begins on line 4.
        EXPECT_EQ(file.paper->questions.front().line, 4u);
        EXPECT_EQ(file.paper->questions.front().extras.back().tag, u"年份");
    }
}

}  // namespace
}  // namespace kalnor
