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
    return RawToPaneText(view_->document()->toRawText());
}

void CKalnorDoc::SetPaneText(std::u16string_view text) {
    view_->setPlainText(PaneToViewText(text));
}

void CKalnorDoc::AppendToPane(std::u16string_view text) {
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(PaneToViewText(text));
    cursor.endEditBlock();
    view_->setTextCursor(cursor);
}

void CKalnorDoc::SelectInPane(std::size_t start, std::size_t stop) {
    const QString raw = view_->document()->toRawText();
    const int anchor = PanePositionToView(raw, start);
    const int position = PanePositionToView(raw, stop);
    QTextCursor cursor(view_->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    view_->setTextCursor(cursor);
}

}  // namespace kalnor::app
