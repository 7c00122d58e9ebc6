#pragma once

#include <QString>
#include <QStringList>

namespace kalnor::app {

/// How the program opens a bank file it is handed (dropped on the window, or chosen from the
/// recent files): as the open-workbook command does, as the open-text-file command does, or
/// through the import stage as 导入试卷 does.
enum class BankFileKind { Text, Workbook, Paper };

/// A workbook for ".xlsx", ".xlsm", ".xls", ".et" and ".ods" (any case; one without a "$$$"
/// sheet is then imported, see ImportsAsPaper), a paper for ".csv", ".tsv", ".json", ".docx",
/// ".doc", ".wps", ".rtf" and ".odt", else a text bank.
BankFileKind KindOfBankFile(const QString& path);

/// How many files the recent-files list keeps.
inline constexpr int kMaxRecentFiles = 8;

/// The recent-files list of the "文件" menu, newest first, as kept in the settings.
QStringList RecentFiles();
/// Puts `path` (made absolute) at the top of the list, removing an older entry of the same
/// file and whatever falls past kMaxRecentFiles; stores the list.
void AddRecentFile(const QString& path);
/// Takes `path` off the list.
void RemoveRecentFile(const QString& path);
/// Empties the list.
void ClearRecentFiles();

}  // namespace kalnor::app
