#pragma once

// Platform spreadsheets read into questions: a table of one question a row under a header
// row ("题型", "题干", "选项A"…, "答案", "解析", …), from the sheets of an .xlsx workbook or
// the records of a .csv/.tsv file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "papers/PaperReader.h"

namespace kalnor {

/// One sheet of a table as text: each row's cells (column A first; a missing cell is ""), and
/// the 1-based sheet row of each row. Rows that hold nothing may be left out.
struct PaperSheet {
    std::u16string name;
    std::vector<std::vector<std::u16string>> rows;
    std::vector<std::size_t> rowNumbers;
};

/// Reads the question tables of `sheets`. In each sheet a header row is looked for among its
/// first 30 rows (rows above it are titles and are passed over); its cells name the columns in
/// any order. Every row below it is a question when its stem cell holds text; empty rows and
/// repeated header rows are passed over (a repeated header with other columns takes over from
/// there); any other row is an unread line. A sheet without a header row gives all its rows
/// as unread lines. The type comes from the type column, else from the sheet's name, else from
/// the options and the answer. Places are rows (PaperImport::unit is Row); each question and
/// unread line names its sheet when more than one sheet holds anything. Linear in the cells.
/// Throws std::bad_alloc only.
PaperImport ReadPaperSheets(const std::vector<PaperSheet>& sheets);

/// The type a type cell or a sheet's name names ("单选题", "多项选择", "判断", "填空题",
/// "简答题" …); Unknown for a choice question whose answer tells single from multiple
/// ("选择题"); nullopt when it names none.
std::optional<PaperQuestionType> PaperTypeNamed(std::u16string_view text) noexcept;

/// Answer letters ("A", "ABD", "A,B,D", "a", "A、B") uppercase and in letter order; empty when
/// the text holds anything else.
std::u16string PaperAnswerLetters(std::u16string_view text);

/// A judgement answer word: 1 for true (正确, 对, √, T …), 0 for false (错误, 错, ×, F …),
/// -1 for anything else.
int PaperJudgementWord(std::u16string_view text) noexcept;

/// The records of a delimited text (as DecodeTextFileBytes gives it) split into cells:
/// `separator` between fields (',' for .csv, '\t' for .tsv), fields in double quotes may hold
/// the separator, line breaks and doubled quotes. Records end at CR LF, LF or CR; a record's
/// row number is its place among the records (as a spreadsheet shows the file). Linear in the
/// text. Throws std::bad_alloc only.
PaperSheet SplitDelimitedText(std::u16string_view text, char16_t separator, std::u16string name);

/// Cells beyond this column of a sheet's used area are not read (a question table is a few
/// dozen columns wide; a stray cell far to the right would otherwise widen every row).
inline constexpr std::size_t kMaxPaperSheetColumns = 256;

/// Reads every worksheet of the .xlsx workbook at `path` into PaperSheets: cell texts as the
/// workbook shows them (shared, inline and rich-text strings, numbers in their shown form,
/// error values as their text). Throws AutomationError when the workbook or one of its sheets
/// cannot be read.
std::vector<PaperSheet> ReadWorkbookSheets(const std::filesystem::path& path);

}  // namespace kalnor
