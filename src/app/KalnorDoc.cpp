#include "app/KalnorDoc.h"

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

void CKalnorDoc::SetPaneText(std::u16string_view text) { view_->SetViewText(PaneToViewText(text)); }

void CKalnorDoc::AppendToPane(std::u16string_view text) {
    view_->AppendViewText(PaneToViewText(text));
}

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
