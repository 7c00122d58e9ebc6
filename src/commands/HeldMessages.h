#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/pane/Pane.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {

/// Holds what a parser appends to "信息" until the similarity pass has finished, so that a
/// cancelled command leaves "信息" exactly as it was. Each append then reaches the real pane as
/// the same separate edit, in the same order.
///
/// What is still held when the command ends reaches the pane then, however it ends but for a
/// cancelled pass: when a failure (a back-end error, a lack of memory) ends the command, the
/// bank's own report stands in "信息" before the failure is reported.
class HeldMessages final : public Pane {
public:
    explicit HeldMessages(PaneHandle target) : target_(target) {}
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    ~HeldMessages() override {
        try {
            Release();
        } catch (...) {
            // Out of memory while the command is already failing: its own report matters more.
        }
    }

    std::u16string ReadPaneText() const override { return target_->ReadPaneText(); }
    void SetPaneText(std::u16string_view) override {}
    void AppendToPane(std::u16string_view text) override {
        if (!dropped_.load(std::memory_order_relaxed)) held_.emplace_back(text);
    }
    void SelectInPane(std::size_t, std::size_t) override {}

    /// The pane to hand to a parser: null when there is no "信息" pane.
    PaneHandle handle() { return target_ != nullptr ? this : nullptr; }
    /// Appends what was held to the real pane (nothing once dropped).
    void Release() {
        if (!dropped_.load(std::memory_order_relaxed)) {
            for (const auto& text : held_) target_->AppendToPane(text);
        }
        held_.clear();
    }

    /// For a cancelled step that may still be running on another thread: from now on nothing
    /// reaches the pane, whichever thread appends or lets go of the messages last. Only this
    /// flag is touched here, so the step may go on appending meanwhile.
    void Drop() noexcept { dropped_.store(true, std::memory_order_relaxed); }

    /// Runs a similarity pass. When the user cancels it, what was held is dropped, so that
    /// "信息" stays as it was.
    template <class Pass>
    void RunPass(Pass&& pass) {
        try {
            std::forward<Pass>(pass)();
        } catch (const PassCancelled&) {
            held_.clear();
            throw;
        }
    }

private:
    PaneHandle target_;
    std::vector<std::u16string> held_;
    std::atomic<bool> dropped_{false};
};

}  // namespace kalnor
