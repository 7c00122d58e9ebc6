// Times the embedded workbook back end on a large "$$$" sheet: opening, reading every cell of
// the used area through the automation wrappers, writing a new column and saving.
//
//   workbook_bench [ROWS]     (default 14286 questions x 7 columns = about 100,000 cells)
//
// The bank is made with openpyxl (/usr/bin/python3, python3-openpyxl) by the tests' generator.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/Utf.h"
#include "sources/WorkbookAccess.h"
#include "sources/WorkbookView.h"

using namespace kalnor;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed seconds as a double; the steady clock keeps a system time change from distorting a
// measurement.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int questions = argc > 1 ? std::atoi(argv[1]) : 14286;
    const auto folder = std::filesystem::temp_directory_path() / "kalnor-workbook-bench";
    std::filesystem::create_directories(folder);
    const auto bank = folder / "bank.xlsx";
    // The shell runs this command, so the single quotes matter: they keep the JSON's double quotes
    // intact and stop the shell from expanding "$$" to its process id.
    const std::string make = "/usr/bin/python3 '" KALNOR_GENERATOR "' '" + bank.string() +
                             "' '[{\"title\": \"$$$\", \"count\": " + std::to_string(questions) +
                             "}]'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "workbook_bench: could not make the bank (python3-openpyxl?)\n");
        return 1;
    }

    // The clock starts only after the bank exists, so making it is not counted.
    auto start = Clock::now();
    WorkbookState state;
    // The state is filled by hand, application first, because each later object comes from the one
    // before; the save step looks up its view through this same state.
    state.Excel.AttachDispatch(CreateEmbeddedApplication());
    state.Workbook = state.Excel.Workbooks().Open(Utf8ToUtf16(bank.string()));
    state.Sheets = state.Workbook.Sheets();
    state.WorkbookOpen = true;
    const ExcelWorksheet sheet = state.Sheets.Item(u"$$$");
    const ExcelRange used = sheet.UsedRange();
    const double open = Since(start);

    start = Clock::now();
    const std::int32_t rows = used.Rows().Count();
    const std::int32_t columns = used.Rows().Columns().Count();
    std::u16string text;
    // Item counts from 1 within the used range, so the first row is read and timed too.
    for (std::int32_t i = 1; i <= rows; ++i) {
        for (std::int32_t j = 1; j <= columns; ++j) {
            // Collecting the text gives the reads a visible result, whose length is printed at the
            // end.
            text += CellValueToText(used.Item(i, j));
            text += u'\t';
        }
        text += u"\r\n";
    }
    const double read = Since(start);

    start = Clock::now();
    const ExcelRange cells = sheet.Cells();
    cells.PutItem(1, columns + 1, std::u16string_view(u"相似题目"));
    // Row 1 has the heading, so numbers start at row 2 and cycle through 0 to 96: row 96 gets 96,
    // row 97 gets 0.
    for (std::int32_t i = 2; i <= rows; ++i) cells.PutItem(i, columns + 1, i % 97);
    const double write = Since(start);

    start = Clock::now();
    FindWorkbookView(state)->Save(folder / "out.xlsx");
    const double save = Since(start);

    // Widened before multiplying, since a full sheet of 1,048,576 rows by 16,384 columns exceeds
    // 32 bits.
    const long long cellCount = static_cast<long long>(rows) * columns;
    std::printf("| step                 | seconds |\n|----------------------|---------|\n");
    std::printf("| open + used range    | %7.3f |\n", open);
    std::printf("| read %9lld cells | %7.3f |\n", cellCount, read);
    // One heading plus rows - 1 numbers makes exactly rows cells written.
    std::printf("| write %8d cells | %7.3f |\n", rows, write);
    std::printf("| save                 | %7.3f |\n", save);
    std::printf("| total                | %7.3f |\n", open + read + write + save);
    // The count is in UTF-16 code units and includes a tab per cell and two line-end characters
    // per row.
    std::printf("(%zu characters read; file %ju bytes)\n", text.size(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "out.xlsx")));
    // Must follow the file size query above, which still needs out.xlsx.
    std::filesystem::remove_all(folder);
    return 0;
}
