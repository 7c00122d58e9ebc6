// The .xlsx reader on any input. The first byte chooses what the rest is: a whole package
// (zip, relationships, workbook, shared strings, sheets) or the XML of one sheet part, which is
// then read, written to, serialised and read again. Nothing may crash, hang or read beyond its
// input; damaged input must be refused with an AutomationError.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "sources/AutomationError.h"
#include "sources/CellValue.h"
#include "sources/XlsxSheet.h"
#include "sources/XlsxWorkbook.h"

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

void FuzzSheet(std::string xml) {
    const std::vector<std::u16string> shared = {u"甲", u"乙"};
    const std::vector<bool> dates = {false, true};
    SheetContext context{&shared, &dates, false};
    try {
        SheetModel sheet(std::move(xml), context, "fuzz");
        ReadSome(sheet);
        const CellBox box = sheet.UsedBox();
        const std::int32_t column = std::min<std::int32_t>(box.lastColumn + 1, 16384);
        sheet.SetValue(1, column, CellValue(std::u16string(u"相似题目")));
        sheet.SetValue(2, column, CellValue(3.0));
        SheetModel again(sheet.Serialize(), context, "fuzz again");
        fuzz::Check(CellValueToText(again.Value(1, column)) == u"相似题目");
        fuzz::Check(CellValueToText(again.Value(2, column)) == u"3");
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
