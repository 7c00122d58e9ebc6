#pragma once

// A Word paper's question shown as it looks: the paragraphs of a .docx from one place to
// another as an HTML fragment that a rich-text view (QTextDocument's subset of HTML) shows,
// with the pictures it holds and its formulas written out readably.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kalnor {

/// Pictures larger than this in either direction are not shown (a placeholder stands there).
inline constexpr std::uint32_t kMaxRenderedImageSide = 8192;
/// Pictures whose file is larger than this are not shown.
inline constexpr std::size_t kMaxRenderedImageBytes = 50u << 20;

/// A picture the fragment shows: `<img src="NAME">` refers to it by `name`.
struct DocxImage {
    std::string name;
    /// "png", "jpeg", "gif" or "bmp", from the picture's own bytes.
    std::string type;
    std::string bytes;
    /// The picture's own size in pixels, from its header.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// Paragraphs of a document as HTML, and the pictures they show.
struct DocxFragment {
    /// UTF-8: <p> paragraphs with <b>, <i>, <u>, <s>, <span style="color:…">, <sup>, <sub>
    /// runs and <br/> line breaks, <table> for tables and matrices, <img> for pictures.
    std::string html;
    /// Each picture once, in the order the fragment first shows it.
    std::vector<DocxImage> images;
};

/// A .docx package opened once, its main part parsed, to render parts of it again and again.
/// Paragraphs are counted as the import counts them (DocxLine::paragraph): 1-based in document
/// order, the paragraphs of table cells counted, those of text boxes, footnotes and comments
/// not. One renderer serves one thread at a time (it keeps the pictures it has read).
class DocxRenderer {
public:
    /// Opens the package in `bytes` (the limits of the reader apply: kMaxDocxUnpackedSize,
    /// kMaxDocxNesting). Null with `problem` set (a sentence naming `name`) when it cannot be
    /// read. Throws std::bad_alloc only.
    static std::unique_ptr<DocxRenderer> Open(std::vector<char> bytes, const std::u16string& name,
                                              std::u16string* problem);

    ~DocxRenderer();
    DocxRenderer(const DocxRenderer&) = delete;
    DocxRenderer& operator=(const DocxRenderer&) = delete;

    /// Paragraphs `first` to `last` (inclusive) as they look: the runs' bold, italic,
    /// underline, strike-through, colour, superscript and subscript; Word's automatic
    /// numbering written out as it shows; a table's rows that hold such a paragraph as a table
    /// (each cell with its paragraphs of the range); a text box's text where the paragraph
    /// that holds the box shows it, on a light grey ground; pictures in png, jpeg, gif or bmp as
    /// images, other pictures (emf, wmf …) and those too large (kMaxRenderedImageSide,
    /// kMaxRenderedImageBytes) as a grey box "[图:xxxxxx]" with the name the import gives them;
    /// an equation object (Equation Editor, MathType) as its preview, or where that cannot be
    /// shown as "[公式:xxxxxx]", the import's name of it;
    /// Office Math with fractions as a⁄b raised and lowered, scripts as <sup>/<sub>, radicals
    /// as √ with the radicand overlined, delimiters, n-ary operators with their limits and
    /// matrices as tables. Hidden and deleted text and field codes are left out. Empty when
    /// the range holds no paragraph. Throws std::bad_alloc only.
    DocxFragment Render(std::size_t first, std::size_t last) const;

    /// How many paragraphs the document has, counted as above.
    std::size_t Paragraphs() const;

private:
    struct State;
    explicit DocxRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kalnor
