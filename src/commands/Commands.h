#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/AppState.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {

/// The question commands of the "命令" menu, by their command numbers.
enum class CommandId : int {
    ChoiceFindSimilar = 32771,   ///< number similar questions, Excel-pasteable lines
    ChoiceMergeSimilar = 32772,  ///< group similar questions, Word-pasteable text
    ChoiceFormatExcel = 32773,   ///< Excel-pasteable lines
    ChoiceFormatWord = 32774,    ///< Word-pasteable text
    PlainMarkSimilar = 32777,    ///< mark similar ordinary questions in the workbook
    PlainMergeSimilar = 32778,   ///< group similar ordinary questions
    ChoiceDedupe = 32779,        ///< keep one multiple-choice question of each similar group
    PlainDedupe = 32780,         ///< keep one ordinary question of each similar group
    ChoiceCheckNew = 32781,      ///< new multiple-choice questions not yet in the bank
    PlainCheckNew = 32782,       ///< new ordinary questions not yet in the bank
};

/// How a command ended, for the command line's exit status.
enum class CommandOutcome {
    Completed,    ///< ran and the bank parsed (the OK line was written)
    FormatError,  ///< ran, but the bank had a format error
    Refused,      ///< refused: wrong mode, no workbook, no "$$$" sheet, settings refused
    Failed,       ///< an error ended it (reported in a message box): back end or memory
    Cancelled,    ///< the user cancelled it; "信息" says so, the rest is as it was before
};

/// What the pass of a similarity command found, as AppState::onPassResult sees it.
struct PassResult {
    CommandId command = CommandId::ChoiceFindSimilar;
    /// The first question of the list after the pass (groups stand together after grouping);
    /// `choices` for the multiple-choice commands, `plains` for the ordinary-question ones.
    const ChoiceQuestion* choices = nullptr;
    const PlainQuestion* plains = nullptr;
    /// The text the questions view: the "题库" text, or the rows read from the "$$$" sheet, one
    /// line ("\r\n") per sheet row.
    std::u16string_view bankText;
    /// For a workbook bank, the sheet row of the text's first line; 0 for a text bank.
    std::int32_t firstSheetRow = 0;
    /// The thresholds the pass ran with.
    SimilarityParams params;
    /// For a workbook bank, where each sheet row's text starts in `bankText` (a cell may hold
    /// line breaks of its own, so lines are not rows); null for a text bank.
    const std::vector<std::size_t>* rowStarts = nullptr;
    /// True when the bank came through the import stage: each question's extras lines
    /// ("**解析：…", see QuestionExtras.h) follow it in bankText and travel with it.
    bool carryExtras = false;
};

/// What the check of a new batch found, as AppState::onCheckNewResult sees it.
struct CheckNewResult {
    CommandId command = CommandId::ChoiceCheckNew;
    /// The bank's and the batch's questions: the choice lists for choice-check-new, the plain
    /// lists for plain-check-new (the others are empty).
    const std::vector<const ChoiceQuestion*>* bankChoices = nullptr;
    const std::vector<const PlainQuestion*>* bankPlains = nullptr;
    const std::vector<const ChoiceQuestion*>* newChoices = nullptr;
    const std::vector<const PlainQuestion*>* newPlains = nullptr;
    /// The texts the bank's and the batch's questions view ("题库", a text file, or the rows of
    /// a "$$$" sheet), and for a workbook the sheet row of its first line (0 for a text).
    std::u16string_view bankText;
    std::int32_t bankFirstSheetRow = 0;
    std::u16string_view newText;
    std::int32_t newFirstSheetRow = 0;
    /// The check's result (CheckNewChoices, CheckNewPlain).
    const std::vector<std::int32_t>* matches = nullptr;
    SimilarityParams params;
    /// For a workbook side, where each sheet row's text starts in its text; null for a text.
    const std::vector<std::size_t>* bankRowStarts = nullptr;
    const std::vector<std::size_t>* newRowStarts = nullptr;
    /// True when the bank and the batch came through the import stage: each question's extras
    /// lines follow it in bankText or newText and travel with it.
    bool carryExtras = false;
};

inline constexpr std::u16string_view kOkLine = u"\r\n：：：OK!!!\r\n";
/// Appended to "信息" when the user cancelled a command.
inline constexpr std::u16string_view kCancelledLine = u"\r\n已取消\r\n";
inline constexpr std::u16string_view kOnlyWorkbookMessage = u"此命令仅操作Excel文件！";
inline constexpr std::u16string_view kOpenWorkbookFirstMessage = u"请先打开一个Excel文件！";
inline constexpr std::u16string_view kReadFileFailedMessage = u"读文件失败！";
inline constexpr std::u16string_view kNotRegularFileMessage =
    u"读文件失败！这不是普通文件（管道、设备等不能作为题库读取）。";
inline constexpr std::u16string_view kFileTooLargeMessage =
    u"读文件失败！文件超过了2 GiB的上限，文本文件须小于2 GiB。";
inline constexpr std::u16string_view kWriteFileFailedMessage = u"写文件失败！";
inline constexpr std::u16string_view kOutOfMemoryMessage = u"内存不足。";
/// Appended to "信息" by a command that read no question (an empty bank, comments only, or a
/// file in an encoding it does not recognise), before its OK line.
inline constexpr std::u16string_view kNoQuestionsLine = u"\r\n！！！没有读到题目。\r\n";
/// The closing line of a dedupe that read no question: nothing was cleaned.
inline constexpr std::u16string_view kNotDedupedMessage = u"\r\n：：：题库没有去重。\r\n";

/// "信息" after a format error of a dedupe's bank or a check-new's batch: the `count` lines (or
/// sheet rows) from `first` on were not checked and are left out of "输出". `side` names the
/// file ("" for the bank, "新题" for the batch).
std::u16string UncheckedLinesMessage(std::u16string_view side, std::int64_t first,
                                     std::int64_t count);
/// The same for a text that ended at a zero character on line `line`: what follows the zero,
/// `count` lines from that line on, was not read.
std::u16string ZeroCutMessage(std::u16string_view side, std::int64_t line, std::int64_t count);

/// The command dispatcher: runs one question command, routed by SourceMode. A std::bad_alloc
/// or AutomationError that ends the command is shown in a message box with its description.
CommandOutcome RunCommand(AppState& app, CommandId command);

/// The thresholds, threads, progress and cancellation a pass of this command runs with.
PassControl MakePassControl(const AppState& app);

/// Whether `number` is one of the question commands.
bool IsQuestionCommand(int number) noexcept;

// The text-mode workflows (the "题库" pane in, "输出" and "信息" out).
CommandOutcome RunChoiceCommandOnText(AppState& app, CommandId command);
CommandOutcome MergePlainOnText(AppState& app);
/// The dedupe commands on "题库": "输出" gets the bank without the questions dropped (whole
/// lines, everything else as it stands), app.droppedLines their lines, and "信息" a line
/// "删除第i题（与第j题相似）" for each.
CommandOutcome DedupeChoicesOnText(AppState& app);
CommandOutcome DedupePlainOnText(AppState& app);
/// The check-new commands: the bank is the open source ("题库" or the "$$$" sheet), the new
/// batch the text file app.newBatchPath (asked for when empty). A new question is dropped when
/// it is similar to a bank question (the bank's in the leader's role) or to an earlier new
/// question that was kept; decisions apply. "输出" gets the new file's text without the dropped
/// questions' lines, app.droppedLines those lines, "信息" a line for each dropped question.
CommandOutcome CheckNewAgainstBank(AppState& app, CommandId command);

/// The open-text-file command: switches to text mode, closes an open workbook, asks for a
/// file and reads it into "题库". Reports "读文件失败！" (through ShowFileError, with the file
/// and the reason) when the file cannot be read. Cancelled, with nothing changed, when the open
/// workbook may not be closed (app.mayCloseWorkbook).
CommandOutcome OnOpenTextFile(AppState& app);

/// Reads `path` into "题库" as the open-text-file command does, without a dialog. A file that
/// cannot be read is reported through ShowFileError with "读文件失败！" and the system's reason
/// (or with a message of its own for a file that is not a regular file or is 2 GiB or larger),
/// a lack of memory with "内存不足。"; "题库" then stays as it was. Calls app.bankOpened after a
/// successful read.
CommandOutcome OpenTextFileAt(AppState& app, const std::filesystem::path& path);

/// Opens a text bank the way the open-text-file command does, with the file already chosen:
/// text mode, the banner in "信息", an open workbook closed, then the file read into "题库".
/// Cancelled, like the command, when the open workbook may not be closed.
CommandOutcome OpenTextBank(AppState& app, const std::filesystem::path& path);

/// Opens a bank that the import stage wrote from a paper: text mode as OpenTextBank enters it,
/// `text` in "题库", and app.carryExtras set, so that the commands carry each question's extras
/// lines. Cancelled, with nothing changed, when the open workbook may not be closed.
CommandOutcome OpenImportedBank(AppState& app, std::u16string&& text);

/// The save command: asks for a file name (the pane's title proposed) and writes `paneText`.
CommandOutcome OnSaveTextFile(AppState& app, std::u16string_view paneTitle,
                              std::u16string_view paneText);

/// Writes `paneText` to `path` as a save of a pane does; reports "写文件失败！" (through
/// ShowFileError, with the file and the reason) on failure.
CommandOutcome SavePaneTextAt(AppState& app, const std::filesystem::path& path,
                              std::u16string_view paneText);

}  // namespace kalnor
