/*
 * Checks how text with one configurable question marker is split into plain question records, each
 * holding its text and a compact form without marker and blanks. One parameterized test covers
 * text that parses, under a bare marker and a prefixed one, and another covers lines that fail to
 * match the marker, with the range, the quoted piece and the records kept. Each run starts from
 * fresh panes and an empty list, and the records are copied into pairs so that whole lists compare
 * in one step. Two single tests cover the null pane and a list used over several calls.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "InfoPane.h"
#include "questions/PlainQuestion.h"

namespace kalnor {
namespace {

using test::Panes;

/// A record as (text, compact).
using Plain = std::pair<std::u16string, std::u16string>;

// Copies text and compact of each record into a pair, so the result stays valid after the list is
// released.
std::vector<Plain> Records(const PlainList& list) {
    std::vector<Plain> out;
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
        // Placed in the walk, this check covers every record of every test that calls the helper,
        // so the cases need no field for it.
        EXPECT_EQ(q->groupNo, 0);
        out.emplace_back(q->text, q->compact);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Banks that parse: the records made.

struct ListCase {
    const char* why;
    std::u16string_view text;
    // The star stands for the run of number characters; what is before and after it must match
    // literally.
    std::u16string_view marker;
    // The number of code units before the star in marker: 0 for "*", 1 for "第*题". A new row must
    // keep the two in step.
    std::int32_t prefixLength;
    // The first string keeps the marker and inner blanks, the second drops both. "  1. a b\tc", a
    // blank line and "  def  " give a text from "1." to "def" and the compact form "abcdef".
    std::vector<Plain> records;
};

class PlainListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PlainListTest, MakesTheRecords) {
    const ListCase& c = GetParam();
    Panes panes;
    PlainList list;
    const ParseResult r = ParsePlainQuestions(c.text, list, c.marker, c.prefixLength, &panes.info);
    EXPECT_TRUE(r.ok) << c.why;
    // Looks at the pieces instead of the pane's text, so even an append of an empty string would
    // be noticed.
    EXPECT_TRUE(panes.pieces.empty()) << c.why;
    // Compares number, order and both strings of the records at once.
    EXPECT_EQ(Records(list), c.records) << c.why;
    EXPECT_EQ(list.size(), c.records.size()) << c.why;
}

// With the bare marker, a line that starts with a number character opens a question, whatever was
// meant. "3.14 is pi" is therefore a record of its own, and since the run "3.14 " belongs to the
// marker and blanks are dropped, its compact form is "ispi". A full-width space is neither blank
// nor number character and stays in both strings. The row with U+0000 gives its length, 16,
// because the literal alone would end at the null.
INSTANTIATE_TEST_SUITE_P(
    DefaultMarker, PlainListTest,
    ::testing::Values(
        ListCase{"an empty text", u"", u"*", 0, {}},
        ListCase{"blank lines only", u"\r\n  \r\n\t\n", u"*", 0, {}},
        ListCase{"one question a line",
                 u"1.abc\r\n2.def\r\n3.ghi",
                 u"*",
                 0,
                 {{u"1.abc", u"abc"}, {u"2.def", u"def"}, {u"3.ghi", u"ghi"}}},
        ListCase{"option lines starting with letters belong to the question",
                 u"1.题目\r\nA.甲\r\nB.乙\r\n2.下一题",
                 u"*",
                 0,
                 {{u"1.题目\r\nA.甲\r\nB.乙", u"题目A.甲B.乙"}, {u"2.下一题", u"下一题"}}},
        ListCase{"a body line starting with a digit starts a new question",
                 u"1.圆周率\r\n3.14 is pi\r\n",
                 u"*",
                 0,
                 {{u"1.圆周率", u"圆周率"}, {u"3.14 is pi", u"ispi"}}},
        ListCase{"an empty question is dropped", u"1.\r\n2.abc", u"*", 0, {{u"2.abc", u"abc"}}},
        ListCase{"an empty question ended by a comment is dropped",
                 u"1.\r\n**note\r\n2.abc",
                 u"*",
                 0,
                 {{u"2.abc", u"abc"}}},
        ListCase{"text after a marker is body even when it begins with '**'",
                 u"1.**x\r\n2.**y\r\n3.z",
                 u"*",
                 0,
                 {{u"1.**x", u"**x"}, {u"2.**y", u"**y"}, {u"3.z", u"z"}}},
        ListCase{"trailing blank lines are not part of the text",
                 u"1.abc\r\n\r\n \t\r\n\r\n",
                 u"*",
                 0,
                 {{u"1.abc", u"abc"}}},
        ListCase{"inner blank lines and blanks stay in the text, not in compact",
                 u"  1. a b\tc\r\n\r\n  def  \r\n",
                 u"*",
                 0,
                 {{u"1. a b\tc\r\n\r\n  def", u"abcdef"}}},
        ListCase{"the body may start on the line after the marker",
                 u"1.  \r\nabc",
                 u"*",
                 0,
                 {{u"1.  \r\nabc", u"abc"}}},
        ListCase{"full-width digits, the full-width dot and '、' are number characters",
                 u"１２、abc\r\n３．def\r\n.5 ghi",
                 u"*",
                 0,
                 {{u"１２、abc", u"abc"}, {u"３．def", u"def"}, {u".5 ghi", u"ghi"}}},
        ListCase{"a full-width space is not a blank",
                 u"1.　abc　\r\n",
                 u"*",
                 0,
                 {{u"1.　abc　", u"　abc　"}}},
        ListCase{"a comment line ends a question; blank lines before it are not kept",
                 u"1.abc\r\n\r\n**注释\r\n\r\n2.def",
                 u"*",
                 0,
                 {{u"1.abc", u"abc"}, {u"2.def", u"def"}}},
        ListCase{"the text ends at its first U+0000",
                 std::u16string_view(u"1.abc\r\n**c\r\n\0xyz", 16),
                 u"*",
                 0,
                 {{u"1.abc", u"abc"}}}));

// The run between prefix and suffix may hold spaces and tabs and needs no digit: "第\t题def" opens a
// question. "第二题" does not, as 二 is no number character. Inside a question such a line is simply
// body; at the start of the text or after a comment, the same mismatch is an error.
INSTANTIATE_TEST_SUITE_P(
    PrefixedMarker, PlainListTest,
    ::testing::Values(ListCase{"prefix, full-width number, suffix",
                               u"第３题 abc",
                               u"第*题",
                               1,
                               {{u"第３题 abc", u"abc"}}},
                      ListCase{"spaces and tabs count as number characters",
                               u"第 3\t题 abc\r\n第\t题def",
                               u"第*题",
                               1,
                               {{u"第 3\t题 abc", u"abc"}, {u"第\t题def", u"def"}}},
                      ListCase{"a body line that does not fit the marker stays body",
                               u"第1题 abc\r\n第二题\r\n第2题def",
                               u"第*题",
                               1,
                               {{u"第1题 abc\r\n第二题", u"abc第二题"}, {u"第2题def", u"def"}}}));

// ---------------------------------------------------------------------------------------------
// Marker errors: the range to select, the quoted text, the questions kept.

struct MarkerErrorCase {
    const char* why;
    std::u16string_view text;
    std::u16string_view marker;
    std::int32_t prefixLength;
    // Index of the first non-blank character of the failing line, so leading spaces lie outside
    // the range.
    std::size_t errorStart;
    // In every row this is the smaller of two values: one past the character that failed, and the
    // last index of the text. "第12x" with a line break fails at 3 and gives 4. "第1x" without one
    // fails at 2, but its last index is 2, so the end is 2 and x is left out.
    std::size_t errorEnd;
    // The part of the text from errorStart up to, but not including, errorEnd.
    std::u16string_view quote;
    // Questions completed before the failing line. They remain in the list although the parse as a
    // whole fails.
    std::vector<Plain> kept;
};

class PlainMarkerErrorTest : public ::testing::TestWithParam<MarkerErrorCase> {};

TEST_P(PlainMarkerErrorTest, QuotesTheLineAndStops) {
    const MarkerErrorCase& c = GetParam();
    Panes panes;
    PlainList list;
    const ParseResult r = ParsePlainQuestions(c.text, list, c.marker, c.prefixLength, &panes.info);
    EXPECT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.errorStart, c.errorStart) << c.why;
    EXPECT_EQ(r.errorEnd, c.errorEnd) << c.why;
    // Three appends are expected in each case. An empty quote is still a piece of its own, as in
    // the row with the text "x".
    const std::vector<std::u16string> pieces{u"\r\n", std::u16string(c.quote),
                                             std::u16string(kPlainMarkerErrorLine)};
    EXPECT_EQ(panes.pieces, pieces) << c.why;
    // Spells the message out, so a change to the constant is noticed. Its two leading line breaks
    // put a blank line between the quote and the message.
    EXPECT_EQ(panes.info.text(), u"\r\n" + std::u16string(c.quote) +
                                     u"\r\n\r\n！！！文件中题目格式有错误：无效的普通试题标识。"
                                     u"转换中止！\r\n")
        << c.why;
    EXPECT_EQ(Records(list), c.kept) << c.why;
}

// In the last row the dot is itself a number character. The run takes "1." whole, nothing is left
// for the suffix to match, and the parse fails at a, index 2. A marker like "*." can therefore
// never match.
INSTANTIATE_TEST_SUITE_P(
    Markers, PlainMarkerErrorTest,
    ::testing::Values(
        MarkerErrorCase{"a first line beginning with a word quotes its first character",
                        u"abc\r\n1.def",
                        u"*",
                        0,
                        0,
                        1,
                        u"a",
                        {}},
        MarkerErrorCase{"when that character ends the text, quote and range are empty",
                        u"x",
                        u"*",
                        0,
                        0,
                        0,
                        u"",
                        {}},
        MarkerErrorCase{"a line after a comment must be a question; earlier ones are kept",
                        u"**a\r\n1.abc\r\n**b\r\nxyz",
                        u"*",
                        0,
                        17,
                        18,
                        u"x",
                        {{u"1.abc", u"abc"}}},
        MarkerErrorCase{"leading blanks of the failing line are not quoted",
                        u"1.abc\r\n**c\r\n  yz\r\n",
                        u"*",
                        0,
                        14,
                        15,
                        u"y",
                        {{u"1.abc", u"abc"}}},
        MarkerErrorCase{"positions count UTF-16 code units (a surrogate pair counts two)",
                        u"**\U00020000\r\nxy",
                        u"*",
                        0,
                        6,
                        7,
                        u"x",
                        {}},
        MarkerErrorCase{"the failing position is the end: the range stops one short",
                        u"第1",
                        u"第*题",
                        1,
                        0,
                        1,
                        u"第",
                        {}},
        MarkerErrorCase{"a wrong character after the number is quoted with it",
                        u"第1x",
                        u"第*题",
                        1,
                        0,
                        2,
                        u"第1",
                        {}},
        MarkerErrorCase{"a longer number", u"第12x\r\n", u"第*题", 1, 0, 4, u"第12x", {}},
        MarkerErrorCase{"a prefix that does not fit", u"题1\r\n", u"第*题", 1, 0, 1, u"题", {}},
        MarkerErrorCase{"a prefix with no number after it at the end of the text",
                        u"第",
                        u"第*题",
                        1,
                        0,
                        0,
                        u"",
                        {}},
        MarkerErrorCase{"a suffix starting with a number character never matches",
                        u"1.abc",
                        u"*.",
                        0,
                        0,
                        3,
                        u"1.a",
                        {}}));

// "1.abc" fits the marker, so the failure comes from the null pane alone, with an empty range at 0
// and an untouched list.
TEST(PlainParserTest, WithoutInfoPaneFailsAtOnce) {
    PlainList list;
    const ParseResult r = ParsePlainQuestions(u"1.abc", list, u"*", 0, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorStart, 0u);
    EXPECT_EQ(r.errorEnd, 0u);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.size(), 0u);
}

TEST(PlainParserTest, AppendsBehindExistingQuestionsAndReleases) {
    Panes panes;
    PlainList list;
    ASSERT_TRUE(ParsePlainQuestions(u"1.abc", list, u"*", 0, &panes.info).ok);
    ASSERT_TRUE(ParsePlainQuestions(u"2.def", list, u"*", 0, &panes.info).ok);
    // The extra parentheses around the vector keep the commas inside its braces from being read as
    // separators of macro arguments.
    EXPECT_EQ(Records(list), (std::vector<Plain>{{u"1.abc", u"abc"}, {u"2.def", u"def"}}));

    // The same list is filled again after the release, and the result must hold the new question
    // alone.
    ReleasePlainList(list);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(ParsePlainQuestions(u"3.ghi", list, u"*", 0, &panes.info).ok);
    EXPECT_EQ(Records(list), (std::vector<Plain>{{u"3.ghi", u"ghi"}}));
}

}  // namespace
}  // namespace kalnor
