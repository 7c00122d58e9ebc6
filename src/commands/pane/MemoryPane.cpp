/*
 * Keeps panes as plain strings with a selection and an undo count, and finds them by title through
 * a linear search. Replacing a text resets selection and count, while appending moves the caret to
 * the new end, adds one undo step and then notifies the listener.
 */
#include "commands/pane/Pane.h"

#include <algorithm>
#include <utility>

namespace kalnor {

MemoryPane::MemoryPane(std::u16string title, std::u16string text)
    : title_(std::move(title)), text_(std::move(text)) {}

std::u16string MemoryPane::ReadPaneText() const { return text_; }

void MemoryPane::SetPaneText(std::u16string_view text) {
    text_.assign(text);
    selStart_ = selEnd_ = 0;
    undoSteps_ = 0;
}

void MemoryPane::TakePaneText(std::u16string&& text) {
    text_ = std::move(text);
    selStart_ = selEnd_ = 0;
    undoSteps_ = 0;
}

// The view points straight into text_, so the storage argument stays untouched and any later edit
// of the pane may invalidate it.
std::u16string_view MemoryPane::ViewPaneText(std::u16string&) const { return text_; }

void MemoryPane::AppendToPane(std::u16string_view text) {
    text_.append(text);
    selStart_ = selEnd_ = text_.size();
    ++undoSteps_;
    // Runs last, so a listener that reads the pane already sees the appended text and the moved
    // caret.
    if (onAppend) onAppend(text);
}

void MemoryPane::SelectInPane(std::size_t start, std::size_t stop) {
    // Like an edit control: positions beyond the text are clamped to its end.
    selStart_ = std::min(start, text_.size());
    // With 5 units of text, (3, 9) becomes 3 to 5; a start greater than stop is not swapped.
    selEnd_ = std::min(stop, text_.size());
}

MemoryPane& MemoryPaneSet::AddPane(std::u16string title, std::u16string text) {
    // Each pane has its own heap allocation, so returned references survive growth of the vector.
    panes_.push_back(std::make_unique<MemoryPane>(std::move(title), std::move(text)));
    return *panes_.back();
}

std::unique_ptr<MemoryPaneSet> MemoryPaneSet::StandardPanes() {
    auto set = std::make_unique<MemoryPaneSet>();
    set->AddPane(std::u16string(kBankPaneTitle));
    set->AddPane(std::u16string(kInfoPaneTitle), std::u16string(kTextModeBanner));
    set->AddPane(std::u16string(kOutputPaneTitle));
    return set;
}

PaneHandle MemoryPaneSet::FindPane(std::u16string_view title) { return Find(title); }

MemoryPane* MemoryPaneSet::Find(std::u16string_view title) {
    for (auto& pane : panes_) {
        if (pane->title() == title) return pane.get();
    }
    return nullptr;
}

}  // namespace kalnor
