/*
 * Drives the running program with lines too long for the plain text view and checks that a
 * separate long-line view takes over without changing the text. Every test starts from the
 * fixture's fresh application, fills "题库" through the document, then compares the text read back
 * from the pane with what went in. Two position systems run side by side: pane offsets count
 * "\r\n" as two characters, while cursor positions count a line break as one. Most editing goes
 * through menu actions or simulated keys, so the active pane and delivered events matter.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <memory>

#include "AppTestSupport.h"
#include "app/ChildFrame.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/LongTextView.h"
#include "app/MainFrame.h"

namespace kalnor::app::test {
namespace {

// The limit is inclusive: a line of exactly this length stays in the plain view, and one more
// character switches views.
constexpr int kLimit = CKalnorView::kLongLine;

/// `count` letters a–z over and over: one word with no place to break, the hardest line for
/// a text layout.
std::u16string Letters(std::size_t count) {
    std::u16string text(count, u'a');
    // Letter i depends only on i % 26, so expected text can be worked out from an offset: index 0
    // is 'a', 25 is 'z' and 26 is 'a' again.
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    return text;
}

/// The program with "题库" active in a 900 × 640 window.
class LongLines : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared before the application is built, so nothing left by an
        // earlier run affects the window or panes.
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        frame().resize(900, 640);
        frame().MdiArea()->setActiveSubWindow(bank().Frame());
        // Delivers the pending resize and activation events, so row counts are taken at the final
        // width.
        QApplication::processEvents();
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    CKalnorDoc& bank() { return *app_->FindDocument(kBankPaneTitle); }
    CKalnorView& view() { return *bank().View(); }
    // Dereferences without a check, so establish ShowsLongLines() first; the view pointer may be
    // null before that.
    LongTextView& longView() { return *view().LongView(); }
    QString selected() { return view().CurrentCursor().selectedText(); }
    void Trigger(int command) { frame().CommandAction(command)->trigger(); }
    // The visible range is half-open: with top row 10 and 5 visible rows, rows 10 to 14 count as
    // in sight.
    bool CaretRowInSight() {
        const int row = longView().RowOf(view().CurrentCursor().position());
        const int top = longView().FirstVisibleRow();
        return row >= top && row < top + longView().VisibleRows();
    }

    // Declared before app_ because the application holds its address; members are destroyed in
    // reverse order, so it outlives the application.
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

TEST_F(LongLines, MegabyteLineShowsAtOnceAndKeepsPanePositions) {
    const std::u16string line = Letters(1'000'000);
    const std::u16string text = u"第一行\r\n" + line + u"\r\n末行";
    bank().SetPaneText(text);
    ASSERT_TRUE(view().ShowsLongLines());
    EXPECT_EQ(bank().ReadPaneText(), text);
    EXPECT_TRUE(frame().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-long-line.png")));

    // Only the rows in sight were laid out, never the megabyte line as a whole.
    const QTextBlock block = view().TextDocument()->findBlockByNumber(1);
    ASSERT_EQ(block.length() - 1, 1'000'000);
    // Checked after the grab above, so a paint has already happened and still left the block's own
    // layout without lines.
    EXPECT_EQ(block.layout()->lineCount(), 0);
    const int rows = longView().RowCount();
    EXPECT_GT(rows, 1'000'000 / 200) << "wrapped at the pane's width";

    // Pane positions count "\r\n" as two on both sides of the long line.
    bank().SelectInPane(3, 7);
    // "第一行" fills offsets 0 to 2 and "\r\n" 3 and 4, so 3 to 7 covers the break, shown by Qt as
    // U+2029, and the first two letters.
    EXPECT_EQ(selected(), QStringLiteral("\u2029ab"));
    const std::size_t lastBreak = text.size() - 4;  // the "\r\n" before "末行"
    bank().SelectInPane(lastBreak - 1, text.size());
    EXPECT_EQ(selected(), QString(QChar(line.back())) + QStringLiteral("\u2029末行"));
    EXPECT_TRUE(CaretRowInSight()) << "the selection is scrolled into sight";
    EXPECT_TRUE(frame().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-long-line-end.png")));

    // A narrower pane wraps into more rows and keeps its text.
    frame().resize(600, 640);
    QApplication::processEvents();
    EXPECT_GT(longView().RowCount(), rows);
    EXPECT_EQ(bank().ReadPaneText(), text);
}

TEST_F(LongLines, OnlyLinesPastTheLimitTakeTheLongLineView) {
    // The third case exceeds the limit in total but not in any single line, which shows that
    // length is measured per line.
    const struct {
        std::u16string text;
        bool longLines;
    } cases[] = {
        {Letters(kLimit), false},
        {Letters(kLimit + 1), true},
        {Letters(kLimit) + u"\r\n" + Letters(kLimit) + u"\r\n" + Letters(kLimit), false},
        {u"题目\r\n" + Letters(kLimit + 1) + u"\r\n", true},
        {u"题目\r\n答案\r\n", false},
    };
    for (const auto& c : cases) {
        bank().SetPaneText(c.text);
        EXPECT_EQ(view().ShowsLongLines(), c.longLines) << c.text.size();
        EXPECT_EQ(view().LongView() != nullptr && view().LongView()->isVisible(), c.longLines);
        // The plain view's own document must be empty exactly while the long-line view holds the
        // text.
        EXPECT_EQ(view().document()->isEmpty(), c.longLines) << "the text is held once";
        EXPECT_EQ(bank().ReadPaneText(), c.text);
        EXPECT_FALSE(view().TextDocument()->isUndoAvailable()) << "replacing is not undoable";
    }
}

TEST_F(LongLines, AppendingPastTheLimitMovesOverAsOneUndoableEdit) {
    // The last line starts 10 short of the limit; the 16 characters appended before the break
    // bring it to 6 past it.
    const std::u16string start = u"题目\r\n" + Letters(kLimit - 10);
    bank().SetPaneText(start);
    ASSERT_FALSE(view().ShowsLongLines());
    bank().AppendToPane(u"0123456789ABCDEF\r\n下一行");
    ASSERT_TRUE(view().ShowsLongLines());
    EXPECT_EQ(bank().ReadPaneText(), start + u"0123456789ABCDEF\r\n下一行");
    // characterCount() includes the final paragraph separator, so the last caret position is one
    // less.
    EXPECT_EQ(view().CurrentCursor().position(), view().TextDocument()->characterCount() - 1);
    EXPECT_TRUE(CaretRowInSight());

    Trigger(57643);  // 编辑 > 撤消: the append is one step
    EXPECT_EQ(bank().ReadPaneText(), start);
    EXPECT_FALSE(view().TextDocument()->isUndoAvailable());
}

TEST_F(LongLines, LongLineViewEditsFindsCopiesAndReplaces) {
    std::u16string line = Letters(200'000);
    line.insert(150'000, u"找到我");
    const std::u16string text = u"前\r\n" + line + u"\r\n后";
    bank().SetPaneText(text);
    ASSERT_TRUE(view().ShowsLongLines());
    LongTextView& shown = longView();

    // A click at the text's top left puts the caret at its start; typing goes in there.
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view().CurrentCursor().position(), 0);
    QTest::keyClick(&shown, Qt::Key_End);
    QTest::keyClicks(&shown, QStringLiteral("XY"));
    QTest::keyClick(&shown, Qt::Key_Backspace);
    EXPECT_EQ(bank().ReadPaneText(), u"前X\r\n" + line + u"\r\n后");
    // The first line takes a single row, so one step down enters the long line's block.
    QTest::keyClick(&shown, Qt::Key_Down);
    EXPECT_EQ(view().CurrentCursor().block().blockNumber(), 1);
    QTest::keyClick(&shown, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view().CurrentCursor().position(), view().TextDocument()->characterCount() - 1);
    QTest::keyClick(&shown, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view().CurrentCursor().selectionStart(), 0);
    while (view().TextDocument()->isUndoAvailable()) Trigger(57643);
    // Undo ran until nothing was left, so this holds however the keystrokes were grouped into
    // steps.
    EXPECT_EQ(bank().ReadPaneText(), text);

    // Find scrolls to the match deep in the long line; copy takes the selection.
    ASSERT_TRUE(view().FindText(QStringLiteral("找到我"), {}));
    // A cursor position: "前" and its break take one each, so the long line starts at 2, where a
    // pane offset would be 3.
    EXPECT_EQ(view().CurrentCursor().selectionStart(), 2 + 150'000);
    EXPECT_GT(shown.FirstVisibleRow(), 100);
    EXPECT_TRUE(CaretRowInSight());
    Trigger(57634);  // 编辑 > 复制
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("找到我"));

    EXPECT_EQ(view().ReplaceAll(QStringLiteral("找到我"), QStringLiteral("换"), {}), 1);
    line.replace(150'000, 3, u"换");
    EXPECT_EQ(bank().ReadPaneText(), u"前\r\n" + line + u"\r\n后");
}

TEST_F(LongLines, PastingALongLineMovesOverFirst) {
    bank().SetPaneText(u"ab\r\ncd");
    // An empty selection at offset 1 puts the caret between "a" and "b", so the paste must split
    // the existing line.
    bank().SelectInPane(1, 1);
    const std::u16string pasted = Letters(kLimit + 5);
    QApplication::clipboard()->setText(Q(pasted));
    Trigger(57637);  // 编辑 > 粘贴
    ASSERT_TRUE(view().ShowsLongLines());
    EXPECT_EQ(bank().ReadPaneText(), u"a" + pasted + u"b\r\ncd");
    // One letter precedes the paste, so the caret belongs right after the pasted text, before "b".
    EXPECT_EQ(view().CurrentCursor().position(), static_cast<int>(1 + pasted.size()));
    Trigger(57643);
    // A single undo reverts the paste even though the text changed views on the way.
    EXPECT_EQ(bank().ReadPaneText(), u"ab\r\ncd");
}

}  // namespace
}  // namespace kalnor::app::test
