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
#include "TestBanks.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::BankMaker;
using testing::ChoiceHandList;
using testing::ManyCjk;
using testing::PlainHandList;
using testing::Shape;

template <typename Question>
void Fill(testing::HandList<Question>& list, const std::vector<ChoiceQuestion>& bank) {
    for (const ChoiceQuestion& q : bank) {
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            list.Add(q);
        } else {
            list.Add(testing::MakePlain(std::u16string(q.stem)));
        }
    }
}

/// Runs the reference pass and the engine on copies of the bank; both results must agree.
template <typename Question>
void ExpectSameResult(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                      void (*reference)(Question*, const SimilarityParams&),
                      void (*engine)(Question*, const PassControl&), const std::string& what) {
    testing::HandList<Question> expected;
    Fill(expected, bank);
    reference(expected.first(), params);
    for (const unsigned threads : {1u, 2u}) {
        testing::HandList<Question> actual;
        Fill(actual, bank);
        PassControl control;
        control.params = params;
        control.threads = threads;
        engine(actual.first(), control);
        ASSERT_EQ(actual.Numbers(), expected.Numbers()) << what << " threads=" << threads;
        ASSERT_EQ(actual.Order(), expected.Order()) << what << " threads=" << threads;
    }
}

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

INSTANTIATE_TEST_SUITE_P(Banks, EngineEquivalence,
                         ::testing::ValuesIn(testing::GeneratedShapes()), ShapeName);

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
