/*
 * Checks how exam text becomes a linked list of choice question records, and what the parser
 * reports when the text does not fit the grammar. Tables of cases drive two parameterized tests,
 * one for text that parses and one for text that fails, and each run builds its own panes and
 * list. Both tests then hand their result to a helper that parses the same text again into views
 * and requires the same outcome. The single tests that follow cover what one question cannot show:
 * several questions in one text, repeated calls on one list, release and reuse, a null pane and
 * direct linking.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "InfoPane.h"
#include "questions/ChoiceQuestion.h"

namespace kalnor {
namespace {

using test::Panes;

// Follows the next links from first() until null, so a test can index the records and count them
// independently of size(). The pointers refer to the list's own records, not to copies, so collect
// them again once the list has been released or extended.
std::vector<const ChoiceQuestion*> Records(const ChoiceList& list) {
    std::vector<const ChoiceQuestion*> out;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) out.push_back(q);
    return out;
}

/// Parses `text` into views as the format commands do and checks that the result, the
/// messages and every part equal what ParseChoiceQuestions gave: `result`, `messages`, `list`.
void ExpectViewsAgree(std::u16string_view text, const ChoiceList& list, const ParseResult& result,
                      std::u16string_view messages, const char* why) {
    // A second, fresh set of panes keeps the messages of this parse apart from those of the first,
    // so the two texts can be compared whole.
    Panes panes;
    std::deque<ChoiceQuestionText> questions;
    const ParseResult r = ParseChoiceQuestionTexts(text, questions, &panes.info);
    EXPECT_EQ(r.ok, result.ok) << why;
    EXPECT_EQ(r.errorStart, result.errorStart) << why;
    EXPECT_EQ(r.errorEnd, result.errorEnd) << why;
    EXPECT_EQ(panes.info.text(), messages) << why;
    const auto records = Records(list);
    // The loop below indexes both containers by the same n, so a difference in size has to end the
    // check here. ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(questions.size(), records.size()) << why;
    for (std::size_t n = 0; n < records.size(); ++n) {
        EXPECT_EQ(questions[n].stem, records[n]->stem) << why;
        // All six slots are compared, including those the question does not use, so both forms
        // must agree on which options are absent.
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(questions[n].options[i], records[n]->options[i]) << why;
        }
        EXPECT_EQ(questions[n].answer, records[n]->answer) << why;
        // Views into the text itself, not into a copy of it.
        EXPECT_GE(questions[n].stem.data(), text.data()) << why;
        // Together with the check before it, this bounds the stem at both ends: it may start at
        // the first code unit of the text at the earliest and end where the text ends at the
        // latest.
        EXPECT_LE(questions[n].stem.data() + questions[n].stem.size(), text.data() + text.size())
            << why;
    }
}

// ---------------------------------------------------------------------------------------------
// Well-formed single questions: the record the parser builds.

struct RecordCase {
    const char* why;
    // The views in a case point at string literals, which live as long as the program, so the
    // stored parameters never dangle. A case built from a temporary string would break that.
    std::u16string_view text;
    std::u16string_view stem;
    std::vector<std::u16string_view> options;  // A, B, ... as present
    // Holds the letters alone: prefix, colon and surrounding blanks are gone, so "答案: B" and a
    // plain "B" both give "B".
    std::u16string_view answer;
};

// The fixture is empty and serves to bind the parameter type. Tests share nothing through it.
class ChoiceRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ChoiceRecordTest, BuildsTheRecord) {
    const RecordCase& c = GetParam();
    Panes panes;
    ChoiceList list;
    const ParseResult r = ParseChoiceQuestions(c.text, list, &panes.info);

    // ASSERT rather than EXPECT, since the checks below read the first record, which a failed
    // parse would not deliver.
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_EQ(panes.info.text(), u"") << c.why;
    const auto records = Records(list);
    ASSERT_EQ(records.size(), 1u) << c.why;
    const ChoiceQuestion& q = *records[0];
    EXPECT_EQ(q.stem, c.stem) << c.why;
    for (std::size_t i = 0; i < 6; ++i) {
        // Options the case does not list must be empty in the record. With two options given,
        // slots 2 to 5 are compared with an empty view, which catches text that spilled into a
        // later slot.
        const std::u16string_view want = i < c.options.size() ? c.options[i] : u"";
        EXPECT_EQ(q.options[i], want) << c.why << " option " << char('A' + i);
    }
    EXPECT_EQ(q.answer, c.answer) << c.why;
    EXPECT_EQ(q.groupNo, 0) << c.why;
    EXPECT_EQ(q.next, nullptr) << c.why;
    ExpectViewsAgree(c.text, list, r, panes.info.text(), c.why);
}

// An expected next option is tried before an answer. After A甲 and B乙 a line "C" is therefore
// option C, and a further line must bring the answer. The same rule cuts "A. 维生素 B" at the space:
// B becomes an option of its own, the next line is C, and the last B is the answer. "F6 G7" stays
// whole because F is the sixth and last option. In "3. 2019年" the digits, dot and space form one
// run of number characters, so the stem begins at 年.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ChoiceRecordTest,
    ::testing::Values(
        RecordCase{"the basic shape: number, stem, one option per line, prefixed answer",
                   u"1. 题干\r\nA. 甲\r\nB. 乙\r\n答案：B\r\n",
                   u"题干",
                   {u"A. 甲", u"B. 乙"},
                   u"B"},
        RecordCase{"the answer prefix is optional",
                   u"1. 题干\r\nA. 甲\r\nB. 乙\r\nB\r\n",
                   u"题干",
                   {u"A. 甲", u"B. 乙"},
                   u"B"},
        RecordCase{"a half-width colon and a space after the prefix",
                   u"1. 题干\r\nA. 甲\r\nB. 乙\r\n答案: B\r\n",
                   u"题干",
                   {u"A. 甲", u"B. 乙"},
                   u"B"},
        RecordCase{"several spaces after the prefix",
                   u"1. 题干\r\nA. 甲\r\nB. 乙\r\n答案：   B\r\n",
                   u"题干",
                   {u"A. 甲", u"B. 乙"},
                   u"B"},
        RecordCase{"tabs and spaces may follow the answer",
                   u"1. 题干\r\nA. 甲\r\nB. 乙\r\n答案：B\t  \r\n",
                   u"题干",
                   {u"A. 甲", u"B. 乙"},
                   u"B"},
        RecordCase{"a worksheet row: fields end at tabs, empty cells are blanks",
                   u"题干\tA甲\tB乙\tC丙\tD丁\t\t\tAC\t\r\n",
                   u"题干",
                   {u"A甲", u"B乙", u"C丙", u"D丁"},
                   u"AC"},
        RecordCase{"options on one line are cut before a letter that follows a space",
                   u"题干\r\nA.甲 B.乙 C.丙 D.丁\r\nD",
                   u"题干",
                   {u"A.甲", u"B.乙", u"C.丙", u"D.丁"},
                   u"D"},
        RecordCase{"an option text holding a space and the next letter is cut there",
                   u"题干\r\nA. 维生素 B\r\nC\r\nB",
                   u"题干",
                   {u"A. 维生素", u"B", u"C"},
                   u"B"},
        RecordCase{"digits at the start of the stem go with the question number",
                   u"3. 2019年的冬至是哪天？\r\nA. 甲\r\nB. 乙\r\nA",
                   u"年的冬至是哪天？",
                   {u"A. 甲", u"B. 乙"},
                   u"A"},
        RecordCase{"full-width digits, the enumeration comma and stray dots are numbers",
                   u"．．１２、．题干\r\nA甲\r\nB乙\r\nA",
                   u"题干",
                   {u"A甲", u"B乙"},
                   u"A"},
        RecordCase{"a single star starts a question",
                   u"*这不是注释\r\nA甲\r\nB乙\r\nA",
                   u"*这不是注释",
                   {u"A甲", u"B乙"},
                   u"A"},
        RecordCase{"a line 'C' after option B is option C, not the answer",
                   u"题干\r\nA甲\r\nB乙\r\nC\r\nC\r\n",
                   u"题干",
                   {u"A甲", u"B乙", u"C"},
                   u"C"},
        RecordCase{"six options and six answer letters",
                   u"题干\r\nA1\r\nB2\r\nC3\r\nD4\r\nE5\r\nF6 G7\r\n答案：ABCDEF\r\n",
                   u"题干",
                   {u"A1", u"B2", u"C3", u"D4", u"E5", u"F6 G7"},
                   u"ABCDEF"},
        RecordCase{"an answer letter may repeat",
                   u"题干\r\nA甲\r\nB乙\r\nAA",
                   u"题干",
                   {u"A甲", u"B乙"},
                   u"AA"},
        RecordCase{"only trailing U+0020 is removed: a full-width space stays",
                   u"题干　  \r\nA. 甲   \r\nB. 乙 \r\nA",
                   u"题干　",
                   {u"A. 甲", u"B. 乙"},
                   u"A"},
        RecordCase{"line feeds alone break lines; no line break at the end",
                   u"题干\nA甲\n\n\nB乙\n答案：A",
                   u"题干",
                   {u"A甲", u"B乙"},
                   u"A"},
        RecordCase{"blank lines, spaces and tabs between the parts",
                   u"\r\n\r\n  题干\r\n\r\n \t A甲\r\n\r\n\tB乙\r\n\r\n   A  \r\n\r\n",
                   u"题干",
                   {u"A甲", u"B乙"},
                   u"A"},
        RecordCase{"the text ends at its first U+0000",
                   std::u16string_view(u"题干\r\nA甲\r\nB乙\r\nA\0题二\r\n", 16),
                   u"题干",
                   {u"A甲", u"B乙"},
                   u"A"}));

// ---------------------------------------------------------------------------------------------
// Format errors: the range to select and the echo in "信息".

struct ErrorCase {
    const char* why;
    std::u16string_view text;
    // Index of the first character of the stem, behind the question number: 3 for "12.题干", where
    // 1, 2 and the dot take positions 0 to 2.
    std::size_t errorStart;
    // Index of the character the parser stopped on, but at most the last index of the text.
    // "12.题干" has five code units and runs out at 5, so the end is 4.
    std::size_t errorEnd;
    // Rebuilt from the parts already accepted, not copied from the source. The input "A,B" has no
    // prefix, yet its echo ends in "答案：A". When no answer letter was accepted, the echo has no
    // answer line at all.
    std::u16string_view echo;  // what is appended before the abort line
};

class ChoiceErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ChoiceErrorTest, ReportsTheRangeAndEchoesTheQuestion) {
    const ErrorCase& c = GetParam();
    Panes panes;
    ChoiceList list;
    const ParseResult r = ParseChoiceQuestions(c.text, list, &panes.info);

    EXPECT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.errorStart, c.errorStart) << c.why;
    EXPECT_EQ(r.errorEnd, c.errorEnd) << c.why;
    // Both views are turned into strings first because two string views cannot be joined with +.
    EXPECT_EQ(panes.info.text(), std::u16string(c.echo) + std::u16string(kChoiceFormatErrorLine))
        << c.why;
    // Each case fails in its first question, so nothing may be linked: a question enters the list
    // only when it is complete.
    EXPECT_EQ(list.first(), nullptr) << c.why;
    EXPECT_EQ(list.size(), 0u) << c.why;
    ExpectViewsAgree(c.text, list, r, panes.info.text(), c.why);
}

// To work out a new row, count UTF-16 code units from 0, with \r and \n as one each. In the first
// row 题 and its line break take 0 to 2, the four option lines take 3 to 18, and 答案： takes 19 to
// 21, so E is at 22. Rows with an embedded U+0000 pass their length explicitly, since a view made
// from the bare literal would end at the null and the row would no longer test anything behind it.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ChoiceErrorTest,
    ::testing::Values(
        ErrorCase{"answer letter beyond the last option stops on that letter",
                  u"题\r\nA甲\r\nB乙\r\nC丙\r\nD丁\r\n答案：E\r\n", 0, 22,
                  u"\r\n题\r\nA甲\r\nB乙\r\nC丙\r\nD丁\r\n"},
        ErrorCase{"a space and a further letter after the answer stop on that letter",
                  u"题\r\nA甲\r\nB乙\r\n答案：A B\r\n", 0, 16,
                  u"\r\n题\r\nA甲\r\nB乙\r\n答案：A\r\n"},
        ErrorCase{"a seventh answer letter",
                  u"题\r\nA1\r\nB2\r\nC3\r\nD4\r\nE5\r\nF6\r\n答案：ABCDEFA", 0, 36,
                  u"\r\n题\r\nA1\r\nB2\r\nC3\r\nD4\r\nE5\r\nF6\r\n答案：ABCDEF\r\n"},
        ErrorCase{"a comma in the answer", u"题\r\nA甲\r\nB乙\r\nA,B", 0, 12,
                  u"\r\n题\r\nA甲\r\nB乙\r\n答案：A\r\n"},
        ErrorCase{"text ending right after the last option stops on the last character",
                  u"题\r\nA甲\r\nB乙", 0, 8, u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"text ending in blanks after the last option", u"题\r\nA甲\r\nB乙\r\n", 0, 10,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"the next question starting without an answer line stops on its number",
                  u"1.题一\r\nA甲\r\nB乙\r\n2.题二\r\nA甲\r\nB乙\r\nA\r\n", 2, 14,
                  u"\r\n题一\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"a stem at the end of the text", u"12.题干", 3, 4, u"\r\n题干\r\n"},
        ErrorCase{"a stem followed only by blanks", u"题干\r\n", 0, 3, u"\r\n题干\r\n"},
        ErrorCase{"the first option must be A", u"题\r\nB乙", 0, 3, u"\r\n题\r\n"},
        ErrorCase{"option A at the end of the text", u"题\r\nA甲", 0, 4, u"\r\n题\r\nA甲\r\n"},
        ErrorCase{"no answer after a single option", u"题\r\nA甲\r\nA", 0, 7, u"\r\n题\r\nA甲\r\n"},
        ErrorCase{"options must follow in order", u"题\r\nA甲\r\nC丙\r\nA", 0, 7,
                  u"\r\n题\r\nA甲\r\n"},
        ErrorCase{"an answer letter outside the options without prefix", u"题\r\nA甲\r\nB乙\r\nD",
                  0, 11, u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"'答' not followed by '案'", u"题\r\nA甲\r\nB乙\r\n答x", 0, 12,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"'答案' not followed by a colon", u"题\r\nA甲\r\nB乙\r\n答案x", 0, 13,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"the prefix at the end of the text", u"题\r\nA甲\r\nB乙\r\n答案：", 0, 13,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"only spaces may follow the prefix, not a tab", u"题\r\nA甲\r\nB乙\r\n答案： \tB",
                  0, 15, u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"a lower-case answer letter", u"题\r\nA甲\r\nB乙\r\n答案：a", 0, 14,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"},
        ErrorCase{"lower-case option letters are not letters", u"题\r\na.甲\r\nb.乙\r\na", 0, 3,
                  u"\r\n题\r\n"},
        ErrorCase{"full-width option letters are not letters", u"题\r\nＡ.甲\r\nＢ.乙\r\nＡ", 0, 3,
                  u"\r\n题\r\n"},
        ErrorCase{"a full-width space is not a blank", u"题\r\n　A甲\r\nB乙\r\nA", 0, 3,
                  u"\r\n题\r\n"},
        ErrorCase{"positions count UTF-16 code units (a surrogate pair counts two)",
                  u"**\U00020000\r\n1.\U00020000\r\nB", 8, 12, u"\r\n\U00020000\r\n"},
        ErrorCase{"the end of the text is its first U+0000",
                  std::u16string_view(u"题\r\nA甲\r\nB乙\0\r\nA\r\n", 15), 0, 8,
                  u"\r\n题\r\nA甲\r\nB乙\r\n"}));

TEST(ChoiceParserTest, ErrorInThirdQuestionKeepsTheFirstTwo) {
    Panes panes;
    ChoiceList list;
    // The third question is the faulty one: AB is accepted, then a space and a further letter
    // follow. The fourth is well formed and shows that parsing does not resume after an error.
    const std::u16string_view text =
        u"1.题一\r\nA甲 B乙\r\n答案：A\r\n"
        u"2.题二\r\nA丙\r\nB丁\r\nC戊\r\nB\r\n"
        u"3.题三  \r\nA子\r\nB丑\r\nC寅\r\n答案：AB C\r\n"
        u"4.题四\r\nA1\r\nB2\r\nA\r\n";
    const ParseResult r = ParseChoiceQuestions(text, list, &panes.info);

    EXPECT_FALSE(r.ok);
    // The range starts at the stem of the failing question, not at its number and not at the start
    // of the text.
    EXPECT_EQ(r.errorStart, text.find(u"题三"));
    // The search finds the space before C, and adding 1 gives the index of C itself, the letter
    // the parser stopped on.
    EXPECT_EQ(r.errorEnd, text.find(u" C\r\n") + 1);
    const auto records = Records(list);
    // The two questions before the error stay in the list. Neither the faulty one nor the one
    // behind it is added.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->stem, u"题一");
    EXPECT_EQ(records[0]->answer, u"A");
    EXPECT_EQ(records[1]->stem, u"题二");
    EXPECT_EQ(records[1]->options[2], u"C戊");
    EXPECT_EQ(records[1]->answer, u"B");

    // The echo goes to "信息" piece by piece, then the abort line.
    const std::vector<std::u16string> expected{u"\r\n",
                                               u"题三",
                                               u"\r\n",
                                               u"A子",
                                               u"\r\n",
                                               u"B丑",
                                               u"\r\n",
                                               u"C寅",
                                               u"\r\n",
                                               u"答案：",
                                               u"AB",
                                               u"\r\n",
                                               std::u16string(kChoiceFormatErrorLine)};
    // Comparing the pieces fixes how the echo is divided, which the joined text cannot show: the
    // answer prefix and its letters arrive as two appends, and each line break is one of its own.
    EXPECT_EQ(panes.pieces, expected);
    // The message is spelled out here, while the table test compares it only through its constant.
    // A changed wording would thus show up in this test. The blank line before it comes from the
    // line break that the constant itself starts with.
    EXPECT_EQ(panes.info.text(),
              u"\r\n题三\r\nA子\r\nB丑\r\nC寅\r\n答案：AB\r\n"
              u"\r\n！！！文件中题目格式有错误！转换中止！\r\n");
    ExpectViewsAgree(text, list, r, panes.info.text(), "the questions before an error");
}

// Text without any stem counts as success, not as an error: the list stays empty and nothing is
// appended. This covers a number with nothing behind it, such as "12." followed by a comment, and
// a text whose first character is U+0000.
TEST(ChoiceParserTest, BlanksNumbersAndCommentsAloneGiveAnEmptyList) {
    // The first two elements and the rest name the view type explicitly because the loop needs one
    // common element type, and the literals are arrays of different lengths.
    for (const std::u16string_view text :
         {std::u16string_view(u""), std::u16string_view(u"  \r\n\t\r\n\n"),
          std::u16string_view(u"1.2.3、４５．\r\n..."),
          std::u16string_view(u"**注释\r\n  ** 又一条：A\r\n12.\r\n**"),
          std::u16string_view(u"\0题干", 3)}) {
        Panes panes;
        ChoiceList list;
        const ParseResult r = ParseChoiceQuestions(text, list, &panes.info);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(list.first(), nullptr);
        EXPECT_TRUE(panes.pieces.empty());
    }
}

// The comment holds " A B", which in a question would be cut into options. It must leave no trace
// in either record.
TEST(ChoiceParserTest, CommentLinesBetweenQuestionsAreSkipped) {
    Panes panes;
    ChoiceList list;
    const ParseResult r = ParseChoiceQuestions(
        u"1.题一\r\nA甲\r\nB乙\r\nA\r\n**这是注释 A B\r\n2.题二\r\nA甲\r\nB乙\r\nB", list,
        &panes.info);
    ASSERT_TRUE(r.ok);
    const auto records = Records(list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->stem, u"题一");
    EXPECT_EQ(records[1]->stem, u"题二");
    EXPECT_EQ(records[1]->answer, u"B");
}

// The text is well formed, so only the null pane can cause the failure. The range is 0 to 0 and no
// record is made.
TEST(ChoiceParserTest, WithoutInfoPaneFailsAtOnce) {
    ChoiceList list;
    const ParseResult r = ParseChoiceQuestions(u"题\r\nA甲\r\nB乙\r\nA", list, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorStart, 0u);
    EXPECT_EQ(r.errorEnd, 0u);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.size(), 0u);
}

// A list carries over from one call to the next: the second parse links its question behind the
// first instead of replacing it.
TEST(ChoiceParserTest, AppendsBehindExistingQuestionsAndReleases) {
    Panes panes;
    ChoiceList list;
    ASSERT_TRUE(ParseChoiceQuestions(u"题一\r\nA甲\r\nB乙\r\nA", list, &panes.info).ok);
    ASSERT_TRUE(ParseChoiceQuestions(u"题二\r\nA甲\r\nB乙\r\nB", list, &panes.info).ok);
    auto records = Records(list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->stem, u"题一");
    EXPECT_EQ(records[1]->stem, u"题二");

    // Release must leave the list ready for use, not merely empty. The parse below would otherwise
    // lose its record or link it behind one that is gone.
    ReleaseChoiceList(list);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(ParseChoiceQuestions(u"题三\r\nA甲\r\nB乙\r\nA", list, &panes.info).ok);
    records = Records(list);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->stem, u"题三");
}

TEST(ChoiceListTest, LinkAfterInsertsBehindTheGivenRecord) {
    ChoiceList list;
    ChoiceQuestion one;
    one.stem = u"一";
    ChoiceQuestion three;
    three.stem = u"三";
    ChoiceQuestion two;
    two.stem = u"二";
    two.next = &two;  // whatever the record held, the list sets its link
    // The address of head stands for the place before the first record, so inserting behind it
    // needs no special case. The returned pointer names the inserted record and serves as the
    // anchor for the next two calls.
    ChoiceQuestion* first = list.LinkAfter(&list.head, std::move(one));
    list.LinkAfter(first, std::move(three));
    // At this point the list is 一, 三. Inserting behind the first record must put 二 between them
    // and keep 三 reachable, not append at the end.
    list.LinkAfter(first, std::move(two));
    std::u16string order;
    // If the inserted record kept the link it came with, this walk would leave the list for the
    // local variable and never reach 三.
    for (const ChoiceQuestion* q : Records(list)) order += q->stem;
    EXPECT_EQ(order, u"一二三");
    EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace kalnor
