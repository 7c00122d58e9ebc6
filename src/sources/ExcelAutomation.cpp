#include "sources/ExcelAutomation.h"

#include "sources/AutomationError.h"

namespace kalnor {

namespace detail {

void ThrowNotConnected(const char* what) {
    throw AutomationError(std::string("自动化对象未连接（") + what + "）。");
}

}  // namespace detail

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
CellValue ExcelRange::Item(std::int32_t row, std::int32_t column) const {
    return Get("Range").Item(row, column);
}
void ExcelRange::PutItem(std::int32_t row, std::int32_t column, std::u16string_view value) const {
    Get("Range").PutItem(row, column, CellValue(std::u16string(value)));
}
void ExcelRange::PutItem(std::int32_t row, std::int32_t column, std::int32_t value) const {
    Get("Range").PutItem(row, column, CellValue(static_cast<double>(value)));
}

std::optional<std::int32_t> FirstSheetRow(const ExcelRange& range) {
    if (auto place = std::dynamic_pointer_cast<RangePlace>(range.Object())) {
        return place->FirstSheetRow();
    }
    return std::nullopt;
}

std::function<void()> KeepCellForUndo(const ExcelRange& range, std::int32_t row,
                                      std::int32_t column) {
    if (auto keeper = std::dynamic_pointer_cast<CellKeeper>(range.Object())) {
        return keeper->KeepCell(row, column);
    }
    const std::u16string text = CellValueToText(range.Item(row, column));
    return [range, row, column, text] { range.PutItem(row, column, text); };
}

}  // namespace kalnor
