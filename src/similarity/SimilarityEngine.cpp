#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

template <typename Question>
std::size_t CountQuestions(const Question* first) noexcept {
    std::size_t n = 0;
    for (; first != nullptr; first = first->next) {
        ++n;
    }
    return n;
}

/// Runs a whole pass at once: cancellation is honoured before it starts, progress reported
/// at its start and end.
template <typename Question, typename Pass>
void RunWhole(Question* first, const PassControl& control, Pass pass) {
    const std::size_t total = CountQuestions(first);
    if (control.cancel != nullptr && control.cancel->load()) {
        throw PassCancelled{};
    }
    if (control.progress) {
        control.progress(0, total);
    }
    pass(first, control.params);
    if (control.progress) {
        control.progress(total, total);
    }
}

}  // namespace

void RunNumberSimilarChoices(ChoiceQuestion* first, const PassControl& control) {
    RunWhole(first, control, NumberSimilarChoices);
}

void RunGroupSimilarChoices(ChoiceQuestion* first, const PassControl& control) {
    RunWhole(first, control, GroupSimilarChoices);
}

void RunMarkSimilarPlain(PlainQuestion* first, const PassControl& control) {
    RunWhole(first, control, MarkSimilarPlain);
}

void RunGroupSimilarPlain(PlainQuestion* first, const PassControl& control) {
    RunWhole(first, control, GroupSimilarPlain);
}

}  // namespace kalnor
