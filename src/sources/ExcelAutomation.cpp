/*
 * Forwards calls on the value-like wrapper objects to whichever spreadsheet back end stands behind
 * them, and builds larger operations on top. Optional abilities of a back end are found by casting
 * the wrapped object to a further interface, with a slower or poorer way, or no answer, when the
 * cast fails. ReadRowText is the main user: it feeds cells, in row order, to a RowTextBuilder,
 * which joins them into one text with separators and line ends and can note where each row starts.
 */
#include "sources/ExcelAutomation.h"

#include <algorithm>
#include <vector>

#include "sources/AutomationError.h"

namespace kalnor {

namespace detail {

// `what` names the kind of object and appears in brackets in the message.
void ThrowNotConnected(const char* what) {
    throw AutomationError(std::string("自动化对象未连接（") + what + "）。");
}

}  // namespace detail

// The object the back end returns is wrapped again, so callers deal only with wrappers; Open,
// Sheets, Item and the range calls below do the same.
ExcelWorkbooks ExcelApplication::Workbooks() const {
    return ExcelWorkbooks(Get("Application").Workbooks());
}
bool ExcelApplication::Visible() const { return Get("Application").Visible(); }
void ExcelApplication::SetVisible(bool visible) const { Get("Application").SetVisible(visible); }
void ExcelApplication::SetUserControl(bool userControl) const {
    Get("Application").SetUserControl(userControl);
}
void ExcelApplication::Quit() const { Get("Application").Quit(); }

ExcelWorkbook ExcelWorkbooks::Open(std::u16string_view path) const {
    return ExcelWorkbook(Get("Workbooks").Open(path));
}
void ExcelWorkbooks::Close() const { Get("Workbooks").Close(); }

void ExcelWorkbook::Close(bool saveChanges, std::u16string_view fileName,
                          bool routeWorkbook) const {
    Get("Workbook").Close(saveChanges, fileName, routeWorkbook);
}
ExcelSheets ExcelWorkbook::Sheets() const { return ExcelSheets(Get("Workbook").Sheets()); }

ExcelWorksheet ExcelSheets::Item(std::u16string_view name) const {
    return ExcelWorksheet(Get("Sheets").Item(name));
}

ExcelRange ExcelWorksheet::Cells() const { return ExcelRange(Get("Worksheet").Cells()); }
ExcelRange ExcelWorksheet::UsedRange() const { return ExcelRange(Get("Worksheet").UsedRange()); }

ExcelRange ExcelRange::Rows() const { return ExcelRange(Get("Range").Rows()); }
ExcelRange ExcelRange::Columns() const { return ExcelRange(Get("Range").Columns()); }
std::int32_t ExcelRange::Count() const { return Get("Range").Count(); }
std::int32_t ExcelRange::Row() const { return Get("Range").Row(); }
std::int32_t ExcelRange::Column() const { return Get("Range").Column(); }
CellValue ExcelRange::Item(std::int32_t row, std::int32_t column) const {
    return Get("Range").Item(row, column);
}
void ExcelRange::PutItem(std::int32_t row, std::int32_t column, std::u16string_view value) const {
    Get("Range").PutItem(row, column, CellValue(std::u16string(value)));
}
void ExcelRange::PutItem(std::int32_t row, std::int32_t column, std::int32_t value) const {
    // A CellValue has no integer form, so the number goes in as a double, which holds every 32-bit
    // integer exactly.
    Get("Range").PutItem(row, column, CellValue(static_cast<double>(value)));
}
// Writes the empty value, which is a different thing from a cell holding a string of length zero.
void ExcelRange::ClearItem(std::int32_t row, std::int32_t column) const {
    Get("Range").PutItem(row, column, CellValue());
}

// Null when the back end's range does not offer RangePlace, so the caller has to be ready for no
// answer.
std::optional<std::int32_t> FirstSheetRow(const ExcelRange& range) {
    if (auto place = std::dynamic_pointer_cast<RangePlace>(range.Object())) {
        return place->FirstSheetRow();
    }
    return std::nullopt;
}

// Call this before changing the cell: the returned function puts back what the cell holds now.
std::function<void()> KeepCellForUndo(const ExcelRange& range, std::int32_t row,
                                      std::int32_t column) {
    if (auto keeper = std::dynamic_pointer_cast<CellKeeper>(range.Object())) {
        return keeper->KeepCell(row, column);
    }
    // The fallback keeps text only, so a number 5 is put back as the string "5". An error value
    // throws here, before the caller has changed anything. The function holds its own copy of the
    // range wrapper.
    const std::u16string text = CellValueToText(range.Item(row, column));
    return [range, row, column, text] { range.PutItem(row, column, text); };
}

namespace {

/// Builds a RowText from the cells of the rows handed to it in row-major order.
class RowTextBuilder {
public:
    // A skipColumn outside 1 to `columns` counts as none. Otherwise the text has one place fewer:
    // 5 columns with column 2 skipped give 4. `separator` is kept as a view and must outlive the
    // builder.
    RowTextBuilder(std::int32_t firstRow, std::int32_t columns, std::u16string_view separator,
                   RowEnd end, std::int32_t originRow, std::int32_t originColumn,
                   bool withRowStarts, std::int32_t skipColumn)
        : row_(firstRow),
          columns_(skipColumn >= 1 && skipColumn <= columns ? columns - 1 : columns),
          separator_(separator),
          padding_(end == RowEnd::LastColumn && !separator.empty()),
          originRow_(originRow),
          originColumn_(originColumn),
          rowStarts_(withRowStarts),
          skipColumn_(skipColumn >= 1 && skipColumn <= columns ? skipColumn : 0) {
        if (rowStarts_) out_.rowStarts.push_back(0);
    }

    void Cell(std::int32_t row, std::int32_t column, const CellValue& value) {
        // Every cell is converted, even after a zero, so that an error value anywhere fails the
        // read as it always did.
        const std::u16string text = CellValueToText(value);
        // After a zero character nothing more is added, but the conversion above has still run.
        if (zero_ || text.empty() || column == skipColumn_) return;
        // The place of the cell in the row text, with the skipped column taken out.
        const std::int32_t place = skipColumn_ != 0 && column > skipColumn_ ? column - 1 : column;
        if (place > columns_) return;
        EndRowsBefore(row);
        // Each text brings its own separator after it, so only the places between are filled:
        // after place 1, a cell at place 4 adds two separators. The loop leaves column_ at the new
        // place.
        for (++column_; column_ < place; ++column_) out_.text += separator_;
        // The text ends at the first zero character. What precedes it is kept, without a
        // separator, and the cell's position is noted in sheet numbering: row 2 of a range
        // starting at row 3 is row 4.
        const std::size_t zero = text.find(u'\0');
        if (zero != std::u16string::npos) {
            out_.text.append(text, 0, zero);
            out_.zeroRow = originRow_ + row - 1;
            out_.zeroColumn = originColumn_ + column - 1;
            zero_ = true;
            return;
        }
        out_.text += text;
        out_.text += separator_;
    }

    RowText Finish(std::int32_t firstRow, std::int32_t lastRow) {
        // Ends the last row and any empty rows after it. After a zero character the text stops
        // where it is, without a further line end.
        if (!zero_) EndRowsBefore(lastRow + 1);
        // The start noted after the last row's line end belongs to no row.
        const auto rows = static_cast<std::size_t>(lastRow - firstRow + 1);
        // Three rows note four starts: the 0 from the constructor and one after each line end. A
        // text cut short by a zero has fewer and is left alone.
        if (out_.rowStarts.size() > rows) out_.rowStarts.resize(rows);
        if (padding_ && paddingUnits_ > 0) {
            ShiftRowStarts();
            Pad();
        }
        return std::move(out_);
    }

private:
    // Closes the current row and writes a bare line end for each row without cells before `row`;
    // for the row already being built it does nothing.
    void EndRowsBefore(std::int32_t row) {
        for (; row_ < row; ++row_) {
            if (padding_) {
                // Places after the row's last text: with 4 columns and the last text in column 1,
                // three are empty. They are only noted here and written by Pad.
                const auto empty = static_cast<std::size_t>(columns_ - column_);
                if (empty > 0) {
                    paddingUnits_ += empty * separator_.size();
                    // Over the limit, padding is given up for the whole text, rows already noted
                    // included, so rows are either all padded or none is.
                    if (paddingUnits_ > kMaxRowPadding) {
                        padding_ = false;
                        pads_ = {};
                    } else {
                        pads_.push_back({out_.text.size(), empty});
                    }
                }
            }
            out_.text += u"\r\n";
            column_ = 0;
            if (rowStarts_) out_.rowStarts.push_back(out_.text.size());
        }
    }

    /// Moves each row start past the padding Pad puts in before it.
    void ShiftRowStarts() {
        std::size_t shift = 0;
        auto pad = pads_.begin();
        for (std::size_t& start : out_.rowStarts) {
            // Strictly less, because the pad of an empty row lies exactly at that row's own start
            // and must not move it. With a one-unit separator, a pad of 3 cells at 2 moves the
            // next start from 4 to 7.
            for (; pad != pads_.end() && pad->at < start; ++pad) {
                shift += pad->cells * separator_.size();
            }
            start += shift;
        }
    }

    /// Puts the separators of the empty cells after each row's last text in, from the back.
    void Pad() {
        std::u16string& text = out_.text;
        std::size_t source = text.size();
        text.resize(text.size() + paddingUnits_);
        std::size_t target = text.size();
        for (auto pad = pads_.rbegin(); pad != pads_.rend(); ++pad) {
            const std::size_t length = source - pad->at;
            target -= length;
            // Source and target may overlap with the target further right, so the copy has to run
            // backward.
            std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(pad->at),
                               text.begin() + static_cast<std::ptrdiff_t>(source),
                               text.begin() + static_cast<std::ptrdiff_t>(target + length));
            for (std::size_t k = 0; k < pad->cells; ++k) {
                target -= separator_.size();
                std::copy(separator_.begin(), separator_.end(),
                          text.begin() + static_cast<std::ptrdiff_t>(target));
            }
            // The text before this pad is moved next. Once the first pad is written, source and
            // target meet, and what lies before it is already in place.
            source = pad->at;
        }
    }

    struct Padding {
        // Counted in the text before any padding is put in, as the row starts are until
        // ShiftRowStarts moves them.
        std::size_t at;     // where the row's "\r\n" is
        std::size_t cells;  // empty cells after its last text
    };

    RowText out_;
    std::int32_t row_;         // the row being built
    std::int32_t column_ = 0;  // the last column written in it
    std::int32_t columns_;
    std::u16string_view separator_;
    bool padding_;
    std::int32_t originRow_;
    std::int32_t originColumn_;
    bool rowStarts_;
    std::int32_t skipColumn_;  // the column left out (0: none)
    bool zero_ = false;
    // Total length of the noted padding in UTF-16 units, not in cells.
    std::size_t paddingUnits_ = 0;
    std::vector<Padding> pads_;
};

}  // namespace

// Rows and columns are relative to the range. An empty request gives an empty RowText without
// asking the range anything. An error value in a cell that is read throws AutomationError, and no
// partial text is returned.
RowText ReadRowText(const ExcelRange& range, std::int32_t firstRow, std::int32_t lastRow,
                    std::int32_t columns, std::u16string_view separator, RowEnd end,
                    bool withRowStarts, std::int32_t skipColumn) {
    if (firstRow > lastRow || columns < 1) return {};
    RowTextBuilder builder(firstRow, columns, separator, end, range.Row(), range.Column(),
                           withRowStarts, skipColumn);
    // Visits stored cells only, which matters when the area is large and mostly empty. The other
    // branch asks for each cell in turn; the builder ignores empty ones, so both ways give the
    // same text.
    if (auto reader = std::dynamic_pointer_cast<StoredCellReader>(range.Object())) {
        reader->ReadStoredCells(firstRow, lastRow, 1, columns,
                                [&](std::int32_t row, std::int32_t column, const CellValue& value) {
                                    builder.Cell(row, column, value);
                                });
    } else {
        for (std::int32_t i = firstRow; i <= lastRow; ++i) {
            for (std::int32_t j = 1; j <= columns; ++j) builder.Cell(i, j, range.Item(i, j));
        }
    }
    return builder.Finish(firstRow, lastRow);
}

}  // namespace kalnor
