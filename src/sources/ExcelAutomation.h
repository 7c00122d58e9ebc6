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
    /// The cell at (row, column), 1-based, relative to the range.
    CellValue Item(std::int32_t row, std::int32_t column) const;
    /// Sets the cell at (row, column) to a string.
    void PutItem(std::int32_t row, std::int32_t column, std::u16string_view value) const;
    /// Sets the cell at (row, column) to a 32-bit integer.
    void PutItem(std::int32_t row, std::int32_t column, std::int32_t value) const;
};

/// The sheet row of the first row of `range`, when the back end tells; otherwise none.
std::optional<std::int32_t> FirstSheetRow(const ExcelRange& range);

/// Keeps cell (row, column) of `range` so that the returned action puts it back as it is now:
/// exactly, when the back end can; otherwise by writing the cell's present text back.
std::function<void()> KeepCellForUndo(const ExcelRange& range, std::int32_t row,
                                      std::int32_t column);

}  // namespace kalnor
