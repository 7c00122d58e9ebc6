/*
 * Checks how two questions are judged similar, from the bottom up: whole texts first, then single
 * options, then the options of two questions together, and finally complete choice and plain
 * questions. The expected results sit right on the boundaries of the length filter, the edit limit
 * and the ratio, so a changed comparison operator shows up. Each test reuses one EditDistanceTable
 * for its comparisons, so a result must not depend on what an earlier comparison left in it.
 */
#include <gtest/gtest.h>

#include "TestBanks.h"
#include "similarity/Similarity.h"

namespace kalnor {
namespace {

using testing::FamilyText;
using testing::MakeChoice;
using testing::Substituted;

// `ratio` is the least share of agreement and `limit` the greatest number of edits; reaching
// either one makes two texts near, once they have passed the length filter.
struct CompareCase {
    std::u16string a;
    std::u16string b;
    double ratio;
    std::int32_t limit;
    TextMatch expected;
    const char* why;
};

class CompareTextsCases : public ::testing::TestWithParam<CompareCase> {};

// Compares both ways round with the same table: the result must not depend on which text comes
// first, even when the lengths differ.
TEST_P(CompareTextsCases, DecidesByFilterLimitAndRatio) {
    const CompareCase& c = GetParam();
    EditDistanceTable table;
    EXPECT_EQ(CompareTexts(c.a, c.b, c.ratio, c.limit, table), c.expected) << c.why;
    EXPECT_EQ(CompareTexts(c.b, c.a, c.ratio, c.limit, table), c.expected) << c.why << " (swapped)";
}

// Lengths 40 and 35 let whole numbers of edits hit the ratio 0.8 exactly: 8/40 and 7/35 are both
// 0.2. One edit more falls below it, and both distances are above the limit of 6, so the ratio
// alone decides.
const std::u16string k40 = FamilyText(1, 40);
const std::u16string k35 = FamilyText(2, 35);

// The numbers given for the filter fit four times the length difference being below the sum of the
// lengths: 4 * 7 = 28 against 27 fails, 4 * 6 = 24 against 26 passes. Two empty texts give 0
// against 0, which is not below, so they are Different although equal.
INSTANTIATE_TEST_SUITE_P(
    Examples, CompareTextsCases,
    ::testing::Values(
        CompareCase{FamilyText(3, 10), FamilyText(3, 17), 0.001, 1000, TextMatch::Different,
                    "10 and 17 never pass the length filter (28 is not below 27)"},
        CompareCase{FamilyText(3, 10), FamilyText(3, 16), 0.8, 6, TextMatch::Near,
                    "10 and 16 pass the filter (24 < 26); distance 6 is within the limit"},
        CompareCase{k40, Substituted(k40, {0, 5, 10, 15, 20, 25}), 0.8, 6, TextMatch::Near,
                    "40 code units at distance 6: near by the limit"},
        CompareCase{k40, Substituted(k40, {0, 5, 10, 15, 20, 25, 30, 35}), 0.8, 6, TextMatch::Near,
                    "distance 8 of 40: 1 - 8/40 = 0.8 reaches the ratio"},
        CompareCase{k40, Substituted(k40, {0, 4, 8, 12, 16, 20, 24, 28, 32}), 0.8, 6,
                    TextMatch::Different, "distance 9 of 40 fails both"},
        CompareCase{k35, Substituted(k35, {0, 5, 10, 15, 20, 25, 30}), 0.8, 6, TextMatch::Near,
                    "distance 7 of 35: 1 - 7/35 = 0.8 is not below the ratio"},
        CompareCase{k35, Substituted(k35, {0, 4, 8, 12, 16, 20, 24, 28}), 0.8, 6,
                    TextMatch::Different, "distance 8 of 35 fails"},
        CompareCase{k40, k40, 0.999, 1, TextMatch::Identical, "equal texts need no distance"},
        CompareCase{u"", u"", 0.5, 6, TextMatch::Different, "two empty texts fail the filter"},
        CompareCase{u"甲乙", u"丙丁", 0.8, 6, TextMatch::Near,
                    "short texts: any distance up to the limit is near"},
        CompareCase{u"\U00020000\U00020001", u"\U00020000\U00020002", 0.8, 1, TextMatch::Near,
                    "supplementary characters: one differing code unit of four"}));

// One pair of options, compared with their labels: a different letter alone already costs one
// edit.
struct OptionCase {
    std::u16string x;
    std::u16string y;
    double ratio;
    bool expected;
    const char* why;
};

class OptionTextsMatchCases : public ::testing::TestWithParam<OptionCase> {};

// One edit is enough at any length. Beyond that the ratio decides, but only when both options are
// longer than 5 code units.
TEST_P(OptionTextsMatchCases, MatchByOneEditOrRatio) {
    const OptionCase& c = GetParam();
    EditDistanceTable table;
    EXPECT_EQ(OptionTextsMatch(c.x, c.y, c.ratio, table), c.expected) << c.why;
}

// In the case of 9 and 8 code units, the label and the missing last character make two edits,
// divided by the longer length: 1 - 2/9. The very low ratio 0.001 in other cases shows that short
// options are turned away by their length, not by the ratio.
INSTANTIATE_TEST_SUITE_P(
    Examples, OptionTextsMatchCases,
    ::testing::Values(
        OptionCase{u"A．北京", u"B．北京", 0.8, true, "only the label differs"},
        OptionCase{u"A．12", u"B．13", 0.001, false,
                   "distance 2 with both shorter than 6 never matches"},
        OptionCase{u"A．中华人民共和国", u"C．中华人民共和", 0.75, true,
                   "1 - 2/9 is about 0.78, reaching 0.75"},
        OptionCase{u"A．中华人民共和国", u"C．中华人民共和", 0.8, false, "but not 0.8"},
        OptionCase{u"A．共和国", u"B．共和国家", 0.001, false,
                   "distance 2 with a 5-unit option: the ratio never applies"},
        OptionCase{u"A．共和国万", u"B．共和国万岁", 0.7, true,
                   "lengths 6 and 7 at distance 2: both above 5, 1 - 2/7 reaches 0.7"}));

// In the first pair, option A of p takes option A of q. Option B of p would match that one too,
// but it is used up, and 上海 is too far away, so only one pair remains where two are needed.
TEST(OptionsMatchTest, GreedyInLetterOrderAndNeverReusesAnOption) {
    EditDistanceTable table;
    const ChoiceQuestion p = MakeChoice(u"题", {u"A．北京", u"B．北京"});
    const ChoiceQuestion q = MakeChoice(u"题", {u"A．北京", u"B．上海"});
    EXPECT_FALSE(OptionsMatch(p, q, 0.8, table));

    // The same answers in another order still match across letters.
    const ChoiceQuestion r = MakeChoice(u"题", {u"A．上海", u"B．广州", u"C．北京"});
    // 上海 matches from A to C and 北京 from C to A, each at one edit for the label, which gives the
    // two pairs.
    const ChoiceQuestion s = MakeChoice(u"题", {u"A．北京", u"B．深圳", u"C．上海"});
    EXPECT_TRUE(OptionsMatch(r, s, 0.8, table));

    // Only one matching pair is not enough.
    const ChoiceQuestion t = MakeChoice(u"题", {u"A．甲地", u"B．乙地", u"C．丙地"});
    const ChoiceQuestion u = MakeChoice(u"题", {u"A．甲地", u"B．丁天", u"C．戊天"});
    EXPECT_FALSE(OptionsMatch(t, u, 0.8, table));
}

// All cases share one base question, and nearStem is 2 edits from its stem, well within the limit
// of 6, so only the options can turn a near pair down.
TEST(ChoicesSimilarTest, StemDecidesAndNearStemsNeedTwoOptions) {
    EditDistanceTable table;
    const std::u16string stem = FamilyText(4, 30);
    const std::u16string nearStem = Substituted(stem, {3, 9});
    const ChoiceQuestion base = MakeChoice(stem, {u"A．甲地", u"B．乙地", u"C．丙地"});

    // Identical stems: similar even though no option agrees.
    EXPECT_TRUE(ChoicesSimilar(base, MakeChoice(stem, {u"A．一一", u"B．二二"}), 0.8, 6, table));
    // Near stems, two matching options (in another order): similar.
    EXPECT_TRUE(
        ChoicesSimilar(base, MakeChoice(nearStem, {u"A．丙地", u"B．甲地"}), 0.8, 6, table));
    // Near stems, one matching option pair: not similar.
    EXPECT_FALSE(
        ChoicesSimilar(base, MakeChoice(nearStem, {u"A．甲地", u"B．丁天"}), 0.8, 6, table));
    // Different stems: not similar, however alike the options.
    EXPECT_FALSE(ChoicesSimilar(
        base, MakeChoice(FamilyText(5, 30), {u"A．甲地", u"B．乙地", u"C．丙地"}), 0.8, 6, table));
}

// Both questions have the same compact body, but b's text gets another number and a line break. A
// comparison that read `text` would see a difference; the result must not change.
TEST(IsSimilarPlainTest, ComparesCompactBodiesOnly) {
    EditDistanceTable table;
    PlainQuestion a = testing::MakePlain(FamilyText(6, 20));
    PlainQuestion b = testing::MakePlain(FamilyText(6, 20));
    // The question only views its text, so the new string goes through Keep to stay alive after
    // this statement.
    b.text = testing::Keep(u"99." + std::u16string(b.compact) + u"\r\n");
    EXPECT_TRUE(IsSimilarPlain(a, b, 0.8, 6, table));
    EXPECT_FALSE(IsSimilarPlain(a, testing::MakePlain(FamilyText(7, 20)), 0.8, 6, table));
}

}  // namespace
}  // namespace kalnor
