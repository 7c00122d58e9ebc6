#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace kalnor::app {

/// Shows and edits the text of a pane that holds very long lines. A text view lays a whole
/// line out at once, which takes seconds for a line of a few hundred thousand characters and
/// grows worse than linearly; this view wraps lines into rows by the widths of their
/// characters, keeps only where each row starts, and lays out just the rows it paints. It looks
/// like the pane's ordinary view: the same font and margins, long lines wrapped at the pane's
/// width (after a space or between ideographs where the row has room, else anywhere), no
/// horizontal scroll bar.
///
/// The text is held in document(), whose blocks are the lines; each block's line count is its
/// number of rows, so the document finds the block of a row and the first row of a block.
class LongTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LongTextView(QWidget* parent = nullptr);
    ~LongTextView() override;

    QTextDocument* document() const noexcept { return document_; }

    /// Replaces the text (a "\n" or U+2029 between lines); the undo history is cleared and the
    /// caret goes to the start.
    void SetText(const QString& text);

    QTextCursor textCursor() const { return cursor_; }
    /// Moves the caret and selection to `cursor`'s and scrolls the caret into view.
    void setTextCursor(const QTextCursor& cursor);

    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    /// Inserts `text` at the caret, over the selection, as one undoable edit.
    void InsertText(const QString& text);
    /// Finds `text` from the caret on and selects it; false when it is not there.
    bool find(const QString& text, QTextDocument::FindFlags flags);

    /// The number of rows the text is wrapped into.
    int RowCount() const;
    /// The row shown at the top.
    int FirstVisibleRow() const;
    /// The row that shows document position `position`.
    int RowOf(int position) const;
    /// How many whole rows the view has room for.
    int VisibleRows() const;

signals:
    /// The user asked for the context menu at `globalPos`.
    void contextMenuWanted(const QPoint& globalPos);
    /// A line was double-clicked (after the word there was selected): the whole line.
    void lineDoubleClicked(const QString& line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Where a row lies: its block and the block-relative span [start, end).
    struct Row {
        QTextBlock block;
        int start = 0;
        int end = 0;
    };

    void OnContentsChange(int from, int removed, int added);
    /// Wraps blocks first..last (inclusive) again at the present width.
    void Wrap(QTextBlock first, const QTextBlock& last);
    void WrapAll();
    /// The rows no longer fit (new text, width or font): they are made again when next needed,
    /// keeping the text that shows at the top.
    void InvalidateRows();
    void EnsureWrapped() const;
    /// Row starts after the first of one line of text.
    std::vector<int> RowStarts(const QString& text) const;
    qreal Advance(char16_t c) const;
    qreal Advance(const QString& text, int from, int to) const;
    qreal WrapWidth() const;
    void ResetMetrics();

    Row RowAt(int row) const;
    /// The row of `position`; at a row's start the earlier row when the caret is meant to
    /// stand at the end of that one.
    int CaretRow(int position, bool atRowEnd) const;
    QString RowText(const Row& row) const;
    /// Lays out `text` as one row for painting or measuring.
    void LayOutRow(QTextLayout& layout, const QString& text) const;
    QRect RowRect(int row) const;
    QRect CaretRect() const;
    int PositionAt(const QPoint& point, bool* atRowEnd = nullptr) const;
    void UpdateScrollBar();
    void EnsureCaretVisible();
    void MoveCaret(int position, QTextCursor::MoveMode mode, bool atRowEnd = false);
    void MoveVertically(int rows, QTextCursor::MoveMode mode);
    int NextPosition(int position) const;
    int PreviousPosition(int position) const;
    void DeleteCharacter(bool forward);
    void RestartBlink();
    void ShowCursorChange();

    QTextDocument* document_;
    QTextCursor cursor_;
    /// The caret stands at the end of the row before when its position starts a row.
    bool caretAtRowEnd_ = false;
    /// Where Up and Down aim to keep the caret, in pixels from the row's start.
    qreal goalX_ = -1;
    bool caretShown_ = false;
    QBasicTimer blink_;
    qreal wrapWidth_ = 0;
    bool rowsStale_ = false;
    /// The text position shown at the top when the rows went stale.
    int topPosition_ = 0;
    int rowHeight_ = 1;
    qreal tabStop_ = 80;
    mutable std::vector<float> advances_;
};

}  // namespace kalnor::app
