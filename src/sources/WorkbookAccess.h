#pragma once

#include <string>

namespace kalnor {

/// What the program keeps about the spreadsheet back end and the open workbook.
struct WorkbookState {
    /// True when the back end was started; never changes after start-up.
    bool ExcelStarted = false;
    /// True while a workbook is open.
    bool WorkbookOpen = false;
    /// Full path of the workbook chosen last.
    std::u16string WorkbookPath;
};

}  // namespace kalnor
