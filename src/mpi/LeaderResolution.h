#pragma once

// The passes as a similarity join followed by one ordered walk. Both passes follow one claim
// rule: each still-free question, in list order, takes every later free question similar to it.
// So the directed pairs (i, j), i < j, j similar to i (i compared first), decide every leader,
// and a walk over them in order reproduces the passes in time linear in the questions and pairs.
// The join is what several processes can share; the walk runs in one.
//
// Identical copies are collapsed first: a question with the same stem and options (the same
// body, for ordinary questions) as an earlier one is similar to it and to exactly what it is
// similar to, so the join looks at each text once. Only the first question of a unit can become
// a leader (an earlier copy would have taken it), and a leader takes the whole of every unit it
// reaches: a unit's questions are either all free or all settled. A question in a decided pair
// stays a unit of its own, so that a decision between two questions never stands for others.

#include <cstdint>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {

/// The questions of a pass grouped into units of identical copies.
struct IdenticalUnits {
    /// Per question in list order, its unit. Units are numbered in the order of their first
    /// questions.
    std::vector<std::int32_t> unitOf;
    /// Per unit, the position of its first question.
    std::vector<std::int32_t> first;
};

/// Groups identical questions (the same stem and the same six options) into units; a question
/// in a pair of `notSimilar` (may be null) is a unit of its own.
IdenticalUnits CollapseIdentical(const std::vector<const ChoiceQuestion*>& questions,
                                 const PairSet* notSimilar);
/// Groups ordinary questions with the same body (compact text) into units.
IdenticalUnits CollapseIdentical(const std::vector<const PlainQuestion*>& questions,
                                 const PairSet* notSimilar);

/// The questions that stand for their units, in unit order.
template <typename Question>
std::vector<const Question*> UnitQuestions(const std::vector<const Question*>& questions,
                                           const IdenticalUnits& units) {
    std::vector<const Question*> firsts;
    firsts.reserve(units.first.size());
    for (const std::int32_t at : units.first)
        firsts.push_back(questions[static_cast<std::size_t>(at)]);
    return firsts;
}

/// For every question, the position of the leader that takes it (its own for a leader), as the
/// passes decide. `pairs` holds, in unit numbers and in any order, every pair of units (a, b),
/// a < b, whose first questions are similar (a's compared first); a pair decided not similar
/// (by `notSimilar`, which may be null) is dropped here. `pairs` is sorted by the call.
std::vector<std::int32_t> ResolveLeaders(const IdenticalUnits& units,
                                         std::vector<SimilarPair>& pairs,
                                         const PairSet* notSimilar);

/// The whole search in this process: collapse, join over every unit, resolution. Gives what
/// the engine's own search gives; used where the join is not shared.
std::vector<std::int32_t> JoinAndResolve(const std::vector<const ChoiceQuestion*>& choices,
                                         const std::vector<const PlainQuestion*>& plains,
                                         const PassControl& control);

}  // namespace kalnor
