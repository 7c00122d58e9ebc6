#pragma once

// One worksheet part of an .xlsx package, held as its XML tree with an index of its rows and
// cells. Untouched parts of the tree are written back exactly as read: the tree keeps entity
// and character references as they stand in the file, whitespace-only text and the XML
// declaration.

#include <cstdint>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "sources/CellValue.h"

namespace kalnor::xlsx {

/// A sheet with more cells than this is refused.
inline constexpr std::uint64_t kMaxCells = 100'000'000;

/// What cell values refer to outside the sheet part.
struct SheetContext {
    const std::vector<std::u16string>* sharedStrings = nullptr;
    /// Per cell format (the cell's "s"): true when it shows a date or time.
    const std::vector<bool>* dateStyles = nullptr;
    /// Dates count from 1904-01-01 instead of 1900-01-00.
    bool date1904 = false;
};

/// The rectangle of stored cells, 1-based and inclusive.
struct CellBox {
    std::int32_t firstRow = 1;
    std::int32_t firstColumn = 1;
    std::int32_t lastRow = 1;
    std::int32_t lastColumn = 1;
    /// True when the sheet stores no cell (the box is then A1).
    bool empty = true;
};

class SheetModel {
public:
    /// Parses the sheet part `xml`. Throws AutomationError when it is not a worksheet, is
    /// damaged, holds a DOCTYPE, or has more than kMaxCells cells. `where` names the workbook
    /// and sheet in messages.
    SheetModel(std::string xml, SheetContext context, std::string where);
    SheetModel(const SheetModel&) = delete;
    SheetModel& operator=(const SheetModel&) = delete;

    /// The value of the cell at sheet position (row, column); empty when none is stored.
    CellValue Value(std::int32_t row, std::int32_t column) const;
    /// Stores `value` (string, number, boolean, or empty) in the cell at (row, column).
    void SetValue(std::int32_t row, std::int32_t column, const CellValue& value);
    /// The bounding box of every stored cell, formatted empty ones included.
    CellBox UsedBox() const noexcept { return box_; }

    /// Keeps cell (row, column) as it is now; the returned action puts it back exactly so and
    /// takes back the change count, as if nothing had been written to the cell since. Valid
    /// while the sheet lives and only when no other cell was added meanwhile in its row.
    std::function<void()> KeepCell(std::int32_t row, std::int32_t column);

    /// Sorts sheet rows firstRow..lastRow by the values in `column`: numbers (and dates) in
    /// ascending order, then texts, booleans, error values and empty cells; equal keys keep
    /// their order. Throws AutomationError when the rows hold merged cells or shared or array
    /// formulas, which cannot be moved row by row.
    void SortRows(std::int32_t firstRow, std::int32_t lastRow, std::int32_t column);

    /// How many changes were made since the sheet was read; 0 = unchanged, written back as read.
    std::uint64_t ChangeCount() const noexcept { return changeCount_; }

    /// The sheet part as XML, with its <dimension> brought up to date.
    std::string Serialize();

private:
    struct CellSlot {
        std::int32_t column;
        pugi::xml_node node;
    };
    struct RowSlot {
        std::int32_t row;
        pugi::xml_node node;
        std::vector<CellSlot> cells;
    };

    [[noreturn]] void Damaged(const std::string& what) const;
    void BuildIndex();
    void RecomputeBox() noexcept;
    CellValue ValueOf(pugi::xml_node cell, std::int32_t row, std::int32_t column) const;
    void EnsureExplicitRefs();
    RowSlot& FindOrInsertRow(std::int32_t row);
    CellSlot& FindOrInsertCell(RowSlot& row, std::int32_t column);
    void UpdateDimension();
    std::string Name(const char* localName) const;

    std::string buffer_;  // parsed in place: the tree points into it
    pugi::xml_document doc_;
    pugi::xml_node root_;
    pugi::xml_node sheetData_;
    std::string prefix_;
    SheetContext context_;
    std::string where_;
    std::vector<RowSlot> rows_;
    CellBox box_;
    bool refsExplicit_ = false;
    bool ordered_ = true;
    std::uint64_t changeCount_ = 0;
};

/// Parses `data` into `doc` keeping references, line ends and whitespace as they stand (the
/// form SheetModel writes back unchanged); `data` must outlive `doc`. Throws AutomationError
/// for a DOCTYPE or malformed XML; `where` names the part in messages.
void LoadRawXml(pugi::xml_document& doc, std::string& data, const std::string& where);

/// Parses `data` into `doc` the ordinary way (references decoded). Throws as LoadRawXml.
void LoadXml(pugi::xml_document& doc, const std::string& data, const std::string& where);

/// The local part of an element or attribute name ("c" for "x:c").
const char* LocalName(const char* name) noexcept;

/// The character data of an element: its text and CDATA children joined, references decoded.
std::string ElementText(pugi::xml_node element);

/// The text of a string item (<si> or <is>): a single <t>, or the <t> of each rich-text run,
/// phonetic runs left out; "_xHHHH_" escapes decoded.
std::u16string StringItemText(pugi::xml_node item);

}  // namespace kalnor::xlsx
