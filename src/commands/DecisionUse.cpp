#include "commands/DecisionUse.h"

#include <unordered_map>

#include "decisions/Fingerprint.h"
#include "sources/Utf.h"

namespace kalnor {

ListDecisions ListDecisions::ForChoices(const AppState& app, const ChoiceList& list) {
    ListDecisions result;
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
    if (!applied_) return;
    info.AppendToPane(u"\r\n：：：应用了" + Utf8ToUtf16(std::to_string(applied_->applied)) +
                      u"条判定。\r\n");
}

std::vector<std::int32_t> ChooseKeptQuestions(const std::vector<std::int32_t>& groupNos,
                                              const ListDecisions& decisions) {
    // The kept question of each group: a decided one wins over the group's first.
    std::unordered_map<std::int32_t, std::int32_t> kept;
    for (std::size_t i = 0; i < groupNos.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        const auto [it, added] = kept.try_emplace(groupNos[i], position);
        if (!added && decisions.keep(i) && !decisions.keep(static_cast<std::size_t>(it->second))) {
            it->second = position;
        }
    }
    std::vector<std::int32_t> result(groupNos.size(), -1);
    for (std::size_t i = 0; i < groupNos.size(); ++i) {
        const std::int32_t k = kept.at(groupNos[i]);
        if (k != static_cast<std::int32_t>(i)) result[i] = k;
    }
    return result;
}

}  // namespace kalnor
