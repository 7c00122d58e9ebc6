/*
 * Checks the two output formats of plain questions: marks, with a group number in front of each
 * question, and groups, with banner lines around similar ones. Fill builds a PlainList whose texts
 * live in the list's own storage, and the formatters append to a string that is compared whole.
 * Grouping itself is not exercised: the lists are given already numbered and ordered, and the
 * formatters only write what they find. The last test parses a bank text instead, to see whether
 * extras lines reach the output through an ExtrasCarrier.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/pane/Pane.h"
#include "format/Formatters.h"

namespace kalnor {
namespace {

// The items are usually temporaries that end with the call, so a question must not view them; each
// text is copied into the list's storage first. Allocate is asked for the exact length, and no
// terminator is added because the views carry their sizes.
void Fill(PlainList& list, const std::vector<std::pair<std::int32_t, std::u16string>>& items) {
    PlainQuestion* tail = &list.anchor;
    for (const auto& [groupNo, text] : items) {
        // The texts are kept where the list keeps the compact bodies it parses.
        char16_t* const room = list.texts().Allocate(text.size());
        std::copy(text.begin(), text.end(), room);
        PlainQuestion q;
        q.text = std::u16string_view(room, text.size());
        // Both fields view the same characters; the formatters tested here need no separately
        // compacted body.
        q.compact = q.text;
        q.groupNo = groupNo;
        tail = list.LinkAfter(tail, std::move(q));
    }
}

TEST(FormatPlainMarksTest, OneLinePerQuestionInTextOrder) {
    PlainList list;
    // The two members of group 2 are apart and must stay so, as marks keep the list's order. The
    // second question contains a line break, which is written unchanged, so its entry covers two
    // lines.
    Fill(list, {{2, u"1.abc"}, {0, u"2.题目\r\nA.甲"}, {2, u"3.abd"}, {10, u"4.xyz"}});
    std::u16string out = u"前";
    FormatPlainMarks(out, list);
    EXPECT_EQ(out, u"前2\t1.abc\r\n0\t2.题目\r\nA.甲\r\n2\t3.abd\r\n10\t4.xyz\r\n");
}

class FormatPlainGroupsTest : public ::testing::Test {
protected:
    // A grouped list: Q1 (1), Q3 (1), Q2 (0), Q4 (2), Q6 (2), Q5 (0).
    void SetUp() override {
        // Group members must stand next to each other for one pair of banners to enclose them.
        // Group 2 follows an ungrouped question, and the list ends with one, so both groups are
        // closed by a question numbered 0.
        Fill(list, {{1, u"Q1"}, {1, u"Q3"}, {0, u"Q2"}, {2, u"Q4"}, {2, u"Q6"}, {0, u"Q5"}});
    }
    PlainList list;
};

TEST_F(FormatPlainGroupsTest, WritesGroupsBetweenStartAndEndLines) {
    std::u16string out;
    FormatPlainGroups(out, list, false);
    EXPECT_EQ(out,
              u"*** 第1组相似题目开始 ***\r\n\r\n"
              u"Q1\r\n\r\n"
              u"Q3\r\n\r\n"
              u"*** 第1组相似题目结束 ***\r\n\r\n"
              u"Q2\r\n\r\n"
              u"*** 第2组相似题目开始 ***\r\n\r\n"
              u"Q4\r\n\r\n"
              u"Q6\r\n\r\n"
              u"*** 第2组相似题目结束 ***\r\n\r\n"
              u"Q5\r\n\r\n");
}

TEST_F(FormatPlainGroupsTest, OnlySimilarLeavesOutUngroupedQuestions) {
    std::u16string out;
    // With Q2 left out, the end line of group 1 is directly followed by the start line of group 2.
    FormatPlainGroups(out, list, true);
    EXPECT_EQ(out,
              u"*** 第1组相似题目开始 ***\r\n\r\n"
              u"Q1\r\n\r\n"
              u"Q3\r\n\r\n"
              u"*** 第1组相似题目结束 ***\r\n\r\n"
              u"*** 第2组相似题目开始 ***\r\n\r\n"
              u"Q4\r\n\r\n"
              u"Q6\r\n\r\n"
              u"*** 第2组相似题目结束 ***\r\n\r\n");
}

TEST(FormatPlainGroupsOtherTest, BackToBackGroupsAndAGroupAtTheEnd) {
    PlainList list;
    // Here group 1 is closed by the change of number to 12, and group 12 by the end of the list,
    // with no ungrouped question to trigger either.
    Fill(list, {{1, u"a"}, {1, u"b"}, {12, u"c"}, {12, u"d"}});
    std::u16string out;
    FormatPlainGroups(out, list, false);
    EXPECT_EQ(out,
              u"*** 第1组相似题目开始 ***\r\n\r\na\r\n\r\nb\r\n\r\n"
              u"*** 第1组相似题目结束 ***\r\n\r\n"
              u"*** 第12组相似题目开始 ***\r\n\r\nc\r\n\r\nd\r\n\r\n"
              u"*** 第12组相似题目结束 ***\r\n\r\n");
}

TEST(FormatPlainGroupsOtherTest, NoSimilarQuestions) {
    PlainList list;
    // Without groups no banner appears. The texts keep their own numbers and inner line breaks,
    // since this format adds no numbering, only a blank line after each question.
    Fill(list, {{0, u"1.a\r\nb"}, {0, u"2.c"}});
    std::u16string all;
    FormatPlainGroups(all, list, false);
    EXPECT_EQ(all, u"1.a\r\nb\r\n\r\n2.c\r\n\r\n");
    std::u16string only;
    FormatPlainGroups(only, list, true);
    EXPECT_EQ(only, u"");
}

TEST(FormatPlainGroupsOtherTest, EmptyListWritesNothingInEitherFormat) {
    PlainList list;
    // The same string goes through all three calls, so an addition by any of them shows.
    std::u16string out = u"x";
    FormatPlainMarks(out, list);
    FormatPlainGroups(out, list, false);
    FormatPlainGroups(out, list, true);
    EXPECT_EQ(out, u"x");
}

}  // namespace
}  // namespace kalnor

namespace kalnor {
namespace {

TEST(FormatPlainGroupsOtherTest, CarriesEachQuestionsExtras) {
    constexpr std::u16string_view bank =
        u"1.题一\r\n答案：甲\r\n**解析：因为甲。\r\n\r\n2.题二\r\n答案：乙\r\n";
    MemoryPane info(u"信息");
    PlainList list;
    // The parsed question text ends at the answer: the second expectation below lacks the 解析 line
    // when no carrier is passed, so the carrier is what brings it back.
    ASSERT_TRUE(ParsePlainQuestions(bank, list, u"*", 0, &info).ok);
    ExtrasCarrier carrier;
    carrier.Add(bank);
    std::u16string out;
    FormatPlainGroups(out, list, false, &carrier);
    EXPECT_EQ(out, u"1.题一\r\n答案：甲\r\n**解析：因为甲。\r\n\r\n2.题二\r\n答案：乙\r\n\r\n");
    out.clear();
    FormatPlainGroups(out, list, false);
    EXPECT_EQ(out, u"1.题一\r\n答案：甲\r\n\r\n2.题二\r\n答案：乙\r\n\r\n");
}

}  // namespace
}  // namespace kalnor
