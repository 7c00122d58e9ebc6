#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor {

/// What a question command found, for a front end that sums it up (the desktop's status bar).
/// The command fills it in when AppState::summary points at one; nothing a pane shows or the
/// command line prints depends on it.
struct CommandSummary {
    /// Where the questions came from.
    enum class Source { Text, Sheet };

    /// Whether the command got as far as reading the bank (false when it was refused, failed
    /// or cancelled before that).
    bool ran = false;
    Source source = Source::Text;
    /// The questions read (all of them, or those before a format error).
    std::size_t questions = 0;
    /// Whether a similarity pass ran over them.
    bool compared = false;
    /// The groups of two or more similar questions the pass formed.
    std::size_t similarGroups = 0;
    /// The questions that stand in such a group.
    std::size_t similarQuestions = 0;

    /// Whether the bank had a format error; the fields below say where.
    bool formatError = false;
    /// The number of the malformed question, counting from 1 (the questions before it were
    /// read).
    std::size_t errorQuestion = 0;
    /// The line of the bank text (Source::Text) or the sheet row (Source::Sheet) where the
    /// malformed question starts, counting from 1.
    std::size_t errorLine = 0;
};

/// The line, counting from 1, that position `offset` of `text` stands on. CR LF, a lone CR and
/// a lone LF each end one line, as the parsers read them.
std::size_t LineOfOffset(std::u16string_view text, std::size_t offset) noexcept;

/// The sheet row of position `offset` of a text built from sheet rows, given where each row's
/// text starts (ascending) and the row number of the first one.
std::size_t RowOfOffset(const std::vector<std::size_t>& rowStarts, std::int32_t firstRow,
                        std::size_t offset) noexcept;

/// Starts `summary` afresh for a command that read `questions` questions with the outcome
/// `parsed`: on a format error the malformed question is the next one, starting on `errorLine`.
void NoteQuestionsRead(CommandSummary& summary, CommandSummary::Source source,
                       std::size_t questions, const ParseResult& parsed,
                       std::size_t errorLine) noexcept;

/// After a pass: marks `summary` as compared and counts the groups of similar questions and
/// the questions in them, a group being every group number (other than 0) that two or more
/// questions share. Throws std::bad_alloc only.
void CountSimilarGroups(const ChoiceQuestion* first, CommandSummary& summary);
void CountSimilarGroups(const PlainQuestion* first, CommandSummary& summary);

}  // namespace kalnor
