#pragma once

// What the passes and the check of a new batch must give, for the tests that hold a fast
// implementation (the engine, the shared search of several processes, the batch index) to it:
// the reference passes' numbers and order, and the batch checked one pair at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "TestBanks.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor::testing {

/// Fills `list` with the bank's questions, or, for ordinary questions, with their stems.
template <typename Question>
void Fill(HandList<Question>& list, const std::vector<ChoiceQuestion>& bank) {
    for (const ChoiceQuestion& q : bank) {
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            list.Add(q);
        } else {
            list.Add(MakePlain(std::u16string(q.stem)));
        }
    }
}

/// Runs the reference pass and the engine (on one and on two threads) on copies of the bank;
/// both must give every question the same number and leave the same order.
template <typename Question>
void ExpectSameResult(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                      void (*reference)(Question*, const SimilarityParams&),
                      void (*engine)(Question*, const PassControl&), const std::string& what) {
    HandList<Question> expected;
    Fill(expected, bank);
    reference(expected.first(), params);
    for (const unsigned threads : {1u, 2u}) {
        HandList<Question> actual;
        Fill(actual, bank);
        PassControl control;
        control.params = params;
        control.threads = threads;
        engine(actual.first(), control);
        ASSERT_EQ(actual.Numbers(), expected.Numbers()) << what << " threads=" << threads;
        ASSERT_EQ(actual.Order(), expected.Order()) << what << " threads=" << threads;
    }
}

/// What checking a new batch against a bank means, one pair at a time: for each new question,
/// the first bank question similar to it (its index), else the first earlier kept new question
/// (bank size + its index in the batch), else -1 (kept). Pairs in `decided` are not compared.
template <typename Question, typename Similar>
std::vector<std::int32_t> CheckBatchByHand(const std::vector<const Question*>& bank,
                                           const std::vector<const Question*>& batch,
                                           const PairSet& decided, Similar similar) {
    const auto b = static_cast<std::int32_t>(bank.size());
    std::vector<std::int32_t> result(batch.size(), -1);
    std::vector<std::int32_t> kept;
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(batch.size()); ++k) {
        for (std::int32_t p = 0; p < b && result[k] < 0; ++p) {
            if (!decided.Contains(p, b + k) && similar(*bank[p], *batch[k])) result[k] = p;
        }
        for (std::size_t r = 0; r < kept.size() && result[k] < 0; ++r) {
            if (!decided.Contains(b + kept[r], b + k) && similar(*batch[kept[r]], *batch[k]))
                result[k] = b + kept[r];
        }
        if (result[k] < 0) kept.push_back(k);
    }
    return result;
}

}  // namespace kalnor::testing
