#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

/// How "信息" names the question at a position: 第(first + position)(unit), such as 第3题 for
/// a bank text's third question, or with `places` 第(places[position])(unit), such as 第4行 for
/// the question whose first row of a workbook's sheet is row 4.
struct QuestionNaming {
    std::int64_t first = 1;
    std::u16string_view unit = u"题";
    /// When given, the number of each position (one per question of the list).
    const std::vector<std::int64_t>* places = nullptr;
};

/// For each question of a numbered list (groupNos in list order, as the number passes leave
/// them: equal numbers form a group): -1 when the question is kept, else the position of the
/// question kept in its group: the first the decisions say to keep, otherwise the group's first.
/// When a group holds more than one question decided to be kept, each one not kept is said
/// in `info` (when given): "第3题和第2题都标为保留，保留了第2题".
std::vector<std::int32_t> ChooseKeptQuestions(const std::vector<std::int32_t>& groupNos,
                                              const ListDecisions& decisions,
                                              Pane* info = nullptr, QuestionNaming naming = {});

}  // namespace kalnor
