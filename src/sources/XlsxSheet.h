#pragma once

// One worksheet part of an .xlsx package. The part is kept as the bytes it was read as, with a
// compact index of its rows and cells (where each one lies in those bytes and its column); the
// cells written since are kept beside them. Saving writes the bytes back as they were read, with
// only the rows that changed written anew and <dimension> brought up to date, so untouched
// markup keeps its references, line ends, whitespace-only text and declaration byte for byte.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sources/CellValue.h"

namespace kalnor::xlsx {

/// The memory the index of one sheet may take. A stored cell costs kCellIndexBytes in it (where
/// it lies and its column), a row element kRowIndexBytes; a sheet whose index would be larger is
/// refused. The budget of 512 MiB allows 67,108,864 cells (a row counts as four cells); the
/// part's own bytes are bounded by kMaxPartSize, so one sheet holds at most about 1 GiB.
inline constexpr std::uint64_t kSheetIndexBudget = 512ull << 20;
inline constexpr std::uint64_t kCellIndexBytes = 8;
inline constexpr std::uint64_t kRowIndexBytes = 32;
/// A sheet with more cells than this is refused.
inline constexpr std::uint64_t kMaxCells = kSheetIndexBudget / kCellIndexBytes;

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

/// What SheetModel::ForEachCell calls for each stored cell: its sheet row and column and value.
using CellVisitor =
    std::function<void(std::int32_t row, std::int32_t column, const CellValue& value)>;

/// The description of a cell position outside the sheet, naming it ("单元格XFE1超出工作表范围
/// （最大XFD1048576）。"); positions below 1 or beyond 32 bits are given as row and column.
std::string OutsideSheetMessage(std::int64_t row, std::int64_t column);

class SheetModel {
public:
    /// Reads the sheet part `xml` (UTF-8, or UTF-16, UTF-32 or Latin-1, which are converted).
    /// Throws AutomationError when it is not a worksheet, is damaged, holds a DOCTYPE, or its
    /// index would take more than `indexBudget` bytes. `where` names the workbook and sheet in
    /// messages.
    SheetModel(std::string xml, SheetContext context, std::string where,
               std::uint64_t indexBudget = kSheetIndexBudget);
    SheetModel(const SheetModel&) = delete;
    SheetModel& operator=(const SheetModel&) = delete;
    ~SheetModel();

    /// The value of the cell at sheet position (row, column); empty when none is stored.
    CellValue Value(std::int32_t row, std::int32_t column) const;
    /// Calls `visit` for every stored cell in rows firstRow..lastRow and columns
    /// firstColumn..lastColumn, in row-then-column order, with the value Value gives; cells that
    /// are not stored are skipped. Its cost follows the stored cells, not the rectangle.
    void ForEachCell(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                     std::int32_t lastColumn, const CellVisitor& visit) const;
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
    /// Where a cell lies: its element starts at `offset` of the part's bytes, or of the bytes
    /// of written cells when `added` is set.
    struct CellEntry {
        std::uint32_t offset;
        std::uint16_t column;
        std::uint16_t added;
    };
    /// The cells of a row once it was written to, in column order.
    struct RowEdit {
        std::vector<CellEntry> cells;
        bool grew = false;  // a cell was added: the row's "spans" hint must cover it
    };
    struct RowEntry {
        std::int32_t row;
        std::uint32_t docIndex;  // its place among the row elements read; kNoDoc if added
        std::uint32_t begin;     // the row element in the part: [begin, end)
        std::uint32_t end;
        std::uint32_t firstCell;  // its cells as read: cells_[firstCell, firstCell + cellCount)
        std::uint32_t cellCount;
        std::unique_ptr<RowEdit> edit;  // its cells since it was written to; null before
    };
    /// A child element of the root, as read.
    struct TopElement {
        std::string_view localName;
        std::uint32_t begin;
        std::uint32_t tagEnd;      // after its start tag
        std::uint32_t contentEnd;  // where its end tag begins
        std::uint32_t end;
        bool empty;  // written as <name/>
    };

    [[noreturn]] void Damaged(const std::string& what) const;
    [[noreturn]] void BrokenXml(std::size_t at, const char* what) const;
    void BuildIndex();
    void RecomputeBox() noexcept;
    std::string_view BytesOf(const CellEntry& cell) const noexcept;
    CellValue ValueOf(const CellEntry& cell, std::int32_t row, std::int32_t column) const;
    template <class Visit>
    void ForEachCellOf(const RowEntry& row, Visit&& visit) const;
    const CellEntry* FindCell(const RowEntry& row, std::int32_t column) const;
    const TopElement* FindTop(std::string_view localName) const noexcept;
    void BeginWrite() noexcept;
    RowEntry& FindOrInsertRow(std::int32_t row);
    RowEdit& EditOf(RowEntry& row);
    std::uint32_t AddBytes(const std::string& bytes);
    std::string CellXml(const CellEntry* old, std::int32_t row, std::int32_t column,
                        const CellValue& value) const;
    bool Rewritten(const RowEntry& row) const noexcept { return row.edit || rewriteAll_; }
    void WriteRow(std::string& out, const RowEntry& row) const;
    void WriteRows(std::string& out) const;
    std::string Name(std::string_view localName) const;

    std::string xml_;    // the part as read, in UTF-8
    std::string added_;  // the elements of cells written since
    SheetContext context_;
    std::string where_;
    std::uint64_t indexBudget_;
    std::string prefix_;  // of the root's name ("x:" for <x:worksheet>)
    std::string_view rootName_;
    std::uint32_t rootTagEnd_ = 0;
    std::uint32_t rootEnd_ = 0;  // where its end tag begins
    bool rootEmpty_ = false;
    std::uint32_t encodingBegin_ = 0;  // the declaration's encoding value, if any
    std::uint32_t encodingEnd_ = 0;
    std::vector<TopElement> top_;
    std::deque<CellEntry> cells_;  // no reallocation while reading: memory grows by the cell
    std::deque<RowEntry> rows_;    // in row order (stable: duplicates keep their order)
    std::uint32_t docRows_ = 0;
    std::uint32_t rowsEnd_ = 0;  // after the last row element read
    CellBox box_;
    bool plain_ = true;  // rows and cells in order, each with its reference
    bool rewriteAll_ = false;
    std::uint64_t changeCount_ = 0;
};

/// Parses `data` into `doc` keeping references, line ends and whitespace as they stand; `data`
/// must outlive `doc`. Throws AutomationError for a DOCTYPE or malformed XML; `where` names the
/// part in messages.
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
