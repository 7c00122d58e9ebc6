#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kalnor {

/// What an imported question carries beyond the bank's layout (its type, explanation,
/// difficulty, knowledge points, score, source place), written in the bank as comment lines
/// right after the question's last line:
///
///     答案：C
///     **题型：单选题
///     **来源：第12行
///     **解析：光合作用需要光照，产生氧气。
///
/// Every parser skips such lines. A command that carries extras finds them again in the bank
/// text and prints them after the question wherever it prints the question, and drops them
/// with the question wherever it drops it, so that a question and its explanation are never
/// separated.
///
/// An extras line is "**", a tag of 1 to 8 characters without blanks, colons or "*", then
/// "：", on the line right after the question or after another extras line. "**题目：" is not
/// an extra: it starts a question that the import wrote as comment lines because it cannot
/// stand as a question of that kind.
struct QuestionExtra {
    std::u16string_view tag;
    std::u16string_view text;
};

/// The tag of the extras line at the start of `line` ("解析" for "**解析：…"), or an empty view
/// when `line` is no extras line.
std::u16string_view ExtrasLineTag(std::u16string_view line) noexcept;

/// The extras block after a question in `text`: from the end of the line that holds
/// text[questionEnd - 1] (the question's last character), the lines that follow directly and
/// are extras lines. The view runs from the first line's "**" to the end of the last line
/// (its line break not included); empty when no extras line follows. `questionEnd` is at most
/// text.size().
std::u16string_view ExtrasAfter(std::u16string_view text, std::size_t questionEnd) noexcept;

/// The offset just past the extras block after a question (the end of its last line, before
/// the line break), or `questionEnd` when no extras line follows.
std::size_t ExtrasEnd(std::u16string_view text, std::size_t questionEnd) noexcept;

/// The tag and text of each line of an extras block (as ExtrasAfter gives it).
std::vector<QuestionExtra> SplitExtras(std::u16string_view block);

/// The bank texts whose questions carry their extras in the command that runs: a command that
/// read its bank through the import stage hands its texts here; the writers of its outputs
/// then ask for the extras of each question they write. A carrier with no text carries
/// nothing, and every output stays as the bank's layout alone gives it.
class ExtrasCarrier {
public:
    /// `text` must outlive the carrier (it is the text the questions view).
    void Add(std::u16string_view text) { texts_.push_back(text); }
    bool empty() const noexcept { return texts_.empty(); }

    /// The extras block after the question whose last part ends at `questionEnd`, a pointer
    /// into one of the texts (or one past its last character); empty when the pointer lies in
    /// none of them or no extras follow.
    std::u16string_view After(const char16_t* questionEnd) const noexcept;

private:
    std::vector<std::u16string_view> texts_;
};

}  // namespace kalnor
