// The .xlsx reader on any input. The first byte chooses what the rest is: a whole package
// (zip, relationships, workbook, shared strings, sheets) or the XML of one sheet part, which is
// then read, written to, serialised and read again. Nothing may crash, hang or read beyond its
// input; damaged input must be refused with an AutomationError. A sheet may declare a used area
// as large as the whole sheet with one cell far away: its rows are read as the workbook
// commands read them, which must cost what the stored cells and rows cost, not the area.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "sources/AutomationError.h"
#include "sources/CellValue.h"
#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/XlsxSheet.h"
#include "sources/XlsxWorkbook.h"
#include "sources/XmlText.h"

using namespace kalnor;
using namespace kalnor::xlsx;

namespace {

void ReadSome(const SheetModel& sheet) {
    const CellBox box = sheet.UsedBox();
    fuzz::Check(box.firstRow >= 1 && box.firstColumn >= 1);
    fuzz::Check(box.lastRow >= box.firstRow && box.lastColumn >= box.firstColumn);
    int budget = 4096;
    for (std::int32_t r = box.firstRow; r <= box.lastRow && budget > 0; ++r) {
        for (std::int32_t c = box.firstColumn; c <= box.lastColumn && budget > 0; ++c, --budget) {
            try {
                (void)CellValueToText(sheet.Value(r, c));
            } catch (const AutomationError&) {
                // error values are refused as text
            }
        }
    }
}

/// Visits the stored cells of the rows below the first, as the commands do: in row-then-column
/// order, each as Value reads it, never more than the part could hold (a cell takes at least
/// the four bytes of "<c/>").
void VisitStored(const SheetModel& sheet, std::size_t partSize) {
    const CellBox box = sheet.UsedBox();
    std::size_t visits = 0;
    std::int64_t previous = -1;
    sheet.ForEachCell(box.firstRow + 1, box.lastRow, box.firstColumn, box.lastColumn,
                      [&](std::int32_t row, std::int32_t column, const CellValue& value) {
                          const std::int64_t at = std::int64_t{row} * 16384 + column;
                          fuzz::Check(at > previous);
                          previous = at;
                          fuzz::Check(row > box.firstRow && row <= box.lastRow);
                          fuzz::Check(column >= box.firstColumn && column <= box.lastColumn);
                          if (++visits <= 64) {
                              fuzz::Check(CellValueDisplayText(value) ==
                                          CellValueDisplayText(sheet.Value(row, column)));
                          }
                      });
    fuzz::Check(visits <= partSize / 4);
}

/// The "$$$" sheet's rows read as the commands read them; on a small used area the text must
/// be what reading every cell with Item gives.
void ReadRowsAsTheCommands(const std::string& path) {
    ExcelApplication app(CreateEmbeddedApplication());
    try {
        const ExcelWorkbook book = app.Workbooks().Open(xlsx::ToUtf16(path));
        const ExcelRange used = book.Sheets().Item(u"$$$").UsedRange();
        const std::int32_t rows = used.Rows().Count();
        const std::int32_t columns = used.Rows().Columns().Count();
        const RowText lastText = ReadRowText(used, 2, rows, columns, u"\t", RowEnd::LastText);
        const RowText joined = ReadRowText(used, 2, rows, columns, u"", RowEnd::LastText);
        const RowText full = ReadRowText(used, 2, rows, columns, u"\t", RowEnd::LastColumn);
        fuzz::Check(lastText.text.size() <= full.text.size());
        fuzz::Check(full.zeroRow == lastText.zeroRow && full.zeroColumn == lastText.zeroColumn);
        if (std::int64_t{rows} * columns > 4096) return;
        std::u16string tabs;
        std::u16string plain;
        for (std::int32_t i = 2; i <= rows; ++i) {
            for (std::int32_t j = 1; j <= columns; ++j) {
                const std::u16string text = CellValueToText(used.Item(i, j));
                tabs += text + u"\t";
                plain += text;
            }
            tabs += u"\r\n";
            plain += u"\r\n";
        }
        const auto beforeZero = [](const std::u16string& text) {
            return text.substr(0, text.find(u'\0'));
        };
        fuzz::Check(full.text == beforeZero(tabs));
        fuzz::Check(joined.text == beforeZero(plain));
    } catch (const AutomationError&) {
        // no "$$$" sheet, a damaged one, or an error value among its cells
    }
}

void FuzzSheet(std::string xml) {
    const std::vector<std::u16string> shared = {u"甲", u"乙"};
    const std::vector<bool> dates = {false, true};
    SheetContext context{&shared, &dates, false};
    try {
        const std::size_t size = xml.size();
        SheetModel sheet(std::move(xml), context, "fuzz");
        ReadSome(sheet);
        VisitStored(sheet, size);
        const CellBox box = sheet.UsedBox();
        const std::int32_t column = std::min<std::int32_t>(box.lastColumn + 1, 16384);
        sheet.SetValue(1, column, CellValue(std::u16string(u"相似题目")));
        sheet.SetValue(2, column, CellValue(3.0));
        SheetModel again(sheet.Serialize(), context, "fuzz again");
        fuzz::Check(CellValueToText(again.Value(1, column)) == u"相似题目");
        // A number written into a cell formatted as a date reads back as that date.
        const CellValue number = again.Value(2, column);
        fuzz::Check(std::holds_alternative<CellDate>(number) || CellValueToText(number) == u"3");
    } catch (const AutomationError&) {
    }
}

void FuzzPackage(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/kalnor-fuzz-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        try {
            auto workbook = WorkbookModel::Open(path);
            for (const auto& name : workbook->SheetNames()) {
                try {
                    ReadSome(workbook->Sheet(name));
                } catch (const AutomationError&) {
                }
            }
        } catch (const AutomationError&) {
        }
        ReadRowsAsTheCommands(path);
    }
    ::unlink(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        FuzzSheet(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        FuzzPackage(data + 1, size - 1);
    }
    return 0;
}
