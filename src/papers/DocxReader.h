#pragma once

// Word .docx papers read paragraph by paragraph into the import stage.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "papers/PaperReader.h"

namespace kalnor {

/// Everything a document's parts may unpack to, together; a package that holds more is refused
/// (it is most likely a zip bomb).
inline constexpr std::uint64_t kMaxDocxUnpackedSize = 256ull << 20;
/// A .docx file larger than this is refused before it is read.
inline constexpr std::uint64_t kMaxDocxFileSize = 512ull << 20;
/// Elements nested deeper than this in a document's XML are refused.
inline constexpr std::size_t kMaxDocxNesting = 200;

/// One line of a document's text: a paragraph, or a piece of one cut at a line break.
struct DocxLine {
    std::u16string text;
    /// The paragraph the line belongs to, 1-based in document order (table cells' paragraphs
    /// are counted; text boxes, footnotes and comments are not read).
    std::size_t paragraph = 0;
    /// The ranges [first, last) of `text` in red, in order and not overlapping.
    std::vector<std::pair<std::size_t, std::size_t>> red;
};

/// A document's text, or why it could not be read.
struct DocxText {
    std::optional<std::vector<DocxLine>> lines;
    /// Set when `lines` is empty: a sentence in Chinese naming the file and the reason.
    std::u16string problem;
};

/// Reads the text of the .docx package held in `bytes`; `name` names it in problem texts.
/// Runs give their text, tabs, line breaks (which cut the line), symbols and non-breaking
/// hyphens; hidden text, deleted text and field codes are left out (a field gives the result
/// it shows); Word's automatic numbering is written out as the text it shows ("1." "A、"
/// "（一）"); a picture stands as "[图:xxxxxx]", six hex digits of a hash of its bytes. A table
/// gives each cell's paragraphs as lines, row by row, except that a row of an answer key
/// ("题号 | 1 | 2 …" / "答案 | A | C …": short cells, one line each) is one line with its cells
/// separated by tabs. Text boxes, footnotes, endnotes and comments are skipped. Throws
/// std::bad_alloc only.
DocxText ReadDocxText(const std::vector<char>& bytes, const std::u16string& name);

/// As ReadDocxText, the package read from the file at `path` first.
DocxText ReadDocxFile(const std::filesystem::path& path);

/// The document's lines read by ReadPaper, its places counted in paragraphs. A choice or
/// judgement question for which the paper gives no answer takes it from colour: the options
/// whose text (after their letter) is wholly red, or the red one of the two words of a line
/// "正确  错误" after a judgement question's stem (that line is then taken as read). Throws
/// std::bad_alloc only.
PaperImport ImportDocxLines(const std::vector<DocxLine>& lines);

}  // namespace kalnor
