#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "commands/pane/Pane.h"
#include "questions/ChoiceQuestion.h"

namespace kalnor {

/// One ordinary question: a piece of text that begins with the user's marker.
struct PlainQuestion {
    /// The whole question from its marker to the end of its last non-blank line; inner line
    /// breaks and blanks kept, trailing spaces, tabs, CRs and LFs removed.
    std::u16string text;
    /// The body after the marker with every space, tab, CR and LF removed; never empty.
    std::u16string compact;
    /// Group number; 0 after parsing.
    std::int32_t groupNo = 0;
    /// The next question of the list, or null.
    PlainQuestion* next = nullptr;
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

private:
    friend void ReleasePlainList(PlainList& list) noexcept;
    std::deque<PlainQuestion> records_;
};

/// Releases every record; afterwards anchor.next is null.
void ReleasePlainList(PlainList& list) noexcept;

/// Parses ordinary questions recognised by `marker` (one "*" standing for the question number;
/// `prefixLength` characters stand before it). The text ends at its first U+0000 if any.
/// `info` is the "信息" pane: with no pane the parse fails at once with an empty list.
/// On a marker error the report is appended to `info` and the questions before stay listed.
/// Throws std::bad_alloc only.
ParseResult ParsePlainQuestions(std::u16string_view text, PlainList& list,
                                std::u16string_view marker, std::int32_t prefixLength,
                                PaneHandle info);

/// The line appended after the quoted start of a line that is not an ordinary question.
inline constexpr std::u16string_view kPlainMarkerErrorLine =
    u"\r\n\r\n！！！文件中题目格式有错误：无效的普通试题标识。转换中止！\r\n";

}  // namespace kalnor
