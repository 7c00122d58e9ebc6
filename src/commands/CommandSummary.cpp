/*
 * Fills in the figures a question command reports and turns a text offset into a line or sheet
 * row. NoteQuestionsRead resets the whole summary, so it must run before CountSimilarGroups, whose
 * counts it would otherwise wipe. Both counting overloads share one template that walks the
 * questions through their next links.
 */
#include "commands/CommandSummary.h"

#include <algorithm>

namespace kalnor {

namespace {

template <typename Question>
void CountGroups(const Question* first, CommandSummary& summary) {
    std::vector<std::int32_t> numbers;
    for (const Question* q = first; q != nullptr; q = q->next) {
        if (q->groupNo != 0) numbers.push_back(q->groupNo);
    }
    // Sorting the copied numbers brings a group together wherever its questions stand, without
    // reordering the questions.
    std::sort(numbers.begin(), numbers.end());
    summary.compared = true;
    summary.similarGroups = 0;
    summary.similarQuestions = 0;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i + 1;
        while (j < numbers.size() && numbers[j] == numbers[i]) ++j;
        // Sorted numbers 3, 3, 5, 7, 7, 7 give 2 groups and 5 questions.
        if (j - i >= 2) {
            ++summary.similarGroups;
            summary.similarQuestions += j - i;
        }
        i = j;
    }
}

}  // namespace

void NoteQuestionsRead(CommandSummary& summary, CommandSummary::Source source,
                       std::size_t questions, const ParseResult& parsed,
                       std::size_t errorLine) noexcept {
    summary = CommandSummary{};
    summary.ran = true;
    summary.source = source;
    summary.questions = questions;
    if (!parsed.ok) {
        summary.formatError = true;
        summary.errorQuestion = questions + 1;
        summary.errorLine = errorLine;
    }
}

std::size_t LineOfOffset(std::u16string_view text, std::size_t offset) noexcept {
    const std::size_t end = std::min(offset, text.size());
    std::size_t line = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == u'\n') {
            // A CR LF pair is counted here, at its LF, so an offset on that LF still belongs to
            // the line it ends.
            ++line;
        } else if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')) {
            ++line;
        }
    }
    return line;
}

std::size_t RowOfOffset(const std::vector<std::size_t>& rowStarts, std::int32_t firstRow,
                        std::size_t offset) noexcept {
    const auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), offset);
    // With starts 0, 5, 9 and firstRow 2, offset 5 gives index 1, row 3; an offset before the
    // first start, or no starts, gives firstRow.
    const std::size_t index = after == rowStarts.begin() ? 0 : (after - rowStarts.begin()) - 1;
    return static_cast<std::size_t>(firstRow) + index;
}

void CountSimilarGroups(const ChoiceQuestion* first, CommandSummary& summary) {
    CountGroups(first, summary);
}

void CountSimilarGroups(const PlainQuestion* first, CommandSummary& summary) {
    CountGroups(first, summary);
}

}  // namespace kalnor
