#pragma once

// A report of what a similarity pass found: every group of two or more similar questions,
// its first question (the leader, which claimed the others) and each member with how the
// similarity test admitted it and how it differs from the leader. Built after the pass from
// its result; the pass itself is not repeated, only the test of each (leader, member) pair.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "report/MatchDecision.h"

namespace kalnor {

/// One extras line of an imported question ("**解析：…" after it in the bank, see
/// QuestionExtras.h): its tag and its text, copied.
struct ReportExtra {
    std::u16string tag;
    std::u16string text;
};

/// One question as the report shows it; it owns its texts.
struct ReportQuestion {
    /// 1-based position in the bank.
    std::size_t index = 0;
    /// The line of the bank text where the question starts (text bank), or its sheet row
    /// (workbook bank); 1-based.
    std::int32_t place = 0;
    /// The stem (multiple-choice) or the body after the marker (ordinary question), as written.
    std::u16string stem;
    /// Multiple-choice only: the options present, A first, each as written (with its letter).
    std::vector<std::u16string> options;
    /// Multiple-choice only: the answer letters.
    std::u16string answer;
    /// Reports of a check of new questions: the file the question comes from, "bank" or
    /// "new" (`index` and `place` are in that file); empty in other reports.
    std::string_view source;
    /// A report that carries extras: the question's extras lines in the bank's order; empty
    /// when none follow it, and always in other reports. Shown beside the question only: the
    /// comparison, the kinds and the answer conflicts never read them.
    std::vector<ReportExtra> extras;
};

/// A question that its group's leader admitted.
struct ReportMember {
    ReportQuestion question;
    /// The test on the stems (bodies): distance d, longer length m and the rule that admitted.
    TextDecision decision;
    MatchKind kind = MatchKind::Reworded;
    /// Multiple-choice only.
    bool answerConflict = false;
    /// Multiple-choice only: the member's options paired with the leader's (PairOptions).
    std::vector<OptionPair> optionPairs;

    /// 1 - d / m.
    double Similarity() const noexcept;
};

struct ReportGroup {
    /// The group's number as the command's output shows it (the similarity number or the
    /// group banner's number).
    std::int32_t number = 0;
    ReportQuestion leader;
    /// In the order the command writes them.
    std::vector<ReportMember> members;
};

enum class ReportQuestionType { Choice, Plain };

/// The command and the settings a report was made with.
struct ReportSettings {
    std::string command;  ///< "choice-find-similar", ...
    double ratio = 0.8;
    std::int32_t limit = 6;
    std::u16string marker = u"*";
    bool onlySimilar = false;
};

struct SimilarityReport {
    ReportSettings settings;
    ReportQuestionType type = ReportQuestionType::Choice;
    /// Whether `place` is a sheet row (workbook bank) rather than a line of a text.
    bool sheetRows = false;
    /// Reports of a check of new questions: the same for the questions of the new file.
    bool newSheetRows = false;
    /// Whether the questions came through the import stage and carry their extras: the
    /// writers then show each question's `extras`. False: every file is as the bank's layout
    /// alone gives it.
    bool carryExtras = false;
    /// How many questions were parsed.
    std::size_t questions = 0;
    /// Groups of two or more questions, in the order of their numbers.
    std::vector<ReportGroup> groups;
};

/// Where the questions came from: the text they view, and for a workbook bank the sheet row of
/// the text's first line (0 for a text bank, whose places are line numbers).
struct ReportSource {
    std::u16string_view bankText;
    std::int32_t firstSheetRow = 0;
    /// For a workbook bank, where each sheet row's text starts in `bankText` (ascending); a
    /// cell's own line breaks then never count as rows. Null: each CR LF ends a row.
    const std::vector<std::size_t>* rowStarts = nullptr;
    /// True when the text came through the import stage (PassResult::carryExtras): each
    /// question's extras lines follow it in `bankText`, and the report carries them.
    bool carryExtras = false;
};

/// The report of a numbering or grouping pass over multiple-choice questions: `first` is the
/// list after the pass, each question viewing `source.bankText`. The pairs are explained on
/// up to `threads` threads (0 = one per core); the report is the same for any number.
/// Throws std::bad_alloc only.
SimilarityReport BuildChoiceReport(const ChoiceQuestion* first, const ReportSource& source,
                                   const ReportSettings& settings, unsigned threads = 1);

/// The same for ordinary questions (marking or grouping).
SimilarityReport BuildPlainReport(const PlainQuestion* first, const ReportSource& source,
                                  const ReportSettings& settings, unsigned threads = 1);

/// The report of a check of new questions against a bank (CheckNewChoices): one group for
/// each question that some dropped new question matched, that question leading (a bank
/// question, or a new one that was kept), its members the new questions it matched in the new
/// file's order. Groups of bank questions come first, in bank order, then those of new
/// questions. `matches` is the check's result; each side's questions view its source's text.
/// Throws std::bad_alloc only.
SimilarityReport BuildCheckNewChoiceReport(const std::vector<const ChoiceQuestion*>& bank,
                                           const ReportSource& bankSource,
                                           const std::vector<const ChoiceQuestion*>& batch,
                                           const ReportSource& newSource,
                                           const std::vector<std::int32_t>& matches,
                                           const ReportSettings& settings);
/// The same for ordinary questions (CheckNewPlain).
SimilarityReport BuildCheckNewPlainReport(const std::vector<const PlainQuestion*>& bank,
                                          const ReportSource& bankSource,
                                          const std::vector<const PlainQuestion*>& batch,
                                          const ReportSource& newSource,
                                          const std::vector<std::int32_t>& matches,
                                          const ReportSettings& settings);

/// Where an imported question stands in the paper it came from: the text of its first
/// "**来源：" extras line ("第7段", "工作表“单选题”第3行"), empty when it has none.
std::u16string_view PaperPlaceOf(const ReportQuestion& question) noexcept;

/// The name a report gives a kind: "identical", "formatting", "reordered", "other-options",
/// "reworded".
std::string_view KindName(MatchKind kind) noexcept;
/// "identical", "limit", "ratio" ("" for a pair the test did not admit).
std::string_view RuleName(MatchRule rule) noexcept;

}  // namespace kalnor
