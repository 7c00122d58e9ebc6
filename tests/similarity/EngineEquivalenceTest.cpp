// The engine behind the commands must give exactly the reference passes' result: the same
// number for every question and the same order after grouping, for any bank and settings.
// Generated banks cover tiny alphabets, texts beyond one and two 64-unit blocks, surrogate
// pairs, many near copies and extreme settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "GeneratedBanks.h"
#include "PassExpectations.h"
#include "TestBanks.h"
#include "similarity/NearPairIndex.h"
#include "similarity/OptionIndex.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::BankMaker;
using testing::CheckBatchByHand;
using testing::ChoiceHandList;
using testing::ExpectSameResult;
using testing::Fill;
using testing::ManyCjk;
using testing::PlainHandList;
using testing::Shape;

void ExpectSameResults(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                       const std::string& what) {
    const std::string where =
        what + " ratio=" + std::to_string(params.ratio) + " limit=" + std::to_string(params.limit);
    ExpectSameResult<ChoiceQuestion>(bank, params, NumberSimilarChoices, RunNumberSimilarChoices,
                                     where + " numbering");
    ExpectSameResult<ChoiceQuestion>(bank, params, GroupSimilarChoices, RunGroupSimilarChoices,
                                     where + " grouping");
    ExpectSameResult<PlainQuestion>(bank, params, MarkSimilarPlain, RunMarkSimilarPlain,
                                    where + " marking");
    ExpectSameResult<PlainQuestion>(bank, params, GroupSimilarPlain, RunGroupSimilarPlain,
                                    where + " plain grouping");
}

const SimilarityParams kAllSettings[] = {{0.8, 6},      {0.001, 1}, {0.001, 1000}, {0.999, 1},
                                         {0.999, 1000}, {0.5, 2},   {0.3, 6},      {0.75, 1},
                                         {0.95, 3},     {0.9, 13},  {0.6, 1},      {0.85, 6}};

class EngineEquivalence : public ::testing::TestWithParam<Shape> {};

TEST_P(EngineEquivalence, MatchesTheReferencePasses) {
    const Shape& shape = GetParam();
    const std::vector<ChoiceQuestion> bank = testing::GeneratedBank(shape);
    // The bank must hold near pairs at the initial settings, or the comparison proves little.
    ChoiceHandList numbered;
    Fill(numbered, bank);
    NumberSimilarChoices(numbered.first(), kAllSettings[0]);
    const std::vector<std::int32_t> numbers = numbered.Numbers();
    ASSERT_LT(*std::max_element(numbers.begin(), numbers.end()),
              static_cast<std::int32_t>(bank.size()));
    for (std::size_t s = 0; s < shape.settings && s < std::size(kAllSettings); ++s) {
        ExpectSameResults(bank, kAllSettings[s], shape.name);
        if (HasFatalFailure()) return;
    }
}

std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Banks, EngineEquivalence, ::testing::ValuesIn(testing::GeneratedShapes()),
                         ShapeName);

TEST(EngineEdgeTest, EmptyOneAndIdenticalBanks) {
    BankMaker maker(5);
    ExpectSameResults({}, {0.8, 6}, "empty");
    const std::vector<ChoiceQuestion> one = maker.Make(Shape{"one", 1, 10, 10, u"甲乙丙", 0, 1, 1});
    ExpectSameResults(one, {0.8, 6}, "one question");
    // Every stem the same: the first question takes all, whatever the options.
    std::vector<ChoiceQuestion> same = maker.Make(Shape{"same", 300, 30, 30, ManyCjk(), 0, 1, 1});
    for (ChoiceQuestion& q : same) q.stem = same[0].stem;
    ExpectSameResults(same, {0.8, 6}, "identical stems");
    ExpectSameResults(same, {0.999, 1}, "identical stems");
}

// A pair decided not to be similar is never similar: the later question stays free for a
// later leader. Three copies of one question with the first two kept apart number 1, 2, 1.
TEST(EngineDecisionTest, DecidedPairsAreNeverSimilar) {
    BankMaker maker(12);
    std::vector<ChoiceQuestion> copies = maker.Make(Shape{"copies", 3, 10, 10, u"甲乙丙", 0, 1, 1});
    for (ChoiceQuestion& q : copies) q = copies[0];
    PairSet apart;
    apart.Add(1, 0);
    SimilarityParams params;
    params.notSimilar = &apart;
    ChoiceHandList reference;
    Fill(reference, copies);
    NumberSimilarChoices(reference.first(), params);
    EXPECT_EQ(reference.Numbers(), (std::vector<std::int32_t>{1, 2, 1}));
    ExpectSameResults(copies, params, "three copies");

    // On a bank full of near pairs, keep apart every other leader and member the passes found,
    // and some random pairs: the engine must still give exactly the reference's result.
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"near", 300, 18, 22, u"ab", 40, 4, 1, 24});
    ChoiceHandList plain;
    Fill(plain, bank);
    NumberSimilarChoices(plain.first(), SimilarityParams{});
    const std::vector<std::int32_t> before = plain.Numbers();
    PairSet decided;
    std::vector<std::int32_t> leaderOfNumber(bank.size() + 1, -1);
    std::mt19937 rng(5);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(bank.size()); ++i) {
        std::int32_t& leader = leaderOfNumber[static_cast<std::size_t>(before[i])];
        if (leader < 0) {
            leader = i;
        } else if (rng() % 2 == 0) {
            decided.Add(leader, i);
        }
        decided.Add(i, static_cast<std::int32_t>(rng() % bank.size()));
    }
    params.notSimilar = &decided;
    ChoiceHandList apartList;
    Fill(apartList, bank);
    NumberSimilarChoices(apartList.first(), params);
    EXPECT_NE(apartList.Numbers(), before);
    for (const SimilarityParams& settings : {kAllSettings[0], kAllSettings[6]}) {
        SimilarityParams withDecisions = settings;
        withDecisions.notSimilar = &decided;
        ExpectSameResults(bank, withDecisions, "decided pairs");
    }
}

// A batch made of near copies of bank questions, near copies of each other and new questions:
// the check gives exactly what comparing every pair gives, with and without decided pairs.
TEST(EngineCheckNewTest, MatchesComparingEveryPair) {
    constexpr std::size_t kBank = 1200;
    constexpr auto kFirstNew = static_cast<std::int32_t>(kBank);
    BankMaker maker(13);
    std::vector<ChoiceQuestion> all =
        maker.Make(Shape{"all", kBank + 300, 18, 30, u"abcd", 40, 4, 1, 24});
    // Copies inside the batch, besides the near copies of earlier questions the maker makes;
    // one of them of a question like nothing in the bank, which is therefore kept.
    for (std::size_t i = 0; i < 20; ++i) all[all.size() - 1 - i] = all[kBank + 3 * i];
    all[kBank + 1].stem = u"xyzzyxyzzyxyzzyxyzzy";
    all[all.size() - 21] = all[kBank + 1];
    std::vector<const ChoiceQuestion*> bank;
    std::vector<const ChoiceQuestion*> batch;
    std::vector<PlainQuestion> plainAll;
    for (const ChoiceQuestion& q : all)
        plainAll.push_back(testing::MakePlain(std::u16string(q.stem)));
    std::vector<const PlainQuestion*> plainBank;
    std::vector<const PlainQuestion*> plainBatch;
    for (std::size_t i = 0; i < all.size(); ++i) {
        (i < kBank ? bank : batch).push_back(&all[i]);
        (i < kBank ? plainBank : plainBatch).push_back(&plainAll[i]);
    }
    PairSet none;
    PairSet decided;
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        decided.Add(static_cast<std::int32_t>(rng() % all.size()),
                    static_cast<std::int32_t>(kBank + rng() % 300));
    }
    EditDistanceTable table;
    for (const SimilarityParams& settings : {kAllSettings[0], kAllSettings[5]}) {
        for (const PairSet* pairs : {&none, &decided}) {
            const std::vector<std::int32_t> expectedChoices = CheckBatchByHand(
                bank, batch, *pairs, [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
                    return ChoicesSimilar(p, q, settings.ratio, settings.limit, table);
                });
            const std::vector<std::int32_t> expectedPlain = CheckBatchByHand(
                plainBank, plainBatch, *pairs, [&](const PlainQuestion& a, const PlainQuestion& b) {
                    return IsSimilarPlain(a, b, settings.ratio, settings.limit, table);
                });
            // The batch holds all three outcomes: kept, like a bank question, like a new one.
            EXPECT_TRUE(std::count(expectedChoices.begin(), expectedChoices.end(), -1) > 0);
            EXPECT_TRUE(std::any_of(expectedChoices.begin(), expectedChoices.end(),
                                    [](std::int32_t m) { return m >= 0 && m < kFirstNew; }));
            EXPECT_TRUE(std::any_of(expectedChoices.begin(), expectedChoices.end(),
                                    [](std::int32_t m) { return m >= kFirstNew; }));
            for (const unsigned threads : {1u, 2u}) {
                PassControl control;
                control.params = settings;
                control.params.notSimilar = pairs;
                control.threads = threads;
                EXPECT_EQ(CheckNewChoices(bank, batch, control), expectedChoices)
                    << "ratio " << settings.ratio << " threads " << threads;
                EXPECT_EQ(CheckNewPlain(plainBank, plainBatch, control), expectedPlain)
                    << "ratio " << settings.ratio << " threads " << threads;
            }
        }
    }
}

TEST(EngineControlTest, CancellationLeavesTheListUnchanged) {
    BankMaker maker(9);
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"bank", 3000, 15, 40, ManyCjk(), 20, 5, 1});
    for (const unsigned threads : {1u, 2u}) {
        ChoiceHandList list;
        Fill(list, bank);
        std::atomic<bool> cancel{false};
        std::size_t calls = 0;
        PassControl control;
        control.threads = threads;
        control.cancel = &cancel;
        control.progress = [&](std::size_t, std::size_t) {
            if (++calls == 3) cancel = true;  // the user cancels while the pass runs
        };
        EXPECT_THROW(RunGroupSimilarChoices(list.first(), control), PassCancelled);
        EXPECT_GE(calls, 3u);
        EXPECT_EQ(list.Numbers(), std::vector<std::int32_t>(bank.size(), 0));
        std::vector<std::size_t> order(bank.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        EXPECT_EQ(list.Order(), order);
    }
}

// The indexes look at the pass while they are built (a large bank takes seconds there), and
// what a look throws (the pass's cancellation) stops the build, from any of its threads.
TEST(EngineControlTest, IndexBuildsStopWhenALookThrows) {
    BankMaker maker(11);
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"bank", 3000, 15, 40, ManyCjk(), 20, 5, 1, 12});
    std::vector<std::u16string_view> stems;
    std::vector<const ChoiceQuestion*> choices;
    std::int64_t longest = 0;
    for (const ChoiceQuestion& q : bank) {
        stems.push_back(q.stem);
        choices.push_back(&q);
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(q.stem.size()));
    }
    // Loose settings, so that both kinds of gram and the option keys are built.
    const detail::DistanceBounds bounds(0.3, 40, longest);
    for (const unsigned threads : {1u, 2u}) {
        for (const int stopAt : {1, 2, 5}) {
            int looks = 0;
            const detail::BuildPoll poll([&] {
                if (++looks == stopAt) throw PassCancelled{};
            });
            EXPECT_THROW(detail::NearPairIndex(stems, bounds, threads, poll), PassCancelled)
                << threads << " threads, stopped at look " << stopAt;
            looks = 0;
            EXPECT_THROW(detail::OptionIndex(choices, bounds, poll), PassCancelled)
                << "stopped at look " << stopAt;
        }
    }
}

TEST(EngineControlTest, ProgressRisesToTheTotal) {
    BankMaker maker(10);
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"bank", 2000, 15, 40, ManyCjk(), 20, 5, 1});
    PlainHandList list;
    Fill(list, bank);
    std::vector<std::size_t> done;
    PassControl control;
    control.threads = 2;
    control.progress = [&](std::size_t d, std::size_t total) {
        EXPECT_EQ(total, bank.size());
        done.push_back(d);
    };
    RunMarkSimilarPlain(list.first(), control);
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), bank.size());
}

}  // namespace
}  // namespace kalnor
