#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalnor {

// Lines of a bank: a line runs up to and including its line break, which is CR LF, a CR alone
// or an LF alone; the last line may have none. The text a text file decodes to and the file's
// own bytes have the same lines, so whole lines can be taken out of the file by the line
// numbers found in its text.

/// Whole lines [first, end) by 0-based line number.
struct LineRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

/// Finds the lines of positions in a text, for positions that never go back.
class LineFinder {
public:
    explicit LineFinder(std::u16string_view text) noexcept : text_(text) {}
    /// The 0-based line of position `pos` (at most the text's size), which is at or after the
    /// position asked before.
    std::size_t LineOf(std::size_t pos) noexcept;

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
};

/// `text` without the lines in `dropped` (ascending, not overlapping).
std::u16string RemoveLines(std::u16string_view text, const std::vector<LineRange>& dropped);

/// The bytes of a text file without the lines in `dropped` (ascending, not overlapping), all
/// other bytes as they stand. The lines are those of the text DecodeTextFileBytes makes of the
/// file: in a file marked as UTF-16 they are found by code units, else by bytes (CR and LF are
/// single bytes in UTF-8 and GB18030). The byte-order mark always stays, whether or not its
/// line goes.
std::string RemoveTextFileLines(std::string_view bytes, const std::vector<LineRange>& dropped);

/// Where a text file's text ends at a zero character (DecodeTextFileBytes stops there).
struct ZeroCut {
    /// The 0-based line the zero stands on.
    std::size_t line = 0;
    /// The lines of the whole file, what follows the zero included.
    std::size_t lines = 0;
    /// Where the zero stands in the file's bytes: the bytes before it are those of the text.
    std::size_t byteOffset = 0;
};

/// The zero character that ends the text of a text file with these bytes; none when the text
/// holds the whole file. Lines are found as RemoveTextFileLines finds them.
std::optional<ZeroCut> FindZeroCut(std::string_view bytes);

}  // namespace kalnor
