#pragma once

#include <QString>
#include <functional>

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

private:
    CChildFrame* frame_;
    CKalnorView* view_;
    QString title_;
};

}  // namespace kalnor::app
