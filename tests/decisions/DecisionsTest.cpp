#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

TEST(Sha256, KnownDigests) {
    // One block, the empty message, and a message whose padding needs a second block.
    EXPECT_EQ(Hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(Sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex(Sha256(std::string(1000, 'a'))),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

ChoiceQuestion Choice(std::u16string_view stem, std::u16string_view a, std::u16string_view b,
                      std::u16string_view answer) {
    ChoiceQuestion q;
    q.stem = stem;
    q.options[0] = a;
    q.options[1] = b;
    q.answer = answer;
    return q;
}

TEST(Fingerprint, FollowsTheContentOfEveryField) {
    const std::string base = ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"A"));
    EXPECT_TRUE(IsFingerprint(base));
    EXPECT_EQ(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干。", u"A. 甲", u"B. 乙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 丙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"B")));
    // The same characters split differently between the fields are another question.
    EXPECT_NE(ChoiceFingerprint(Choice(u"ab", u"c", u"", u"")),
              ChoiceFingerprint(Choice(u"a", u"bc", u"", u"")));

    PlainQuestion plain;
    plain.text = u"1. 题干";
    plain.compact = u"题干";
    PlainQuestion renumbered = plain;
    renumbered.text = u"12. 题干";
    EXPECT_EQ(PlainFingerprint(plain), PlainFingerprint(renumbered));
    EXPECT_NE(PlainFingerprint(plain), ChoiceFingerprint(Choice(u"题干", u"", u"", u"")));
}

TEST(Fingerprint, ExcerptIsShortAndOnOneLine) {
    PlainQuestion q;
    q.text = u"1. 第一行\r\n  第二行\t末尾";
    EXPECT_EQ(PlainExcerpt(q), "1. 第一行 第二行 末尾");
    EXPECT_EQ(PlainExcerpt(q, 6), "1. 第一行…");
}

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

TEST(DecisionsFile, WrittenTextReadsBackTheSame) {
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "引号\"与\\反斜杠", "换行\r\n与\t制表"});
    decisions.AddKeep({kC, "保留的题"});
    Decisions read;
    ASSERT_EQ(ReadDecisionsJson(DecisionsToJson(decisions), read), "");
    ASSERT_EQ(read.notSimilar.size(), 1u);
    EXPECT_EQ(read.notSimilar[0].a, kA);
    EXPECT_EQ(read.notSimilar[0].b, kB);
    EXPECT_EQ(read.notSimilar[0].aExcerpt, "引号\"与\\反斜杠");
    EXPECT_EQ(read.notSimilar[0].bExcerpt, "换行\r\n与\t制表");
    ASSERT_EQ(read.keep.size(), 1u);
    EXPECT_EQ(read.keep[0].question, kC);
    EXPECT_EQ(read.keep[0].excerpt, "保留的题");

    // A pair is one decision in either order; removing takes it away in either order too.
    EXPECT_FALSE(decisions.AddNotSimilar({kB, kA, "", ""}));
    EXPECT_FALSE(decisions.AddKeep({kC, ""}));
    EXPECT_TRUE(decisions.RemoveNotSimilar(kB, kA));
    EXPECT_TRUE(decisions.RemoveKeep(kC));
    EXPECT_FALSE(decisions.RemoveKeep(kC));
    ASSERT_EQ(ReadDecisionsJson(DecisionsToJson(decisions), read), "");
    EXPECT_TRUE(read.notSimilar.empty());
    EXPECT_TRUE(read.keep.empty());
}

TEST(DecisionsFile, HandWrittenFileWithEscapesAndUpperCaseHex) {
    const std::string text = "{\"keep\":[{\"question\":\"" + std::string(32, 'A') +
                             "\",\"excerpt\":\"\\u9898\\ud83d\\ude00\"}],\"version\":1}";
    Decisions read;
    ASSERT_EQ(ReadDecisionsJson(text, read), "");
    ASSERT_EQ(read.keep.size(), 1u);
    EXPECT_EQ(read.keep[0].question, kA);
    EXPECT_EQ(read.keep[0].excerpt, "题😀");
}

struct MalformedCase {
    std::string document;
    std::string fault;
    const char* why;
};

class MalformedDecisions : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDecisions, IsRefusedWithWhereAndWhat) {
    Decisions read;
    EXPECT_EQ(ReadDecisionsJson(GetParam().document, read), GetParam().fault) << GetParam().why;
}

const std::string kPair = "{\"a\":\"" + kA + "\",\"b\":\"" + kB + "\"}";

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDecisions,
    ::testing::Values(
        MalformedCase{"", "第1行第1列：文档意外结束，缺少一个值", "an empty file"},
        MalformedCase{"{\"version\": 1,\n  \"keep\": [}",
                      "第2行第12列：这里应为一个值（对象、数组、字符串、数字、true、false或null）",
                      "broken JSON: the line and column of the fault"},
        MalformedCase{"{\"version\": 1} x", "第1行第16列：文档在一个值之后还有多余的内容",
                      "text after the document"},
        MalformedCase{"{\"version\": 1, \"keep\": [], \"keep\": []}",
                      "第1行第28列：成员“keep”重复出现", "a member twice"},
        MalformedCase{"{\"version\": 1, \"note\": \"\xff\"}", "第1行第25列：不是有效的UTF-8文本",
                      "not UTF-8"},
        MalformedCase{"[]", "第1行第1列：文件应为一个JSON对象", "not an object"},
        MalformedCase{"{}", "第1行第1列：缺少成员“version”", "no version"},
        MalformedCase{"{\"version\": 2}", "第1行第13列：不支持的版本（应为1）", "a later version"},
        MalformedCase{"{\"version\": 1, \"not_similiar\": []}",
                      "第1行第32列：未知的成员“not_similiar”",
                      "a misspelt member would otherwise lose its decisions silently"},
        MalformedCase{"{\"version\": 1, \"not_similar\": {}}", "第1行第31列：“not_similar”应为数组",
                      "not an array"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [\"x\"]}",
                      "第1行第32列：“not_similar”的每一项应为对象", "an entry not an object"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [{\"a\":\"" + kA + "\"}]}",
                      "第1行第32列：缺少成员“b”", "half a pair"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"abc\"}]}",
                      "第1行第37列：“question”应为32位十六进制数字的指纹", "a short fingerprint"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [{\"a\":\"" + kA + "\",\"b\":\"" + kB +
                          "\",\"a_excerpt\":3}]}",
                      "第1行第123列：“a_excerpt”应为字符串", "an excerpt not a string"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"" + kA + "\",\"why\":\"\"}]}",
                      "第1行第78列：未知的成员“why”", "an unknown member of an entry"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"\\x\"}]}",
                      "第1行第39列：无效的转义序列", "a bad escape"}));

TEST(DecisionsFile, LoadNamesTheFileAndTheFault) {
    const fs::path dir =
        fs::temp_directory_path() / ("kalnor-decisions-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "甲", "乙"});
    ASSERT_EQ(SaveDecisionsFile(dir / "d.json", decisions), "");
    Decisions loaded;
    EXPECT_EQ(LoadDecisionsFile(dir / "d.json", loaded), "");
    EXPECT_EQ(loaded.notSimilar.size(), 1u);

    const std::string missing = (dir / "missing.json").string();
    EXPECT_EQ(LoadDecisionsFile(missing, loaded),
              "判定文件“" + missing + "”无法读取：文件不存在。");
    std::ofstream(dir / "bad.json") << "{\"version\": 1,";
    EXPECT_EQ(LoadDecisionsFile(dir / "bad.json", loaded),
              "判定文件“" + (dir / "bad.json").string() +
                  "”格式有误：第1行第15列：这里应为用双引号括起的成员名。");
    EXPECT_NE(LoadDecisionsFile(dir, loaded), "");
    fs::remove_all(dir);
}

TEST(ApplyDecisions, CountsEveryQuestionWithTheFingerprint) {
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "", ""});
    decisions.AddNotSimilar({kA, kC, "", ""});  // kC is in no list: not applied
    decisions.AddNotSimilar({kB, kB, "", ""});  // two copies of one question kept apart
    decisions.AddKeep({kB, ""});
    // Positions 0 and 3 share kA; 1 and 2 share kB.
    const AppliedDecisions applied = ApplyDecisions(decisions, {kA, kB, kB, kA});
    EXPECT_EQ(applied.applied, 3u);
    for (const auto& [a, b] :
         std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {3, 1}, {2, 3}, {1, 2}}) {
        EXPECT_TRUE(applied.notSimilar.Contains(a, b)) << a << "," << b;
    }
    EXPECT_FALSE(applied.notSimilar.Contains(0, 3));
    EXPECT_FALSE(applied.notSimilar.Contains(1, 1));
    EXPECT_EQ(applied.keep, (std::vector<bool>{false, true, true, false}));
}

}  // namespace
}  // namespace kalnor
