#pragma once

// The teacher's decisions about the open bank, as the desktop keeps them: in a decisions file
// beside the bank ("BANK.kalnor.json"), read when the bank is opened, saved after every change
// and handed to the question commands through AppState::decisions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/AppState.h"
#include "decisions/Decisions.h"
#include "report/SimilarityReport.h"

class QTimer;

namespace kalnor::app {

/// The decisions file of a bank: the bank's file name with ".kalnor.json" added
/// ("/x/bank.txt" → "/x/bank.txt.kalnor.json"), so that a text bank and a workbook of the
/// same name keep their decisions apart.
std::filesystem::path DecisionsFileFor(const std::filesystem::path& bank);

/// The fingerprint of a question of a report, the same as the one its parsed question has
/// (ChoiceFingerprint / PlainFingerprint): a report keeps the fields the fingerprint counts.
std::string QuestionFingerprint(const SimilarityReport& report, const ReportQuestion& question);
/// The excerpt the decisions file shows for a question of a report (UTF-8).
std::string QuestionExcerpt(const ReportQuestion& question);

/// The decisions of the bank that is open. While a bank file is known they are read from and
/// saved to its decisions file; the commands see them through `app.decisions` (null while the
/// bank has no decisions file, so that a bank without decisions runs exactly as before).
class BankDecisions {
public:
    explicit BankDecisions(AppState& app);
    /// Saves what is not saved yet (without a message: the desktop is closing).
    ~BankDecisions();
    BankDecisions(const BankDecisions&) = delete;
    BankDecisions& operator=(const BankDecisions&) = delete;

    /// A decisions file at least this large is read again and rewritten at most once every
    /// kGatherFor: a change within that time of the last save is in force at once and saved
    /// with the others made meanwhile when the time is up (or when the bank is closed or
    /// another is opened), so that clicking faster than a large file is written costs one
    /// save, not one a click. A smaller file is saved at every change.
    static constexpr std::uintmax_t kGatherFromBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kGatherFor{2000};

    /// The bank at `bank` was opened: reads its decisions file when there is one. A file that
    /// cannot be read or is malformed is reported (the file and the fault) and is left alone:
    /// no decision is applied, and none is saved over it until the bank is opened again.
    void Open(const std::filesystem::path& bank);
    /// The open bank was saved as `bank` (a workbook saved under a new name): its decisions go
    /// with it, saved at once beside the new file. Without decisions in force, or with a broken
    /// decisions file, this is Open(bank).
    void MoveTo(const std::filesystem::path& bank);
    /// No bank file is open any more (the bank was closed): no decisions.
    void Forget();

    /// The decisions file of the open bank; empty when no bank file is open.
    const std::filesystem::path& File() const noexcept { return file_; }
    /// The decisions in force (none when no file was read or made).
    const Decisions& Current() const noexcept;
    /// Whether the decisions file is malformed or unreadable (and so left alone).
    bool Broken() const noexcept { return !problem_.empty(); }
    /// Whether changes wait for a gathered save.
    bool SavePending() const noexcept { return !pending_.empty(); }
    /// Saves at once the changes a gathered save still holds (nothing when none wait).
    void SaveNow();

    /// Applies `change` (which returns whether it changed anything) to the decisions and saves
    /// them at once: the decisions file is read again and the changes not yet saved are made
    /// on it (SaveDecisionsMerging), so that two desktops, or a desktop and a hand edit, on one
    /// file lose nothing of each other's; the decisions in force are then the file's. Refused
    /// with a message when no bank file is open or its decisions file is broken. A failed save
    /// is shown with the file and the reason; the change stays in force (and is saved with the
    /// next one), so nothing the teacher decided is lost. Returns whether the decisions
    /// changed.
    bool Change(const std::function<bool(Decisions&)>& change);

private:
    /// Shows the broken file's fault again, saying that the file was not overwritten.
    void ShowBroken() const;
    /// Saves the edits not yet saved, merged into the file as it stands; a failure is shown
    /// unless `quiet`.
    void Save(bool quiet = false);

    AppState& app_;
    std::filesystem::path file_;
    std::shared_ptr<const Decisions> decisions_;
    /// What was decided here and is not saved yet.
    DecisionEdits pending_;
    /// The size of the decisions file when it was last read or written, and when that was.
    std::uintmax_t fileBytes_ = 0;
    std::chrono::steady_clock::time_point lastSave_{};
    /// Runs a gathered save.
    std::unique_ptr<QTimer> timer_;
    /// The message naming the file and its fault, while it is broken.
    std::string problem_;
};

}  // namespace kalnor::app
