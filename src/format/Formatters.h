#pragma once

#include <deque>
#include <string>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "questions/QuestionExtras.h"

namespace kalnor {

/// The first column of the Excel-pasteable lines.
enum class NumberingMode {
    RunningIndex,  ///< 1, 2, 3 ... by position among the records written
    GroupNo,       ///< the record's similarity number
};

/// Appends one tab-separated line per question: number, stem, options A..F, answer, "\r\n".
void FormatChoicesForExcel(std::u16string& result, const ChoiceList& list, NumberingMode mode);

/// Appends one numbered block per question, with a banner before and after each group.
/// With `onlySimilar`, questions whose groupNo is 0 are left out and take no number.
/// With `extras` (a bank that came through the import stage), each block carries the
/// question's extras lines after its answer line.
void FormatChoicesForWord(std::u16string& result, const ChoiceList& list, bool onlySimilar,
                          const ExtrasCarrier* extras = nullptr);

/// FormatChoicesForExcel with running numbers, for questions straight from the bank text.
void FormatChoiceTextsForExcel(std::u16string& result,
                               const std::deque<ChoiceQuestionText>& questions);

/// FormatChoicesForWord for questions straight from the bank text, which are in no group:
/// every question gets its numbered block and no banner is written.
void FormatChoiceTextsForWord(std::u16string& result,
                              const std::deque<ChoiceQuestionText>& questions,
                              const ExtrasCarrier* extras = nullptr);

/// Appends one line per ordinary question: groupNo, "\t", text, "\r\n".
void FormatPlainMarks(std::u16string& result, const PlainList& list);

/// Appends the ordinary questions group by group between start and end lines; with `extras`,
/// each question's extras lines follow it.
void FormatPlainGroups(std::u16string& result, const PlainList& list, bool onlySimilar,
                       const ExtrasCarrier* extras = nullptr);

}  // namespace kalnor
