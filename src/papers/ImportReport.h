#pragma once

#include <string>
#include <string_view>

#include "papers/PaperReader.h"

namespace kalnor {

/// Why a question that the paper gives as a choice question (by its type or its options)
/// stands in a bank of multiple-choice questions only as comment lines, which the commands
/// skip: "没有答案", "选项多于六个" … Empty when it stands there as a question, or when it is
/// no choice question (a fill-in or short-answer question is written as comment lines by
/// design).
std::u16string_view ChoiceQuestionLeftOut(const PaperQuestion& question);

/// The import report, the same wherever it is shown (standard error, "信息"): the questions of
/// each type, the answers taken from an answer key, the questions written as comment lines,
/// one line per choice question left out with its place and why, then one line per place not
/// understood ("第12行未能识别：…") and how many more were not listed. Each line ends in CR LF.
/// `plainBank`: the bank was written for the ordinary-question commands, where every question
/// stands, so nothing is left out. Throws std::bad_alloc only.
std::u16string ImportReportText(const PaperImport& paper, bool plainBank);

/// The report line of one place not understood, without its line break; control characters
/// of the paper's text are shown as their pictures (U+2400 …), never passed on.
std::u16string UnreadLineText(const PaperImport& paper, const PaperUnreadLine& line);

/// True when the report has something the teacher must look at: a place not understood or,
/// for a bank of multiple-choice questions, a choice question left out. A command then does
/// not end as if all went well.
bool ImportLeftSomethingOut(const PaperImport& paper, bool plainBank);

}  // namespace kalnor
