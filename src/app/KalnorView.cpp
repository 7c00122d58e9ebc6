#include "app/KalnorView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPrinter>
#include <QTextCursor>

#include "app/FindReplaceDialog.h"

namespace kalnor::app {

CKalnorView::CKalnorView(QWidget* parent) : QPlainTextEdit(parent) {
    // Long lines wrap at the pane's width; there is never a horizontal scroll bar.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(true);
}

void CKalnorView::OpenFindDialog(bool replace) {
    if (findDialog_ == nullptr) {
        findDialog_ = new FindReplaceDialog(this, replace, window());
        connect(findDialog_, &FindReplaceDialog::searched, this,
                [this](const QString& text, QTextDocument::FindFlags flags) {
                    lastFind_ = text;
                    lastFlags_ = flags;
                });
    }
    findDialog_->SetReplaceMode(replace);
    // The dialog starts with the selected text, or with the last words searched.
    const QString selected = textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        findDialog_->SetFindText(selected);
    } else if (!lastFind_.isEmpty()) {
        findDialog_->SetFindText(lastFind_);
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void CKalnorView::OnFind() { OpenFindDialog(false); }

void CKalnorView::OnReplace() { OpenFindDialog(true); }

void CKalnorView::OnFindNext() {
    if (lastFind_.isEmpty()) {
        OnFind();
        return;
    }
    FindText(lastFind_, lastFlags_);
}

bool CKalnorView::FindText(const QString& text, QTextDocument::FindFlags flags) {
    lastFind_ = text;
    lastFlags_ = flags;
    if (text.isEmpty()) return false;
    if (find(text, flags)) return true;
    QApplication::beep();
    return false;
}

bool CKalnorView::ReplaceText(const QString& text, const QString& replacement,
                              QTextDocument::FindFlags flags) {
    if (text.isEmpty()) return false;
    QTextCursor cursor = textCursor();
    const Qt::CaseSensitivity cs = flags.testFlag(QTextDocument::FindCaseSensitively)
                                       ? Qt::CaseSensitive
                                       : Qt::CaseInsensitive;
    if (cursor.hasSelection() && cursor.selectedText().compare(text, cs) == 0) {
        cursor.insertText(replacement);
        setTextCursor(cursor);
    }
    return FindText(text, flags);
}

int CKalnorView::ReplaceAll(const QString& text, const QString& replacement,
                            QTextDocument::FindFlags flags) {
    if (text.isEmpty()) return 0;
    flags.setFlag(QTextDocument::FindBackward, false);
    QTextDocument* doc = document();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    int count = 0;
    QTextCursor found = doc->find(text, 0, flags);
    while (!found.isNull()) {
        found.insertText(replacement);
        ++count;
        found = doc->find(text, found.position(), flags);
    }
    edit.endEditBlock();
    lastFind_ = text;
    lastFlags_ = flags;
    return count;
}

void CKalnorView::PrintTo(QPrinter* printer) const { print(printer); }

QMenu* CKalnorView::CreateEditMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("编辑"), parent);
    const bool hasSelection = textCursor().hasSelection();
    QAction* cut = menu->addAction(QStringLiteral("剪切(&T)\tCtrl+X"), this, &QPlainTextEdit::cut);
    cut->setEnabled(hasSelection && !isReadOnly());
    QAction* copyAction =
        menu->addAction(QStringLiteral("复制(&C)\tCtrl+C"), this, &QPlainTextEdit::copy);
    copyAction->setEnabled(hasSelection);
    QAction* paste =
        menu->addAction(QStringLiteral("粘贴(&P)\tCtrl+V"), this, &QPlainTextEdit::paste);
    paste->setEnabled(canPaste());
    menu->addSeparator();
    QAction* all =
        menu->addAction(QStringLiteral("全选(&L)\tCtrl+A"), this, &QPlainTextEdit::selectAll);
    all->setEnabled(!document()->isEmpty());
    return menu;
}

void CKalnorView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateEditMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace kalnor::app
