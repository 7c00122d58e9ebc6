/*
 * Shows and edits one pane's text through two widgets that take turns: the plain text edit itself
 * and, laid over it, a LongTextView for text with a long line. Whether the long view is hidden
 * decides whose document holds the text, so the commands ask ShowsLongLines each time they run.
 * Appending and pasting check line lengths first and move the text across when a line grows too
 * long; SetViewText also moves the pane back. Edits, searches and printing run through Guarded,
 * which turns a failed allocation into a call of outOfMemory.
 */
#include "app/KalnorView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <new>

#include "app/CommandProgress.h"
#include "app/FindReplaceDialog.h"
#include "app/LongTextView.h"

namespace kalnor::app {

namespace {

bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

/// Whether `text` has a line longer than CKalnorView::kLongLine, its first line continuing
/// `carried` code units that stand before (and after) it on the line.
bool HasLongLine(const QString& text, qsizetype carried = 0) {
    // With 9,990 units carried, a first line of 10 units makes exactly 10,000 and is not long; one
    // of 11 makes 10,001 and is. A line break drops the carried count.
    qsizetype run = carried;
    for (const QChar c : text) {
        if (IsLineBreak(c)) {
            run = 0;
        } else if (++run > CKalnorView::kLongLine) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Catches std::bad_alloc alone; other exceptions pass through. The stack of the action is already
// unwound when outOfMemory runs, so what its locals held is free again by then. For a QTextCursor
// result the value returned after a failure is a null cursor.
template <typename Action>
std::invoke_result_t<Action> CKalnorView::Guarded(Action&& action) const {
    try {
        return action();
    } catch (const std::bad_alloc&) {
        if (outOfMemory) outOfMemory();
    }
    if constexpr (!std::is_void_v<std::invoke_result_t<Action>>) return {};
}

CKalnorView::CKalnorView(QWidget* parent) : QPlainTextEdit(parent) {
    // Long lines wrap at the pane's width; there is never a horizontal scroll bar.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word wider than the pane breaks inside itself; without a horizontal scroll bar its end
    // could not be reached otherwise.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(true);
    outOfMemory = [this] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kalnor"),
                        QStringLiteral("内存不足。"), QMessageBox::Ok, this);
        // Sets the label by hand, as the standard button would carry Qt's own text for it.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    };
}

CKalnorView::~CKalnorView() = default;

// Asks isHidden rather than isVisible: a view that has been shown is not visible while its window
// is closed or minimised away, yet it still holds the text.
bool CKalnorView::ShowsLongLines() const noexcept { return long_ != nullptr && !long_->isHidden(); }

// The result changes when the pane moves from one view to the other, so fetch it again after
// setting, appending or pasting text rather than keeping the pointer.
QTextDocument* CKalnorView::TextDocument() const {
    return ShowsLongLines() ? long_->document() : document();
}

QTextCursor CKalnorView::CurrentCursor() const {
    return ShowsLongLines() ? long_->textCursor() : textCursor();
}

// The cursor must belong to the document that TextDocument returns at this moment; one made before
// a move between the views belongs to the other document.
void CKalnorView::SetCurrentCursor(const QTextCursor& cursor) {
    if (ShowsLongLines()) {
        long_->setTextCursor(cursor);
    } else {
        setTextCursor(cursor);
    }
}

void CKalnorView::SetViewText(const QString& text) {
    if (HasLongLine(text)) {
        // On the way to the long view this document is emptied, so that the text is held once.
        // When the long view is already up, this document is empty and the new text just replaces
        // the old.
        if (!ShowsLongLines()) {
            ShowLongView();
            setPlainText(QString());
        }
        long_->SetText(text);
    } else {
        HideLongView();
        if (text.size() > kFillPiece) {
            FillInPieces(text);
        } else {
            setPlainText(text);
        }
    }
}

void CKalnorView::FillInPieces(const QString& text) {
    // The first piece goes in as setPlainText puts a text in (the old text, the undo history
    // and the modified mark gone); the rest is appended after it, which gives the same blocks.
    BusyWork busy(window(), QStringLiteral("正在显示文本..."));
    // Gives the end of the piece that begins at start. A piece takes one unit more when it would
    // otherwise part a surrogate pair, since half a pair is no character. A text of 150,000 units
    // without such a pair at a cut ends its pieces at 65,536, 131,072 and 150,000.
    const auto pieceEnd = [&text](qsizetype start) {
        qsizetype end = std::min(text.size(), start + kFillPiece);
        if (end < text.size() && text[end - 1].isHighSurrogate()) ++end;
        return end;
    };
    qsizetype done = pieceEnd(0);
    setPlainText(text.first(done));
    QTextDocument* doc = document();
    // With undo off the appended pieces are not recorded; otherwise the user could undo the
    // filling piece by piece.
    doc->setUndoRedoEnabled(false);
    QTextCursor end(doc);
    while (done < text.size()) {
        busy.Step(static_cast<std::size_t>(done), static_cast<std::size_t>(text.size()));
        const qsizetype next = pieceEnd(done);
        // Goes to the end anew for each piece, as the event loop may have run since the last one.
        end.movePosition(QTextCursor::End);
        end.insertText(text.sliced(done, next - done));
        done = next;
    }
    doc->setUndoRedoEnabled(true);
    // The insertions marked the document as modified, which a setPlainText in one go would not
    // have done.
    doc->setModified(false);
    setTextCursor(QTextCursor(doc));
}

void CKalnorView::AppendViewText(const QString& text) {
    if (!ShowsLongLines()) {
        // A block's length counts its closing separator, hence the minus one. If the last line has
        // 9,995 units, appending 6 more without a break makes 10,001 and moves the pane to the
        // long view.
        if (!HasLongLine(text, document()->lastBlock().length() - 1)) {
            QTextCursor cursor(document());
            cursor.movePosition(QTextCursor::End);
            cursor.beginEditBlock();
            cursor.insertText(text);
            cursor.endEditBlock();
            setTextCursor(cursor);
            return;
        }
        ShowLongView();
        // The raw text must be taken before this document is emptied on the next line. It has
        // U+2029 between lines, which IsLineBreak knows as well.
        long_->SetText(document()->toRawText());
        setPlainText(QString());
    }
    QTextCursor cursor(long_->document());
    // The character count includes the final paragraph separator, so the last position a cursor
    // can take is one less.
    cursor.setPosition(long_->document()->characterCount() - 1);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    long_->setTextCursor(cursor);
}

void CKalnorView::ShowLongView() {
    if (ShowsLongLines()) return;
    // The long view is made on first need and then kept hidden between uses, so these connections
    // and the event filter are set up once.
    if (long_ == nullptr) {
        long_ = new LongTextView(this);
        connect(long_, &LongTextView::lineDoubleClicked, this, &CKalnorView::lineDoubleClicked);
        connect(long_, &LongTextView::contextMenuWanted, this, [this](const QPoint& where) {
            QMenu* menu = CreateEditMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(where);
        });
        long_->viewport()->installEventFilter(this);
        long_->viewport()->setAcceptDrops(true);  // files only, see eventFilter
    }
    // Read before the proxy is set, because hasFocus answers for the focus proxy once there is
    // one.
    const bool focused = hasFocus();
    long_->setGeometry(rect());
    long_->show();
    long_->raise();
    setFocusProxy(long_);
    if (focused) long_->setFocus();
}

void CKalnorView::HideLongView() {
    if (!ShowsLongLines()) return;
    // Hiding a widget takes its focus away, so the question comes first. The proxy must be gone
    // before setFocus, which would otherwise hand the focus on to the hidden view.
    const bool focused = long_->hasFocus();
    setFocusProxy(nullptr);
    long_->hide();
    long_->SetText(QString());
    if (focused) setFocus();
}

void CKalnorView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // No layout manages the long view, so its size has to follow this widget by hand.
    if (long_ != nullptr) long_->setGeometry(rect());
}

// Has its own guard because dropped text arrives here without passing through Paste. When Paste is
// the caller, a failure is caught and reported here and does not reach the outer guard.
void CKalnorView::insertFromMimeData(const QMimeData* source) {
    Guarded([this, source] { InsertMimeData(source); });
}

void CKalnorView::InsertMimeData(const QMimeData* source) {
    if (ShowsLongLines() || source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    const QTextCursor cursor = textCursor();
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    // Counts what stays on the line around the selection. In a line of 6,000 units with 1,000 to
    // 3,000 selected, 1,000 before and 3,000 after make 4,000, so a paste of 6,001 units without a
    // break gives a long line.
    const qsizetype around = (cursor.selectionStart() - first.position()) +
                             (last.position() + last.length() - 1 - cursor.selectionEnd());
    if (!HasLongLine(text, around)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // The text with the paste in it is shown by the long-line view: move there, then paste.
    ShowLongView();
    long_->SetText(document()->toRawText());
    QTextCursor moved(long_->document());
    // Anchor and position are carried over separately to keep the selection's direction. Both are
    // read while this document still has its text, since emptying it would collapse the cursor to
    // the start.
    moved.setPosition(cursor.anchor());
    moved.setPosition(cursor.position(), QTextCursor::KeepAnchor);
    long_->setTextCursor(moved);
    setPlainText(QString());
    long_->InsertText(text);
}

// The undo slot of QPlainTextEdit is not virtual and acts on this widget's document alone, so
// menus and shortcuts must call this function to reach the long view. The same holds for the four
// commands below.
void CKalnorView::Undo() {
    Guarded([this] {
        if (ShowsLongLines()) {
            long_->undo();
        } else {
            undo();
        }
    });
}

void CKalnorView::Cut() {
    Guarded([this] {
        if (ShowsLongLines()) {
            long_->cut();
        } else {
            cut();
        }
    });
}

void CKalnorView::Copy() {
    Guarded([this] {
        if (ShowsLongLines()) {
            long_->copy();
        } else {
            copy();
        }
    });
}

void CKalnorView::Paste() {
    Guarded([this] {
        if (ShowsLongLines()) {
            long_->paste();
        } else {
            // Comes back through insertFromMimeData, so the pane may have changed to the long view
            // when this returns.
            paste();
        }
    });
}

void CKalnorView::SelectAll() {
    Guarded([this] {
        if (ShowsLongLines()) {
            long_->selectAll();
        } else {
            selectAll();
        }
    });
}

void CKalnorView::OpenFindDialog(bool replace) {
    // The QPointer turns null when the dialog is destroyed, and the next call then builds a new
    // one. One dialog serves both modes, and its signal is connected once, on creation.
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
    const QString selected = CurrentCursor().selectedText();
    // selectedText puts U+2029 between lines, so a selection over several lines is not taken as
    // search words.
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
    // Uses the flags as last stored, direction included.
    FindText(lastFind_, lastFlags_);
}

// The words are stored before the check for empty text, so searching for nothing clears them and
// the next OnFindNext opens the dialog.
bool CKalnorView::FindText(const QString& text, QTextDocument::FindFlags flags) {
    lastFind_ = text;
    lastFlags_ = flags;
    if (text.isEmpty()) return false;
    if (Guarded([&] { return ShowsLongLines() ? long_->find(text, flags) : find(text, flags); })) {
        return true;
    }
    // Nothing more in that direction: go on from the other end of the text.
    const bool backward = flags.testFlag(QTextDocument::FindBackward);
    // Searches the whole text from the far end, not just the part before the caret. If the
    // selected match is the sole one, it is found again and counts as a wrapped hit.
    const QTextCursor wrapped = Guarded([&] {
        QTextDocument* doc = TextDocument();
        QTextCursor from(doc);
        if (backward) from.movePosition(QTextCursor::End);
        return doc->find(text, from, flags);
    });
    if (!wrapped.isNull()) {
        SetCurrentCursor(wrapped);
        emit findMessage(backward ? QStringLiteral("已查找到开头，从末尾继续查找")
                                  : QStringLiteral("已查找到末尾，从开头继续查找"));
        return true;
    }
    emit findMessage(QStringLiteral("找不到“%1”").arg(text));
    QApplication::beep();
    return false;
}

// With no matching selection this just finds, so a first call selects a match and a second one
// replaces it. The result tells whether a further match was found, not whether something was
// replaced.
bool CKalnorView::ReplaceText(const QString& text, const QString& replacement,
                              QTextDocument::FindFlags flags) {
    if (text.isEmpty()) return false;
    QTextCursor cursor = CurrentCursor();
    const Qt::CaseSensitivity cs = flags.testFlag(QTextDocument::FindCaseSensitively)
                                       ? Qt::CaseSensitive
                                       : Qt::CaseInsensitive;
    if (cursor.hasSelection() && cursor.selectedText().compare(text, cs) == 0) {
        Guarded([&] { cursor.insertText(replacement); });
        SetCurrentCursor(cursor);
    }
    return FindText(text, flags);
}

int CKalnorView::ReplaceAll(const QString& text, const QString& replacement,
                            QTextDocument::FindFlags flags) {
    if (text.isEmpty()) return 0;
    // The search starts at position 0, from where a backward search would have nothing to look
    // through.
    flags.setFlag(QTextDocument::FindBackward, false);
    QTextDocument* doc = TextDocument();
    QTextCursor edit(doc);
    // An edit block belongs to the document, so it also groups the edits made through the other
    // cursor, found.
    edit.beginEditBlock();
    int count = 0;
    Guarded([&] {
        QTextCursor found = doc->find(text, 0, flags);
        while (!found.isNull()) {
            found.insertText(replacement);
            ++count;
            // Goes on behind the inserted text. Replacing "a" by "aa" therefore ends, as the new
            // letters are not searched again.
            found = doc->find(text, found.position(), flags);
        }
    });
    // Stands outside the guarded part so that the block is closed after a failure too; the
    // replacements made by then remain one undo step, and count holds their number.
    edit.endEditBlock();
    lastFind_ = text;
    lastFlags_ = flags;
    return count;
}

void CKalnorView::PrintTo(QPrinter* printer) const {
    Guarded([this, printer] {
        if (!ShowsLongLines()) {
            print(printer);
            return;
        }
        const QTextCursor cursor = long_->textCursor();
        // Printing a QTextDocument does not honour the selection range, so the selected part is
        // copied to a document of its own with the same font and wrapping options. If nothing is
        // selected, the whole text is printed.
        if (printer->printRange() == QPrinter::Selection && cursor.hasSelection()) {
            QTextDocument selection;
            selection.setDefaultFont(long_->document()->defaultFont());
            selection.setDefaultTextOption(long_->document()->defaultTextOption());
            QTextCursor(&selection).insertFragment(cursor.selection());
            selection.print(printer);
        } else {
            long_->document()->print(printer);
        }
    });
}

// What is enabled is settled here and not updated later, so build a new menu for each opening.
QMenu* CKalnorView::CreateEditMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("编辑"), parent);
    const bool hasSelection = CurrentCursor().hasSelection();
    // The part after the tab is shown as a hint in the menu and registers no shortcut.
    QAction* cut = menu->addAction(QStringLiteral("剪切(&T)\tCtrl+X"), this, &CKalnorView::Cut);
    cut->setEnabled(hasSelection && !isReadOnly());
    QAction* copyAction =
        menu->addAction(QStringLiteral("复制(&C)\tCtrl+C"), this, &CKalnorView::Copy);
    copyAction->setEnabled(hasSelection);
    QAction* paste = menu->addAction(QStringLiteral("粘贴(&P)\tCtrl+V"), this, &CKalnorView::Paste);
    paste->setEnabled(canPaste());
    menu->addSeparator();
    QAction* all =
        menu->addAction(QStringLiteral("全选(&L)\tCtrl+A"), this, &CKalnorView::SelectAll);
    all->setEnabled(!TextDocument()->isEmpty());
    return menu;
}

bool CKalnorView::ZoomByWheel(QWheelEvent* event) {
    if (!event->modifiers().testFlag(Qt::ControlModifier)) return false;
    wheelZoom_ += event->angleDelta().y();
    // A notch is 120 units, and the remainder is kept for the next event. Three turns of 50 add up
    // to 150: one step, with 30 left. Division truncates toward zero, so -150 gives one step down
    // and leaves -30.
    const int steps = wheelZoom_ / QWheelEvent::DefaultDeltasPerStep;
    wheelZoom_ %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) emit zoomRequested(steps);
    // Accepted even when no full step came together, so that the text does not scroll during a
    // slow zoom.
    event->accept();
    return true;
}

void CKalnorView::wheelEvent(QWheelEvent* event) {
    if (!ZoomByWheel(event)) QPlainTextEdit::wheelEvent(event);
}

void CKalnorView::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // Takes the line under the mouse rather than the caret's line.
    const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
    if (block.isValid()) emit lineDoubleClicked(block.text());
}

bool CKalnorView::eventFilter(QObject* watched, QEvent* event) {
    if (long_ == nullptr || watched != long_->viewport()) {
        return QPlainTextEdit::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::Wheel:
            // The long-line view scrolls with the wheel itself; Ctrl+wheel zooms there too.
            return ZoomByWheel(static_cast<QWheelEvent*>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove:
        // The drag enter and drag move events derive from QDropEvent, so the one cast serves all
        // three cases. Returning false leaves the event to the long view.
        case QEvent::Drop: {
            // A file dropped on the long-line view opens as on this one; it takes no text.
            auto* drop = static_cast<QDropEvent*>(event);
            if (DroppedFile(drop->mimeData()).isEmpty()) return false;
            drop->acceptProposedAction();
            if (event->type() == QEvent::Drop) emit fileDropped(DroppedFile(drop->mimeData()));
            return true;
        }
        default:
            return false;
    }
}

// An empty result means that the drag is not for opening, and the callers then treat it as an
// ordinary text drag. With several files, the first in the list wins.
QString CKalnorView::DroppedFile(const QMimeData* source) {
    if (source == nullptr || !source->hasUrls()) return {};
    for (const QUrl& url : source->urls()) {
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir()) return url.toLocalFile();
    }
    return {};
}

void CKalnorView::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty()) {
        QPlainTextEdit::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

// Must agree with dragEnterEvent: the moves are answered separately, and a refusal here would stop
// the drop.
void CKalnorView::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty()) {
        QPlainTextEdit::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void CKalnorView::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    // A dropped file is opened, never inserted as its name.
    event->acceptProposedAction();
    emit fileDropped(path);
}

void CKalnorView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateEditMenu(this);
    // popup returns at once, so the menu has to outlive this function; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace kalnor::app
