#pragma once

// The files of a similarity report: JSON for programs, a self-contained HTML page for reading
// in a browser, and an .xlsx workbook with one row per member for filtering and sorting.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "report/SimilarityReport.h"

namespace kalnor {

enum class ReportFormat { Json, Html, Xlsx };

/// The format a report file's name asks for by its extension, in any case: ".json", ".html"
/// or ".htm", ".xlsx". Null for any other name.
std::optional<ReportFormat> ReportFormatFor(const std::filesystem::path& path);

/// The report as UTF-8 JSON: one object with "command", "settings", "questions" and "groups".
/// A report that carries extras gives each question "extras", a list of {"tag", "text"} in the
/// bank's order (empty when it has none), and before it "type", "source" and "explanation"
/// with the texts of its 题型, 来源 and 解析 lines where it has them (lines of one tag joined by
/// "\n"); in a check of new questions "source" names the file, and 来源 is in "extras" only.
std::string ReportJson(const SimilarityReport& report, unsigned threads = 1);

/// The report as one UTF-8 HTML page that needs nothing else to be read: a summary, then each
/// group with the first question and each member side by side, the differing characters
/// marked (DiffTexts), kinds and answer conflicts as labels. A report that carries extras
/// shows each question's extras under it as a small list of tags and texts, never marked.
std::string ReportHtml(const SimilarityReport& report, unsigned threads = 1);

/// The report as the bytes of an .xlsx workbook: a header row, then one row per member. A
/// report that carries extras adds the columns 题型, 来源, 解析 and 其他 (every other extras
/// line as "tag：text", one a line) of the member, then 首题题型, 首题来源, 首题解析 and
/// 首题其他 of its first question; a question without a line of a column leaves it empty.
/// Throws AutomationError when the package cannot be made.
std::vector<char> ReportXlsx(const SimilarityReport& report, unsigned threads = 1);

/// Writes the report in `format` to `path`, replacing the file atomically. Returns "" when it
/// was written, else the reason. The three formats render the groups on up to `threads`
/// threads (0 = one per core); the file is the same for any number. Throws std::bad_alloc only.
std::string WriteReport(const std::filesystem::path& path, const SimilarityReport& report,
                        ReportFormat format, unsigned threads = 1);

}  // namespace kalnor
