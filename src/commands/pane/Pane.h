#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalnor {

/// The titles of the three panes; a pane is found by its exact title.
inline constexpr std::u16string_view kBankPaneTitle = u"题库";
inline constexpr std::u16string_view kInfoPaneTitle = u"信息";
inline constexpr std::u16string_view kOutputPaneTitle = u"输出";

/// One text pane. Text is UTF-16 with "\r\n" line breaks; a position is an index in UTF-16 code
/// units with "\r\n" counting as two, whatever the widget behind the pane stores inside.
class Pane {
public:
    virtual ~Pane() = default;

    /// The pane's whole text.
    virtual std::u16string ReadPaneText() const = 0;
    /// Replaces the whole text (not an undoable edit).
    virtual void SetPaneText(std::u16string_view text) = 0;
    /// SetPaneText for a text the caller no longer needs: a pane that holds its text as one
    /// string takes it over instead of copying it.
    virtual void TakePaneText(std::u16string&& text) { SetPaneText(text); }
    /// The pane's whole text without a copy where the pane holds it as one string, else read
    /// into `storage`. Valid until the pane changes or `storage` does.
    virtual std::u16string_view ViewPaneText(std::u16string& storage) const {
        storage = ReadPaneText();
        return storage;
    }
    /// The pane's whole text as it is now, to be read on any thread: the returned function
    /// gives it, whatever happens to the pane meanwhile. A pane whose text takes long to copy
    /// does only the quick part now and the rest in the function.
    virtual std::function<std::u16string()> SnapshotPaneText() const {
        return [text = std::make_shared<const std::u16string>(ReadPaneText())] { return *text; };
    }
    /// Puts `text` at the very end as one undoable edit; the caret follows it. Adds no line break.
    virtual void AppendToPane(std::u16string_view text) = 0;
    /// Selects the characters from `start` up to, not including, `stop`.
    virtual void SelectInPane(std::size_t start, std::size_t stop) = 0;
};

/// A pane as the commands hold it for one command: null when the pane was not found.
using PaneHandle = Pane*;

/// The panes of the application, looked up by title.
class PaneSet {
public:
    virtual ~PaneSet() = default;
    /// The pane whose title equals `title` code unit for code unit, or null.
    virtual PaneHandle FindPane(std::u16string_view title) = 0;
};

/// A plain in-memory pane, used by the command line and the tests.
class MemoryPane final : public Pane {
public:
    explicit MemoryPane(std::u16string title, std::u16string text = {});

    std::u16string ReadPaneText() const override;
    void SetPaneText(std::u16string_view text) override;
    void TakePaneText(std::u16string&& text) override;
    std::u16string_view ViewPaneText(std::u16string& storage) const override;
    void AppendToPane(std::u16string_view text) override;
    void SelectInPane(std::size_t start, std::size_t stop) override;

    const std::u16string& title() const noexcept { return title_; }
    const std::u16string& text() const noexcept { return text_; }
    std::size_t selectionStart() const noexcept { return selStart_; }
    std::size_t selectionEnd() const noexcept { return selEnd_; }
    /// Number of undoable edits made by AppendToPane since the last SetPaneText.
    std::size_t undoSteps() const noexcept { return undoSteps_; }

    /// Called with the text of every AppendToPane, in order (the command line echoes messages).
    std::function<void(std::u16string_view)> onAppend;

private:
    std::u16string title_;
    std::u16string text_;
    std::size_t selStart_ = 0;
    std::size_t selEnd_ = 0;
    std::size_t undoSteps_ = 0;
};

/// A set of in-memory panes in creation order.
class MemoryPaneSet final : public PaneSet {
public:
    /// Adds a pane; the first pane with a title wins in FindPane.
    MemoryPane& AddPane(std::u16string title, std::u16string text = {});
    /// The three panes of the application, "题库", "信息" (holding its start-up text) and "输出".
    static std::unique_ptr<MemoryPaneSet> StandardPanes();

    PaneHandle FindPane(std::u16string_view title) override;
    MemoryPane* Find(std::u16string_view title);

private:
    std::vector<std::unique_ptr<MemoryPane>> panes_;
};

/// The text "信息" holds at start-up and after the close command.
inline constexpr std::u16string_view kTextModeBanner = u"***进行文本文件操作！\r\n";

}  // namespace kalnor
