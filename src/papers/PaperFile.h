#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "papers/PaperReader.h"

namespace kalnor {

/// The kinds of file the import stage reads, told by the file's extension.
enum class PaperFileKind {
    Text,       ///< a paper's text (.txt and anything not named below)
    Delimited,  ///< a platform's table as text: .csv (commas) or .tsv (tabs)
    Workbook,   ///< a platform's spreadsheet: .xlsx, .xlsm
    Word,       ///< a Word document: .docx
    Json,       ///< exported question items: .json
    Other,      ///< an office format read only after conversion (.doc .wps .rtf .odt .xls .et .ods)
};

PaperFileKind PaperFileKindOf(const std::filesystem::path& path);

/// An imported file, or why it could not be imported.
struct PaperFileImport {
    std::optional<PaperImport> paper;
    /// Set when `paper` is empty: a sentence in Chinese saying why ("不能读取文件：…").
    std::u16string problem;
};

/// Reads a paper or a platform's table of any kind the import stage knows into questions.
/// Throws std::bad_alloc only.
PaperFileImport ImportPaperFile(const std::filesystem::path& path);

}  // namespace kalnor
