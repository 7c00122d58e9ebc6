// The search that kalnor-mpi shares out (identical copies collapsed, the join over the units,
// the ordered walk over its pairs) must give exactly the reference passes' result. It runs here
// in one process, installed as the passes' leader search, on generated banks salted with exact
// copies and with decided pairs, some of them between copies.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GeneratedBanks.h"
#include "PassExpectations.h"
#include "TestBanks.h"
#include "mpi/LeaderResolution.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::ExpectSameResult;
using testing::Fill;
using testing::Shape;

/// The engine's passes with the join-and-walk search installed, for the test's lifetime.
class JoinedSearch : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { SetLeaderSearch(JoinAndResolve); }
    void TearDown() override { SetLeaderSearch({}); }
};

void ExpectSameResults(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                       const std::string& what) {
    ExpectSameResult<ChoiceQuestion>(bank, params, NumberSimilarChoices, RunNumberSimilarChoices,
                                     what + " numbering");
    ExpectSameResult<ChoiceQuestion>(bank, params, GroupSimilarChoices, RunGroupSimilarChoices,
                                     what + " grouping");
    ExpectSameResult<PlainQuestion>(bank, params, MarkSimilarPlain, RunMarkSimilarPlain,
                                    what + " marking");
    ExpectSameResult<PlainQuestion>(bank, params, GroupSimilarPlain, RunGroupSimilarPlain,
                                    what + " plain grouping");
}

/// The bank with exact copies of earlier questions put in at random places (a fifth more).
std::vector<ChoiceQuestion> WithCopies(std::vector<ChoiceQuestion> bank, std::mt19937& rng) {
    const std::size_t copies = bank.size() / 5;
    for (std::size_t c = 0; c < copies && !bank.empty(); ++c) {
        const std::size_t from = rng() % bank.size();
        const std::size_t to = from + 1 + rng() % (bank.size() - from);
        bank.insert(bank.begin() + static_cast<std::ptrdiff_t>(to), bank[from]);
    }
    return bank;
}

TEST_P(JoinedSearch, MatchesTheReferencePasses) {
    const Shape& shape = GetParam();
    std::mt19937 rng(static_cast<unsigned>(shape.count));
    const std::vector<ChoiceQuestion> bank = WithCopies(testing::GeneratedBank(shape), rng);
    const SimilarityParams settings[] = {{0.8, 6}, {0.5, 2}, {0.95, 3}, {0.001, 1000}};
    for (const SimilarityParams& params : settings) {
        ExpectSameResults(bank, params, shape.name);
        if (HasFatalFailure()) return;
    }
    // Decided pairs: between neighbours (often copies or near copies) and at random.
    PairSet decided;
    for (std::size_t i = 0; i + 1 < bank.size(); i += 3) {
        decided.Add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + 1));
        decided.Add(static_cast<std::int32_t>(rng() % bank.size()),
                    static_cast<std::int32_t>(rng() % bank.size()));
    }
    SimilarityParams params;
    params.notSimilar = &decided;
    ExpectSameResults(bank, params, std::string(shape.name) + " decided");
}

std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Banks, JoinedSearch, ::testing::ValuesIn(testing::GeneratedShapes()),
                         ShapeName);

// Units: copies share the unit of their first occurrence; options count, the answer does not;
// a question in a decided pair stands alone even when it is a copy.
TEST(CollapseIdentical, CopiesJoinTheirFirstUnlessDecided) {
    ChoiceQuestion a;
    a.stem = u"题干";
    a.options = {u"A．一", u"B．二"};
    ChoiceQuestion otherOptions = a;
    otherOptions.options[1] = u"B．三";
    ChoiceQuestion otherAnswer = a;
    otherAnswer.answer = u"B";
    const std::vector<const ChoiceQuestion*> questions = {&a, &otherOptions, &otherAnswer, &a, &a};
    EXPECT_EQ(CollapseIdentical(questions, nullptr).unitOf,
              (std::vector<std::int32_t>{0, 1, 0, 0, 0}));
    PairSet decided;
    decided.Add(4, 1);
    const IdenticalUnits units = CollapseIdentical(questions, &decided);
    EXPECT_EQ(units.unitOf, (std::vector<std::int32_t>{0, 1, 0, 0, 2}));
    EXPECT_EQ(units.first, (std::vector<std::int32_t>{0, 1, 4}));
}

}  // namespace
}  // namespace kalnor
