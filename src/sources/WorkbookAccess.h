#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sources/ExcelAutomation.h"

namespace kalnor {

/// What the program keeps about the spreadsheet back end and the open workbook.
struct WorkbookState {
    /// True when the back end was started; never changes after start-up.
    bool ExcelStarted = false;
    /// True while a workbook is open.
    bool WorkbookOpen = false;
    /// Full path of the workbook chosen last.
    std::u16string WorkbookPath;

    /// The spreadsheet application the program started.
    ExcelApplication Excel;
    /// That application's Workbooks collection.
    ExcelWorkbooks Workbooks;
    /// The open workbook.
    ExcelWorkbook Workbook;
    /// The open workbook's Sheets collection.
    ExcelSheets Sheets;

    /// Starts the back end; null when it cannot be started. Empty: the embedded .xlsx back end.
    std::function<std::shared_ptr<ApplicationObject>()> CreateApplication;
};

}  // namespace kalnor
