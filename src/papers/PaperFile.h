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
    Workbook,   ///< a platform's spreadsheet: .xlsx, .xlsm; .xls, .et, .ods read as the .xlsx
                ///< LibreOffice converts them to
    Word,       ///< a Word document: .docx, or .docm (its macros are never run: only the
                ///< document's text is read)
    Json,       ///< exported question items: .json
    Other,      ///< a word processor's document read as the .docx LibreOffice converts it to:
                ///< .doc, .wps, .rtf, .odt
};

PaperFileKind PaperFileKindOf(const std::filesystem::path& path);

/// Whether `target` may hold the cleaned copy of the Word paper `paper`: both named with the
/// same extension (.docx or .docm, in any case). The cleaned copy keeps the paper's parts as
/// they are, its content types too, so a .docm written as .docx (or the other way round)
/// would be a file Word refuses to open.
bool SameWordKind(const std::filesystem::path& paper, const std::filesystem::path& target);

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
