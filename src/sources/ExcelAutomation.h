#pragma once

// The six automation wrappers. Each holds at most one reference to a back-end object:
// attaching a new object releases the old one, and ReleaseDispatch or destruction releases it.
// A call on an empty wrapper throws AutomationError, as a call through a released dispatch
// pointer fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/CellValue.h"
#include "sources/ExcelBackend.h"

namespace kalnor {

namespace detail {

[[noreturn]] void ThrowNotConnected(const char* what);

/// The shared part of the wrappers: one reference or none.
template <class T>
class Dispatch {
public:
    Dispatch() = default;
    explicit Dispatch(std::shared_ptr<T> object) noexcept : object_(std::move(object)) {}

    /// Holds `object` from now on; the old reference is released first.
    void AttachDispatch(std::shared_ptr<T> object) noexcept {
        object_.reset();
        object_ = std::move(object);
    }
    /// Releases the reference; the wrapper is empty afterwards.
    void ReleaseDispatch() noexcept { object_.reset(); }
    /// Whether the wrapper holds no object.
    bool IsEmpty() const noexcept { return object_ == nullptr; }
    /// The back-end object, or null.
    const std::shared_ptr<T>& Object() const noexcept { return object_; }

protected:
    T& Get(const char* what) const {
        if (!object_) ThrowNotConnected(what);
        return *object_;
    }

private:
    std::shared_ptr<T> object_;
};

}  // namespace detail

class ExcelWorkbooks;
class ExcelWorkbook;
class ExcelSheets;
class ExcelWorksheet;
class ExcelRange;

/// The spreadsheet application.
class ExcelApplication : public detail::Dispatch<ApplicationObject> {
public:
    using Dispatch::Dispatch;
    ExcelWorkbooks Workbooks() const;
    bool Visible() const;
    void SetVisible(bool visible) const;
    void SetUserControl(bool userControl) const;
    void Quit() const;
};

/// The application's open workbooks.
class ExcelWorkbooks : public detail::Dispatch<WorkbooksObject> {
public:
    using Dispatch::Dispatch;
    /// The opened workbook, or an empty wrapper when none came back.
    ExcelWorkbook Open(std::u16string_view path) const;
    void Close() const;
};

/// One open workbook.
class ExcelWorkbook : public detail::Dispatch<WorkbookObject> {
public:
    using Dispatch::Dispatch;
    /// `saveChanges` false closes without saving; `fileName` names the file when saving.
    void Close(bool saveChanges, std::u16string_view fileName, bool routeWorkbook) const;
    ExcelSheets Sheets() const;
};

/// A workbook's sheets.
class ExcelSheets : public detail::Dispatch<SheetsObject> {
public:
    using Dispatch::Dispatch;
    /// The sheet named `name`; throws AutomationError when there is none.
    ExcelWorksheet Item(std::u16string_view name) const;
};

/// One worksheet.
class ExcelWorksheet : public detail::Dispatch<WorksheetObject> {
public:
    using Dispatch::Dispatch;
    ExcelRange Cells() const;
    ExcelRange UsedRange() const;
};

/// A rectangle of cells.
class ExcelRange : public detail::Dispatch<RangeObject> {
public:
    using Dispatch::Dispatch;
    ExcelRange Rows() const;
    ExcelRange Columns() const;
    std::int32_t Count() const;
    /// The sheet row and column of the range's first cell.
    std::int32_t Row() const;
    std::int32_t Column() const;
    /// The cell at (row, column), 1-based, relative to the range.
    CellValue Item(std::int32_t row, std::int32_t column) const;
    /// Sets the cell at (row, column) to a string.
    void PutItem(std::int32_t row, std::int32_t column, std::u16string_view value) const;
    /// Sets the cell at (row, column) to a 32-bit integer.
    void PutItem(std::int32_t row, std::int32_t column, std::int32_t value) const;
    /// Empties the cell at (row, column).
    void ClearItem(std::int32_t row, std::int32_t column) const;
};

/// The sheet row of the first row of `range`, when the back end tells; otherwise none.
std::optional<std::int32_t> FirstSheetRow(const ExcelRange& range);

/// Keeps cell (row, column) of `range` so that the returned action puts it back as it is now:
/// exactly, when the back end can; otherwise by writing the cell's present text back.
std::function<void()> KeepCellForUndo(const ExcelRange& range, std::int32_t row,
                                      std::int32_t column);

/// How ReadRowText ends each row.
enum class RowEnd {
    /// After the row's last cell with text: the empty cells after it add nothing.
    LastText,
    /// After its last column, every empty cell adding its separator, as long as that padding
    /// stays within kMaxRowPadding code units in all; beyond that, rows end after their last text.
    LastColumn,
};

/// The most code units ReadRowText spends in all on separators of empty cells after the rows'
/// last texts (64 Mi, 128 MB): enough for a million rows with 64 empty columns each. A used area
/// widened by a cell far away needs far more, and its rows then end after their texts.
inline constexpr std::size_t kMaxRowPadding = std::size_t{64} << 20;

/// Rows of a range read as one text.
struct RowText {
    std::u16string text;
    /// The sheet position of the first cell, in row-major order, whose text holds U+0000: the
    /// text ends right before that zero. 0 when no cell holds one.
    std::int32_t zeroRow = 0;
    std::int32_t zeroColumn = 0;
    /// When asked for: where the text of each row read starts in `text` (ascending, one entry
    /// per row from the first row up to the last one the text holds). Cells may hold line
    /// breaks of their own, so only these tell which row a position of `text` belongs to.
    std::vector<std::size_t> rowStarts;
};

/// Rows firstRow..lastRow, columns 1..columns of `range` (relative to it) as the workbook
/// commands read a bank: for each row, each cell's text (CellValueToText) followed by
/// `separator`, then "\r\n"; the row ends as `end` says, and an empty cell before a later text
/// still adds its separator. When the back end can tell which cells are stored
/// (StoredCellReader), only those are read, so the cost follows the stored cells and the number
/// of rows rather than the area; otherwise every cell is read with Item. Throws AutomationError
/// for the first cell in row-major order that holds an error value. RowText::rowStarts is
/// filled when `withRowStarts` is true. A `skipColumn` other than 0 is left out as if the
/// sheet had no such column: the columns right of it move one to the left (zeroColumn still
/// names the cell's own column).
RowText ReadRowText(const ExcelRange& range, std::int32_t firstRow, std::int32_t lastRow,
                    std::int32_t columns, std::u16string_view separator, RowEnd end,
                    bool withRowStarts = false, std::int32_t skipColumn = 0);

}  // namespace kalnor
