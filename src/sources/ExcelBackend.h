#pragma once

// The spreadsheet back end behind the automation wrappers of ExcelAutomation.h. Each class
// stands for one kind of automation object and offers exactly the operations the program uses.
// A back end implements all six; every operation either completes or throws AutomationError
// with a readable description.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sources/CellValue.h"

namespace kalnor {

class WorkbooksObject;
class WorkbookObject;
class SheetsObject;
class WorksheetObject;
class RangeObject;

/// The spreadsheet application.
class ApplicationObject {
public:
    virtual ~ApplicationObject() = default;
    /// The collection of open workbooks.
    virtual std::shared_ptr<WorkbooksObject> Workbooks() = 0;
    /// Whether the application's window is shown; false once the user has closed it.
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetUserControl(bool userControl) = 0;
    /// Ends the application; every object of it fails afterwards.
    virtual void Quit() = 0;
};

/// The open workbooks.
class WorkbooksObject {
public:
    virtual ~WorkbooksObject() = default;
    /// Opens the workbook file at `path`; null when none could be opened without an error.
    virtual std::shared_ptr<WorkbookObject> Open(std::u16string_view path) = 0;
    /// Closes every open workbook without saving.
    virtual void Close() = 0;
};

/// One open workbook.
class WorkbookObject {
public:
    virtual ~WorkbookObject() = default;
    /// Closes the workbook; with `saveChanges` it is first saved to `fileName`.
    virtual void Close(bool saveChanges, std::u16string_view fileName, bool routeWorkbook) = 0;
    virtual std::shared_ptr<SheetsObject> Sheets() = 0;
};

/// A workbook's sheets.
class SheetsObject {
public:
    virtual ~SheetsObject() = default;
    /// The sheet named `name` (names compare case-insensitively); throws when there is none.
    virtual std::shared_ptr<WorksheetObject> Item(std::u16string_view name) = 0;
};

/// One worksheet.
class WorksheetObject {
public:
    virtual ~WorksheetObject() = default;
    /// All cells of the sheet, from A1.
    virtual std::shared_ptr<RangeObject> Cells() = 0;
    /// The used area: the smallest rectangle holding every cell the sheet stores (A1 alone
    /// for an empty sheet).
    virtual std::shared_ptr<RangeObject> UsedRange() = 0;
};

/// A rectangle of cells.
class RangeObject {
public:
    virtual ~RangeObject() = default;
    /// The same cells seen as rows (Count gives the number of rows).
    virtual std::shared_ptr<RangeObject> Rows() = 0;
    /// The same cells seen as columns (Count gives the number of columns).
    virtual std::shared_ptr<RangeObject> Columns() = 0;
    /// Cells, rows or columns, by how the range was taken; throws when beyond 32 bits.
    virtual std::int32_t Count() = 0;
    /// The sheet row and column (1-based) of the range's first cell.
    virtual std::int32_t Row() = 0;
    virtual std::int32_t Column() = 0;
    /// The cell at (`row`, `column`), 1-based and counted from the range's first row and
    /// column; it may lie beyond the range's last row or column, within the sheet.
    virtual CellValue Item(std::int32_t row, std::int32_t column) = 0;
    /// Sets that cell to `value`, a string or a number.
    virtual void PutItem(std::int32_t row, std::int32_t column, const CellValue& value) = 0;
};

/// An optional capability of a range, found with a dynamic cast: taking back a write exactly.
class CellKeeper {
public:
    virtual ~CellKeeper() = default;
    /// Keeps cell (row, column) of the range as it is now; calling the returned action puts it
    /// back exactly so, as if nothing had been written to it since.
    virtual std::function<void()> KeepCell(std::int32_t row, std::int32_t column) = 0;
};

/// An optional capability of a range, found with a dynamic cast: where it lies in its sheet.
class RangePlace {
public:
    virtual ~RangePlace() = default;
    /// The sheet row of the range's first row, counting from 1.
    virtual std::int32_t FirstSheetRow() = 0;
};

/// An optional capability of a range, found with a dynamic cast: reading only the cells the
/// sheet stores, so that reading a large range that holds few cells costs what it holds.
class StoredCellReader {
public:
    virtual ~StoredCellReader() = default;
    /// What ReadStoredCells calls for each stored cell: its row and column, counted from the
    /// range's first row and column as Item counts them, and its value.
    using Visit = std::function<void(std::int32_t row, std::int32_t column, const CellValue&)>;
    /// Calls `visit` for every stored cell in rows firstRow..lastRow and columns
    /// firstColumn..lastColumn of the range (1-based, relative to the range, as for Item), in
    /// row-then-column order, with the value Item gives. Cells that are not stored are empty and
    /// skipped; a stored cell may be empty as well (a formatted cell). Throws AutomationError
    /// as Item does.
    virtual void ReadStoredCells(std::int32_t firstRow, std::int32_t lastRow,
                                 std::int32_t firstColumn, std::int32_t lastColumn,
                                 const Visit& visit) = 0;
};

}  // namespace kalnor
