// The report of a pass: its groups are the pass's groups, each member explained against the
// question that claimed it, and each pair given its kind and answer flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "GeneratedBanks.h"
#include "InfoPane.h"
#include "report/ReportParts.h"
#include "report/ReportWriters.h"
#include "report/SimilarityReport.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"
#include "sources/XlsxPackage.h"

namespace kalnor {
namespace {

/// A bank of two questions: the group's first question and the member.
struct KindCase {
    // Also becomes the suffix of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    std::u16string bank;
    MatchKind kind;
    bool conflict;
    // The rule that decided the stems, not the whole pair: a pair with equal stems and swapped
    // options has the rule Identical but the kind Reordered.
    MatchRule rule;
};

// gtest finds this overload by argument-dependent lookup and uses it in failure messages; without
// it the struct would be dumped as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Parses, groups and reports with default settings. The caller supplies the list and the text, so
// both outlive the returned report. The parse is checked with EXPECT because the ASSERT macros
// need a function returning void.
SimilarityReport GroupAndReport(std::u16string_view text, ChoiceList& list) {
    test::Panes panes;
    EXPECT_TRUE(ParseChoiceQuestions(text, list, &panes.info).ok);
    GroupSimilarChoices(list.first(), SimilarityParams{});
    return BuildChoiceReport(list.first(), {text, 0}, ReportSettings{});
}

class ChoiceKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ChoiceKindTest, PairHasItsKindAndAnswerFlag) {
    const KindCase& c = GetParam();
    ChoiceList list;
    const SimilarityReport report = GroupAndReport(c.bank, list);
    ASSERT_EQ(report.questions, 2u);
    // Stops the test when the pair was not grouped, as groups[0] would then be out of range.
    ASSERT_EQ(report.groups.size(), 1u) << "the test must admit the pair";
    const ReportGroup& group = report.groups[0];
    EXPECT_EQ(group.leader.index, 1u);
    EXPECT_EQ(group.leader.place, 1);
    ASSERT_EQ(group.members.size(), 1u);
    const ReportMember& member = group.members[0];
    EXPECT_EQ(member.question.index, 2u);
    EXPECT_EQ(member.question.place, 5) << "each question takes four lines";
    // Kinds and rules are compared by name so that a failure shows words rather than enum values.
    EXPECT_EQ(KindName(member.kind), KindName(c.kind));
    EXPECT_EQ(member.answerConflict, c.conflict);
    EXPECT_EQ(RuleName(member.decision.rule), RuleName(c.rule));
}

// The answer flag follows the option texts, not the letters. In the river cases 长江 is option A of
// the first question and option B of the second: answers A and B agree, while A and A conflict. In
// the full-width case the stems differ in six characters, １２＋３４， against 12+34, and the pair must
// still pass by the limit rule.
INSTANTIATE_TEST_SUITE_P(
    Banks, ChoiceKindTest,
    ::testing::Values(
        KindCase{"Identical",
                 u"1. 光合作用的产物是\r\nA. 氧气和葡萄糖\r\nB. 二氧化碳和水\r\n答案：A\r\n"
                 u"2. 光合作用的产物是\r\nA. 氧气和葡萄糖\r\nB. 二氧化碳和水\r\n答案：A\r\n",
                 MatchKind::Identical, false, MatchRule::Identical},
        // The same question with another answer: the one thing that is wrong in one of them.
        KindCase{"IdenticalWithAnotherAnswer",
                 u"1. 光合作用的产物是\r\nA. 氧气和葡萄糖\r\nB. 二氧化碳和水\r\n答案：A\r\n"
                 u"2. 光合作用的产物是\r\nA. 氧气和葡萄糖\r\nB. 二氧化碳和水\r\n答案：B\r\n",
                 MatchKind::Identical, true, MatchRule::Identical},
        // Full-width digits and punctuation only, in the stem and in the options.
        KindCase{"FullWidthDigitsAndPunctuation",
                 u"1. 已知１２＋３４，则结果是多少\r\nA．四十六个苹果和梨子\r\n"
                 u"B．四十七个苹果和梨子\r\n答案：A\r\n"
                 u"2. 已知12+34,则结果是多少\r\nA. 四十六个苹果和梨子\r\n"
                 u"B. 四十七个苹果和梨子\r\n答案：A\r\n",
                 MatchKind::Formatting, false, MatchRule::Limit},
        // Blanks and Chinese marks only.
        KindCase{"BlanksAndChineseMarks",
                 u"1. 下列说法中，“正确”的是哪一项。\r\nA. 甲乙丙丁戊己\r\nB. "
                 u"庚辛壬癸子丑\r\n答案：A\r\n"
                 u"2. 下列说法中, \"正确\" 的是哪一项.\r\nA. 甲乙丙丁戊己\r\nB. "
                 u"庚辛壬癸子丑\r\n答案：A\r\n",
                 MatchKind::Formatting, false, MatchRule::Limit},
        KindCase{"ReorderedAnswerMovedAlong",
                 u"1. 我国最长的河流是哪一条\r\nA. 长江 B. 黄河\r\nC. 珠江 D. 淮河\r\n答案：A\r\n"
                 u"2. 我国最长的河流是哪一条\r\nA. 黄河 B. 长江\r\nC. 淮河 D. 珠江\r\n答案：B\r\n",
                 MatchKind::Reordered, false, MatchRule::Identical},
        KindCase{"ReorderedAnswerLetterKept",
                 u"1. 我国最长的河流是哪一条\r\nA. 长江 B. 黄河\r\nC. 珠江 D. 淮河\r\n答案：A\r\n"
                 u"2. 我国最长的河流是哪一条\r\nA. 黄河 B. 长江\r\nC. 淮河 D. 珠江\r\n答案：A\r\n",
                 MatchKind::Reordered, true, MatchRule::Identical},
        // One-character options swapped: every option is near every other as written.
        KindCase{"ShortOptionsSwapped",
                 u"1. 地球绕太阳公转一周约一年\r\nA. 对\r\nB. 错\r\n答案：A\r\n"
                 u"2. 地球绕太阳公转一周约一年\r\nA. 错\r\nB. 对\r\n答案：B\r\n",
                 MatchKind::Reordered, false, MatchRule::Identical},
        KindCase{"SameStemTwoOptionsReplaced",
                 u"1. 下列属于哺乳动物的是\r\nA. 鲸鱼 B. 鲨鱼\r\nC. 海豚 D. 带鱼\r\n答案：AC\r\n"
                 u"2. 下列属于哺乳动物的是\r\nA. 鲸鱼 B. 企鹅\r\nC. 海豚 D. 海鸥\r\n答案：AC\r\n",
                 MatchKind::OtherOptions, false, MatchRule::Identical},
        KindCase{"Reworded",
                 u"1. 下列关于光合作用的说法正确的是\r\nA. 需要光照 B. 不需要水\r\nC. 产生氧气 D. "
                 u"消耗氧气\r\n答案：AC\r\n"
                 u"2. 下列关于光合作用说法中正确的是\r\nA. 需要光照 B. 不需要水\r\nC. 产生氧气 D. "
                 u"消耗氧气\r\n答案：AC\r\n",
                 MatchKind::Reworded, false, MatchRule::Limit}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlainKindCase {
    const char* name;
    // Holds two one-line questions with a blank line between them, which the place check in the
    // test relies on.
    std::u16string bank;
    MatchKind kind;
};

void PrintTo(const PlainKindCase& c, std::ostream* os) { *os << c.name; }

class PlainKindTest : public ::testing::TestWithParam<PlainKindCase> {};

TEST_P(PlainKindTest, PairHasItsKind) {
    const PlainKindCase& c = GetParam();
    test::Panes panes;
    PlainList list;
    ASSERT_TRUE(ParsePlainQuestions(c.bank, list, u"*", 0, &panes.info).ok);
    GroupSimilarPlain(list.first(), SimilarityParams{});
    const SimilarityReport report = BuildPlainReport(list.first(), {c.bank, 0}, ReportSettings{});
    ASSERT_EQ(report.groups.size(), 1u);
    ASSERT_EQ(report.groups[0].members.size(), 1u);
    const ReportMember& member = report.groups[0].members[0];
    EXPECT_EQ(KindName(member.kind), KindName(c.kind));
    EXPECT_EQ(member.question.place, 3);
    // The plain pairs are judged on their text alone, so no answer flag may be raised and no
    // options may be paired.
    EXPECT_FALSE(member.answerConflict);
    EXPECT_TRUE(member.optionPairs.empty());
}

// The formatting pair differs in full-width digits, brackets, a blank and the closing stop; the
// reworded pair changes 及其 to 和, which alters the words themselves.
INSTANTIATE_TEST_SUITE_P(
    Banks, PlainKindTest,
    ::testing::Values(
        // Another number and marker punctuation are not part of the body.
        PlainKindCase{"Identical", u"1. 简述光合作用的过程。\r\n\r\n2、简述光合作用的过程。\r\n",
                      MatchKind::Identical},
        PlainKindCase{"Formatting",
                      u"1. 简述光合作用的过程（２０分）。\r\n\r\n2. 简述 光合作用的过程(20分).\r\n",
                      MatchKind::Formatting},
        PlainKindCase{"Reworded",
                      u"1. 简述光合作用的过程及其意义。\r\n\r\n2. 简述光合作用的过程和意义。\r\n",
                      MatchKind::Reworded}),
    [](const auto& info) { return std::string(info.param.name); });

// Options far too long for a table of all their character pairs (40,000 characters, 1.6
// billion pairs) are explained and marked all the same: each member option is paired with its
// leader option at its exact distance (every "X" is a substitution, as the leader has no
// "X"), and the HTML marks exactly the substituted characters.
TEST(ReportOfLongTextsTest, LongOptionsArePairedAndMarkedByTheirFewEdits) {
    // The fixed seed and the plain modulo below give the same characters on every standard
    // library, which the standard distributions do not promise.
    std::mt19937 rng(3);
    const std::u16string alphabet = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多";
    // Number of characters replaced in options A to D. More than five would break the placing
    // below, since the sixth position would be 46000 in an option of 40000 characters.
    const std::array<int, 4> edits = {3, 0, 5, 2};
    std::u16string leader = u"1. 下列说法正确的是\r\n";
    std::u16string member = u"2. 下列说法正确的是\r\n";
    for (std::size_t o = 0; o < edits.size(); ++o) {
        std::u16string option(40000, u' ');
        for (char16_t& c : option) c = alphabet[rng() % alphabet.size()];
        std::u16string changed = option;
        // Replaces positions 1000, 10000, 19000, 28000 and 37000 as far as the count goes. They
        // lie far apart, so each X has to appear as a mark of its own.
        for (int e = 0; e < edits[o]; ++e) changed[1000 + 9000 * static_cast<std::size_t>(e)] = u'X';
        const std::u16string letter = {static_cast<char16_t>(u'A' + o), u'.', u' '};
        leader += letter + option + u"\r\n";
        member += letter + changed + u"\r\n";
    }
    const std::u16string bank = leader + u"答案：A\r\n" + member + u"答案：A\r\n";
    ChoiceList list;
    const SimilarityReport report = GroupAndReport(bank, list);
    ASSERT_EQ(report.groups.size(), 1u);
    ASSERT_EQ(report.groups[0].members.size(), 1u);
    const ReportMember& got = report.groups[0].members[0];
    // The stems are equal, so the decision is Identical whatever the options hold; the edits show
    // up in the option pairs instead.
    EXPECT_EQ(got.decision.rule, MatchRule::Identical);
    ASSERT_EQ(got.optionPairs.size(), edits.size());
    for (std::size_t o = 0; o < edits.size(); ++o) {
        EXPECT_EQ(got.optionPairs[o].member, static_cast<int>(o));
        EXPECT_EQ(got.optionPairs[o].leader, static_cast<int>(o));
        EXPECT_EQ(got.optionPairs[o].distance, edits[o]) << "option " << o;
    }
    EXPECT_FALSE(got.answerConflict);
    const std::string html = ReportHtml(report);
    // Every mark but the legend's is one substituted character.
    const std::string legend = "<ins>绿底</ins>";
    std::size_t marked = 0;
    for (std::size_t at = html.find("<ins>"); at != std::string::npos;
         at = html.find("<ins>", at + 1)) {
        // The legend explains the colours with an ins element of its own, which is not a marked
        // difference and would make the count 11.
        if (html.compare(at, legend.size(), legend) == 0) continue;
        // Twelve is the length of the whole element around one X, so a mark that covers a
        // neighbouring character as well fails here.
        EXPECT_EQ(html.compare(at, 12, "<ins>X</ins>"), 0) << html.substr(at, 40);
        ++marked;
    }
    // The sum of the edits: 3 + 0 + 5 + 2.
    EXPECT_EQ(marked, 10u);
}

TEST(ReportJsonTest, BodiesKeepTheirLinesQuotesAndBackslashes) {
    // Each question spans two lines, the second starting with a tab, so the bodies hold quotes, a
    // backslash, a line break and a tab, all of which JSON must escape.
    const std::u16string bank =
        u"1. 他说\"对\"\\不对\r\n\tA 甲 B 乙\r\n2. 他说\"对\"\\不对\r\n\tA 甲 B 乙丙\r\n";
    test::Panes panes;
    PlainList list;
    ASSERT_TRUE(ParsePlainQuestions(bank, list, u"*", 0, &panes.info).ok);
    GroupSimilarPlain(list.first(), SimilarityParams{});
    ReportSettings settings;
    settings.command = "plain-merge-similar";
    const std::string json = ReportJson(BuildPlainReport(list.first(), {bank, 0}, settings));
    EXPECT_NE(
        json.find(
            R"("leader": {"index": 1, "line": 1, "body": "他说\"对\"\\不对\r\n\tA 甲 B 乙"},)"),
        std::string::npos)
        << json;
    // The length leaves out blanks, tabs and line breaks: 8 characters in the first line and 5 in
    // A甲B乙丙 make 13. The added 丙 is the one edit, so the similarity is 1 - 1/13, or 0.923.
    EXPECT_NE(json.find(R"({"index": 2, "line": 3, "body": "他说\"对\"\\不对\r\n\tA 甲 B 乙丙", )"
                        R"("distance": 1, "length": 13, "similarity": 0.9230769230769231, )"
                        R"("rule": "limit", "kind": "reworded"})"),
              std::string::npos)
        << json;
}

TEST(ReportPlacesTest, LinesEndWithCrLfCrOrLf) {
    const std::u16string text =
        u"1. 光合作用的产物是\rA. 氧气\nB. 二氧化碳\r\n答案：A\r\n\r\n"
        u"2. 光合作用的产物是\nA. 氧气\nB. 二氧化碳\n答案：A\n";
    ChoiceList list;
    const SimilarityReport report = GroupAndReport(text, list);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].leader.place, 1);
    EXPECT_EQ(report.groups[0].members.at(0).question.place, 6);
    // The same text read as sheet rows counts only the rows' CR LF, from the first row given.
    ChoiceList rows;
    test::Panes panes;
    ASSERT_TRUE(ParseChoiceQuestions(text, rows, &panes.info).ok);
    GroupSimilarChoices(rows.first(), SimilarityParams{});
    // The 2 is the row number of the text's first line, and giving it makes the report count sheet
    // rows; the other reports pass 0 and count text lines.
    const SimilarityReport sheet = BuildChoiceReport(rows.first(), {text, 2}, ReportSettings{});
    EXPECT_TRUE(sheet.sheetRows);
    EXPECT_EQ(sheet.groups.at(0).leader.place, 2);
    // Three CR LF pairs come before the second question, after option B, after the answer and on
    // the blank line, so it is row 2 + 3 = 5. The lone CR and LF count as breaks inside a cell.
    EXPECT_EQ(sheet.groups.at(0).members.at(0).question.place, 5);
}

/// The report of an engine pass over a parsed generated bank must hold exactly the pass's
/// groups of two or more, each led by its first question in list order, with the members in
/// list order, each admitted by the test against the leader, at its own bank position.
template <class Question, class List>
void ExpectReportFollowsThePass(
    const List& list, const SimilarityReport& report,
    const std::map<const Question*, std::size_t>& positions,
    const std::function<bool(const Question&, const Question&)>& similar) {
    std::map<std::int32_t, std::vector<std::size_t>> expected;
    std::map<std::int32_t, std::size_t> sizes;
    // Sizes have to be complete before the next walk, which uses them to leave out groups of one
    // question.
    for (const Question* q = list.first(); q != nullptr; q = q->next) ++sizes[q->groupNo];
    std::map<std::size_t, const Question*> byPosition;
    for (const Question* q = list.first(); q != nullptr; q = q->next) {
        // Positions were recorded before the pass and are keyed by node address, so they still
        // give the place in the bank if the pass relinks the list. The walk itself follows the
        // order after the pass.
        byPosition[positions.at(q)] = q;
        if (q->groupNo > 0 && sizes[q->groupNo] > 1)
            expected[q->groupNo].push_back(positions.at(q));
    }
    std::map<std::int32_t, std::vector<std::size_t>> got;
    for (const ReportGroup& group : report.groups) {
        // Indexing creates an empty entry on the first visit, so an entry that already has content
        // means the group number came up before.
        std::vector<std::size_t>& indexes = got[group.number];
        ASSERT_TRUE(indexes.empty()) << "group " << group.number << " listed twice";
        // The leader goes in ahead of the members. As the expected entries are in list order, the
        // final comparison also proves that the leader is the group's first question and that the
        // members keep their order.
        indexes.push_back(group.leader.index);
        const Question& leader = *byPosition.at(group.leader.index);
        for (const ReportMember& member : group.members) {
            indexes.push_back(member.question.index);
            EXPECT_NE(member.decision.rule, MatchRule::None);
            EXPECT_TRUE(similar(leader, *byPosition.at(member.question.index)));
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(ReportOfGeneratedBanksTest, FollowsEveryPass) {
    for (const testing::Shape& shape : testing::GeneratedShapes()) {
        SCOPED_TRACE(shape.name);
        const std::vector<ChoiceQuestion> bank = testing::GeneratedBank(shape);
        const std::u16string choiceText = testing::ChoiceBankText(bank);
        const std::u16string plainText = testing::PlainBankText(bank);
        PassControl control;
        control.threads = 2;
        EditDistanceTable table;
        // Both kinds of pass are run. Each round parses fresh lists, because a pass writes group
        // numbers into the questions.
        for (const bool grouping : {false, true}) {
            test::Panes panes;
            ChoiceList choices;
            ASSERT_TRUE(ParseChoiceQuestions(choiceText, choices, &panes.info).ok);
            ASSERT_EQ(choices.size(), bank.size());
            std::map<const ChoiceQuestion*, std::size_t> choicePositions;
            std::vector<std::int32_t> lines;
            std::int32_t line = 1;
            for (const ChoiceQuestion* q = choices.first(); q != nullptr; q = q->next) {
                // Since C++17 the right side of an assignment is evaluated first, so size() is
                // read before the new key goes in and the first question gets position 1.
                choicePositions[q] = choicePositions.size() + 1;
                lines.push_back(line);
                std::int32_t options = 0;
                while (options < 6 && !q->options[static_cast<std::size_t>(options)].empty()) {
                    ++options;
                }
                line += options + 2;
            }
            grouping ? RunGroupSimilarChoices(choices.first(), control)
                     : RunNumberSimilarChoices(choices.first(), control);
            const SimilarityReport choiceReport =
                BuildChoiceReport(choices.first(), {choiceText, 0}, ReportSettings{});
            EXPECT_EQ(choiceReport.questions, bank.size());
            ASSERT_FALSE(choiceReport.groups.empty());
            for (const ReportGroup& group : choiceReport.groups) {
                // Indexes count from 1 while the vector counts from 0.
                EXPECT_EQ(group.leader.place, lines[group.leader.index - 1]);
                for (const ReportMember& member : group.members) {
                    EXPECT_EQ(member.question.place, lines[member.question.index - 1]);
                }
            }
            ExpectReportFollowsThePass<ChoiceQuestion>(
                choices, choiceReport, choicePositions,
                [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
                    // These must be the settings the pass ran with, and control sets nothing but
                    // the thread count. If the defaults change, these numbers and those of the
                    // plain check below have to follow, or rightly grouped pairs could fail.
                    return ChoicesSimilar(p, q, 0.8, 6, table);
                });

            PlainList plains;
            ASSERT_TRUE(ParsePlainQuestions(plainText, plains, u"*", 0, &panes.info).ok);
            std::map<const PlainQuestion*, std::size_t> plainPositions;
            for (const PlainQuestion* q = plains.first(); q != nullptr; q = q->next) {
                plainPositions[q] = plainPositions.size() + 1;
            }
            grouping ? RunGroupSimilarPlain(plains.first(), control)
                     : RunMarkSimilarPlain(plains.first(), control);
            const SimilarityReport plainReport =
                BuildPlainReport(plains.first(), {plainText, 0}, ReportSettings{});
            for (const ReportGroup& group : plainReport.groups) {
                // The generated plain bank has one line a question, so line number and index are
                // equal.
                EXPECT_EQ(group.leader.place, static_cast<std::int32_t>(group.leader.index));
            }
            ExpectReportFollowsThePass<PlainQuestion>(
                plains, plainReport, plainPositions,
                [&](const PlainQuestion& a, const PlainQuestion& b) {
                    return IsSimilarPlain(a, b, 0.8, 6, table);
                });
        }
    }
}

// A large report is explained and written in parts on several threads; the parts must join
// into exactly the report and the files one thread makes.
TEST(ReportOfGeneratedBanksTest, ThreadsMakeTheSameReportAndFiles) {
    const testing::Shape shape{"ManyGroups", 12000, 15, 60, testing::ManyCjk(), 60, 6, 0};
    const std::u16string text = testing::ChoiceBankText(testing::GeneratedBank(shape));
    test::Panes panes;
    ChoiceList choices;
    ASSERT_TRUE(ParseChoiceQuestions(text, choices, &panes.info).ok);
    PassControl control;
    control.threads = 2;
    RunGroupSimilarChoices(choices.first(), control);

    // The last argument is the thread count. Both reports come from the same grouped list, so any
    // difference between them is due to the splitting.
    const SimilarityReport one = BuildChoiceReport(choices.first(), {text, 0}, {}, 1);
    const SimilarityReport three = BuildChoiceReport(choices.first(), {text, 0}, {}, 3);
    std::size_t grouped = 0;
    // Adds one to each group's members for its leader, giving the number of questions the report
    // shows.
    for (const ReportGroup& group : one.groups) grouped += group.members.size() + 1;
    // Guards the test itself: with fewer parts the comparisons below would pass without the joins
    // being exercised.
    ASSERT_EQ(report_parts::PartCount(3, grouped), 3u) << "the bank is too small to be split";

    const std::string json = ReportJson(one);
    // The two reports are compared through their JSON text, both written without a thread count;
    // the next line then varies the writer's threads on one report.
    EXPECT_EQ(ReportJson(three), json);
    EXPECT_EQ(ReportJson(one, 3), json);
    EXPECT_EQ(ReportHtml(one, 3), ReportHtml(one));
    // The package's bytes hold the time it was made: its sheets are compared.
    const auto sheet = [](std::vector<char> bytes) {
        return xlsx::Package::OpenBytes(std::move(bytes), "report.xlsx")
            ->ReadPart("xl/worksheets/sheet1.xml");
    };
    EXPECT_EQ(sheet(ReportXlsx(one, 3)), sheet(ReportXlsx(one)));

    // The file holds the pieces written one after the other.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kalnor-report-test-" + std::to_string(::getpid()));
    for (const auto& [format, text] :
         {std::pair{ReportFormat::Json, json}, std::pair{ReportFormat::Html, ReportHtml(one)}}) {
        // Both formats go to the same path, so the second write has to replace the whole of the
        // first file for the comparison to hold.
        ASSERT_EQ(WriteReport(file, one, format, 3), "");
        // Read in binary so that the bytes are compared as written, with no line-end conversion.
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, text);
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace kalnor
