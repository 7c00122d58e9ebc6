#pragma once

// What the desktop's workbook window needs of the open workbook. The window stands for the
// spreadsheet application's own window: it is shown while the application's Visible is true,
// and when the user closes it the desktop calls WorkbookWindowClosedByUser, after which the
// workbook commands report that the workbook was closed by the user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kalnor {

struct WorkbookState;

/// Where a sheet's used area lies: its first sheet row and column (1-based) and its size.
struct SheetArea {
    std::int32_t firstRow = 1;
    std::int32_t firstColumn = 1;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
};

/// The open workbook as the desktop sees it.
class WorkbookView {
public:
    virtual ~WorkbookView() = default;

    /// The workbook file's path: as opened, or as last saved with SaveAs.
    virtual std::filesystem::path Path() const = 0;
    /// The "$$$" sheet's used area (A1 alone when the sheet stores no cell); null when the
    /// workbook has no "$$$" sheet. Throws AutomationError when the sheet cannot be read.
    virtual std::optional<SheetArea> QuestionSheetArea() = 0;
    /// The text the "$$$" sheet shows in the cell at sheet position (row, column), looked up
    /// among the stored cells: empty for a cell that holds nothing, error values as their text
    /// ("#N/A"), numbers and dates as the workbook commands read them. Throws AutomationError
    /// (no "$$$" sheet, the workbook closed).
    virtual std::u16string QuestionCellText(std::int32_t row, std::int32_t column) = 0;
    /// Grows with every change to a sheet (cells written, rows sorted); the window refreshes
    /// when it moved.
    virtual std::uint64_t ChangeCount() const noexcept = 0;
    /// Whether there are changes that were not saved.
    virtual bool IsDirty() const noexcept = 0;
    /// Writes the workbook to `path`: a new file is written beside it and renamed over it when
    /// complete, so a failed save leaves an old file untouched. Throws AutomationError.
    virtual void Save(const std::filesystem::path& path) = 0;
    /// Saves to `path` as Save does, after which the workbook stands for that file: Path()
    /// gives it, and it is what a later Save(Path()) writes. Throws AutomationError (the old
    /// file stays the workbook's then).
    virtual void SaveAs(const std::filesystem::path& path) = 0;
    /// Whether the workbook was read from an .xls, .et or .ods file converted by LibreOffice:
    /// Save refuses that file, and it is saved as a new .xlsx (SaveAs) instead.
    virtual bool Converted() const noexcept { return false; }
    /// Sorts the rows below the header row of the "$$$" sheet's used area by sheet column
    /// `column`: numbers and dates ascending, then texts, booleans, error values, empty cells;
    /// equal keys keep their order. Throws AutomationError (no "$$$" sheet, merged cells or
    /// shared formulas in those rows).
    virtual void SortQuestionRows(std::int32_t column) = 0;
};

/// The open workbook's view; null when no workbook is open.
std::shared_ptr<WorkbookView> FindWorkbookView(const WorkbookState& state);

/// Calls `observer` whenever the application's Visible changes (empty to stop).
void ObserveVisible(const WorkbookState& state, std::function<void(bool visible)> observer);

/// The user closed the workbook window: Visible becomes false and the open workbook is closed
/// without saving, so the next workbook command reports it closed by the user.
void WorkbookWindowClosedByUser(const WorkbookState& state);

}  // namespace kalnor
