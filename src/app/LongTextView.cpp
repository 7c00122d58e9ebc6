/*
 * Shows and edits long plain text in a scroll area that wraps its own rows instead of using Qt's
 * document layout. The QTextDocument holds the text and its undo history, and each block carries
 * its row count and row starts, from which RowAt and RowOf translate between row numbers and text
 * positions. The scroll bar counts rows, and paintEvent lays out just those in sight. Edits go
 * through cursor_ and make OnContentsChange rewrap the touched blocks, while a new wrap width,
 * font or text marks all rows stale until EnsureWrapped next runs. caretAtRowEnd_ settles on which
 * of two rows a caret at a wrap point is shown.
 */
#include "app/LongTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kalnor::app {

namespace {

/// The document's layout: it lays nothing out, since the view wraps and lays out the rows it
/// shows by itself. Without it, the document would make its own layout of everything.
class RowlessLayout final : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    // Every geometry query here gets an empty answer, so positions and rectangles have to come
    // from the view's own PositionAt, RowRect and CaretRect, not from the document's layout.
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    // The document calls this on each change; doing nothing leaves the cost of an edit to the
    // rewrapping in OnContentsChange.
    void documentChanged(int, int, int) override {}
};

/// Where the rows of a block after its first one start (block-relative positions); only
/// blocks of more than one row carry it.
class RowStartsData final : public QTextBlockUserData {
public:
    explicit RowStartsData(std::vector<int> starts) : starts(std::move(starts)) {}
    std::vector<int> starts;
};

// The cast is unchecked, so blocks of this document must carry no user data but the RowStartsData
// that Wrap sets. A block without data has one row and yields the shared empty list, which is
// static because a reference to it is returned.
const std::vector<int>& RowStartsOf(const QTextBlock& block) {
    static const std::vector<int> none;
    const auto* data = static_cast<const RowStartsData*>(block.userData());
    return data != nullptr ? data->starts : none;
}

constexpr qreal kMargin = 4;  // the text document's own margin, as in the ordinary view

/// What the wrapping needs to know of a character.
enum CharClass : std::uint8_t {
    kSpace = 1,      ///< hangs over a row's end; a row may end after it
    kIdeograph = 2,  ///< a row may end before or after it
    kNoStart = 4,    ///< closing punctuation: never starts a row
    kNoEnd = 8,      ///< opening punctuation: never ends a row
};

// One byte of class bits per UTF-16 unit, built on first use, so that the wrapping loop needs a
// single lookup per character. Bits add up: the full-width comma gets kIdeograph from its range
// and kNoStart from the punctuation list.
const std::array<std::uint8_t, 0x10000>& CharClasses() {
    static const std::array<std::uint8_t, 0x10000> classes = [] {
        std::array<std::uint8_t, 0x10000> table{};
        const auto mark = [&table](char32_t from, char32_t to, CharClass what) {
            for (char32_t c = from; c <= to; ++c) table[c] |= what;
        };
        mark(0x2E80, 0x9FFF, kIdeograph);
        mark(0xAC00, 0xD7AF, kIdeograph);
        mark(0xF900, 0xFAFF, kIdeograph);
        mark(0xFF00, 0xFFEF, kIdeograph);
        for (const char16_t c : std::u16string_view(u" \t\u3000")) table[c] |= kSpace;
        for (const char16_t c : std::u16string_view(u"，。、；：？！）》」』】〕”’…·,.;:?!)]}%")) {
            table[c] |= kNoStart;
        }
        for (const char16_t c : std::u16string_view(u"（《「『【〔“‘([{")) table[c] |= kNoEnd;
        return table;
    }();
    return classes;
}

// Judges one UTF-16 unit at a time, so half of a surrogate pair is no word character. Ideographs
// are letters, which makes an unbroken run of them one word.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }

// Selected text from a QTextCursor marks block ends with U+2029 rather than a newline; other
// programs expect ordinary newlines and spaces.
QString PlainTextOf(QString text) {
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = u'\n';
        } else if (c == QChar::Nbsp) {
            c = u' ';
        }
    }
    return text;
}

}  // namespace

LongTextView::LongTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    document_ = new QTextDocument(this);
    // Set while the document is still empty, so that Qt's own layout never gets to work on a long
    // text. The document takes ownership of the layout.
    document_->setDocumentLayout(new RowlessLayout(document_));
    document_->setDefaultFont(font());
    // Printing lays the text out in pages; breaking anywhere keeps that linear in line length.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    document_->setDefaultTextOption(option);
    cursor_ = QTextCursor(document_);
    connect(document_, &QTextDocument::contentsChange, this, &LongTextView::OnContentsChange);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar takes up width. If it came and went with the number of rows, the wrap width would
    // change with it and force another wrapping of everything.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The bar's value is a row number, not a pixel offset, so one step is one row.
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
#ifndef QT_NO_CURSOR
    viewport()->setCursor(Qt::IBeamCursor);
#endif
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Compressed key events can carry several typed characters at once, which is why keyPressEvent
    // inserts the whole event text.
    setAttribute(Qt::WA_KeyCompression);
    setInputMethodHints(Qt::ImhMultiLine);
    ResetMetrics();
}

LongTextView::~LongTextView() = default;

// --- Rows -------------------------------------------------------------------------------------

void LongTextView::ResetMetrics() {
    // A negative advance means not measured yet. The refill drops the widths of the former font.
    advances_.assign(0x10000, -1.0F);
    // Latin and Chinese characters may come from different fonts, so the sample holds both, and
    // the one height used for every row has room for either.
    QTextLayout sample(QStringLiteral("Mg中文"), font());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    sample.endLayout();
    // At least 1, because VisibleRows and PositionAt divide by it.
    rowHeight_ = std::max(1, static_cast<int>(std::ceil(line.height())));
    // The default of a fresh QTextOption, which is also what LayOutRow draws with, so measured and
    // drawn tabs agree.
    tabStop_ = QTextOption().tabStopDistance();
    // Needs the new rowHeight_, which sets the lower limit of the width.
    wrapWidth_ = WrapWidth();
}

// With a row height of 20, a viewport 608 wide wraps at 600, and one 100 wide wraps at 160 instead
// of 92.
qreal LongTextView::WrapWidth() const {
    // Never narrower than a few characters, so that a pane not yet shown is not cut into
    // a row per character.
    return std::max<qreal>(viewport()->width() - 2 * kMargin, 8 * rowHeight_);
}

// Measures a character once per font and then answers from the table, which has a slot for every
// char16_t value and so needs no range check.
qreal LongTextView::Advance(char16_t c) const {
    float& advance = advances_[c];
    if (advance < 0) {
        advance = static_cast<float>(QFontMetricsF(font()).horizontalAdvance(QChar(c)));
    }
    return advance;
}

// The width of text[from, to) when it starts at a row's left edge. A tab reaches to the next stop:
// with stops 80 apart, a tab at 30 adds 50, and one at exactly 80 adds a full 80.
qreal LongTextView::Advance(const QString& text, int from, int to) const {
    qreal width = 0;
    for (int i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        width += c == u'\t' ? tabStop_ - std::fmod(width, tabStop_) : Advance(c);
    }
    return width;
}

// Wraps one block greedily in a single pass and returns the starts of its rows after the first, so
// an empty result means one row. Example with characters 10 wide and a wrap width of 80: in "hello
// world" the space sets breakAt to 6, the "r" at 8 would reach 90, so a row starts at 6 and x
// restarts at 20, the width of "wo".
std::vector<int> LongTextView::RowStarts(const QString& text) const {
    std::vector<int> starts;
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    const int n = static_cast<int>(text.size());
    const std::array<std::uint8_t, 0x10000>& classes = CharClasses();
    qreal x = 0;
    int rowStart = 0;
    int breakAt = -1;  // the last place after rowStart where the row may end
    for (int i = 0; i < n;) {
        const char16_t c = s[i];
        int next = i + 1;
        // A line separator belongs to the row it ends. As the last character of a block it still
        // adds a start, which gives the empty row after it.
        if (c == QChar::LineSeparator) {
            starts.push_back(next);
            rowStart = next;
            breakAt = -1;
            x = 0;
            i = next;
            continue;
        }
        qreal width = 0;
        if (c == u'\t') {
            width = tabStop_ - std::fmod(x, tabStop_);
        } else if (QChar::isHighSurrogate(c) && next < n && QChar::isLowSurrogate(s[next])) {
            // The pair is measured as one character and stepped over as one, so no row is cut
            // between its halves.
            ++next;
            width = QFontMetricsF(font()).horizontalAdvance(text.mid(i, 2));
        } else {
            width = Advance(c);
        }
        const std::uint8_t here = classes[c];
        // Spaces hang over the row's end; anything else that does not fit starts a new row,
        // at the last place where a row may end or else right here.
        if (!(here & kSpace) && x + width > wrapWidth_ && i > rowStart) {
            // The test i > rowStart above keeps at least one character on each row, so a glyph
            // wider than the view cannot stall the loop. Without a break place, as in one very
            // long word, the cut falls right before this character, whatever its punctuation
            // class.
            const int end = breakAt > rowStart ? breakAt : i;
            starts.push_back(end);
            rowStart = end;
            breakAt = -1;
            // The characters from the break to i move down to the new row and are measured anew,
            // since tabs among them depend on where the row begins.
            x = Advance(text, end, i);
            if (c == u'\t') width = tabStop_ - std::fmod(x, tabStop_);
        }
        x += width;
        // The end of the text counts as a space, so that no lookup goes past it.
        const std::uint8_t after = next < n ? classes[s[next]] : std::uint8_t{kSpace};
        // A row may end after any space, or next to an ideograph unless punctuation forbids it:
        // between an ideograph and a full-width comma there is no break, but after that comma
        // there is. Two Latin letters never allow one.
        if ((here & kSpace) ||
            (((here | after) & kIdeograph) && !(after & kNoStart) && !(here & kNoEnd))) {
            breakAt = next;
        }
        i = next;
    }
    return starts;
}

// Rewraps the blocks from `block` through `last`. If `last` is invalid, no block equals it and the
// loop runs to the document's end.
void LongTextView::Wrap(QTextBlock block, const QTextBlock& last) {
    for (; block.isValid(); block = block.next()) {
        std::vector<int> starts = RowStarts(block.text());
        const int rows = static_cast<int>(starts.size()) + 1;
        // The document adds up these counts for lineCount, firstLineNumber and
        // findBlockByLineNumber, on which RowAt and RowOf rest. The count must therefore match the
        // stored starts: starts at 10 and 20 make 3 rows.
        if (block.lineCount() != rows) block.setLineCount(rows);
        if (starts.empty()) {
            // Starts left from an earlier wrapping would no longer match a row count of 1.
            if (block.userData() != nullptr) block.setUserData(nullptr);
        } else {
            // The block owns its data and deletes what it held before.
            block.setUserData(new RowStartsData(std::move(starts)));
        }
        if (block == last) break;
    }
}

void LongTextView::InvalidateRows() {
    // Only the first call since the last wrapping notes the top row's text position, while the old
    // rows still hold. The flag is set after that, because with it set RowAt would wrap everything
    // at once.
    if (!rowsStale_) {
        const Row top = RowAt(FirstVisibleRow());
        topPosition_ = top.block.position() + top.start;
        rowsStale_ = true;
    }
    viewport()->update();
}

void LongTextView::EnsureWrapped() const {
    // Rows are made when first needed, mostly by the next paint: a text set before the pane
    // has its size, or a window dragged through many sizes, is wrapped once.
    if (rowsStale_) const_cast<LongTextView*>(this)->WrapAll();
}

void LongTextView::WrapAll() {
    // Cleared first, since UpdateScrollBar and RowOf call EnsureWrapped and would otherwise come
    // back here without end.
    rowsStale_ = false;
    wrapWidth_ = WrapWidth();
    Wrap(document_->firstBlock(), document_->lastBlock());
    UpdateScrollBar();
    // Scrolls so that the text that was on top stays on top, though its row number may have
    // changed. The bar's range has to be updated before, as it limits the value.
    verticalScrollBar()->setValue(RowOf(topPosition_));
    viewport()->update();
}

void LongTextView::OnContentsChange(int from, int, int added) {
    // Stale rows will all be wrapped anyway, so a change meanwhile, such as the one SetText makes,
    // costs nothing here.
    if (rowsStale_) return;
    // The count of removed characters is not needed: blocks joined by a removal end up in the
    // block that holds `from`. An insertion with newlines reaches through the block at from +
    // added, which holds the rest of the split line.
    Wrap(document_->findBlock(from), document_->findBlock(from + added));
    UpdateScrollBar();
    viewport()->update();
}

int LongTextView::RowCount() const {
    EnsureWrapped();
    return std::max(1, document_->lineCount());
}

int LongTextView::FirstVisibleRow() const {
    EnsureWrapped();
    return verticalScrollBar()->value();
}

// Finds the block by the document's row count, then the row inside it. For a block whose first row
// is 5, with starts 10 and 20 and 25 characters, row 6 is 10 to 20 and row 7 is 20 to 25. The end
// leaves out the block's own separator, and rows out of range give the first or last row.
LongTextView::Row LongTextView::RowAt(int row) const {
    EnsureWrapped();
    Row found;
    found.block = document_->findBlockByLineNumber(std::clamp(row, 0, RowCount() - 1));
    if (!found.block.isValid()) found.block = document_->lastBlock();
    const std::vector<int>& starts = RowStartsOf(found.block);
    const auto index = static_cast<std::size_t>(
        std::clamp(row - found.block.firstLineNumber(), 0, static_cast<int>(starts.size())));
    found.start = index == 0 ? 0 : starts[index - 1];
    found.end = index < starts.size() ? starts[index] : found.block.length() - 1;
    return found;
}

int LongTextView::RowOf(int position) const {
    EnsureWrapped();
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) return RowCount() - 1;
    const std::vector<int>& starts = RowStartsOf(block);
    // A position at a wrap point belongs to the later row: with starts 10 and 20, position 10
    // gives index 1 and position 9 gives 0.
    const auto index = std::upper_bound(starts.begin(), starts.end(), position - block.position()) -
                       starts.begin();
    return block.firstLineNumber() + static_cast<int>(index);
}

// The end of a wrapped row and the start of the next are the same text position. RowOf picks the
// later row; with atRowEnd set, the caret goes on the earlier one. A block's first row is left
// alone, as the position before it is a different one.
int LongTextView::CaretRow(int position, bool atRowEnd) const {
    const int row = RowOf(position);
    if (!atRowEnd || row == 0) return row;
    const Row shown = RowAt(row);
    const bool startsRow = shown.block.position() + shown.start == position && shown.start > 0;
    return startsRow ? row - 1 : row;
}

QString LongTextView::RowText(const Row& row) const {
    // Only the row is copied out: a block can hold many megabytes.
    QTextCursor span(document_);
    span.setPosition(row.block.position() + row.start);
    span.setPosition(row.block.position() + row.end, QTextCursor::KeepAnchor);
    QString text = span.selectedText();
    // The separator is not drawn, so the text can be one shorter than the row's range; callers
    // clamp offsets to the text's size.
    if (text.endsWith(QChar::LineSeparator)) text.chop(1);
    return text;
}

// Fills a layout that the caller owns, since a QTextLayout cannot be copied. Painting, the caret
// and mouse hits all use it, so they agree on where each character stands.
void LongTextView::LayOutRow(QTextLayout& layout, const QString& text) const {
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    // The row is already cut. The shaped text may be slightly wider than the sum of single
    // advances, and must not wrap a second time.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // Keeps the shaped glyphs after endLayout for the drawing or the cursor queries that follow.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

// Counts whole rows only. At height 405 and row height 20 that is 20; paintEvent draws one row
// more to fill the last 5 pixels.
int LongTextView::VisibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

QRect LongTextView::RowRect(int row) const {
    const int top = FirstVisibleRow();
    // The top margin shows only while the text is scrolled to its start. PositionAt takes off the
    // same margin, so the two must change together.
    const int y = (top == 0 ? static_cast<int>(kMargin) : 0) + (row - top) * rowHeight_;
    return QRect(0, y, viewport()->width(), rowHeight_);
}

void LongTextView::UpdateScrollBar() {
    const int rows = RowCount();
    const int visible = VisibleRows();
    QScrollBar* bar = verticalScrollBar();
    // With 50 rows of which 20 fit, the last value is 30, which shows rows 30 to 49.
    bar->setRange(0, std::max(0, rows - visible));
    bar->setPageStep(visible);
}

// --- Caret and selection ------------------------------------------------------------------------

QRect LongTextView::CaretRect() const {
    const int row = CaretRow(cursor_.position(), caretAtRowEnd_);
    const int top = FirstVisibleRow();
    if (row < top || row > top + VisibleRows()) return {};
    const Row shown = RowAt(row);
    QTextLayout layout;
    LayOutRow(layout, RowText(shown));
    const int offset = std::clamp(cursor_.position() - shown.block.position() - shown.start, 0,
                                  static_cast<int>(layout.text().size()));
    const qreal x = kMargin + (layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(offset) : 0);
    const QRect rect = RowRect(row);
    return QRect(static_cast<int>(x), rect.top(), 1, rect.height());
}

int LongTextView::PositionAt(const QPoint& point, bool* atRowEnd) const {
    const int top = FirstVisibleRow();
    const int y = point.y() - (top == 0 ? static_cast<int>(kMargin) : 0);
    // Integer division rounds toward zero, so a point 5 pixels above the rows would give 0, the
    // top row; the explicit -1 gives the row above it.
    const int row = std::clamp(top + (y < 0 ? -1 : y / rowHeight_), 0, RowCount() - 1);
    const Row shown = RowAt(row);
    QTextLayout layout;
    LayOutRow(layout, RowText(shown));
    int offset = 0;
    if (layout.lineCount() > 0) offset = layout.lineAt(0).xToCursor(point.x() - kMargin);
    const int length = shown.end - shown.start;
    // True when the point falls at the end of a row that was cut by wrapping, where the position
    // alone would mean the next row's start. A row ending in a line separator does not get there,
    // because its laid-out text is one shorter than its range.
    if (atRowEnd != nullptr) *atRowEnd = offset >= length && shown.end < shown.block.length() - 1;
    return shown.block.position() + shown.start + std::clamp(offset, 0, length);
}

// Scrolls as little as needed: with top row 10, 20 visible rows and the caret on row 35, the new
// top is 16, which puts the caret on the last whole row.
void LongTextView::EnsureCaretVisible() {
    const int row = CaretRow(cursor_.position(), caretAtRowEnd_);
    const int top = FirstVisibleRow();
    const int visible = VisibleRows();
    if (row < top) {
        verticalScrollBar()->setValue(row);
    } else if (row >= top + visible) {
        verticalScrollBar()->setValue(row - visible + 1);
    }
}

void LongTextView::RestartBlink() {
    // Each caret move starts with the caret shown, so it does not vanish while someone types. A
    // flash time of zero or less means a steady caret.
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0 && hasFocus()) {
        // The flash time covers a full cycle, shown and hidden, and the timer fires once for each
        // half.
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

void LongTextView::ShowCursorChange() {
    RestartBlink();
    EnsureCaretVisible();
    viewport()->update();
}

void LongTextView::MoveCaret(int position, QTextCursor::MoveMode mode, bool atRowEnd) {
    // characterCount includes the final block's separator, so the last valid caret position is one
    // less.
    cursor_.setPosition(std::clamp(position, 0, document_->characterCount() - 1), mode);
    caretAtRowEnd_ = atRowEnd;
    // Any move that is not vertical forgets the column that MoveVertically aims for.
    goalX_ = -1;
    ShowCursorChange();
}

// Keeps aiming for the x where a run of vertical moves began, so that passing a short row does not
// lose the column. That is why the usual case sets the cursor itself: MoveCaret would reset
// goalX_.
void LongTextView::MoveVertically(int rows, QTextCursor::MoveMode mode) {
    const int row = CaretRow(cursor_.position(), caretAtRowEnd_);
    if (goalX_ < 0) goalX_ = CaretRect().isNull() ? 0 : CaretRect().left() - kMargin;
    const int target = row + rows;
    if (target < 0 || target >= RowCount()) {
        // Past the first or last row the caret goes to the very start or end of the text, and the
        // goal is saved around MoveCaret so that moving back finds the old column.
        const qreal goal = goalX_;
        MoveCaret(target < 0 ? 0 : document_->characterCount() - 1, mode);
        goalX_ = goal;
        return;
    }
    const Row shown = RowAt(target);
    QTextLayout layout;
    LayOutRow(layout, RowText(shown));
    const int offset = layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(goalX_) : 0;
    const int length = shown.end - shown.start;
    cursor_.setPosition(shown.block.position() + shown.start + std::clamp(offset, 0, length), mode);
    caretAtRowEnd_ = offset >= length && shown.end < shown.block.length() - 1;
    ShowCursorChange();
}

// Steps over a surrogate pair as one character, so the caret and DeleteCharacter do not split it;
// PreviousPosition does the same backwards.
int LongTextView::NextPosition(int position) const {
    const int end = document_->characterCount() - 1;
    if (position >= end) return end;
    if (QChar::isHighSurrogate(document_->characterAt(position).unicode()) &&
        QChar::isLowSurrogate(document_->characterAt(position + 1).unicode())) {
        return std::min(position + 2, end);
    }
    return position + 1;
}

int LongTextView::PreviousPosition(int position) const {
    if (position <= 0) return 0;
    if (position >= 2 && QChar::isLowSurrogate(document_->characterAt(position - 1).unicode()) &&
        QChar::isHighSurrogate(document_->characterAt(position - 2).unicode())) {
        return position - 2;
    }
    return position - 1;
}

// Takes only the anchor and the position from the given cursor, so cursor_ stays bound to this
// document.
void LongTextView::setTextCursor(const QTextCursor& cursor) {
    cursor_.setPosition(cursor.anchor());
    cursor_.setPosition(cursor.position(), QTextCursor::KeepAnchor);
    caretAtRowEnd_ = false;
    goalX_ = -1;
    ShowCursorChange();
}

// --- Editing ----------------------------------------------------------------------------------

void LongTextView::SetText(const QString& text) {
    // Must come before setPlainText, whose change signal would otherwise wrap the whole text at
    // once.
    rowsStale_ = true;
    topPosition_ = 0;
    // Switching undo off empties the history and keeps the load itself from being recorded, so
    // undo cannot lead back to the former text.
    document_->setUndoRedoEnabled(false);
    document_->setPlainText(text);
    document_->setUndoRedoEnabled(true);
    cursor_ = QTextCursor(document_);
    caretAtRowEnd_ = false;
    goalX_ = -1;
    verticalScrollBar()->setValue(0);  // the caret at the start is in sight
    // ShowCursorChange is not used here, because EnsureCaretVisible would force the wrapping now
    // instead of at the next paint.
    RestartBlink();
    viewport()->update();
}

void LongTextView::InsertText(const QString& text) {
    // Replaces the selection, if there is one. The touched blocks are rewrapped during this call,
    // so ShowCursorChange already sees the new rows.
    cursor_.insertText(text);
    caretAtRowEnd_ = false;
    goalX_ = -1;
    ShowCursorChange();
}

// A selection is deleted whichever way `forward` points. Without one, the neighbouring character
// is selected first; at either end of the text nothing happens.
void LongTextView::DeleteCharacter(bool forward) {
    if (!cursor_.hasSelection()) {
        const int position = cursor_.position();
        const int other = forward ? NextPosition(position) : PreviousPosition(position);
        if (other == position) return;
        cursor_.setPosition(other, QTextCursor::KeepAnchor);
    }
    cursor_.removeSelectedText();
    caretAtRowEnd_ = false;
    goalX_ = -1;
    ShowCursorChange();
}

void LongTextView::undo() {
    document_->undo(&cursor_);
    caretAtRowEnd_ = false;
    ShowCursorChange();
}

void LongTextView::redo() {
    document_->redo(&cursor_);
    caretAtRowEnd_ = false;
    ShowCursorChange();
}

void LongTextView::copy() {
    if (!cursor_.hasSelection()) return;
    QApplication::clipboard()->setText(PlainTextOf(cursor_.selectedText()));
}

void LongTextView::cut() {
    if (!cursor_.hasSelection()) return;
    copy();
    DeleteCharacter(true);
}

void LongTextView::paste() {
    const QString text = QApplication::clipboard()->text();
    // A clipboard without text leaves the selection alone rather than replacing it with nothing.
    if (!text.isEmpty()) InsertText(text);
}

void LongTextView::selectAll() {
    cursor_.setPosition(0);
    cursor_.setPosition(document_->characterCount() - 1, QTextCursor::KeepAnchor);
    caretAtRowEnd_ = false;
    // The view does not scroll to the caret, which is now at the end of the text, so the reader
    // keeps their place.
    RestartBlink();
    viewport()->update();
}

bool LongTextView::find(const QString& text, QTextDocument::FindFlags flags) {
    // The search starts from the current selection, so repeated calls go from match to match. It
    // does not start over at the other end, and a failed search leaves the selection unchanged.
    const QTextCursor found = document_->find(text, cursor_, flags);
    if (found.isNull()) return false;
    setTextCursor(found);
    return true;
}

// --- Events -----------------------------------------------------------------------------------

void LongTextView::paintEvent(QPaintEvent*) {
    EnsureWrapped();
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.setPen(colors.color(QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(colors.brush(QPalette::Highlight));
    selected.setForeground(colors.brush(QPalette::HighlightedText));
    const int selectionStart = cursor_.selectionStart();
    const int selectionEnd = cursor_.selectionEnd();
    const int caretRow = CaretRow(cursor_.position(), caretAtRowEnd_);
    const bool drawCaret = caretShown_ && hasFocus();

    const int top = FirstVisibleRow();
    // One row beyond the whole ones, for the part of a row that shows at the bottom.
    const int last = std::min(RowCount() - 1, top + VisibleRows());
    for (int row = top; row <= last; ++row) {
        const Row shown = RowAt(row);
        const QTextBlock& block = shown.block;
        const QString text = RowText(shown);
        QTextLayout layout;
        LayOutRow(layout, text);
        const QRect rect = RowRect(row);
        const QPointF origin(kMargin, rect.top());
        const int rowPosition = block.position() + shown.start;
        QList<QTextLayout::FormatRange> selections;
        // Clips the selection to this row, relative to its start: a selection of 12 to 30 on a row
        // covering 10 to 20 gives start 2 and length 8.
        const int from = std::max(selectionStart, rowPosition);
        const int to = std::min(selectionEnd, rowPosition + static_cast<int>(text.size()));
        if (from < to) selections.append({from - rowPosition, to - from, selected});
        layout.draw(&painter, origin, selections);
        // A selection that runs on past the line's end shows a space's width after it.
        const bool lastRowOfBlock = shown.end == block.length() - 1;
        const int blockEnd = block.position() + block.length() - 1;
        if (lastRowOfBlock && selectionStart <= blockEnd && selectionEnd > blockEnd &&
            layout.lineCount() > 0) {
            const qreal x = kMargin + layout.lineAt(0).naturalTextWidth();
            painter.fillRect(
                QRectF(x, rect.top(), QFontMetricsF(font()).horizontalAdvance(u' '), rect.height()),
                colors.brush(QPalette::Highlight));
        }
        // Compares rows rather than positions, since a position at a wrap point fits two rows and
        // CaretRow has chosen one.
        if (drawCaret && row == caretRow) {
            const int offset =
                std::clamp(cursor_.position() - rowPosition, 0, static_cast<int>(text.size()));
            layout.drawCursor(&painter, origin, offset, 1);
        }
    }
}

void LongTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only a new wrap width makes the rows stale. A change of height alone keeps them, but alters
    // how many fit and so the bar's range.
    if (WrapWidth() != wrapWidth_) {
        InvalidateRows();
    } else if (!rowsStale_) {
        UpdateScrollBar();
    }
}

void LongTextView::scrollContentsBy(int, int) { viewport()->update(); }

void LongTextView::keyPressEvent(QKeyEvent* event) {
    using Keys = QKeySequence;
    const auto matches = [event](Keys::StandardKey key) { return event->matches(key); };
    const int position = cursor_.position();
    const int end = document_->characterCount() - 1;
    const int visible = VisibleRows();
    const Row row = RowAt(CaretRow(position, caretAtRowEnd_));
    const int rowStart = row.block.position() + row.start;
    const bool lastRowOfBlock = row.end == row.block.length() - 1;
    int rowEnd = row.block.position() + row.end;
    if (!lastRowOfBlock && row.end > row.start &&
        document_->characterAt(rowEnd - 1) == QChar::LineSeparator) {
        --rowEnd;  // before a line separator that ends the row
    }
    // True only for a row cut by wrapping, where the end position is also the next row's start and
    // the caret needs the hint to stay on this row.
    const bool endOnRow = !lastRowOfBlock && rowEnd == row.block.position() + row.end;
    const auto move = [this](int to, QTextCursor::MoveMode mode, bool atRowEnd = false) {
        MoveCaret(to, mode, atRowEnd);
    };
    // Forward skips the rest of the word and the gap after it; backward skips the gap and then the
    // word. In "foo bar", forward from 1 gives 4, and backward from 5 gives 4.
    const auto word = [this](int from, bool forward) {
        const int last = document_->characterCount() - 1;
        int p = from;
        if (forward) {
            while (p < last && IsWordCharacter(document_->characterAt(p))) ++p;
            while (p < last && !IsWordCharacter(document_->characterAt(p))) ++p;
        } else {
            while (p > 0 && !IsWordCharacter(document_->characterAt(p - 1))) --p;
            while (p > 0 && IsWordCharacter(document_->characterAt(p - 1))) --p;
        }
        return p;
    };
    constexpr auto kMove = QTextCursor::MoveAnchor;
    constexpr auto kKeep = QTextCursor::KeepAnchor;

    if (matches(Keys::MoveToNextChar)) {
        // With a selection, a plain arrow key goes to the selection's edge instead of one
        // character beyond the caret.
        move(cursor_.hasSelection() ? cursor_.selectionEnd() : NextPosition(position), kMove);
    } else if (matches(Keys::SelectNextChar)) {
        move(NextPosition(position), kKeep);
    } else if (matches(Keys::MoveToPreviousChar)) {
        move(cursor_.hasSelection() ? cursor_.selectionStart() : PreviousPosition(position), kMove);
    } else if (matches(Keys::SelectPreviousChar)) {
        move(PreviousPosition(position), kKeep);
    } else if (matches(Keys::MoveToNextWord)) {
        move(word(position, true), kMove);
    } else if (matches(Keys::SelectNextWord)) {
        move(word(position, true), kKeep);
    } else if (matches(Keys::MoveToPreviousWord)) {
        move(word(position, false), kMove);
    } else if (matches(Keys::SelectPreviousWord)) {
        move(word(position, false), kKeep);
    } else if (matches(Keys::MoveToNextLine)) {
        MoveVertically(1, kMove);
    } else if (matches(Keys::SelectNextLine)) {
        MoveVertically(1, kKeep);
    } else if (matches(Keys::MoveToPreviousLine)) {
        MoveVertically(-1, kMove);
    } else if (matches(Keys::SelectPreviousLine)) {
        MoveVertically(-1, kKeep);
    } else if (matches(Keys::MoveToNextPage) || matches(Keys::SelectNextPage)) {
        QScrollBar* bar = verticalScrollBar();
        // Scrolling by as many rows as the caret will move keeps it at the same height in the
        // view, as far as the bar's range allows.
        bar->setValue(bar->value() + visible);
        const qreal goal = goalX_;
        MoveVertically(visible, matches(Keys::SelectNextPage) ? kKeep : kMove);
        if (goal >= 0) goalX_ = goal;
    } else if (matches(Keys::MoveToPreviousPage) || matches(Keys::SelectPreviousPage)) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() - visible);
        const qreal goal = goalX_;
        MoveVertically(-visible, matches(Keys::SelectPreviousPage) ? kKeep : kMove);
        if (goal >= 0) goalX_ = goal;
    } else if (matches(Keys::MoveToStartOfLine) || matches(Keys::MoveToStartOfBlock)) {
        // The keys for a line and for a block both work on the wrapped row, not the whole
        // paragraph.
        move(rowStart, kMove);
    } else if (matches(Keys::SelectStartOfLine) || matches(Keys::SelectStartOfBlock)) {
        move(rowStart, kKeep);
    } else if (matches(Keys::MoveToEndOfLine) || matches(Keys::MoveToEndOfBlock)) {
        move(rowEnd, kMove, endOnRow);
    } else if (matches(Keys::SelectEndOfLine) || matches(Keys::SelectEndOfBlock)) {
        move(rowEnd, kKeep, endOnRow);
    } else if (matches(Keys::MoveToStartOfDocument)) {
        move(0, kMove);
    } else if (matches(Keys::SelectStartOfDocument)) {
        move(0, kKeep);
    } else if (matches(Keys::MoveToEndOfDocument)) {
        move(end, kMove);
    } else if (matches(Keys::SelectEndOfDocument)) {
        move(end, kKeep);
    } else if (matches(Keys::SelectAll)) {
        selectAll();
    } else if (matches(Keys::Copy)) {
        copy();
    } else if (matches(Keys::Cut)) {
        cut();
    } else if (matches(Keys::Paste)) {
        paste();
    } else if (matches(Keys::Undo)) {
        undo();
    } else if (matches(Keys::Redo)) {
        redo();
    } else if (matches(Keys::Delete)) {
        DeleteCharacter(true);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        DeleteCharacter(false);
    } else if (matches(Keys::InsertParagraphSeparator)) {
        InsertText(QStringLiteral("\n"));
    } else if (matches(Keys::InsertLineSeparator)) {
        // A line separator starts a new row inside the same block, whereas the newline above
        // splits the block.
        InsertText(QString(QChar::LineSeparator));
    } else {
        const QString text = event->text();
        if (!text.isEmpty() && (text.front().isPrint() || text.front() == u'\t')) {
            InsertText(text);
        } else {
            // Keys without printable text are passed on, so that a parent widget can handle them.
            event->ignore();
            return;
        }
    }
    event->accept();
}

void LongTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (event->replacementLength() > 0) {
        const int from = cursor_.position() + event->replacementStart();
        // Both ends are clamped separately: from -2 with length 5 selects 0 to 3. The selection is
        // then replaced by the commit string below.
        cursor_.setPosition(std::clamp(from, 0, document_->characterCount() - 1));
        cursor_.setPosition(
            std::clamp(from + event->replacementLength(), 0, document_->characterCount() - 1),
            QTextCursor::KeepAnchor);
    }
    // An empty commit string still goes through when something is selected, so a replacement by
    // nothing deletes the selected text.
    if (!event->commitString().isEmpty() || cursor_.hasSelection()) {
        InsertText(event->commitString());
    }
    event->accept();
}

QVariant LongTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return CaretRect();
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            // These positions count within the surrounding text, which is reported as empty, so 0
            // is the only one that fits.
            return 0;
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
            return QString();
        case Qt::ImHints:
            return static_cast<int>(inputMethodHints());
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LongTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    bool atRowEnd = false;
    const int position = PositionAt(event->position().toPoint(), &atRowEnd);
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // Shift keeps the anchor, so the selection grows from where it began to the clicked position.
    MoveCaret(position, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor, atRowEnd);
    setFocus(Qt::MouseFocusReason);
}

void LongTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    QPoint point = event->position().toPoint();
    // Dragging past the top or bottom scrolls a row at a time.
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0) {
        bar->setValue(bar->value() - 1);
        // The point is put back inside the viewport after scrolling, so PositionAt finds a row at
        // the edge that has just come into view.
        point.setY(0);
    } else if (point.y() >= viewport()->height()) {
        bar->setValue(bar->value() + 1);
        point.setY(viewport()->height() - 1);
    }
    bool atRowEnd = false;
    const int position = PositionAt(point, &atRowEnd);
    MoveCaret(position, QTextCursor::KeepAnchor, atRowEnd);
}

void LongTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int position = PositionAt(event->position().toPoint());
    int from = position;
    int to = position;
    const int last = document_->characterCount() - 1;
    while (from > 0 && IsWordCharacter(document_->characterAt(from - 1))) --from;
    while (to < last && IsWordCharacter(document_->characterAt(to))) ++to;
    cursor_.setPosition(from);
    cursor_.setPosition(to, QTextCursor::KeepAnchor);
    caretAtRowEnd_ = false;
    goalX_ = -1;
    ShowCursorChange();
    const QTextBlock block = document_->findBlock(position);
    // Sends the whole block's text, not just the wrapped row that was clicked, and only after the
    // selection is settled.
    if (block.isValid()) emit lineDoubleClicked(block.text());
}

void LongTextView::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

void LongTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void LongTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    // Hides the caret at once rather than at the next tick; RestartBlink shows it again when focus
    // returns.
    caretShown_ = false;
    viewport()->update();
}

void LongTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    const QRect caret = CaretRect();
    // Repaints only the caret's surroundings instead of the whole view. The extra 2 pixels on each
    // side allow for CaretRect cutting x to a whole pixel.
    if (!caret.isNull()) viewport()->update(caret.adjusted(-2, 0, 2, 0));
}

void LongTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        document_->setDefaultFont(font());
        // Character widths and row height follow the font, so the rows go stale even though the
        // viewport keeps its size. ResetMetrics then clears the measured widths before the next
        // wrapping uses them.
        InvalidateRows();
        ResetMetrics();
    }
}

}  // namespace kalnor::app
