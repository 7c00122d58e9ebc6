#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "commands/AppState.h"
#include "commands/Commands.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "sources/ExcelAutomation.h"
#include "sources/WorkbookView.h"

namespace kalnor {

// Workbook access and the question commands on the "$$$" sheet of the open workbook.
// Automation failures leave these functions as AutomationError, except where noted; the
// command dispatcher reports them.

inline constexpr std::u16string_view kExcelStartFailedMessage =
    u"创建Excel程序失败!\r\n您的计算机上没有装Excel程序，或者Excel版本较低。\r\n"
    u"本程序最佳匹配的版本是Excel2016。\r\n您仍然可以操作文本文件。";
inline constexpr std::u16string_view kNoExcelMessage =
    u"无法打开Excel程序!\r\n您可以打开文本文件。";
inline constexpr std::u16string_view kNoQuestionSheetMessage =
    u"Excel文件中找不到名为\"$$$\"的工作表！";
inline constexpr std::u16string_view kClosedByUserMessage =
    u"Excel文件被用户关闭，请重新打开一个Excel文件！";
inline constexpr std::u16string_view kExcelModeBanner = u"\r\n***进行Excel文件操作！\r\n";

/// Starts the spreadsheet back end (at program start): app.workbook.CreateApplication, or the
/// embedded back end when that is empty. When it cannot be started, says so in a message box.
/// Leaves text mode, no workbook open and an empty WorkbookPath.
void StartExcel(AppState& app);
/// Closes an open workbook without saving and ends the back end (at exit). Failures of the
/// workbook's close are ignored.
void QuitExcel(AppState& app);
/// Closes the open workbook without saving (callers check ExcelStarted and WorkbookOpen).
/// Failures of the workbook's own close are ignored; a failure to close the Workbooks
/// collection propagates.
void CloseOpenWorkbook(AppState& app);

/// When a workbook is open: closes it without saving and hides the back end's window.
/// Used when the user opens a text file.
void CloseWorkbookAndHideExcel(AppState& app);

/// Whether a command may close the open workbook: true when none is open or app has no
/// mayCloseWorkbook question, else that question's answer.
bool MayCloseWorkbook(AppState& app);

/// The close command (57602): text mode, "信息" reset, "题库" and "输出" emptied, workbook
/// closed and the back end hidden. Cancelled, with nothing changed, when MayCloseWorkbook
/// says no.
CommandOutcome OnCloseWorkbook(AppState& app);

/// The open-workbook command (57601) with its dialog. Completed when a workbook was opened,
/// Cancelled when the dialog was or MayCloseWorkbook said no (nothing changed then), Refused
/// when the back end is missing. A workbook it closes takes its line in "题库" with it, so
/// "题库" is empty when no other workbook opens.
CommandOutcome OnOpenWorkbook(AppState& app);
/// The open-workbook command with the dialog's answer already given.
CommandOutcome OpenWorkbookAt(AppState& app, const std::filesystem::path& path);

/// Saves the open workbook's `view` to `path`, after which the workbook stands for that file:
/// later saves write there, WorkbookPath names it and "题库" says it is the open workbook.
/// Throws AutomationError, leaving the workbook as it was.
void SaveWorkbookAs(AppState& app, WorkbookView& view, const std::filesystem::path& path);

/// The "$$$" sheet of the open workbook, looked up afresh; null after telling the user why
/// (no such sheet, or the workbook window was closed by the user).
std::optional<ExcelWorksheet> FindQuestionSheet(AppState& app);

/// The multiple-choice commands on the workbook (32771-32774).
CommandOutcome RunChoiceCommandOnWorkbook(AppState& app, CommandId command);
/// Command 32777 in workbook mode (the text-mode refusal is the dispatcher's).
CommandOutcome MarkPlainOnWorkbook(AppState& app);
/// Command 32778 in workbook mode.
CommandOutcome MergePlainOnWorkbook(AppState& app);
/// The dedupe commands on the "$$$" sheet: nothing is deleted; the dedupe column (the one of
/// an earlier dedupe, whose marks it replaces, else the column right of the used area) gets
/// the header "去重" and, on each question's first row, "保留" or "重复：第R行" (R: the first
/// row of the question kept in its group). A dedupe that did not read the whole sheet (a
/// format error, a zero character) or found no question writes nothing.
CommandOutcome DedupeChoicesOnWorkbook(AppState& app);
CommandOutcome DedupePlainOnWorkbook(AppState& app);

/// The questions of the "$$$" sheet as the similarity commands read them, without changing
/// the sheet: rows below the header, one line a row, cells followed by `separator`, the dedupe
/// column left out; RowText::rowStarts is filled. `firstRow` gets the sheet row of the first
/// line. Null after telling the user why (no workbook open, no
/// "$$$" sheet).
std::optional<RowText> ReadQuestionRows(AppState& app, std::u16string_view separator,
                                        std::int32_t& firstRow);
/// The same for the workbook file at `path`, opened beside the open one (if any) and closed
/// again without saving; RowText::rowStarts is filled. `tabbed`, when given, also gets the rows
/// with a tab after each cell (with its rowStarts). Null after telling the user why (no back
/// end, no "$$$" sheet); throws AutomationError when the file cannot be opened.
std::optional<RowText> ReadQuestionRowsOf(AppState& app, const std::filesystem::path& path,
                                          std::u16string_view separator,
                                          std::int32_t& firstRow, RowText* tabbed = nullptr);

/// Writes the groupNo of every question of the list into `column` of `cells`, from `firstRow`
/// down, one row per question; then releases `cells` (also when a write fails).
void WriteGroupNumbersToSheet(std::int32_t firstRow, std::int32_t column, const ChoiceList& list,
                              ExcelRange cells);
/// The same for ordinary questions.
void WritePlainMarks(ExcelRange cells, std::int32_t firstRow, std::int32_t column,
                     const PlainList& list);

}  // namespace kalnor
