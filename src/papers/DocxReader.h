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

/// Ranges [first, last) of a line's text, in order and not overlapping.
using DocxRanges = std::vector<std::pair<std::size_t, std::size_t>>;

/// One line of a document's text: a paragraph, or a piece of one cut at a line break, or a
/// paragraph of a text box or a note, which counts as a line of the paragraph holding it.
struct DocxLine {
    std::u16string text;
    /// The paragraph the line belongs to, 1-based in document order (table cells' paragraphs
    /// are counted; the paragraphs of a text box, a footnote or an endnote are not: their
    /// lines belong to the paragraph that holds the box or refers to the note).
    std::size_t paragraph = 0;
    /// The parts of `text` in red, in bold and underlined.
    DocxRanges red;
    DocxRanges bold;
    DocxRanges underline;
    /// The page the line starts on, 1-based, as the document's page marks give it; 0 when
    /// the document has no page marks at all.
    std::size_t page = 0;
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
/// separated by tabs.
///
/// A formula (Office Math) is written in one linear form:
///   fraction           a/b, 2/3x; an operand that is not one name or number ("x", "12",
///                      "3.5", "2c", "α") in parentheses: (a+b)/(c−d), 1/(x+1); a fraction
///                      without a bar a¦b
///   scripts            x^2, x_i, x_i^2, (a+b)^(n+1); scripts before a base _a^b X
///   radicals           √(x), ∛(x), ∜(x); another degree in superscript figures where it
///                      has them (⁵√(x), ⁿ⁺¹√(x)), else as a superscript: ^m√(x), ^(2k)√(x)
///   large operators    ∑_(i=1)^n a_i, ∫_a^b f(x)dx, ∏ … (the operand after a space)
///   delimiters         as shown, separators kept: (a,b), |x|, {x|x>0}
///   functions          sin x, cos(2x), lim_(x→0) f(x): the name, a space before an operand
///                      that starts with a letter or a figure
///   limits             below lim_(x→∞), max_x; above as a superscript
///   accents, bars      a single character with the combining mark (x̄, x̂, x⃗); more with
///                      the mark's name: bar(AB), hat(xy), vec(AB), tilde(…), dot(…),
///                      ddot(…), underline(…); a group character before its group ⏟(a+b)
///   matrices, equation arrays  [a, b; c, d], [x+y=1; x−y=3]
///   boxes, phantoms    their content (a phantom that is not shown gives nothing)
/// Word's invisible operators (function application, invisible times) are left out. An
/// embedded equation object (Equation Editor, MathType) stands as "[公式:xxxxxx]", six hex
/// digits of the same hash over the embedded object's bytes; other embedded objects stand as
/// their preview picture.
///
/// A text box's paragraphs (in a drawing or a VML shape, an alternative form read once) are
/// lines of the paragraph that holds the box, after the paragraph's own lines; a footnote's or
/// an endnote's paragraphs likewise follow the paragraph that refers to them. The notes'
/// numbers are not written: they change with a note's place in the document. Comments are
/// skipped. Page breaks, Word's marks of where it last broke pages, "page break before"
/// paragraphs and sections that start on a new page give each line its page. Throws
/// std::bad_alloc only.
DocxText ReadDocxText(const std::vector<char>& bytes, const std::u16string& name);

/// As ReadDocxText, the package read from the file at `path` first.
DocxText ReadDocxFile(const std::filesystem::path& path);

/// The document's lines read by ReadPaper, its places counted in paragraphs, each question's
/// page that of its first line. A choice or judgement question for which the paper gives no
/// answer takes it from colour: the options whose text (after their letter) is wholly red, or
/// the red one of the two words of a line "正确  错误" after a judgement question's stem (that
/// line is then taken as read); the extra "答案来源" says "红色标记". Where no red marks it, a
/// document that marks its answers in bold (or else underlined) gives them the same way
/// ("加粗标记", "下划线标记"): when at least two of the questions still without an answer, and
/// more than half of them, have some but not all of their options (or one of their two
/// judgement words) wholly bold, and the document is not bold for the most part; a question
/// whose options are all bold takes no answer from it. Throws std::bad_alloc only.
PaperImport ImportDocxLines(const std::vector<DocxLine>& lines);

}  // namespace kalnor
