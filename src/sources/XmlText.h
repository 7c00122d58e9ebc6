#pragma once

// Text helpers of the embedded workbook back end: UTF conversion, XML character data, the
// "_xHHHH_" escapes of spreadsheet strings and A1-style cell references.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalnor::xlsx {

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

/// The character data of raw XML text as a reader sees it: line ends normalised to "\n",
/// the predefined entities and character references ("&#13;") decoded. Unknown entities stay.
std::string DecodeXmlText(std::string_view raw);

/// Turns "_xHHHH_" escapes of spreadsheet strings into their characters ("_x000D_" is a CR).
std::u16string DecodeEscapedString(std::u16string_view text);

/// Raw XML character data for `text`: "&", "<", ">" escaped, CR written as "&#13;", control
/// characters XML cannot hold and literal "_xHHHH_" sequences written as "_xHHHH_" escapes.
std::string EncodeXmlText(std::u16string_view text);

/// Whether a <t> element holding `text` needs xml:space="preserve" (leading or trailing
/// blanks, tabs or line breaks).
bool NeedsSpacePreserve(std::u16string_view text) noexcept;

/// A cell position, both 1-based.
struct CellRef {
    std::int32_t row = 0;     ///< 0 when the reference has no row part
    std::int32_t column = 0;  ///< 0 when the reference has no column part
};

inline constexpr std::int32_t kMaxRows = 1048576;
inline constexpr std::int32_t kMaxColumns = 16384;

/// Parses "B12" (also "$B$12", "B", "12"); null when the text is no reference or lies beyond
/// the sheet's 1048576 rows and 16384 columns.
std::optional<CellRef> ParseCellRef(std::string_view text) noexcept;
/// "A", "B", ... "Z", "AA", ... for a 1-based column.
std::string ColumnName(std::int32_t column);
/// "B12".
std::string CellName(std::int32_t row, std::int32_t column);

/// Lower-case ASCII copy.
std::string AsciiLower(std::string_view text);
/// Whether `text` ends with `suffix`, ASCII case-insensitively.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) noexcept;

}  // namespace kalnor::xlsx
