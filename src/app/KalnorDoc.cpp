/*
 * Lets the commands read and write a view's text as pane text, converting line breaks on the way
 * in and out. Change tracking rests on one stored digest: marking the text takes it, and asking
 * compares it with the digest of the text as it stands. Each digest reads the whole text, so
 * asking takes time in proportion to its length.
 */
#include "app/KalnorDoc.h"

#include <QHash>
#include <QTextCursor>
#include <QTextDocument>

#include "app/ChildFrame.h"
#include "app/KalnorView.h"
#include "app/PaneText.h"

namespace kalnor::app {

CKalnorDoc::CKalnorDoc(CChildFrame* frame, CKalnorView* view) : frame_(frame), view_(view) {}

void CKalnorDoc::SetTitle(const QString& title) {
    title_ = title;
    frame_->setWindowTitle(title);
}

std::u16string CKalnorDoc::ReadPaneText() const {
    return RawToPaneText(view_->TextDocument()->toRawText());
}

std::function<std::u16string()> CKalnorDoc::SnapshotPaneText() const {
    // A QString may be read on any thread: the function holds its own reference.
    return [raw = view_->TextDocument()->toRawText()] { return RawToPaneText(raw); };
}

// The generation moves first, so what runs in the event loop during a long fill sees the new
// number. The digest comes last, from the text then in the view.
void CKalnorDoc::SetPaneText(std::u16string_view text) {
    ++textGeneration_;
    view_->SetViewText(PaneToViewText(text));
    if (tracked_) MarkUnmodified();
}

void CKalnorDoc::AppendToPane(std::u16string_view text) {
    // What the program adds to an unchanged text (the line naming an open workbook) is no
    // change of the user's.
    const bool unchanged = tracked_ && !IsModified();
    view_->AppendViewText(PaneToViewText(text));
    if (unchanged) MarkUnmodified();
}

std::pair<qsizetype, std::size_t> CKalnorDoc::Digest() const {
    const QString raw = view_->TextDocument()->toRawText();
    return {raw.size(), qHash(QStringView(raw), 0x6b616c6e)};
}

bool CKalnorDoc::IsModified() const { return tracked_ && Digest() != unmodified_; }

void CKalnorDoc::MarkUnmodified() { unmodified_ = Digest(); }

void CKalnorDoc::TrackChanges() {
    tracked_ = true;
    MarkUnmodified();
}

// A line break is one position in the view and two in the pane: in "ab\r\ncd", pane position 4
// (the "c") is view position 3.
void CKalnorDoc::SelectInPane(std::size_t start, std::size_t stop) {
    QTextDocument* document = view_->TextDocument();
    const QString raw = document->toRawText();
    const int anchor = PanePositionToView(raw, start);
    const int position = PanePositionToView(raw, stop);
    QTextCursor cursor(document);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    view_->SetCurrentCursor(cursor);
}

}  // namespace kalnor::app
