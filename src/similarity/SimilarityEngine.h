#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "similarity/Similarity.h"

namespace kalnor {

/// Raised by a pass when the user cancelled it; the list is left unchanged by the pass.
struct PassCancelled {};

/// How the commands run a pass: the thresholds, plus optional progress and cancellation.
struct PassControl {
    SimilarityParams params;
    /// Worker threads; 0 = one per core.
    unsigned threads = 0;
    /// Called now and then with (done, total); may be empty.
    std::function<void(std::size_t, std::size_t)> progress;
    /// When set and true, the pass stops and throws PassCancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// The one place the commands run their similarity passes. Each gives exactly the result of
// the corresponding reference pass of Similarity.h, for lists whose groupNo are all 0 (as the
// parsers leave them). A pass reports progress and polls the cancel flag from the calling
// thread; when it throws (PassCancelled, std::bad_alloc) the list is unchanged.
void RunNumberSimilarChoices(ChoiceQuestion* first, const PassControl& control);
void RunGroupSimilarChoices(ChoiceQuestion* first, const PassControl& control);
void RunMarkSimilarPlain(PlainQuestion* first, const PassControl& control);
void RunGroupSimilarPlain(PlainQuestion* first, const PassControl& control);

/// Checks a new batch against a bank. For each new question, in order: -1 when it is kept;
/// else the position of the first bank question similar to it (the bank's question compared
/// first, in the leader's role); else bank.size() + k for the first earlier new question k
/// that was kept and is similar to it. Decided pairs (control.params.notSimilar) count the
/// bank's positions first, then the batch's. Progress counts the bank's questions, then the
/// new ones. Throws PassCancelled or std::bad_alloc.
std::vector<std::int32_t> CheckNewChoices(const std::vector<const ChoiceQuestion*>& bank,
                                          const std::vector<const ChoiceQuestion*>& batch,
                                          const PassControl& control);
std::vector<std::int32_t> CheckNewPlain(const std::vector<const PlainQuestion*>& bank,
                                        const std::vector<const PlainQuestion*>& batch,
                                        const PassControl& control);

/// As CheckNewChoices and CheckNewPlain, for a bank that is being read: `read`, called on the
/// calling thread, hands each question of the bank to the function it is given, in order (the
/// records must stay valid until the check returns), while the other threads check the new
/// batch against the questions read so far. The bank's size for the numbering is the number
/// of questions handed over. The result is CheckNewChoices's (CheckNewPlain's) for those
/// questions. Throws what `read` throws, PassCancelled or std::bad_alloc.
std::vector<std::int32_t> CheckNewChoicesWhileReading(
    const std::vector<const ChoiceQuestion*>& batch,
    const std::function<void(const std::function<void(const ChoiceQuestion*)>&)>& read,
    const PassControl& control);
std::vector<std::int32_t> CheckNewPlainWhileReading(
    const std::vector<const PlainQuestion*>& batch,
    const std::function<void(const std::function<void(const PlainQuestion*)>&)>& read,
    const PassControl& control);

/// A pair found by the similarity join: `member` stands after `leader` in the list and is
/// similar to it (the leader compared first).
struct SimilarPair {
    std::int32_t leader;
    std::int32_t member;
};

/// What a join did, for telling how evenly work was shared.
struct JoinCounts {
    /// Candidate pairs that got the exact test.
    std::uint64_t verified = 0;
};

/// The similarity join the passes rest on: for each position i of `leaders`, every later
/// question j of `questions` similar to i (i compared first), whether or not an earlier
/// question would take j; decided pairs are not left out. Both passes follow from these pairs
/// alone, which is what lets several processes share the search. The pairs come in no
/// particular order. Counts are added to `counts` when given. Throws PassCancelled or
/// std::bad_alloc.
std::vector<SimilarPair> FindSimilarPairs(const std::vector<const ChoiceQuestion*>& questions,
                                          const std::vector<std::int32_t>& leaders,
                                          const PassControl& control,
                                          JoinCounts* counts = nullptr);
std::vector<SimilarPair> FindSimilarPairs(const std::vector<const PlainQuestion*>& questions,
                                          const std::vector<std::int32_t>& leaders,
                                          const PassControl& control,
                                          JoinCounts* counts = nullptr);

/// A search that finds, for every question of a pass (the list's multiple-choice questions or
/// its ordinary ones, in list order; the other vector is empty), the position of the leader
/// that takes it (its own for a leader), exactly as the reference passes decide.
using LeaderSearch = std::function<std::vector<std::int32_t>(
    const std::vector<const ChoiceQuestion*>& choices,
    const std::vector<const PlainQuestion*>& plains, const PassControl& control)>;

/// Makes the four Run* passes find their leaders with `search` instead of this process's own
/// engine (an empty function restores the engine); how the result is applied does not change.
/// For a program that spreads the search over several processes. Set it before any pass runs.
void SetLeaderSearch(LeaderSearch search);

/// A check of a new batch against a bank to run in place of this process's own (the lists of
/// CheckNewChoices, or of CheckNewPlain, the other two empty), with the same result.
using BatchCheck = std::function<std::vector<std::int32_t>(
    const std::vector<const ChoiceQuestion*>& bank,
    const std::vector<const ChoiceQuestion*>& batch,
    const std::vector<const PlainQuestion*>& plainBank,
    const std::vector<const PlainQuestion*>& plainBatch, const PassControl& control)>;

/// Makes CheckNewChoices and CheckNewPlain run `check` (an empty function restores the
/// engine). The checks that `check` itself calls, on its thread, run in this process's engine.
/// Set it before any check runs.
void SetBatchCheck(BatchCheck check);

}  // namespace kalnor
