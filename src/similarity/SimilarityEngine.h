#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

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

}  // namespace kalnor
