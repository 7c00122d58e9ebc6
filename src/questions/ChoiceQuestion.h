#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "commands/pane/Pane.h"

namespace kalnor {

/// One multiple-choice question: a stem, options A to F, an answer. The texts are views into
/// the bank text the question was parsed from, which must outlive the record: a record is
/// small, and a bank of a million questions holds no second copy of its text.
struct ChoiceQuestion {
    /// The first line of the question, its leading number and trailing spaces removed.
    std::u16string_view stem;
    /// Options A..F exactly as written (starting with their letter), trailing spaces removed.
    /// An absent option is empty; the options present always form a prefix A, A-B, A-C, ...
    std::array<std::u16string_view, 6> options;
    /// Answer letters, uppercase ASCII, in the order written, at most six; empty = no answer.
    std::u16string_view answer;
    /// Similarity or group number; 0 = similar to no other question.
    std::int32_t groupNo = 0;
    /// The next question of the list, or null.
    ChoiceQuestion* next = nullptr;
};

/// A list of questions in text order behind a head record that holds no question.
/// The list owns its records; `next` pointers only link them (grouping relinks in place).
class ChoiceList {
public:
    ChoiceList() = default;
    ChoiceList(const ChoiceList&) = delete;
    ChoiceList& operator=(const ChoiceList&) = delete;

    /// The head: empty strings, groupNo 0; head.next is the first question or null.
    ChoiceQuestion head;

    /// Takes `record` into the list's storage and links it after `tail`; returns the stored record.
    ChoiceQuestion* LinkAfter(ChoiceQuestion* tail, ChoiceQuestion&& record);
    ChoiceQuestion* first() const noexcept { return head.next; }
    /// Number of records stored.
    std::size_t size() const noexcept { return records_.size(); }

private:
    friend void ReleaseChoiceList(ChoiceList& list) noexcept;
    std::deque<ChoiceQuestion> records_;
};

/// Releases every record of the list; afterwards head.next is null.
void ReleaseChoiceList(ChoiceList& list) noexcept;

/// Outcome of a parse. The error range is meaningful only when ok is false; both are 0 when
/// nothing set them.
struct ParseResult {
    bool ok = false;
    std::size_t errorStart = 0;
    std::size_t errorEnd = 0;
};

/// Parses a multiple-choice question bank (a "题库" text, or a sheet's rows joined by tabs).
/// The text ends at its first U+0000 if it holds one. Questions are appended to `list` in
/// text order, viewing `text`, which must outlive them. `info` is the "信息" pane: with no pane the parse fails at once, appending
/// nothing. On the first malformed question the gathered parts of it and the abort line are
/// appended to `info`, and the questions before it stay in the list.
/// `each`, when given, is called with every record as soon as it is in the list (the records
/// never move while the list holds them), so that work on the bank can begin while it is read.
/// Throws std::bad_alloc only, or what `each` throws.
ParseResult ParseChoiceQuestions(std::u16string_view text, ChoiceList& list, PaneHandle info,
                                 const std::function<void(const ChoiceQuestion*)>& each = {});

/// A multiple-choice question as it stands in the bank text: each part is a view into the text
/// holding exactly what the same field of a parsed ChoiceQuestion would hold.
struct ChoiceQuestionText {
    std::u16string_view stem;
    std::array<std::u16string_view, 6> options;
    std::u16string_view answer;
};

/// Parses a bank exactly as ParseChoiceQuestions does (the same result and the same messages
/// in `info`), but appends each question to `questions` as views into `text`, which must
/// outlive them. For the commands that only rewrite questions: no record is built.
/// Throws std::bad_alloc only.
ParseResult ParseChoiceQuestionTexts(std::u16string_view text,
                                     std::deque<ChoiceQuestionText>& questions, PaneHandle info);

/// Whether `text` parses as a bank of multiple-choice questions without a format error, as
/// ParseChoiceQuestions parses it; nothing is kept and nothing is said.
bool ChoiceBankReads(std::u16string_view text);

/// The line appended after the echo of a malformed multiple-choice question.
inline constexpr std::u16string_view kChoiceFormatErrorLine =
    u"\r\n！！！文件中题目格式有错误！转换中止！\r\n";

}  // namespace kalnor
