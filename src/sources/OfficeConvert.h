#pragma once

// Office files the readers do not read themselves (.doc .wps .rtf .odt, .xls .et .ods),
// converted to .docx or .xlsx by LibreOffice running headless in a private profile, the result
// held in memory and nothing left on disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sources/AutomationError.h"

namespace kalnor {

/// What LibreOffice converts a file to.
enum class OfficeTarget {
    Docx,  ///< a word processor's document: .doc .wps .rtf .odt
    Xlsx,  ///< a spreadsheet: .xls .et .ods
};

/// The conversion a file needs, told by its extension (any case); null for every other file.
std::optional<OfficeTarget> OfficeConversionOf(const std::filesystem::path& path);

/// A conversion that failed: LibreOffice is missing, failed, crashed, took too long or made no
/// file. `what()` is a sentence in Chinese (UTF-8) naming the file, for the user as it stands.
class OfficeConvertError : public AutomationError {
public:
    using AutomationError::AutomationError;
};

/// How long a conversion may take when KALNOR_SOFFICE_TIMEOUT (whole seconds) does not say.
inline constexpr int kDefaultOfficeTimeLimitSeconds = 120;

/// The program that converts: KALNOR_SOFFICE when set (a path, or a name looked up on PATH),
/// else "soffice" on PATH; null when there is none that may be run.
std::optional<std::filesystem::path> FindOfficeProgram();

/// The bytes of the .docx or .xlsx package LibreOffice makes of the file at `path`. The file is
/// copied into a fresh temporary folder (under TMPDIR), converted there by the program of
/// FindOfficeProgram, run without a shell, with standard input from /dev/null, in its own
/// process group and with a profile of its own (a LibreOffice the user has open is not
/// disturbed), and killed with its whole group after the time limit; the folder is removed on
/// every way out. Throws OfficeConvertError when the file cannot be read or converted, or the
/// package is larger than `maxSize`; std::bad_alloc.
std::vector<char> ConvertOfficeFile(const std::filesystem::path& path, OfficeTarget target,
                                    std::uint64_t maxSize);

/// While one lives (on any thread), ConvertOfficeFile converts each file at most once: asked
/// again for the same file, unchanged, it gives the same bytes or throws the same error. One
/// command reads a workbook more than once (to tell a bank from a platform's sheet, then to
/// open it); each conversion costs seconds. Scopes may nest; the results are dropped when the
/// last one ends.
class OfficeConversionScope {
public:
    OfficeConversionScope();
    ~OfficeConversionScope();
    OfficeConversionScope(const OfficeConversionScope&) = delete;
    OfficeConversionScope& operator=(const OfficeConversionScope&) = delete;
};

}  // namespace kalnor
