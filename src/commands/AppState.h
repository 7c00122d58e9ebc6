#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "commands/CommandSummary.h"
#include "commands/UserInterface.h"
#include "commands/pane/Pane.h"
#include "decisions/Decisions.h"
#include "settings/Settings.h"
#include "sources/TextLines.h"
#include "sources/WorkbookAccess.h"

namespace kalnor {

struct PassResult;
struct CheckNewResult;

/// Everything a command reads and changes, owned by the front end and passed to every
/// command: the settings, the panes, the user interface, the source mode and the workbook.
struct AppState {
    AppState(PaneSet& paneSet, UserInterface& userInterface) : panes(paneSet), ui(userInterface) {}

    PaneSet& panes;
    UserInterface& ui;
    Settings settings;
    /// false: the question commands read the "题库" pane; true: the "$$$" sheet of the workbook.
    bool SourceMode = false;
    WorkbookState workbook;
    /// Asked before a command closes the open workbook (opening a workbook or a text file, the
    /// close command); false stops the command before it changes anything. Empty: the workbook
    /// is closed without a question.
    std::function<bool()> mayCloseWorkbook;

    /// Worker threads for the similarity passes (0 = one per core).
    unsigned threads = 0;
    /// Progress of a long pass, (done, total); may be empty.
    std::function<void(std::size_t, std::size_t)> progress;
    /// Set to true (from any thread) to cancel a running pass.
    const std::atomic<bool>* cancel = nullptr;
    /// Called with the file each time a bank was opened: a text file read into "题库", or a
    /// workbook opened or saved under a new name. May be empty.
    std::function<void(const std::filesystem::path&)> bankOpened;
    /// When set, a question command that reads the bank sums up what it found here.
    CommandSummary* summary = nullptr;
    /// When set, runs a long step (reading and decoding a file, formatting a bank) away from
    /// the front end's event thread, keeping that thread answering and offering to cancel, and
    /// returns once the step is over: true when it ran to the end, false when the user cancelled
    /// (the step may then still be running; it owns everything it touches). `label` says what
    /// the step does, for a front end that shows it. A std::bad_alloc the step throws is
    /// rethrown. When empty, the step runs where it is called.
    std::function<bool(std::function<void()> step, std::u16string_view label)> background;

    /// True when the text in "题库" (and the new batch of a check) came through the import
    /// stage: the text commands then print each question's extras lines ("**解析：…", see
    /// QuestionExtras.h) after it and drop them with it. False keeps every output exactly as
    /// the bank's layout alone gives it.
    bool carryExtras = false;
    /// The same for the new batch of a check (the batch in newBatchText came through the
    /// import stage): the batch's questions that go to "输出" keep their extras lines and
    /// dropped ones lose them with them.
    bool carryBatchExtras = false;

    /// The teacher's decisions the question commands apply; null when none are loaded.
    std::shared_ptr<const Decisions> decisions;
    /// Left by a dedupe command on a text bank: the lines of "题库" (0-based) that the
    /// cleaned bank in "输出" leaves out, so that a front end can write the file's own bytes
    /// without them. Empty after any other command.
    std::vector<LineRange> droppedLines;
    /// Left by reading a text file into "题库" when the file's text ended at a zero character:
    /// where, and the size of the text the pane got. What followed the zero was never read, so
    /// a dedupe of that bank is incomplete; it applies while the bank text has that size.
    struct BankZeroCut {
        ZeroCut cut;
        std::size_t textSize = 0;
    };
    std::optional<BankZeroCut> bankZeroCut;
    /// The new batch the check-new commands read (a text file); empty: they ask for one.
    std::filesystem::path newBatchPath;
    /// When set, the check-new commands take this text as the new batch instead of reading
    /// newBatchPath (a batch that the import stage read from a paper; newBatchPath still names
    /// the paper in messages).
    std::optional<std::u16string> newBatchText;
    /// When set, the similarity commands hand it what their pass found, right after the pass
    /// and while the questions still live (a report of the groups is built from it). It must
    /// not change the questions; what it throws ends the command as a failure of the pass would.
    std::function<void(const PassResult&)> onPassResult;
    /// Called by the check-new commands after the check, while the questions still live (a
    /// report of the matches is built from it). It must not change the questions.
    std::function<void(const CheckNewResult&)> onCheckNewResult;
};

}  // namespace kalnor
