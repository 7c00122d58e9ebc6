// The report's record of the similarity test must be the test itself: the same yes or no on
// any pair, and a distance, length and rule that explain it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GeneratedBanks.h"
#include "TestBanks.h"
#include "report/MatchDecision.h"
#include "similarity/Similarity.h"

namespace kalnor {
namespace {

const SimilarityParams kSettings[] = {{0.8, 6},  {0.001, 1}, {0.999, 1000}, {0.5, 2},
                                      {0.75, 1}, {0.95, 3},  {0.6, 1}};

/// The recorded decision must explain itself: the rule follows from d, m and the settings.
void ExpectConsistent(const TextDecision& d, std::u16string_view a, std::u16string_view b,
                      const SimilarityParams& s, EditDistanceTable& table) {
    ASSERT_EQ(d.length, static_cast<std::int32_t>(std::max(a.size(), b.size())));
    if (d.distance < 0) {
        EXPECT_EQ(d.rule, MatchRule::None);
        EXPECT_FALSE(LengthsComparable(static_cast<std::int64_t>(a.size()),
                                       static_cast<std::int64_t>(b.size())));
        return;
    }
    EXPECT_EQ(d.distance, table.EditDistance(a, b));
    switch (d.rule) {
        case MatchRule::Identical:
            EXPECT_EQ(a, b);
            break;
        case MatchRule::Limit:
            EXPECT_LE(d.distance, s.limit);
            break;
        case MatchRule::Ratio:
            EXPECT_GT(d.distance, s.limit);
            EXPECT_TRUE(RatioReached(d.distance, d.length, s.ratio));
            break;
        case MatchRule::None:
            EXPECT_GT(d.distance, s.limit);
            EXPECT_FALSE(RatioReached(d.distance, d.length, s.ratio));
            break;
    }
}

TEST(MatchDecisionTest, AgreesWithTheTestOnRandomPairs) {
    EditDistanceTable table;
    std::mt19937 rng(7);
    std::size_t similar = 0;
    std::size_t different = 0;
    for (const testing::Shape& shape : testing::GeneratedShapes()) {
        const std::vector<ChoiceQuestion> bank = testing::GeneratedBank(shape);
        for (const SimilarityParams& s : kSettings) {
            for (int k = 0; k < 400; ++k) {
                const ChoiceQuestion& p = bank[rng() % bank.size()];
                const ChoiceQuestion& q = bank[rng() % bank.size()];
                const bool expected = ChoicesSimilar(p, q, s.ratio, s.limit, table);
                const ChoiceDecision got = ExplainChoiceMatch(p, q, s.ratio, s.limit, table);
                ASSERT_EQ(got.similar, expected) << shape.name << " ratio " << s.ratio;
                ExpectConsistent(got.stem, p.stem, q.stem, s, table);
                // Near stems leave the decision to the options: two matched options or none.
                if (got.stem.rule == MatchRule::Limit || got.stem.rule == MatchRule::Ratio) {
                    EXPECT_EQ(got.similar, got.optionMatches >= 2);
                }

                const PlainQuestion a = testing::MakePlain(std::u16string(p.stem));
                const PlainQuestion b = testing::MakePlain(std::u16string(q.stem));
                const TextDecision plain = ExplainPlainMatch(a, b, s.ratio, s.limit);
                ASSERT_EQ(plain.rule != MatchRule::None,
                          IsSimilarPlain(a, b, s.ratio, s.limit, table));
                ExpectConsistent(plain, a.compact, b.compact, s, table);
                (expected ? similar : different) += 1;
            }
        }
    }
    // Both answers must be common, or the agreement proves little.
    EXPECT_GT(similar, 1000u);
    EXPECT_GT(different, 1000u);
}

ChoiceQuestion Choice(std::u16string stem, std::vector<std::u16string> options,
                      std::u16string answer) {
    ChoiceQuestion q = testing::MakeChoice(std::move(stem), std::move(options));
    q.answer = testing::Keep(std::move(answer));
    return q;
}

TEST(PairOptionsTest, MovedShortOptionsKeepTheirOwnText) {
    EditDistanceTable table;
    // Every one-character option is within distance 1 of every other ("A对" / "A错"): the
    // first acceptable partner would pair by letter, the closest pairs by text.
    const ChoiceQuestion p = Choice(u"地球是圆的", {u"A.对", u"B.错"}, u"A");
    const ChoiceQuestion q = Choice(u"地球是圆的", {u"A.错", u"B.对"}, u"B");
    const std::vector<OptionPair> pairs = PairOptions(p, q, 0.8, table);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].member, 0);
    EXPECT_EQ(pairs[0].leader, 1);
    EXPECT_EQ(pairs[0].distance, 1);  // as written: only the letters differ
    EXPECT_EQ(pairs[1].member, 1);
    EXPECT_EQ(pairs[1].leader, 0);
    EXPECT_FALSE(AnswerConflict(p, q, pairs));
}

struct ConflictCase {
    std::u16string leaderAnswer;
    std::u16string memberAnswer;
    bool conflict;
    const char* why;
};

class AnswerConflictTest : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(AnswerConflictTest, ComparesTheCarriedLettersAsASet) {
    EditDistanceTable table;
    // The member has the leader's options B, A, C in slots A, B, C and a fourth of its own.
    const ChoiceQuestion p = Choice(u"下列属于哺乳动物的是", {u"A. 鲸鱼", u"B. 鲨鱼", u"C. 海豚"},
                                    GetParam().leaderAnswer);
    const ChoiceQuestion q =
        Choice(u"下列属于哺乳动物的是", {u"A. 鲨鱼", u"B. 鲸鱼", u"C. 海豚", u"D. 企鹅和海鸥"},
               GetParam().memberAnswer);
    EXPECT_EQ(AnswerConflict(p, q, PairOptions(p, q, 0.8, table)), GetParam().conflict)
        << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerConflictTest,
    ::testing::Values(ConflictCase{u"AC", u"BC", false, "moved along with its option"},
                      ConflictCase{u"AC", u"CB", false, "letters in another order"},
                      ConflictCase{u"AC", u"AC", true, "letters kept while the options moved"},
                      ConflictCase{u"AC", u"B", true, "one answer option missing"},
                      ConflictCase{u"A", u"BD", true, "an answer option with no partner"},
                      ConflictCase{u"", u"", false, "no answer on either side"},
                      ConflictCase{u"A", u"", true, "the member has no answer"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(OptionBodyTest, DropsTheLetterAndTheMarksAfterIt) {
    EXPECT_EQ(OptionBody(u"A. 需要光照"), u"需要光照");
    EXPECT_EQ(OptionBody(u"B、对"), u"对");
    EXPECT_EQ(OptionBody(u"C．（1）"), u"（1）");
    EXPECT_EQ(OptionBody(u"D：\u3000错"), u"错");
    EXPECT_EQ(OptionBody(u"E"), u"");
    EXPECT_EQ(OptionBody(u"F5"), u"5");
}

}  // namespace
}  // namespace kalnor
