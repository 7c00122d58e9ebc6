#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

#include "commands/pane/Pane.h"

namespace kalnor::app {

class CChildFrame;
class CKalnorView;

/// One of the three documents. It keeps no text of its own: its text is the text of its view,
/// and it is the pane that the commands read and write through its view.
class CKalnorDoc final : public Pane {
public:
    CKalnorDoc(CChildFrame* frame, CKalnorView* view);

    /// The document's title ("题库", "信息" or "输出"); the frame's caption is set with it.
    const QString& Title() const noexcept { return title_; }
    void SetTitle(const QString& title);

    CChildFrame* Frame() const noexcept { return frame_; }
    CKalnorView* View() const noexcept { return view_; }

    /// The view's text with "\r\n" line breaks.
    std::u16string ReadPaneText() const override;
    /// Takes the view's raw text now (a shared copy of the document's characters) and turns it
    /// into pane text in the function.
    std::function<std::u16string()> SnapshotPaneText() const override;
    /// Replaces the view's text; the view's undo history is cleared.
    void SetPaneText(std::u16string_view text) override;
    /// Appends at the end as one undoable edit and moves the caret after it.
    void AppendToPane(std::u16string_view text) override;
    /// Selects [start, stop) counted in pane positions ("\r\n" counting as two).
    void SelectInPane(std::size_t start, std::size_t stop) override;

    /// Grows whenever the whole text is replaced (SetPaneText), as when another bank is read.
    std::uint64_t TextGeneration() const noexcept { return textGeneration_; }

    /// Whether the text differs from the one the pane last held unchanged: the text a
    /// SetPaneText put in (with what the program appended to it since), or the one last
    /// marked saved. Typing a change and taking it back again counts as no change. Always
    /// false for a pane that does not track its changes.
    bool IsModified() const;
    /// The text as it stands counts as unchanged (it was just saved).
    void MarkUnmodified();
    /// Makes the pane track its changes ("题库" does; the result panes are not asked about).
    void TrackChanges();

private:
    /// What identifies the text: its length and a hash of it.
    std::pair<qsizetype, std::size_t> Digest() const;

    CChildFrame* frame_;
    CKalnorView* view_;
    QString title_;
    std::uint64_t textGeneration_ = 0;
    bool tracked_ = false;
    std::pair<qsizetype, std::size_t> unmodified_{0, 0};
};

}  // namespace kalnor::app
