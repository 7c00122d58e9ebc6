/*
 * Brings the user's decisions into a command at two points. A workflow builds a ListDecisions from
 * the parsed list before its pass, because the pairs to keep apart are an input of the pass. The
 * dedupe workflows then hand the group numbers the pass left to ChooseKeptQuestions, which settles
 * who stays in each group. Both sides go by position in the list, so the order must not change in
 * between.
 */
#include "commands/DecisionUse.h"

#include <unordered_map>

#include "decisions/Fingerprint.h"
#include "sources/Utf.h"

namespace kalnor {

ListDecisions ListDecisions::ForChoices(const AppState& app, const ChoiceList& list) {
    ListDecisions result;
    // Without decisions no fingerprints are computed and applied_ stays empty, which makes keep()
    // false and notSimilar() null.
    if (app.decisions) {
        result.applied_ = ApplyDecisions(*app.decisions, ChoiceFingerprints(list.first()));
    }
    return result;
}

ListDecisions ListDecisions::ForPlain(const AppState& app, const PlainList& list) {
    ListDecisions result;
    if (app.decisions) {
        result.applied_ = ApplyDecisions(*app.decisions, PlainFingerprints(list.first()));
    }
    return result;
}

void ListDecisions::Report(Pane& info) const {
    // Loaded decisions of which none applied still get their line, with the number 0.
    if (!applied_) return;
    info.AppendToPane(u"\r\n：：：应用了" + Utf8ToUtf16(std::to_string(applied_->applied)) +
                      u"条判定。\r\n");
}

std::vector<std::int32_t> ChooseKeptQuestions(const std::vector<std::int32_t>& groupNos,
                                              const ListDecisions& decisions, Pane* info,
                                              QuestionNaming naming) {
    // The kept question of each group: a decided one wins over the group's first.
    std::unordered_map<std::int32_t, std::int32_t> kept;
    for (std::size_t i = 0; i < groupNos.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        const auto [it, added] = kept.try_emplace(groupNos[i], position);
        // With groups {1,1,2,1} and keep decided for positions 1 and 3, position 1 replaces 0, and
        // 3 then fails the last test. The result is {1,-1,-1,1}.
        if (!added && decisions.keep(i) && !decisions.keep(static_cast<std::size_t>(it->second))) {
            it->second = position;
        }
    }
    std::vector<std::int32_t> result(groupNos.size(), -1);
    std::u16string conflicts;
    const auto name = [&](std::int64_t position) {
        const std::int64_t number =
            naming.places != nullptr
                ? (*naming.places)[static_cast<std::size_t>(position)]
                : naming.first + position;
        return u"第" + Utf8ToUtf16(std::to_string(number)) + std::u16string(naming.unit);
    };
    // Needs a second loop: a group's kept question is known only after the whole list was seen.
    for (std::size_t i = 0; i < groupNos.size(); ++i) {
        const std::int32_t k = kept.at(groupNos[i]);
        if (k == static_cast<std::int32_t>(i)) continue;
        result[i] = k;
        // A second keep decision in one group loses to the first: the teacher is told.
        if (decisions.keep(i)) {
            conflicts += name(static_cast<std::int64_t>(i)) + u"和" + name(k) + u"都标为保留，保留了" +
                         name(k) + u"\r\n";
        }
    }
    if (info != nullptr && !conflicts.empty()) info->AppendToPane(u"\r\n" + conflicts);
    return result;
}

}  // namespace kalnor
