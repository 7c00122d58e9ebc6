#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <functional>
#include <type_traits>

class QPrinter;

namespace kalnor::app {

class FindReplaceDialog;
class LongTextView;

/// The text view of one pane: editable, wrapping long lines at the pane's width (no horizontal
/// scroll bar), with undo, cut, copy, paste, select all, find, find next, replace, printing and
/// the right-click menu "编辑".
///
/// A plain text edit lays out a whole line whenever it shows part of it, in time that grows
/// faster than the line's length: a line of a few hundred thousand characters holds the program
/// up for many seconds. While the pane's text has a line longer than kLongLine, the pane shows
/// it in a LongTextView laid over this one instead, which lays out only the rows in sight; the
/// text then lives in that view's document, and this one stays empty. The functions below act
/// on whichever shows the text.
class CKalnorView : public QPlainTextEdit {
    Q_OBJECT

public:
    /// Lines longer than this many UTF-16 code units are shown by the long-line view.
    static constexpr int kLongLine = 10'000;
    /// The UTF-16 code units SetViewText puts in at a time: a few tens of milliseconds' work.
    static constexpr qsizetype kFillPiece = qsizetype{1} << 16;

    explicit CKalnorView(QWidget* parent = nullptr);
    ~CKalnorView() override;

    /// Shows `text` ("\n" or U+2029 between lines), in the long-line view when a line is longer
    /// than kLongLine; the undo history is cleared. A text longer than kFillPiece goes in piece
    /// by piece, the event loop running between the pieces (see BusyWork).
    void SetViewText(const QString& text);
    /// Appends `text` at the end as one undoable edit and moves the caret after it. The pane
    /// moves to the long-line view when that makes a line longer than kLongLine.
    void AppendViewText(const QString& text);
    /// Whether the long-line view shows the text.
    bool ShowsLongLines() const noexcept;
    /// The document that holds the pane's text (this view's or the long-line view's).
    QTextDocument* TextDocument() const;
    /// The caret and selection in TextDocument().
    QTextCursor CurrentCursor() const;
    void SetCurrentCursor(const QTextCursor& cursor);
    /// The long-line view (null until a pane first needs it).
    LongTextView* LongView() const noexcept { return long_; }

    /// The edit commands, on whichever view shows the text.
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void SelectAll();

    /// Opens the find dialog (replace: the replace dialog) for this view.
    void OnFind();
    void OnReplace();
    /// Finds the last searched text again, forward; opens the find dialog when nothing was
    /// searched yet.
    void OnFindNext();

    /// Finds `text` from the caret on (backward with FindBackward). Past the end (the start)
    /// the search goes on from the other end, which findMessage tells; when the text is
    /// nowhere, findMessage says "找不到“…”", the beep sounds, the selection stays and the
    /// result is false.
    bool FindText(const QString& text, QTextDocument::FindFlags flags);
    /// Replaces the selection when it matches `text`, then finds the next match.
    bool ReplaceText(const QString& text, const QString& replacement,
                     QTextDocument::FindFlags flags);
    /// Replaces every match in the whole text as one undoable step; the number replaced.
    int ReplaceAll(const QString& text, const QString& replacement, QTextDocument::FindFlags flags);

    /// Prints the whole text on `printer`.
    void PrintTo(QPrinter* printer) const;

    /// Builds the "编辑" menu that a right click opens; its commands act on this view.
    QMenu* CreateEditMenu(QWidget* parent);

    /// The file that a drag names for the program to open: the first local file (not a
    /// folder) among its URLs, or "" when it names none.
    static QString DroppedFile(const QMimeData* source);

    /// Called when a command of this view (edit, find, replace, print, paste or drop) ran out of
    /// memory; the command has stopped and the text is as that left it. The default shows
    /// the message box "内存不足。".
    std::function<void()> outOfMemory;

signals:
    /// A find wrapped around or found nothing: a short note for the status bar.
    void findMessage(const QString& message);
    /// Ctrl with the wheel asks for a larger (steps > 0) or smaller font in the panes.
    void zoomRequested(int steps);
    /// A file was dropped on the view; the program opens it rather than inserting its name.
    void fileDropped(const QString& path);
    /// A line of the text was double-clicked (after the view selected the word there): the
    /// whole line as the view shows it.
    void lineDoubleClicked(const QString& line);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    /// Pasted or dropped text that would make a line longer than kLongLine moves the pane to
    /// the long-line view first.
    void insertFromMimeData(const QMimeData* source) override;

private:
    void InsertMimeData(const QMimeData* source);

    /// Runs `action`, telling outOfMemory when it runs out of memory (and then returning a
    /// value-initialised result: false, 0).
    template <typename Action>
    std::invoke_result_t<Action> Guarded(Action&& action) const;
    void OpenFindDialog(bool replace);
    /// Shows the long-line view over this one and gives it the focus; the caller gives it the
    /// text.
    void ShowLongView();
    /// Hides the long-line view; this view shows the text again.
    void HideLongView();
    /// SetViewText for a long text without long lines.
    void FillInPieces(const QString& text);

    /// Turns Ctrl+wheel turns into zoom steps, a step per notch (touchpads send parts of one).
    bool ZoomByWheel(QWheelEvent* event);

    QString lastFind_;
    int wheelZoom_ = 0;
    QTextDocument::FindFlags lastFlags_;
    QPointer<FindReplaceDialog> findDialog_;
    LongTextView* long_ = nullptr;
};

}  // namespace kalnor::app
