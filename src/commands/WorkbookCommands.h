#pragma once

#include <filesystem>

#include "commands/AppState.h"
#include "commands/Commands.h"

namespace kalnor {

// Workbook access and the question commands on the "$$$" sheet of the open workbook.

/// Starts the spreadsheet back end (at program start).
void StartExcel(AppState& app);
/// Closes an open workbook without saving and ends the back end (at exit).
void QuitExcel(AppState& app);
/// Closes the open workbook without saving (callers check ExcelStarted and WorkbookOpen).
void CloseOpenWorkbook(AppState& app);

/// When a workbook is open: closes it without saving and hides the back end's window.
/// Used when the user opens a text file.
void CloseWorkbookAndHideExcel(AppState& app);

/// The close command: text mode, "信息" reset, "题库" and "输出" emptied, workbook closed.
CommandOutcome OnCloseWorkbook(AppState& app);

/// The open-workbook command with its dialog.
CommandOutcome OnOpenWorkbook(AppState& app);
/// The open-workbook command with the dialog's answer already given.
CommandOutcome OpenWorkbookAt(AppState& app, const std::filesystem::path& path);

/// The multiple-choice commands on the workbook (32771-32774).
CommandOutcome RunChoiceCommandOnWorkbook(AppState& app, CommandId command);
/// Command 32777 in workbook mode (the text-mode refusal is the dispatcher's).
CommandOutcome MarkPlainOnWorkbook(AppState& app);
/// Command 32778 in workbook mode.
CommandOutcome MergePlainOnWorkbook(AppState& app);

}  // namespace kalnor
