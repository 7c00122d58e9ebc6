#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "papers/PaperReader.h"

namespace kalnor {

/// The character written before a stem that would otherwise lose its first characters to the
/// question number: a stem starting with a digit, "." "、" "．" or "**" (U+2060 WORD JOINER,
/// invisible in every viewer).
inline constexpr char16_t kStemGuard = u'\u2060';

/// Where `line` (and `sheet`) stands, as the import report and the bank's "**来源：" line say
/// it: "第12行", "工作表“单选题”第3行", "第7段", and with the page of a document where it is
/// known (`page` not 0) "第7段（第2页）".
std::u16string PaperPlaceText(PaperPlaceUnit unit, std::size_t line, std::u16string_view sheet,
                              std::size_t page = 0);

/// True when `question` can stand in the bank as a multiple-choice question: a stem, two to
/// six options (A to F) and an answer among them.
bool IsBankChoiceQuestion(const PaperQuestion& question);

/// A stem as the bank writes it: tabs as spaces, kStemGuard before a leading digit,
/// number punctuation or "**".
std::u16string BankStem(std::u16string_view stem);

/// An option's text as the bank writes it after "X.": tabs as spaces, and a space followed by
/// the next option's letter (`next`, 0 for none) written as U+00A0, so that the text is not cut
/// there.
std::u16string BankOptionText(std::u16string_view text, char16_t next);

/// Writes the imported questions as a bank the multiple-choice parser reads, lines ending in
/// CR LF: for each choice question "N.stem", "A.text" one a line, "答案：X", then its extras as
/// comment lines ("**题型：…", "**来源：第N行" (as PaperPlaceText says the place), "**解析：…" …), a blank line between questions.
/// A question that cannot stand as a choice question (fill-in, short answer, no answer, more
/// than six options) is written entirely as comment lines ("**题目：…", "**选项：…",
/// "**答案：…"), so that the commands skip it and nothing of it is lost. When `commented` is
/// given, it is set to how many questions the bank writes as comment lines.
std::u16string WriteCanonicalBank(const PaperImport& paper, std::size_t* commented = nullptr);

/// Writes the same bank as WriteCanonicalBank, handed to `write` in consecutive pieces of some
/// ten thousand code units, each ending with a whole question, so that a long bank need never
/// stand whole in memory. Returns how many questions it wrote as comment lines.
std::size_t WriteCanonicalBankInPieces(const PaperImport& paper,
                                       const std::function<void(std::u16string_view)>& write);

/// Writes the imported questions as a bank of ordinary questions that the ordinary-question
/// parser reads with `marker` (the settings' marker, its one "*" standing for the number),
/// lines ending in CR LF: for every question, choice ones included, the marker with its
/// running number ("1." for the marker "*", whose number ends at the first character that is
/// no digit, dot or blank), the stem, each option "X.text" on a line of its own, "答案：…" when
/// it has an answer, then its extras as comment lines (as WriteCanonicalBank writes them), a
/// blank line between questions. A line that would read as the start of another question or
/// as a comment starts with kStemGuard; so does a stem whose first characters the number
/// would take. A question with nothing to write (no stem, option or answer) is written as a
/// comment line "**题目：" with its extras, so that no other question takes them.
std::u16string WritePlainBank(const PaperImport& paper, std::u16string_view marker);

}  // namespace kalnor
