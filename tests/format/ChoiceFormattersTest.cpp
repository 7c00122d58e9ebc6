/*
 * Checks the Excel and Word formats of choice questions by comparing whole output strings, so a
 * stray tab, space or line break fails a test. Helpers build questions over kept texts and link
 * them into a ChoiceList, which goes to the list formatters. Texts turns the same list into plain
 * views for the text formatters, whose output must equal that of the list formatters. The
 * formatters append to the string they are given, so tests start from a marker to prove that, or
 * clear the string between calls. The last test starts from bank text instead and follows the
 * lines after an answer through parsing and an ExtrasCarrier.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "commands/pane/Pane.h"
#include "format/Formatters.h"

namespace kalnor {
namespace {

/// Keeps `text` for the rest of the test program: records view their texts.
std::u16string_view Keep(std::u16string text) {
    // A deque leaves its elements in place when it grows at the end. In a vector a reallocation
    // would move the strings, and views of short ones stored inside the string object would
    // dangle.
    static std::deque<std::u16string> kept;
    return kept.emplace_back(std::move(text));
}

// At most six options fit, and nothing here checks it. Options not given stay empty, which the
// formatters take as absent. A groupNo of 0 means that the question belongs to no group.
ChoiceQuestion Question(std::u16string stem, std::vector<std::u16string> options,
                        std::u16string answer, std::int32_t groupNo = 0) {
    ChoiceQuestion q;
    q.stem = Keep(std::move(stem));
    for (std::size_t i = 0; i < options.size(); ++i) q.options[i] = Keep(std::move(options[i]));
    q.answer = Keep(std::move(answer));
    q.groupNo = groupNo;
    return q;
}

void Fill(ChoiceList& list, std::vector<ChoiceQuestion> questions) {
    // The head is a placeholder in front of the first question, so an empty list needs no special
    // case. Each LinkAfter returns the new last node, which keeps the questions in the order
    // given.
    ChoiceQuestion* tail = &list.head;
    for (ChoiceQuestion& q : questions) tail = list.LinkAfter(tail, std::move(q));
}

/// Questions "题1", "题2", ... with options «A甲», «B乙», answer «A», and the given numbers.
void FillGrouped(ChoiceList& list, const std::vector<std::int32_t>& groups) {
    // The stem's number is a single character counted up from '1', so this works for up to nine
    // groups entries; a tenth would get ':' instead of a digit.
    std::vector<ChoiceQuestion> questions;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        questions.push_back(Question(u"题" + std::u16string(1, char16_t(u'1' + i)),
                                     {u"A甲", u"B乙"}, u"A", groups[i]));
    }
    Fill(list, std::move(questions));
}

/// The questions of `list` as views, as the format commands take them from the bank text.
std::deque<ChoiceQuestionText> Texts(const ChoiceList& list) {
    // The views borrow the texts of the list's questions and do not carry the group number, so the
    // text formatters can agree with the list formatters only where no banners are due.
    std::deque<ChoiceQuestionText> texts;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        ChoiceQuestionText& t = texts.emplace_back();
        t.stem = q->stem;
        for (std::size_t i = 0; i < 6; ++i) t.options[i] = q->options[i];
        t.answer = q->answer;
    }
    return texts;
}

/// What the Word format writes for question `stem` of FillGrouped numbered `n` (below 10).
std::u16string Block(char16_t n, std::u16string_view stem) {
    // The number and the stem are separate because they part ways once questions are left out: the
    // question with stem 题5 can be written as number 3.
    return std::u16string(1, n) + u"." + std::u16string(stem) + u"\r\nA甲  B乙\r\n答案：A\r\n\r\n";
}

// ---------------------------------------------------------------------------------------------
// Excel-pasteable lines.

TEST(FormatChoicesForExcelTest, TwoOptionsGiveFourEmptyOptionColumns) {
    ChoiceList list;
    Fill(list, {Question(u"题干", {u"A甲", u"B乙"}, u"B", 7)});
    std::u16string out;
    // The group number 7 must not show up, since the running index numbers the row 1. Options C to
    // F are empty but keep their columns, so five tabs stand between B乙 and the answer, which
    // stays in the ninth column.
    FormatChoicesForExcel(out, list, NumberingMode::RunningIndex);
    EXPECT_EQ(out, u"1\t题干\tA甲\tB乙\t\t\t\t\tB\r\n");
}

TEST(FormatChoicesForExcelTest, NumbersByModeAndAppends) {
    ChoiceList list;
    // Six options fill the row with no empty column, and the question without an answer still ends
    // in the tab before its empty last column. The group numbers 1, 12, 1 are out of order and
    // repeated, to show that GroupNo writes them as stored.
    Fill(list, {Question(u"一", {u"A1", u"B2", u"C3", u"D4", u"E5", u"F6"}, u"ABCDEF", 1),
                Question(u"二", {u"A1", u"B2"}, u"", 12),
                Question(u"三", {u"A1", u"B2", u"C3"}, u"C", 1)});

    std::u16string byIndex = u"前\r\n";
    FormatChoicesForExcel(byIndex, list, NumberingMode::RunningIndex);
    EXPECT_EQ(byIndex,
              u"前\r\n"
              u"1\t一\tA1\tB2\tC3\tD4\tE5\tF6\tABCDEF\r\n"
              u"2\t二\tA1\tB2\t\t\t\t\t\r\n"
              u"3\t三\tA1\tB2\tC3\t\t\t\tC\r\n");

    std::u16string byGroup;
    FormatChoicesForExcel(byGroup, list, NumberingMode::GroupNo);
    EXPECT_EQ(byGroup,
              u"1\t一\tA1\tB2\tC3\tD4\tE5\tF6\tABCDEF\r\n"
              u"12\t二\tA1\tB2\t\t\t\t\t\r\n"
              u"1\t三\tA1\tB2\tC3\t\t\t\tC\r\n");
}

TEST(FormatChoiceTextsTest, AgreeWithTheListFormatsOfUngroupedQuestions) {
    // Twelve questions for two-digit numbers, with options of every length and count.
    ChoiceList list;
    std::vector<ChoiceQuestion> questions;
    for (std::size_t n = 0; n < 12; ++n) {
        std::vector<std::u16string> options;
        // Gives two to six options of 2 to 20 characters, letter included. For n = 11 there are 2
        // + 11 % 5 = 3 options; the first has 1 + 77 % 19 = 2 filler characters, so 3 in all, and
        // the next two have 8 and 13. The mix makes the Word layout break lines in many different
        // places.
        for (std::size_t i = 0; i < 2 + n % 5; ++i) {
            options.push_back(char16_t(u'A' + i) + std::u16string(1 + (n * 7 + i * 5) % 19, u'项'));
        }
        questions.push_back(Question(u"题" + std::u16string(n, u'干'), options, u"AB"));
    }
    Fill(list, std::move(questions));
    const auto texts = Texts(list);

    std::u16string excel = u"前\r\n", excelFromText = u"前\r\n";
    FormatChoicesForExcel(excel, list, NumberingMode::RunningIndex);
    FormatChoiceTextsForExcel(excelFromText, texts);
    EXPECT_EQ(excelFromText, excel);
    // Equality alone would also hold if both outputs lacked the last rows, so this makes sure that
    // the twelfth question was written with its two-digit number.
    EXPECT_NE(excel.find(u"\r\n12\t题干干干"), std::u16string::npos);

    std::u16string word = u"前\r\n", wordFromText = u"前\r\n";
    FormatChoicesForWord(word, list, false);
    FormatChoiceTextsForWord(wordFromText, texts);
    EXPECT_EQ(wordFromText, word);
    EXPECT_NE(word.find(u"\r\n\r\n12.题干干干"), std::u16string::npos);

    // With no questions neither text formatter may add a heading or a line break.
    std::u16string empty = u"x";
    FormatChoiceTextsForExcel(empty, {});
    FormatChoiceTextsForWord(empty, {});
    EXPECT_EQ(empty, u"x");
}

TEST(FormatChoicesForExcelTest, EmptyListAppendsNothing) {
    ChoiceList list;
    std::u16string out = u"x";
    FormatChoicesForExcel(out, list, NumberingMode::RunningIndex);
    FormatChoicesForExcel(out, list, NumberingMode::GroupNo);
    EXPECT_EQ(out, u"x");
}

// ---------------------------------------------------------------------------------------------
// Word-pasteable blocks: packing options onto lines.

struct PackingCase {
    const char* why;
    // Each length includes the option's letter, so it must be at least 1; the test subtracts one
    // to get the filler, and 0 would wrap around.
    std::vector<std::size_t> lengths;             // of options A, B, ...
    std::vector<std::vector<std::size_t>> lines;  // option indices on each line
};

class WordPackingTest : public ::testing::TestWithParam<PackingCase> {};

// The second option joins the first when their lengths add up to at most 35. A later option joins
// when the width of the line so far, separators included, plus its own length stays below 35. The
// separator in front of the joining option is not counted in either check.
TEST_P(WordPackingTest, PacksOptionsOntoLines) {
    const PackingCase& c = GetParam();
    std::vector<std::u16string> options;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        // A Chinese character counts one, like a letter.
        options.push_back(char16_t(u'A' + i) + std::u16string(c.lengths[i] - 1, u'项'));
    }
    // The expected block is put together from the row's option indices, two spaces within a line
    // and a line break between lines, so a row states only where the breaks fall.
    std::u16string block;
    for (std::size_t line = 0; line < c.lines.size(); ++line) {
        if (line > 0) block += u"\r\n";
        for (std::size_t k = 0; k < c.lines[line].size(); ++k) {
            if (k > 0) block += u"  ";
            block += options[c.lines[line][k]];
        }
    }
    ChoiceList list;
    Fill(list, {Question(u"题干", options, u"A")});
    std::u16string out;
    FormatChoicesForWord(out, list, false);
    EXPECT_EQ(out, u"1.题干\r\n" + block + u"\r\n答案：A\r\n\r\n") << c.why;
    std::u16string fromText;
    // The text formatter has to break lines at the same places as the list formatter.
    FormatChoiceTextsForWord(fromText, Texts(list));
    EXPECT_EQ(fromText, out) << c.why;
}

// The rows sit on both sides of each limit. With six options of 5, the width grows 5, 12, 19, 26,
// 33, and F would make 38; without the separators it would be 25 + 5 = 30 and F would fit. In the
// last row B starts a new line at 20, C brings it to 20 + 2 + 10 = 32, and D reaches 35, which is
// one too many.
INSTANTIATE_TEST_SUITE_P(
    Widths, WordPackingTest,
    ::testing::Values(
        PackingCase{"B joins a line that reaches exactly 35", {17, 18}, {{0, 1}}},
        PackingCase{"B does not join beyond 35", {17, 19}, {{0}, {1}}},
        PackingCase{
            "C needs the line to stay below 35 (22 + 13 = 35)", {10, 10, 13}, {{0, 1}, {2}}},
        PackingCase{"C joins at 22 + 12 = 34", {10, 10, 12}, {{0, 1, 2}}},
        PackingCase{"long options stand one a line", {35, 35, 35, 35}, {{0}, {1}, {2}, {3}}},
        PackingCase{"the two spaces count: F no longer fits after five short options",
                    {5, 5, 5, 5, 5, 5},
                    {{0, 1, 2, 3, 4}, {5}}},
        PackingCase{"a new line restarts the width; D needs 32 + 3 below 35",
                    {20, 20, 10, 3},
                    {{0}, {1, 2}, {3}}}));

TEST(FormatChoicesForWordTest, WritesNumberedBlocks) {
    ChoiceList list;
    // The third question's options already carry a full-width point after the letter; they are
    // written as they stand, and all four fit on one line.
    Fill(list, {Question(u"一", {u"A1", u"B2"}, u"B"), Question(u"二", {u"A1", u"B2"}, u"A"),
                Question(u"北京是哪国的首都？", {u"A．甲", u"B．乙", u"C．丙", u"D．丁"}, u"C")});
    std::u16string out = u"前";
    FormatChoicesForWord(out, list, false);
    EXPECT_EQ(out,
              u"前"
              u"1.一\r\nA1  B2\r\n答案：B\r\n\r\n"
              u"2.二\r\nA1  B2\r\n答案：A\r\n\r\n"
              u"3.北京是哪国的首都？\r\nA．甲  B．乙  C．丙  D．丁\r\n答案：C\r\n\r\n");
}

TEST(FormatChoicesForWordTest, BannersEncloseEachGroup) {
    ChoiceList list;
    // An ungrouped question closes the group before it. The numbers run on across banners and
    // ungrouped questions, 1 to 6, and do not restart in a group.
    FillGrouped(list, {1, 1, 0, 2, 2, 0});
    std::u16string out;
    FormatChoicesForWord(out, list, false);
    EXPECT_EQ(out, u"*** 第1组相似题目开始 ***\r\n\r\n" + Block(u'1', u"题1") +
                       Block(u'2', u"题2") + u"*** 第1组相似题目结束 ***\r\n\r\n" +
                       Block(u'3', u"题3") + u"*** 第2组相似题目开始 ***\r\n\r\n" +
                       Block(u'4', u"题4") + Block(u'5', u"题5") +
                       u"*** 第2组相似题目结束 ***\r\n\r\n" + Block(u'6', u"题6"));
}

TEST(FormatChoicesForWordTest, OnlySimilarNumbersWithoutGaps) {
    ChoiceList list;
    // Questions 题1 and 题4 are left out and use up no number, so 题5 is written as 3. Group 1 must
    // still be closed before group 2 opens, although nothing is written between them.
    FillGrouped(list, {0, 1, 1, 0, 2, 2});
    std::u16string out;
    FormatChoicesForWord(out, list, true);
    // Groups back to back after a left-out question, the last group closed at the end.
    EXPECT_EQ(out, u"*** 第1组相似题目开始 ***\r\n\r\n" + Block(u'1', u"题2") +
                       Block(u'2', u"题3") + u"*** 第1组相似题目结束 ***\r\n\r\n" +
                       u"*** 第2组相似题目开始 ***\r\n\r\n" + Block(u'3', u"题5") +
                       Block(u'4', u"题6") + u"*** 第2组相似题目结束 ***\r\n\r\n");
}

TEST(FormatChoicesForWordTest, BackToBackGroupsAndMultiDigitNumbers) {
    ChoiceList list;
    // No ungrouped question separates the groups here, so the change from 9 to 10 alone must close
    // one banner and open the next.
    FillGrouped(list, {9, 9, 10, 10});
    std::u16string out;
    FormatChoicesForWord(out, list, false);
    EXPECT_EQ(out, u"*** 第9组相似题目开始 ***\r\n\r\n" + Block(u'1', u"题1") +
                       Block(u'2', u"题2") + u"*** 第9组相似题目结束 ***\r\n\r\n" +
                       u"*** 第10组相似题目开始 ***\r\n\r\n" + Block(u'3', u"题3") +
                       Block(u'4', u"题4") + u"*** 第10组相似题目结束 ***\r\n\r\n");
}

TEST(FormatChoicesForWordTest, OnlySimilarWithoutGroupsOrEmptyListWritesNothing) {
    ChoiceList ungrouped;
    FillGrouped(ungrouped, {0, 0, 0});
    std::u16string out;
    FormatChoicesForWord(out, ungrouped, true);
    EXPECT_EQ(out, u"");

    ChoiceList empty;
    // The string is still empty from the call before, so this second check also starts from
    // nothing.
    FormatChoicesForWord(out, empty, false);
    EXPECT_EQ(out, u"");
}

}  // namespace
}  // namespace kalnor

namespace kalnor {
namespace {

// An imported bank: the first question carries extras lines, the second none.
constexpr std::u16string_view kImportedBank =
    u"1.题一\r\nA.甲\r\nB.乙\r\n答案：A\r\n**解析：因为甲。\r\n**难度：易\r\n\r\n"
    u"2.题二\r\nA.甲\r\nB.乙\r\n答案：B\r\n";

// The bank has one option a line, while the output packs them as A.甲  B.乙, so the blocks really
// are laid out anew and only the lines after the answer are carried over. The second question has
// none and must not receive those of the first.
TEST(FormatChoicesForWordTest, CarriesEachQuestionsExtrasAfterItsAnswer) {
    MemoryPane info(u"信息");
    ChoiceList list;
    // A failed parse ends the test here, since comparing the output of a half-filled list would
    // tell nothing.
    ASSERT_TRUE(ParseChoiceQuestions(kImportedBank, list, &info).ok);
    std::deque<ChoiceQuestionText> texts;
    ASSERT_TRUE(ParseChoiceQuestionTexts(kImportedBank, texts, &info).ok);
    ExtrasCarrier carrier;
    carrier.Add(kImportedBank);
    const std::u16string carried =
        u"1.题一\r\nA.甲  B.乙\r\n答案：A\r\n**解析：因为甲。\r\n**难度：易\r\n\r\n"
        u"2.题二\r\nA.甲  B.乙\r\n答案：B\r\n\r\n";
    std::u16string out;
    FormatChoicesForWord(out, list, false, &carrier);
    EXPECT_EQ(out, carried);
    // The formatters append, so without clearing the second output would follow the first and the
    // comparison would fail.
    out.clear();
    FormatChoiceTextsForWord(out, texts, &carrier);
    EXPECT_EQ(out, carried);
    // Without a carrier, or with one of other texts, the blocks are as the layout gives them.
    const std::u16string bare = u"1.题一\r\nA.甲  B.乙\r\n答案：A\r\n\r\n2.题二\r\nA.甲  B.乙\r\n答案：B\r\n\r\n";
    ExtrasCarrier other;
    // This carrier does hold an extras line, but not one that belongs to the questions being
    // written, so nothing of it may appear.
    other.Add(u"**解析：别的");
    // The casts give both entries the same pointer type; a braced list of a bare nullptr and an
    // address has no common type to deduce for the loop.
    for (const ExtrasCarrier* c : {static_cast<const ExtrasCarrier*>(nullptr),
                                   static_cast<const ExtrasCarrier*>(&other)}) {
        out.clear();
        FormatChoicesForWord(out, list, false, c);
        EXPECT_EQ(out, bare);
    }
}

}  // namespace
}  // namespace kalnor
