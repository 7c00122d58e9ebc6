#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/pane/Pane.h"
#include "questions/ChoiceQuestion.h"

namespace kalnor {

/// One ordinary question: a piece of text that begins with the user's marker.
struct PlainQuestion {
    /// The whole question from its marker to the end of its last non-blank line; inner line
    /// breaks and blanks kept, trailing spaces, tabs, CRs and LFs removed. A view into the bank
    /// text the question was parsed from, which must outlive the record.
    std::u16string_view text;
    /// The body after the marker with every space, tab, CR and LF removed; never empty. A view
    /// into the storage of the list that holds the record (or of whoever built it).
    std::u16string_view compact;
    /// Group number; 0 after parsing.
    std::int32_t groupNo = 0;
    /// The next question of the list, or null.
    PlainQuestion* next = nullptr;
};

/// Room for texts that records view: pieces of memory that never move while the store lives,
/// each holding many texts, so that a text costs no allocation of its own.
class TextStore {
public:
    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    /// Room for `units` code units, valid until Clear or the store's end.
    /// Throws std::bad_alloc when memory runs out.
    char16_t* Allocate(std::size_t units);
    /// Releases every text.
    void Clear() noexcept;

private:
    std::vector<std::unique_ptr<char16_t[]>> pieces_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

/// A list of ordinary questions behind an anchor record that holds no question.
class PlainList {
public:
    PlainList() = default;
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    PlainQuestion anchor;

    PlainQuestion* LinkAfter(PlainQuestion* tail, PlainQuestion&& record);
    PlainQuestion* first() const noexcept { return anchor.next; }
    std::size_t size() const noexcept { return records_.size(); }
    /// Where the records' compact bodies are kept.
    TextStore& texts() noexcept { return texts_; }

private:
    friend void ReleasePlainList(PlainList& list) noexcept;
    std::deque<PlainQuestion> records_;
    TextStore texts_;
};

/// Releases every record; afterwards anchor.next is null.
void ReleasePlainList(PlainList& list) noexcept;

/// Parses ordinary questions recognised by `marker` (one "*" standing for the question number;
/// `prefixLength` characters stand before it). The text ends at its first U+0000 if any.
/// The records view `text`, which must outlive them.
/// `info` is the "信息" pane: with no pane the parse fails at once with an empty list.
/// On a marker error the report is appended to `info` and the questions before stay listed.
/// `each`, when given, is called with every record as soon as it is in the list (records and
/// their compact bodies never move while the list holds them).
/// Throws std::bad_alloc only, or what `each` throws.
ParseResult ParsePlainQuestions(std::u16string_view text, PlainList& list,
                                std::u16string_view marker, std::int32_t prefixLength,
                                PaneHandle info,
                                const std::function<void(const PlainQuestion*)>& each = {});

/// The line appended after the quoted start of a line that is not an ordinary question.
inline constexpr std::u16string_view kPlainMarkerErrorLine =
    u"\r\n\r\n！！！文件中题目格式有错误：无效的普通试题标识。转换中止！\r\n";

}  // namespace kalnor
