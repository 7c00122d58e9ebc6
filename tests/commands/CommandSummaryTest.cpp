// The summary a question command gives a front end: counted from the command's own result,
// with line numbers as the parsers read line breaks, and never changing what the panes show.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedUserInterface.h"
#include "commands/CommandSummary.h"
#include "commands/Commands.h"

namespace kalnor {
namespace {

// One bank text, the command run over it and the summary expected afterwards. errorQuestion also
// decides the expected formatError flag, so 0 has to stay reserved for banks without an error.
struct SummaryCase {
    const char* why;
    CommandId command;
    std::u16string bank;
    std::size_t questions;
    bool compared;
    std::size_t similarGroups;
    std::size_t similarQuestions;
    std::size_t errorQuestion;  // 0: no format error
    std::size_t errorLine;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SummaryCase; a failing case then prints its reason instead of the struct's raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.why; }

// Three near copies of one question, two of another, one alone.
const std::u16string kSix =
    u"1. 光合作用需要什么\r\nA. 光照 B. 水\r\n答案：A\r\n"
    u"2. 我国最长的河流是哪一条\r\nA. 长江 B. 黄河\r\n答案：A\r\n"
    u"3. 光合作用需要什么？\r\nA. 光照 B. 水\r\n答案：A\r\n"
    u"4. 水的化学式是什么\r\nA. H2O B. NaCl\r\n答案：A\r\n"
    u"5. 我国最长的河流是哪一条？\r\nA. 长江 B. 黄河\r\n答案：A\r\n"
    u"6. 光合作用需要什么呢\r\nA. 光照 B. 水\r\n答案：A\r\n";

class CommandSummaryCounts : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(CommandSummaryCounts, FromTheResultWithoutChangingThePanes) {
    const SummaryCase& c = GetParam();
    // The same command twice, with and without a summary: the panes end alike.
    auto run = [&c](CommandSummary* summary) {
        // Panes, interface and state are new for each run, so the second run cannot inherit text
        // from the first.
        auto panes = MemoryPaneSet::StandardPanes();
        ScriptedUserInterface ui;
        AppState app(*panes, ui);
        app.summary = summary;
        panes->Find(kBankPaneTitle)->SetPaneText(c.bank);
        RunCommand(app, c.command);
        // Both panes go into one string, so a single comparison covers them. The outcome of
        // RunCommand is not looked at here, as some banks end in a format error on purpose.
        return panes->Find(kInfoPaneTitle)->text() + u"|" + panes->Find(kOutputPaneTitle)->text();
    };
    CommandSummary summary;
    EXPECT_EQ(run(&summary), run(nullptr));

    EXPECT_TRUE(summary.ran);
    EXPECT_EQ(summary.source, CommandSummary::Source::Text);
    EXPECT_EQ(summary.questions, c.questions);
    EXPECT_EQ(summary.compared, c.compared);
    EXPECT_EQ(summary.similarGroups, c.similarGroups);
    EXPECT_EQ(summary.similarQuestions, c.similarQuestions);
    EXPECT_EQ(summary.formatError, c.errorQuestion != 0);
    EXPECT_EQ(summary.errorQuestion, c.errorQuestion);
    EXPECT_EQ(summary.errorLine, c.errorLine);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, CommandSummaryCounts,
    ::testing::Values(
        SummaryCase{"grouping: groups of three and two", CommandId::ChoiceMergeSimilar, kSix, 6,
                    true, 2, 5, 0, 0},
        SummaryCase{"numbering gives the lone question a number of its own",
                    CommandId::ChoiceFindSimilar, kSix, 6, true, 2, 5, 0, 0},
        SummaryCase{"formatting compares nothing", CommandId::ChoiceFormatExcel, kSix, 6, false, 0,
                    0, 0, 0},
        SummaryCase{"an empty bank", CommandId::ChoiceMergeSimilar, u"", 0, true, 0, 0, 0, 0},
        SummaryCase{"CR LF, lone LF and lone CR each end one line", CommandId::ChoiceFormatWord,
                    u"1. 甲\nA. 子 B. 丑\r答案：A\r\n\r\n2. 乙没有选项\r\n", 1, false, 0, 0, 2, 5},
        SummaryCase{"the pass still runs over the questions before an error",
                    CommandId::ChoiceMergeSimilar, kSix + u"\r\n7. 没有选项\r\n", 6, true, 2, 5, 7,
                    20},
        SummaryCase{"ordinary questions", CommandId::PlainMergeSimilar,
                    u"1.光合作用需要光照吗\r\n2.光合作用需要光照吗？\r\n3.水是什么\r\n", 3, true, 1,
                    2, 0, 0},
        SummaryCase{"an ordinary line without a number", CommandId::PlainMergeSimilar,
                    u"1.甲\r\n** 注释\r\n乙\r\n", 1, true, 0, 0, 2, 3}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The second argument is the row of the first start. Offset 9 lies in [0, 10) and stays on row 2,
// offset 10 opens row 3, and 400 falls to the third start: 4 + 2 = 6.
TEST(CommandSummaryRows, RowOfAnOffsetInSheetText) {
    const std::vector<std::size_t> starts{0, 10, 25};
    EXPECT_EQ(RowOfOffset(starts, 2, 0), 2u);
    EXPECT_EQ(RowOfOffset(starts, 2, 9), 2u);
    EXPECT_EQ(RowOfOffset(starts, 2, 10), 3u);
    EXPECT_EQ(RowOfOffset(starts, 4, 400), 6u) << "past the last start: the last row";
}

}  // namespace
}  // namespace kalnor
