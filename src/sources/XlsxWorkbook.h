#pragma once

// An .xlsx workbook held in memory: its package, its sheets by name, shared strings and date
// formats. Sheets are read when first asked for; saving writes the package with the changed
// sheet parts and every other entry as it was.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/XlsxPackage.h"
#include "sources/XlsxSheet.h"

namespace kalnor::xlsx {

class WorkbookModel {
public:
    /// Opens the workbook file at `path`. An .xls, .et or .ods file is read as the .xlsx
    /// workbook LibreOffice converts it to (see ConvertOfficeFile). Throws AutomationError with
    /// a description when the file cannot be read or converted, or is not a usable .xlsx
    /// workbook.
    static std::unique_ptr<WorkbookModel> Open(const std::filesystem::path& path);

    WorkbookModel(const WorkbookModel&) = delete;
    WorkbookModel& operator=(const WorkbookModel&) = delete;

    /// The sheet named `name` (case-insensitive); throws AutomationError when there is none or
    /// it cannot be read.
    SheetModel& Sheet(std::u16string_view name);
    /// Whether the workbook has a sheet named `name` (case-insensitive).
    bool HasSheet(std::u16string_view name) const;
    /// The sheet names in workbook order.
    std::vector<std::u16string> SheetNames() const;

    /// Writes the workbook to `path` (atomically): every sheet changed since opening is
    /// written anew, every other entry of the package copied as it was read. A converted
    /// workbook is never written over the file it was converted from (AutomationError).
    void Save(const std::filesystem::path& path);
    /// Saves to `path` as Save does; then the workbook stands for that file: Path() names it,
    /// and it is no longer a converted one.
    void SaveAs(const std::filesystem::path& path);
    /// Whether the workbook was read from an .xls, .et or .ods file through LibreOffice: it is
    /// saved as .xlsx only, to another file.
    bool Converted() const noexcept { return converted_; }
    /// How many changes were made to the sheets since opening.
    std::uint64_t ChangeCount() const noexcept;
    /// Whether there are changes that were not saved.
    bool Dirty() const noexcept { return ChangeCount() != savedChangeCount_; }

    const std::filesystem::path& Path() const noexcept { return path_; }

private:
    WorkbookModel() = default;
    struct SheetEntry {
        std::u16string name;
        std::string part;  // package part name, "" when the sheet has no usable part
        bool worksheet = true;
        std::unique_ptr<SheetModel> model;
    };

    std::filesystem::path path_;
    std::unique_ptr<Package> package_;
    std::vector<SheetEntry> sheets_;
    std::vector<std::u16string> sharedStrings_;
    std::vector<bool> dateStyles_;
    bool date1904_ = false;
    bool converted_ = false;
    std::uint64_t savedChangeCount_ = 0;
};

/// Whether a number format shows a date or time (built-in id, or the format code).
bool IsDateFormat(int id, std::string_view code) noexcept;

/// The part a relationship target points at, from the folder of the part holding the
/// relationship ("xl/"): relative or absolute, "%20" decoded, "." and ".." resolved.
std::string ResolvePartName(std::string_view sourceFolder, std::string_view target);

}  // namespace kalnor::xlsx
