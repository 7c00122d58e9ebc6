#pragma once

// A Word paper written again without the questions a dedupe or a check dropped: the same
// package, its document's XML cut at the dropped questions' paragraphs and nothing else
// changed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "papers/PaperReader.h"
#include "sources/TextLines.h"

namespace kalnor {

/// A typed question number to write anew: the number `from` that starts the text of
/// `paragraph` becomes `to`.
struct DocxNumberChange {
    std::size_t paragraph = 0;
    std::size_t from = 0;
    std::size_t to = 0;
};

/// What to change in a document. Paragraphs are numbered as DocxLine::paragraph numbers them
/// (1-based, document order, table cells' paragraphs counted).
struct DocxCleaning {
    /// The paragraphs to remove, ascending, each once.
    std::vector<std::size_t> removed;
    /// The typed numbers to change, in paragraphs that stay.
    std::vector<DocxNumberChange> renumbered;
};

/// The cleaned package, or why it could not be made.
struct DocxCleaned {
    std::optional<std::vector<char>> bytes;
    /// Set when `bytes` is empty: a sentence in Chinese naming the document and the reason.
    std::u16string problem;
    /// Numbers in DocxCleaning::renumbered that were found and changed.
    std::size_t renumbered = 0;
};

/// Writes the .docx package held in `bytes` again without the paragraphs in
/// `cleaning.removed`, the numbers in `cleaning.renumbered` changed; `name` names it in
/// problem texts.
///
/// Every zip entry but the main document is copied with its packed bytes unchanged, and in
/// the document's XML every byte outside the removed elements and the changed numbers stays
/// as it was (the XML is cut, never written anew). The document stays one Word opens:
/// - a paragraph that ends a section (it holds the section's properties) is kept, emptied of
///   its content and its list numbering;
/// - a table row, a table, a content control or other wrapper all of whose paragraphs go is
///   removed whole; a table cell left without a paragraph at its end gets an empty one;
/// - pictures, formulas and relationships in the removed paragraphs go with them; the media
///   files they name stay in the package (another part may name them too).
/// A typed number is changed only in a paragraph without list numbering of its own, where the
/// paragraph's text (after blanks and 【…】 tags) starts with it as "3." "3、" "(3)" "（3）"
/// "第3题" "③" or with full-width digits; only the text of the runs that hold its digits
/// changes. Throws std::bad_alloc only.
DocxCleaned CleanDocx(const std::vector<char>& bytes, const DocxCleaning& cleaning,
                      const std::u16string& name);

/// The questions of `paper` (in order) whose first line is among `droppedLines` (0-based lines
/// of `bankText`, ascending), where `bankText` is the bank WriteCanonicalBank or
/// WritePlainBank wrote of `paper`: a blank line between questions, none inside one.
std::vector<bool> DroppedQuestionsOfBank(std::u16string_view bankText,
                                         const std::vector<LineRange>& droppedLines,
                                         std::size_t questionCount);

/// What to change in the Word paper `paper` was imported from once the questions marked in
/// `dropped` go: the paragraphs from each dropped question's first (PaperQuestion::line) to
/// its last (PaperQuestion::lastLine; where unknown, the one before the next question's first,
/// or the question's first alone when it is the last question), except those a kept question
/// also takes. With `renumber`, the typed numbers of the kept questions are written anew: the
/// paper's numbering runs (a run starts again where a number is not greater than the one
/// before it, as a paper numbered again per section does) each count on from their first
/// number over their kept questions.
DocxCleaning CleaningOfPaper(const PaperImport& paper, const std::vector<bool>& dropped,
                             bool renumber);

/// What writing a cleaned paper did.
struct DocxPaperWrite {
    /// Empty once the file is written; otherwise a sentence in Chinese saying why it was not.
    std::u16string problem;
    /// Typed numbers changed (with `renumber`).
    std::size_t renumbered = 0;
};

/// Writes the Word paper at `source`, which `paper` was imported from, to `target` without the
/// questions marked in `dropped`, as CleaningOfPaper and CleanDocx make it. The cleaned
/// document is read back first and written only when it holds as many questions as were kept;
/// it goes to `target` through ReplaceFileAtomically (an old file is either replaced whole or
/// left as it was). Throws std::bad_alloc only.
DocxPaperWrite WriteCleanedDocx(const std::filesystem::path& source, const std::filesystem::path& target,
                                const PaperImport& paper, const std::vector<bool>& dropped,
                                bool renumber);

}  // namespace kalnor
