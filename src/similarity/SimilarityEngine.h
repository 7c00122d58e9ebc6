#pragma once

#include <atomic>
#include <cstddef>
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

}  // namespace kalnor
