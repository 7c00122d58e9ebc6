#pragma once

// What a similarity pass found, kept after its command has ended so that the report of its
// groups can be made only when someone wants it (the review window, an exported report).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "report/SimilarityReport.h"

namespace kalnor::app {

/// A copy of a pass's result: the bank text and the question list as the pass left them
/// (its order and numbers), with the settings a report names. The copy is a plain copy of
/// memory; explaining every pair is left to Build.
class KeptPass {
public:
    /// Copies what `pass` hands over; `settings` are the report's settings of the run.
    /// Throws std::bad_alloc only.
    KeptPass(const PassResult& pass, ReportSettings settings);
    KeptPass(const KeptPass&) = delete;
    KeptPass& operator=(const KeptPass&) = delete;

    /// The report of the kept pass (BuildChoiceReport / BuildPlainReport). Safe to call from
    /// any thread while nothing else touches the object. Throws std::bad_alloc only.
    SimilarityReport Build() const;

    /// How many questions the pass numbered or grouped.
    std::size_t Questions() const noexcept { return count_; }

private:
    /// `view` rebased into the copied text when it lay in the pass's text, else copied into
    /// the kept pieces.
    std::u16string_view Rebase(std::u16string_view view, std::u16string_view from);

    ReportSettings settings_;
    bool plain_ = false;
    /// Whether the bank came through the import stage: the report carries each question's
    /// extras lines.
    bool carryExtras_ = false;
    std::int32_t firstSheetRow_ = 0;
    std::size_t count_ = 0;
    std::u16string text_;
    /// Where each sheet row starts in text_ (a workbook bank), so that a line break inside a
    /// cell does not shift the rows the report names; empty for a text bank.
    std::vector<std::size_t> rowStarts_;
    std::deque<ChoiceQuestion> choices_;
    std::deque<PlainQuestion> plains_;
    /// Texts the questions view that were not in the bank text (ordinary questions' compact
    /// bodies).
    TextStore pieces_;
};

}  // namespace kalnor::app
