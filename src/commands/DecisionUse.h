#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/AppState.h"
#include "decisions/Decisions.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor {

/// The loaded decisions (app.decisions) applied to the questions of one parsed list.
/// Empty, and changing nothing, when no decisions are loaded.
class ListDecisions {
public:
    static ListDecisions ForChoices(const AppState& app, const ChoiceList& list);
    static ListDecisions ForPlain(const AppState& app, const PlainList& list);

    /// The pairs a pass keeps apart, for PassControl::params.notSimilar; null when none.
    const PairSet* notSimilar() const noexcept {
        return applied_ && !applied_->notSimilar.empty() ? &applied_->notSimilar : nullptr;
    }
    /// Whether the question at `position` was decided to be the one kept of its group.
    bool keep(std::size_t position) const noexcept {
        return applied_ && position < applied_->keep.size() && applied_->keep[position];
    }
    /// Appends to "信息" (through `info`) how many decisions were applied, when any are loaded.
    void Report(Pane& info) const;

private:
    std::optional<AppliedDecisions> applied_;
};

/// For each question of a numbered list (groupNos in list order, as the number passes leave
/// them: equal numbers form a group): -1 when the question is kept, else the position of the
/// question kept in its group: the first the decisions say to keep, otherwise the group's first.
std::vector<std::int32_t> ChooseKeptQuestions(const std::vector<std::int32_t>& groupNos,
                                              const ListDecisions& decisions);

}  // namespace kalnor
