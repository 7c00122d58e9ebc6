#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/pane/Pane.h"

namespace kalnor {

/// Holds what a parser appends to "信息" until the similarity pass has finished, so that a
/// cancelled command leaves "信息" exactly as it was. Each append then reaches the real pane as
/// the same separate edit, in the same order.
class HeldMessages final : public Pane {
public:
    explicit HeldMessages(PaneHandle target) : target_(target) {}

    std::u16string ReadPaneText() const override { return target_->ReadPaneText(); }
    void SetPaneText(std::u16string_view) override {}
    void AppendToPane(std::u16string_view text) override { held_.emplace_back(text); }
    void SelectInPane(std::size_t, std::size_t) override {}

    /// The pane to hand to a parser: null when there is no "信息" pane.
    PaneHandle handle() { return target_ != nullptr ? this : nullptr; }
    /// Appends what was held to the real pane.
    void Release() {
        for (const auto& text : held_) target_->AppendToPane(text);
        held_.clear();
    }

private:
    PaneHandle target_;
    std::vector<std::u16string> held_;
};

}  // namespace kalnor
