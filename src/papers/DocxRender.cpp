/*
 * Turns a range of a Word package's paragraphs into HTML, together with the images that HTML
 * names. Open keeps the file's bytes, builds the package and the document over them, and loads
 * relationships, theme, styles and numbering once; Render can then be called repeatedly. Each
 * rendering walks the body from its start, because paragraph counts, automatic numbers and open
 * fields depend on what came before the range. Output goes through one redirectable string
 * pointer, so table cells, paragraphs and text boxes are built apart and then placed in their
 * surroundings. Run text waits in a pending buffer, which has to be flushed before anything else
 * is written.
 */
#include "papers/DocxRender.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "papers/DocxParts.h"
#include "papers/DocxReader.h"
#include "sources/Utf.h"

namespace kalnor {

// The package, the XML, the styles and the numbering are read as the import reads them
// (DocxParts.h), so that a paragraph's number and the text Word's numbering shows are the
// same in the rendering as in the import.
namespace {

using View = std::u16string_view;

using namespace docx;

/// What the renderer takes from a style besides its base and numbering: its run properties.
struct StyleInfo : StyleBase {
    // An empty optional means the style says nothing, while false means it switches the property
    // off. Run relies on the difference: only an empty value lets the search go on to the next
    // style.
    std::optional<bool> hidden;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strike;
    /// "#rrggbb"; "" for automatic colour.
    std::optional<std::string> colour;
    /// "superscript", "subscript" or "baseline".
    std::optional<std::string> vertAlign;
};

using Styles = StyleTable<StyleInfo>;

// ---------------------------------------------------------------------------------------------
// HTML

std::string HexColour(const Rgb& c) {
    // Each part gives two digits, high half first, so r=255, g=0, b=10 becomes "#ff000a".
    static const char kHex[] = "0123456789abcdef";
    std::string out = "#";
    for (const int part : {c.r, c.g, c.b}) {
        out += kHex[(part >> 4) & 0xF];
        out += kHex[part & 0xF];
    }
    return out;
}

/// Appends UTF-8 `text` with the characters HTML gives a meaning escaped; a space after a space
/// (or at the start) is a non-breaking one, so that the view keeps the spaces Word shows, and a
/// line end inside the text shows as a space.
void AppendEscaped(std::string& out, std::string_view text) {
    // A '>' at the end can only be that of a tag, since a '>' in the text is written as "&gt;" and
    // ends in ';'. A space right after a tag therefore counts as one at the start, and "a  b"
    // becomes "a &nbsp;b". Bytes of multi-byte UTF-8 characters pass through untouched, because
    // the characters handled here are ASCII.
    bool space = out.empty() || out.back() == '>';
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r':
            case '\n':
            case '\t':
            case ' ':
                out += space ? "&nbsp;" : " ";
                space = true;
                // Skips the reset below the switch, so the next blank in a row knows that it
                // follows one.
                continue;
            default: out += c; break;
        }
        space = false;
    }
}

/// How a run looks.
struct RunLook {
    // The defaults describe plain text; an empty colour or vertAlign adds no tag. Emit compares
    // looks to decide whether two runs can share their tags, so a property added to Styled needs a
    // field here as well.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::string colour;
    std::string vertAlign;

    bool operator==(const RunLook&) const = default;
};

/// `html` inside the tags that give it `look`.
std::string Styled(const std::string& html, const RunLook& look) {
    if (html.empty()) return html;
    std::string open;
    std::string close;
    // Opening tags are appended and closing tags put in front, which keeps them properly nested:
    // bold and underlined "x" gives "<b><u>x</u></b>".
    auto wrap = [&](const std::string& start, const std::string& end) {
        open += start;
        close.insert(0, end);
    };
    if (!look.colour.empty()) wrap("<span style=\"color:" + look.colour + "\">", "</span>");
    if (look.bold) wrap("<b>", "</b>");
    if (look.italic) wrap("<i>", "</i>");
    if (look.underline) wrap("<u>", "</u>");
    if (look.strike) wrap("<s>", "</s>");
    if (look.vertAlign == "superscript") wrap("<sup>", "</sup>");
    if (look.vertAlign == "subscript") wrap("<sub>", "</sub>");
    return open + html + close;
}

/// The value of an attribute named `local` in any namespace ("m:val", "w:val"), or null.
const char* AnyAttr(const pugi::xml_node& node, std::string_view local) {
    // Null is kept apart from an attribute that is present but empty. The delimiters of a formula
    // depend on this: a missing one gets a default, an empty one shows nothing.
    for (const pugi::xml_attribute& attr : node.attributes()) {
        if (LocalName(attr.name()) == local) return attr.value();
    }
    return nullptr;
}

/// The first child named `local` in any namespace.
pugi::xml_node AnyChild(const pugi::xml_node& node, std::string_view local) {
    for (const pugi::xml_node& child : node.children()) {
        if (LocalName(child.name()) == local) return child;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::uint32_t Be32(std::string_view b, std::size_t at) {
    // The readers from here to Le32 do not check the length, so the caller must have made sure the
    // bytes are there. The cast to unsigned char comes first because a plain char may be signed,
    // and a byte such as 0xFF would then fill the upper bits of the result.
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}
std::uint32_t Be16(std::string_view b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t Le16(std::string_view b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

/// What a picture's own bytes say it is: a format a viewer shows and its size in pixels.
struct PictureKind {
    std::string type;  ///< "png", "jpeg", "gif", "bmp"; empty for any other format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Goes by the leading bytes alone, not by the part's name. Each branch checks the length before it
// reads the size fields. The kind stays empty when the format is unknown or the header cannot be
// read, and PictureOfPart then shows the placeholder, as it does for a width or height of 0.
PictureKind SniffPicture(std::string_view b) {
    PictureKind kind;
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
        b.substr(12, 4) == "IHDR") {
        kind = {"png", Be32(b, 16), Be32(b, 20)};
    } else if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        kind = {"gif", Le16(b, 6), Le16(b, 8)};
    } else if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        // The size of the info header tells its layout: 12 means 16-bit width and height, 40 or
        // more means 32-bit ones. With any other value the picture stays unrecognised.
        const std::uint32_t header = Le32(b, 14);
        if (header == 12) {
            kind = {"bmp", Le16(b, 18), Le16(b, 20)};
        } else if (header >= 40) {
            // A BMP stored from the top row down has a negative height, so -480 is read as 480.
            // The sign is changed in 64 bits because the smallest 32-bit value has no positive
            // counterpart in 32 bits.
            const auto height = static_cast<std::int32_t>(Le32(b, 22));
            kind = {"bmp", Le32(b, 18),
                    static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
        }
    } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
               static_cast<unsigned char>(b[1]) == 0xD8) {
        // The markers up to the first frame header, which holds the size.
        std::size_t at = 2;
        // Each turn either leaves the loop or moves forward by at least one byte, so damaged data
        // cannot keep it going. Four bytes are needed for a marker and its length.
        while (at + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) break;
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            // Extra 0xFF bytes may pad the space before a marker; stepping by one finds the last
            // of them, which belongs to the marker.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // These markers stand alone, with no length after them. Reading one would take the
            // next marker's bytes for a length and lose the place.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
                at += 2;
                continue;
            }
            const std::uint32_t length = Be16(b, at + 2);
            // The markers C0 to CF begin a frame, except C4, C8 and CC, which carry other data and
            // no picture size.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                               marker != 0xC8 && marker != 0xCC;
            if (frame) {
                // Counted from the marker, the height is at byte 5 and the width at byte 7, so
                // nine bytes must be present. If they are not, the kind stays empty.
                if (at + 9 <= b.size()) kind = {"jpeg", Be16(b, at + 7), Be16(b, at + 5)};
                break;
            }
            // The length counts its own two bytes, so less than 2 cannot be right. The step below
            // adds 2 for the marker: a segment of length 16 moves on by 18.
            if (length < 2) break;
            at += 2 + length;
        }
    }
    return kind;
}

/// A picture of the package as the renderer shows it, read once.
struct RenderedPicture {
    /// The import's name of it ("[图:3fa2c1]"), shown where the picture cannot be.
    std::string placeholder;
    /// Set when the picture is shown as an image.
    std::optional<DocxImage> image;
};

// ---------------------------------------------------------------------------------------------
// The document as HTML

class DocumentHtml {
public:
    // Keeps a reference to the package, which must outlive this object. Nothing is read until
    // Load, which has to run before Render or Paragraphs.
    DocumentHtml(DocxPackage& package, std::string documentPart)
        : package_(package), documentPart_(std::move(documentPart)), w_("w") {}

    /// Reads and parses the main part, its relationships, theme, styles and numbering.
    void Load() {
        // The order matters: the relationships name the theme, styles and numbering parts, and
        // reading the styles resolves theme colours through theme_. If the theme came later,
        // colours that styles take from it could not be found. A DocxProblem thrown along the way
        // reaches Open.
        const std::string data = ReadDocumentPart(package_, documentPart_);
        rels_ = ReadRelationships(package_, documentPart_);
        theme_ = ReadTheme(package_, rels_.PartOfType("theme", ""));
        ReadStyles();
        ReadNumbering();
        body_ = LoadBody(doc_, data, documentPart_, package_.Name(), w_, relPrefix_);
    }

    // Shows paragraphs first to last, both included and counted from 1. The state of the previous
    // rendering is cleared here, while the caches of pictures and formula names stay. The walk
    // keeps its state in members, so a second rendering must not start on the same object while
    // one is under way.
    DocxFragment Render(std::size_t first, std::size_t last) {
        DocxFragment fragment;
        fragment_ = &fragment;
        imageNames_.clear();
        first_ = first;
        last_ = last;
        paragraph_ = 0;
        shown_ = 0;
        tableDepth_ = 0;
        fields_.clear();
        pendingText_.clear();
        // Every rendering counts Word's numbers from the document's start.
        numbering_ = numberingAtStart_;
        std::string html;
        out_ = &html;
        Blocks(body_);
        // Both pointers refer to locals of this call and would dangle once it returns.
        out_ = nullptr;
        fragment_ = nullptr;
        fragment.html = std::move(html);
        return fragment;
    }

    // With both bounds at the largest value no paragraph falls in the range and the walk never
    // stops early, so the whole body is counted and nothing is written. The count is taken anew on
    // each call, and it resets the rendering state just as Render does.
    std::size_t Paragraphs() {
        Render(std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max());
        return paragraph_;
    }

private:
    void ReadStyles() {
        // The callback uses the names it is handed rather than w_, because each XML part declares
        // its own namespace prefixes and w_ belongs to the main part.
        docx::ReadStyles(package_, rels_.PartOfType("styles", "word/styles.xml"), styles_,
                         [this](const WordNames& w, const pugi::xml_node& style, StyleInfo& info) {
                             ReadRunProperties(w, w.Child(style, "rPr"), info);
                         });
    }

    void ReadNumbering() {
        docx::ReadNumbering(package_, rels_.PartOfType("numbering", "word/numbering.xml"), numberingAtStart_);
    }

    /// The run properties a run's or a style's rPr sets, where it sets them.
    void ReadRunProperties(const WordNames& w, const pugi::xml_node& rPr, StyleInfo& info) const {
        if (!rPr) return;
        if (const pugi::xml_node vanish = w.Child(rPr, "vanish")) info.hidden = OnOff(w, vanish);
        if (const pugi::xml_node b = w.Child(rPr, "b")) info.bold = OnOff(w, b);
        if (const pugi::xml_node i = w.Child(rPr, "i")) info.italic = OnOff(w, i);
        if (const pugi::xml_node u = w.Child(rPr, "u")) info.underline = Underlines(w, u);
        if (const pugi::xml_node s = w.Child(rPr, "strike")) info.strike = OnOff(w, s);
        if (const pugi::xml_node s = w.Child(rPr, "dstrike")) info.strike = OnOff(w, s);
        if (const char* align = w.ChildVal(rPr, "vertAlign")) info.vertAlign = align;
        // A colour element that yields no colour is still stored, as an empty string. A run set
        // back to automatic colour thereby hides the red of its style instead of inheriting it.
        if (const pugi::xml_node color = w.Child(rPr, "color")) {
            const std::optional<Rgb> rgb = ColourOf(w, color, theme_);
            info.colour = rgb ? HexColour(*rgb) : std::string();
        }
    }

    // Blocks: paragraphs and tables, in document order, as the import counts them.
    void Blocks(const pugi::xml_node& parent) {
        ForEachBlock(w_, parent, [this](const pugi::xml_node& node) {
            // Past the range nothing more is shown; a table being shown is finished first.
            if (tableDepth_ == 0 && paragraph_ >= last_) return false;
            if (w_.Is(node, "p")) {
                Paragraph(node);
            } else if (w_.Is(node, "tbl")) {
                Table(node);
            }
            return true;
        });
    }

    /// The rows holding a paragraph of the range, each cell with its paragraphs of the range.
    void Table(const pugi::xml_node& table) {
        // Works for nested tables too: the depth is a count, and the outer output pointer is kept
        // in a local and put back before the finished table is appended. Rows before the range are
        // still walked, since their paragraphs advance the count, the numbering and the fields.
        ++tableDepth_;
        std::string* outer = out_;
        std::string rowsHtml;
        std::vector<pugi::xml_node> rows;
        CollectWrapped(w_, table, "tr", rows);
        for (const pugi::xml_node& row : rows) {
            if (paragraph_ >= last_) break;
            std::vector<pugi::xml_node> cells;
            CollectWrapped(w_, row, "tc", cells);
            // A row is kept only if a paragraph in it was shown. With a range of 5 to 6 and a row
            // whose cells hold paragraphs 4 and 5, the row appears with an empty first cell, which
            // keeps the second in its column.
            const std::size_t shownBefore = shown_;
            std::string rowHtml = "<tr>";
            for (const pugi::xml_node& cell : cells) {
                std::string cellHtml;
                out_ = &cellHtml;
                Blocks(cell);
                rowHtml += "<td";
                if (const auto span = ParseInt(w_.ChildVal(w_.Child(cell, "tcPr"), "gridSpan"))) {
                    // A span of 1 needs no attribute, and values of 64 or more are ignored, so a
                    // damaged file cannot ask for a huge number of columns.
                    if (*span > 1 && *span < 64) rowHtml += " colspan=\"" + std::to_string(*span) + "\"";
                }
                rowHtml += ">" + cellHtml + "</td>";
            }
            if (shown_ != shownBefore) rowsHtml += rowHtml + "</tr>";
        }
        out_ = outer;
        --tableDepth_;
        if (!rowsHtml.empty()) {
            *out_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">" + rowsHtml + "</table>";
        }
    }

    bool InRange() const { return paragraph_ >= first_ && paragraph_ <= last_; }

    // Counts the paragraph first, so the range test below sees its 1-based number. The content is
    // gathered in a buffer of its own, since the "<p>" is written after it.
    void Paragraph(const pugi::xml_node& p) {
        ++paragraph_;
        const pugi::xml_node pPr = w_.Child(p, "pPr");
        std::string style = styles_.defaultParagraph;
        if (const char* id = w_.ChildVal(pPr, "pStyle")) style = id;
        // Run falls back on this style for what neither the run nor its character style sets.
        // TextBox changes it for a while and puts it back.
        paragraphStyle_ = style;

        // The numbers advance on every paragraph, shown or not.
        const std::u16string number = NumberOfParagraph(w_, pPr, style, styles_, numbering_);
        emit_ = InRange();
        std::string content;
        std::string* outer = out_;
        out_ = &content;
        if (emit_) AppendEscaped(content, Utf16ToUtf8(number));
        // Runs for paragraphs outside the range as well, because a field may begin in one
        // paragraph and end in a later one; skipping them would leave fields_ wrong for the
        // paragraphs shown.
        Inline(p);
        // Has to come before the output pointer is restored, or the last run's text would land
        // outside its paragraph.
        FlushRuns();
        out_ = outer;
        if (!emit_) return;
        emit_ = false;
        ++shown_;
        std::string open = "<p";
        if (const char* jc = w_.ChildVal(pPr, "jc")) {
            // Other alignments, such as left or justified, add no attribute.
            const std::string_view align(jc);
            if (align == "center") open += " align=\"center\"";
            if (align == "right" || align == "end") open += " align=\"right\"";
        }
        *out_ += open + ">" + content + "</p>";
    }

    /// A paragraph's content: runs, also inside links, insertions, content controls, fields.
    void Inline(const pugi::xml_node& parent) {
        ForEachInline(w_, parent, [this](const pugi::xml_node& node) {
            if (w_.Is(node, "r")) {
                Run(node);
            } else if (LocalName(node.name()) == "oMathPara" || LocalName(node.name()) == "oMath") {
                if (emit_ && Visible()) {
                    // Text still pending stands before the formula in the document, so it is
                    // written first. A formula inside a field's code is left out like any other
                    // content there.
                    FlushRuns();
                    *out_ += Math(node);
                }
            }
        });
    }

    /// A field's start, the end of its code, or its end.
    void Field(const pugi::xml_node& fldChar) { FieldChar(w_, fldChar, fields_); }

    /// Writes `html` in `look`: runs that look alike one after another share their tags.
    void Emit(const std::string& html, const RunLook& look) {
        // Word often splits one sentence into several runs. Bold "ab" followed by bold "cd"
        // becomes a single "<b>abcd</b>", and a run with another look first closes what was
        // pending. Code that writes to *out_ directly has to call FlushRuns before, or its output
        // would overtake this text.
        if (html.empty()) return;
        if (!pendingText_.empty() && !(look == pendingLook_)) FlushRuns();
        pendingLook_ = look;
        pendingText_ += html;
    }

    void FlushRuns() {
        if (pendingText_.empty()) return;
        *out_ += Styled(pendingText_, pendingLook_);
        pendingText_.clear();
    }

    bool Visible() const { return FieldsShow(fields_); }

    void Run(const pugi::xml_node& run) {
        if (!emit_) {
            // A paragraph not shown only moves the fields on.
            for (const pugi::xml_node& node : run.children()) {
                if (w_.Is(node, "fldChar")) Field(node);
            }
            return;
        }
        StyleInfo direct;
        const pugi::xml_node rPr = w_.Child(run, "rPr");
        ReadRunProperties(w_, rPr, direct);
        const char* runStyleId = w_.ChildVal(rPr, "rStyle");
        const std::string runStyle(runStyleId ? runStyleId : "");
        // Looks in the run itself, then its character style, then the paragraph's style. The
        // conditions test whether a value is set, not whether it is true: a run with bold switched
        // off yields false at the first step, and a bold paragraph style no longer counts.
        auto resolve = [&](auto get) -> decltype(get(direct)) {
            if (auto value = get(direct)) return value;
            if (auto value = styles_.Find(runStyle, get)) return value;
            if (auto value = styles_.Find(paragraphStyle_, get)) return value;
            return {};
        };
        const bool hidden = resolve([](const StyleInfo& s) { return s.hidden; }).value_or(false);
        RunLook look;
        look.bold = resolve([](const StyleInfo& s) { return s.bold; }).value_or(false);
        look.italic = resolve([](const StyleInfo& s) { return s.italic; }).value_or(false);
        look.underline = resolve([](const StyleInfo& s) { return s.underline; }).value_or(false);
        look.strike = resolve([](const StyleInfo& s) { return s.strike; }).value_or(false);
        look.colour = resolve([](const StyleInfo& s) { return s.colour; }).value_or("");
        look.vertAlign = resolve([](const StyleInfo& s) { return s.vertAlign; }).value_or("");
        RunContent(run, hidden, look);
    }

    void RunContent(const pugi::xml_node& run, bool hidden, const RunLook& look) {
        std::string text;
        // Hands the text gathered so far to Emit, which may still hold it back. Before a direct
        // write to *out_ both this and FlushRuns are needed, in this order.
        auto flush = [&] {
            Emit(text, look);
            text.clear();
        };
        for (const pugi::xml_node& node : run.children()) {
            // Field marks are handled before the test for hidden text. If a hidden run's mark were
            // passed over, the field would stay open or its code would be taken for its result.
            if (w_.Is(node, "fldChar")) {
                Field(node);
                continue;
            }
            // Tested for each node rather than once for the run, since a field mark in the same
            // run can change what shows after it.
            if (hidden || !emit_ || !Visible()) continue;
            if (w_.Is(node, "t")) {
                AppendEscaped(text, node.text().get());
            } else if (w_.Is(node, "tab") || w_.Is(node, "ptab")) {
                text += "&nbsp;&nbsp;&nbsp;&nbsp;";
            } else if (w_.Is(node, "br") || w_.Is(node, "cr")) {
                flush();
                FlushRuns();
                *out_ += "<br/>";
            } else if (w_.Is(node, "noBreakHyphen")) {
                text += "-";
            } else if (w_.Is(node, "sym")) {
                AppendEscaped(text, Utf16ToUtf8(SymbolText(w_, node)));
            } else if (w_.Is(node, "drawing") || w_.Is(node, "pict")) {
                flush();
                FlushRuns();
                Pictures(node, 0, 0);
            } else if (w_.Is(node, "object")) {
                flush();
                FlushRuns();
                EmbeddedObject(node);
            } else if (LocalName(node.name()) == "AlternateContent") {
                flush();
                // Reads only the one form chosen, so the same drawing does not appear twice. The
                // nested call gathers text of its own, which is why this call's text is handed
                // over first.
                RunContent(FirstChoice(node), hidden, look);
            } else if (w_.Is(node, "ruby")) {
                flush();
                // Only the base text is shown, without the reading above it. Its runs go through
                // Run and so work out their own looks instead of taking this one's.
                Inline(w_.Child(node, "rubyBase"));
            }
        }
        flush();
    }

    /// The size a VML shape's style gives ("width:120pt;height:30.5pt"), in pixels.
    static std::pair<std::uint32_t, std::uint32_t> ShapeSize(const char* style) {
        // Finds the key, reads a decimal number and converts its unit: "width:120pt" gives 120 ×
        // 96 / 72 = 160, and "height:30.5pt" gives 40.67, rounded to 41. A number without one of
        // the known units is taken as pixels. A missing key or a value without digits gives 0,
        // which Pictures treats as no size.
        auto value = [style](std::string_view key) -> std::uint32_t {
            if (style == nullptr) return 0;
            const std::string_view text(style);
            const std::size_t at = text.find(key);
            if (at == std::string_view::npos) return 0;
            double number = 0;
            std::size_t i = at + key.size();
            double scale = 0;
            for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'); ++i) {
                if (text[i] == '.') {
                    scale = 1;
                } else if (scale != 0) {
                    scale /= 10;
                    number += (text[i] - '0') * scale;
                } else {
                    number = number * 10 + (text[i] - '0');
                }
                // Keeps the number small enough that, even after the conversion from inches, it
                // fits the 32-bit result.
                if (number > 1e6) return 0;
            }
            const std::string_view unit = text.substr(i, 2);
            if (unit == "pt") number *= 96.0 / 72.0;
            else if (unit == "in") number *= 96.0;
            else if (unit == "cm") number *= 96.0 / 2.54;
            else if (unit == "mm") number *= 96.0 / 25.4;
            return static_cast<std::uint32_t>(number + 0.5);
        };
        return {value("width:"), value("height:")};
    }

    /// Each picture of a drawing or a VML shape, and each text box's text. `width` and
    /// `height` are the size the document gives the picture (0: its own).
    void Pictures(const pugi::xml_node& parent, std::uint32_t width, std::uint32_t height) {
        // The size is passed by value, so one found here reaches the nodes that follow and
        // everything nested in them, but not the caller. That is how a drawing's extent, which
        // stands beside the graphic, gets to the picture deep inside it.
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view local = LocalName(node.name());
            if (local == "txbxContent") {
                // The box's content is handled as text there, pictures included, so this walk must
                // not go down into it as well.
                TextBox(node);
                continue;
            }
            if (local == "extent") {
                // EMU: 9525 to a pixel at 96 dots an inch.
                const double cx = node.attribute("cx").as_double() / 9525.0;
                const double cy = node.attribute("cy").as_double() / 9525.0;
                // A size of 1905000 by 952500 gives 200 by 100 pixels. Values under one pixel or
                // absurdly large are ignored, which keeps the size known so far and the conversion
                // to 32 bits within range.
                if (cx >= 1 && cy >= 1 && cx < 1e6 && cy < 1e6) {
                    width = static_cast<std::uint32_t>(cx + 0.5);
                    height = static_cast<std::uint32_t>(cy + 0.5);
                }
            }
            if (local == "shape") {
                const auto [w, h] = ShapeSize(node.attribute("style").value());
                if (w > 0 && h > 0) {
                    width = w;
                    height = h;
                }
            }
            if (local == "blip" || local == "imagedata") {
                // A blip names its picture by "embed" or "link", VML image data by "id". The first
                // one present is used and the rest are skipped, so a picture both embedded and
                // linked is shown once, from the package.
                for (const char* attr : {"embed", "id", "link"}) {
                    const std::string name = relPrefix_.empty() ? std::string(attr) : relPrefix_ + ":" + attr;
                    const char* id = node.attribute(name.c_str()).value();
                    if (*id != 0) {
                        Picture(id, width, height);
                        break;
                    }
                }
            }
            if (local == "AlternateContent") {
                Pictures(FirstChoice(node), width, height);
            } else {
                Pictures(node, width, height);
            }
        }
    }

    /// An embedded object as its preview picture. An equation's (Equation Editor, MathType)
    /// preview, where it cannot be shown, is named as the import names the formula:
    /// "[公式:xxxxxx]", six hex digits of a hash of the embedded object's bytes.
    void EmbeddedObject(const pugi::xml_node& object) {
        std::string formula;
        for (const pugi::xml_node& child : object.children()) {
            if (LocalName(child.name()) != "OLEObject") continue;
            const std::string program = AsciiLower(child.attribute("ProgID").value());
            // Both tests ask whether the program's name begins with the text, in lower case, so a
            // version number at the end does not matter.
            if (program.rfind("equation.", 0) != 0 && program.rfind("mathtype", 0) != 0) continue;
            const std::string name = relPrefix_.empty() ? std::string("id") : relPrefix_ + ":id";
            formula = FormulaName(child.attribute(name.c_str()).value());
            break;
        }
        // Picture reads this name while the preview is being written. It is cleared afterwards, or
        // later pictures would be labelled as this formula.
        formulaName_ = formula;
        const std::size_t before = out_->size();
        Pictures(object, 0, 0);
        formulaName_.clear();
        // If the preview wrote nothing at all, the formula's name stands in its place, so the
        // reader still sees that something is there.
        if (!formula.empty() && out_->size() == before) *out_ += PlaceholderHtml(formula);
    }

    // Names are kept by part, including the plain "[公式]" of a part that could not be read, so a
    // damaged object is tried only once. An id without a part in the package gets the same plain
    // name.
    std::string FormulaName(const std::string& id) {
        const auto rel = rels_.byId.find(id);
        if (rel == rels_.byId.end() || rel->second.part.empty()) return "[公式]";
        const auto cached = formulas_.find(rel->second.part);
        if (cached != formulas_.end()) return cached->second;
        std::optional<std::string> bytes;
        try {
            bytes = package_.Read(rel->second.part);
        } catch (const DocxProblem&) {
        }
        std::string name = bytes ? Utf16ToUtf8(HashPlaceholder(u"公式", *bytes)) : "[公式]";
        formulas_.emplace(rel->second.part, name);
        return name;
    }

    /// A text box's paragraphs, where the paragraph that holds the box shows it, on a ground
    /// of their own; they are no paragraphs of the document's count, as in the import.
    void TextBox(const pugi::xml_node& content) {
        // The caller has flushed pending text before this point, so the box starts with nothing of
        // the surrounding line. Output pointer and paragraph style are both put back at the end,
        // since the rest of the holding paragraph still needs them. Paragraphs are parted by
        // "<br/>" because the box stands inside the holder's own "<p>".
        std::string box;
        std::string* outer = out_;
        const std::string style = paragraphStyle_;
        out_ = &box;
        for (const pugi::xml_node& node : content.children()) {
            std::vector<pugi::xml_node> paragraphs;
            if (w_.Is(node, "p")) paragraphs.push_back(node);
            if (w_.Is(node, "sdt")) CollectWrapped(w_, w_.Child(node, "sdtContent"), "p", paragraphs);
            for (const pugi::xml_node& p : paragraphs) {
                if (!box.empty()) box += "<br/>";
                const char* id = w_.ChildVal(w_.Child(p, "pPr"), "pStyle");
                paragraphStyle_ = id ? id : styles_.defaultParagraph;
                Inline(p);
                FlushRuns();
            }
        }
        out_ = outer;
        paragraphStyle_ = style;
        if (!box.empty()) *out_ += "<span style=\"background-color:#f2f2f2\">&nbsp;" + box + "&nbsp;</span>";
    }

    static std::string PlaceholderHtml(const std::string& text) {
        std::string out = "<span style=\"background-color:#e4e4e4; color:#555555\">&nbsp;";
        AppendEscaped(out, text);
        return out + "&nbsp;</span>";
    }

    // The returned reference stays valid while the cache grows, because an unordered_map does not
    // move its elements. A part that could not be read is cached too, with the placeholder "[图]",
    // and is not unpacked again.
    const RenderedPicture& PictureOfPart(const std::string& part) {
        const auto cached = pictures_.find(part);
        if (cached != pictures_.end()) return cached->second;
        RenderedPicture picture;
        std::optional<std::string> bytes;
        try {
            bytes = package_.Read(part);
        } catch (const DocxProblem&) {
            // A damaged part, or more than the package may unpack: no picture.
        }
        if (!bytes) {
            picture.placeholder = "[图]";
            return pictures_.emplace(part, std::move(picture)).first->second;
        }
        // Computed for pictures that can be shown too, since it serves as their alternative text.
        // It and the hash below have to be taken before the bytes are moved into the image.
        picture.placeholder = Utf16ToUtf8(PicturePlaceholder(*bytes));
        const PictureKind kind = SniffPicture(*bytes);
        if (!kind.type.empty() && kind.width > 0 && kind.height > 0 &&
            kind.width <= kMaxRenderedImageSide && kind.height <= kMaxRenderedImageSide &&
            bytes->size() <= kMaxRenderedImageBytes) {
            DocxImage image;
            image.type = kind.type;
            image.width = kind.width;
            image.height = kind.height;
            // Named by the hash of the bytes: the same picture twice is one image.
            static const char kHex[] = "0123456789abcdef";
            const std::uint64_t hash = Fnv1a(*bytes);
            image.name = "docx-image-";
            // Sixteen hex digits, from the highest four bits down to the lowest.
            for (int shift = 60; shift >= 0; shift -= 4) image.name += kHex[(hash >> shift) & 0xF];
            image.name += "." + kind.type;
            image.bytes = std::move(*bytes);
            picture.image = std::move(image);
        }
        return pictures_.emplace(part, std::move(picture)).first->second;
    }

    void Picture(const std::string& id, std::uint32_t width, std::uint32_t height) {
        const auto rel = rels_.byId.find(id);
        if (rel == rels_.byId.end()) {
            *out_ += PlaceholderHtml("[图]");
            return;
        }
        if (!rel->second.external.empty()) {
            // A linked picture is not fetched.
            *out_ += PlaceholderHtml(Utf16ToUtf8(PicturePlaceholder(rel->second.external)));
            return;
        }
        const RenderedPicture& picture = PictureOfPart(rel->second.part);
        const std::string& label = formulaName_.empty() ? picture.placeholder : formulaName_;
        if (!picture.image) {
            *out_ += PlaceholderHtml(label);
            return;
        }
        const DocxImage& image = *picture.image;
        // A size given only in part is not used: unless both values are known, the picture's own
        // pixels decide.
        if (width == 0 || height == 0) {
            width = image.width;
            height = image.height;
        }
        // A picture wider than a column of the view is shown narrower, in proportion.
        constexpr std::uint32_t kMaxShownWidth = 560;
        if (width > kMaxShownWidth) {
            // A picture of 1120 by 800 becomes 560 by 400. The product is formed in 64 bits so
            // that it cannot overflow, and a very flat picture keeps a height of at least 1.
            height = static_cast<std::uint32_t>(std::max<std::uint64_t>(
                1, std::uint64_t(height) * kMaxShownWidth / width));
            width = kMaxShownWidth;
        }
        *out_ += "<img src=\"" + image.name + "\" width=\"" + std::to_string(width) +
                 "\" height=\"" + std::to_string(height) + "\" alt=\"" + label + "\"/>";
        // The image's bytes are copied into the fragment the first time its name appears there;
        // later uses only repeat the tag. The cached copy stays for the next rendering.
        if (imageNames_.insert(image.name).second) fragment_->images.push_back(image);
    }

    // Office Math ---------------------------------------------------------------------------

    /// The HTML of the children of `node`.
    std::string MathChildren(const pugi::xml_node& node) {
        std::string out;
        for (const pugi::xml_node& child : node.children()) out += Math(child);
        return out;
    }

    /// The HTML of the child `local` of `node` ("num", "e", "sup").
    std::string MathArg(const pugi::xml_node& node, std::string_view local) {
        const pugi::xml_node child = AnyChild(node, local);
        return child ? MathChildren(child) : std::string();
    }

    /// The m:val of the property `property` under `node`'s properties `props` ("dPr",
    /// "begChr"); null when it is not set.
    static const char* MathProperty(const pugi::xml_node& node, std::string_view props,
                                    std::string_view property) {
        // Null both when the property is absent and when it has no value attribute. A missing
        // child gives an empty node, on which the further lookup finds nothing.
        const pugi::xml_node prop = AnyChild(AnyChild(node, props), property);
        return prop ? AnyAttr(prop, "val") : nullptr;
    }

    static std::string Escaped(std::string_view text) {
        std::string out;
        AppendEscaped(out, text);
        return out;
    }

    // Builds the formula from the inside out: each construct asks MathArg or MathChildren for its
    // parts, which come back here for every child. It returns a string and does not touch the
    // output, so Inline decides where the formula goes. Deleted content and nodes that are not
    // elements give nothing.
    std::string Math(const pugi::xml_node& node) {
        if (node.type() != pugi::node_element || w_.Is(node, "del")) return {};
        const std::string_view local = LocalName(node.name());
        // Properties (rPr, fPr, ctrlPr …) hold no text.
        if (local.size() > 2 && local.substr(local.size() - 2) == "Pr") return {};
        if (local == "r") {
            std::string text;
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child.name()) == "t") AppendEscaped(text, child.text().get());
            }
            // Word sets letters in italic unless the run is marked plain or normal text.
            const char* sty = MathProperty(node, "rPr", "sty");
            const bool plain = (sty != nullptr && std::string_view(sty) == "p") ||
                               AnyChild(AnyChild(node, "rPr"), "nor");
            // A run such as "12" has no letter and stays upright.
            const bool letters = std::any_of(text.begin(), text.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            });
            return letters && !plain ? "<i>" + text + "</i>" : text;
        }
        if (local == "t") return Escaped(node.text().get());
        if (local == "f") {
            const std::string num = MathArg(node, "num");
            const std::string den = MathArg(node, "den");
            const char* type = MathProperty(node, "fPr", "type");
            if (type != nullptr && std::string_view(type) == "lin") return num + "/" + den;
            // Numerator raised, denominator lowered, a fraction slash between.
            return "<sup>" + num + "</sup>&#8260;<sub>" + den + "</sub>";
        }
        if (local == "sSup") return MathArg(node, "e") + "<sup>" + MathArg(node, "sup") + "</sup>";
        if (local == "sSub") return MathArg(node, "e") + "<sub>" + MathArg(node, "sub") + "</sub>";
        if (local == "sSubSup") {
            return MathArg(node, "e") + "<sub>" + MathArg(node, "sub") + "</sub><sup>" +
                   MathArg(node, "sup") + "</sup>";
        }
        if (local == "sPre") {
            return "<sub>" + MathArg(node, "sub") + "</sub><sup>" + MathArg(node, "sup") +
                   "</sup>" + MathArg(node, "e");
        }
        if (local == "rad") {
            const char* hide = MathProperty(node, "radPr", "degHide");
            const bool hidden = hide != nullptr && (std::string_view(hide) == "1" ||
                                                    std::string_view(hide) == "on" ||
                                                    std::string_view(hide) == "true");
            // A hidden degree may still have content in the file, so it is not even read; an empty
            // one leaves out the raised figure.
            const std::string degree = hidden ? std::string() : MathArg(node, "deg");
            return (degree.empty() ? std::string() : "<sup>" + degree + "</sup>") +
                   "&#8730;<span style=\"text-decoration: overline\">" + MathArg(node, "e") +
                   "</span>";
        }
        if (local == "d") {
            const char* beg = MathProperty(node, "dPr", "begChr");
            const char* end = MathProperty(node, "dPr", "endChr");
            const char* sep = MathProperty(node, "dPr", "sepChr");
            // A delimiter that is not set falls back to "(", "|" or ")", but one set to the empty
            // string shows nothing. A brace on the left alone, as in a system of equations, is
            // written that way. Three arguments with "," as separator give "(a,b,c)".
            std::string out = Escaped(beg != nullptr ? beg : "(");
            bool firstArg = true;
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child.name()) != "e") continue;
                if (!firstArg) out += Escaped(sep != nullptr ? sep : "|");
                firstArg = false;
                out += MathChildren(child);
            }
            return out + Escaped(end != nullptr ? end : ")");
        }
        if (local == "nary") {
            const char* chr = MathProperty(node, "naryPr", "chr");
            // Without a character of its own the operator is an integral sign. Limits are written
            // only when they have content, so a bare integral gets no empty tags.
            std::string out = Escaped(chr != nullptr ? chr : "\u222B");
            const std::string sub = MathArg(node, "sub");
            const std::string sup = MathArg(node, "sup");
            if (!sub.empty()) out += "<sub>" + sub + "</sub>";
            if (!sup.empty()) out += "<sup>" + sup + "</sup>";
            return out + MathArg(node, "e");
        }
        if (local == "func") return MathArg(node, "fName") + "&#8201;" + MathArg(node, "e");
        if (local == "acc") {
            const char* chr = MathProperty(node, "accPr", "chr");
            // A combining mark joins the character before it, so it has to follow the operand. The
            // circumflex is the default.
            return MathArg(node, "e") + Escaped(chr != nullptr ? chr : "\u0302");
        }
        if (local == "bar") {
            const char* pos = MathProperty(node, "barPr", "pos");
            // The line goes above only when the file says "top"; otherwise it is an underline.
            if (pos != nullptr && std::string_view(pos) == "top") {
                return "<span style=\"text-decoration: overline\">" + MathArg(node, "e") + "</span>";
            }
            return "<u>" + MathArg(node, "e") + "</u>";
        }
        if (local == "limLow") return MathArg(node, "e") + "<sub>" + MathArg(node, "lim") + "</sub>";
        if (local == "limUpp") return MathArg(node, "e") + "<sup>" + MathArg(node, "lim") + "</sup>";
        if (local == "eqArr") {
            std::string out;
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child.name()) != "e") continue;
                if (!out.empty()) out += "<br/>";
                out += MathChildren(child);
            }
            return out;
        }
        if (local == "m") {
            std::string out = "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">";
            for (const pugi::xml_node& row : node.children()) {
                if (LocalName(row.name()) != "mr") continue;
                out += "<tr>";
                for (const pugi::xml_node& cell : row.children()) {
                    if (LocalName(cell.name()) == "e") {
                        out += "<td align=\"center\">" + MathChildren(cell) + "</td>";
                    }
                }
                out += "</tr>";
            }
            return out + "</table>";
        }
        // oMathPara, oMath, e, box, borderBox, groupChr, phant …: their content.
        if (local == "oMath" && std::string_view(node.parent().name()).find("oMathPara") !=
                                    std::string_view::npos &&
            node.previous_sibling() && LocalName(node.previous_sibling().name()) == "oMath") {
            // From the second formula of a group on, each starts a new line.
            return "<br/>" + MathChildren(node);
        }
        return MathChildren(node);
    }

    DocxPackage& package_;
    std::string documentPart_;
    WordNames w_;
    // Put before the names of relationship attributes, as in "r:embed". When it is empty the bare
    // name is looked up.
    std::string relPrefix_ = "r";
    Relationships rels_;
    Styles styles_;
    // The numbering as loaded, never advanced; each rendering works on a copy of it in numbering_.
    Numbering numberingAtStart_;
    Numbering numbering_;
    ThemeColours theme_;
    pugi::xml_document doc_;
    // A handle into doc_, which must therefore stay alive and unchanged for as long as body_ is
    // used.
    pugi::xml_node body_;
    // Keyed by part name and kept between renderings, so that scrolling through a document unpacks
    // each picture once.
    std::unordered_map<std::string, RenderedPicture> pictures_;
    std::unordered_map<std::string, std::string> formulas_;
    /// While an equation object's preview is shown: the formula's name.
    std::string formulaName_;

    // The rendering under way.
    DocxFragment* fragment_ = nullptr;
    // Names of the images already in the current fragment.
    std::set<std::string> imageNames_;
    // Where HTML goes at the moment: the fragment, a cell, a paragraph or a text box. Whoever
    // redirects it puts the old value back before its own buffer goes away.
    std::string* out_ = nullptr;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    std::size_t paragraph_ = 0;
    /// Paragraphs of the range written so far.
    std::size_t shown_ = 0;
    // Tables open around the current block; 0 means the walk may stop at the end of the range.
    std::size_t tableDepth_ = 0;
    /// Whether the paragraph being read is in the range.
    bool emit_ = false;
    std::string paragraphStyle_;
    // Not cleared between paragraphs, only at the start of a rendering, since fields can span
    // several.
    std::vector<bool> fields_;
    /// The runs written last, alike, not yet given their tags.
    RunLook pendingLook_;
    std::string pendingText_;
};

}  // namespace

// The order of the members matters: they are destroyed last to first, so the document goes before
// the package it refers to, and the package before the bytes it reads.
struct DocxRenderer::State {
    std::vector<char> bytes;
    std::unique_ptr<DocxPackage> package;
    std::unique_ptr<DocumentHtml> document;
};

DocxRenderer::DocxRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined after State is complete, which the unique_ptr needs in order to delete it.
DocxRenderer::~DocxRenderer() = default;

// Returns null when the package cannot be read, with the reason in `problem` if the caller passed
// one; on success `problem` is left as it was. Only DocxProblem is turned into a null result, and
// other exceptions, such as a failed allocation, go on to the caller.
std::unique_ptr<DocxRenderer> DocxRenderer::Open(std::vector<char> bytes, const std::u16string& name,
                                                 std::u16string* problem) {
    auto state = std::make_unique<State>();
    // The package reads the bytes where they stay: in the state, never moved again.
    state->bytes = std::move(bytes);
    try {
        state->package = std::make_unique<DocxPackage>(state->bytes, name);
        state->document = std::make_unique<DocumentHtml>(*state->package, MainDocumentPart(*state->package));
        state->document->Load();
    } catch (const DocxProblem& failure) {
        if (problem != nullptr) *problem = failure.text;
        return nullptr;
    }
    return std::unique_ptr<DocxRenderer>(new DocxRenderer(std::move(state)));
}

// Paragraphs are counted from 1, so a start of 0 or a reversed range gives an empty fragment. A
// range beyond the end gives empty HTML as well. Although const, the call changes the document's
// rendering state, so calls on one renderer have to follow one another.
DocxFragment DocxRenderer::Render(std::size_t first, std::size_t last) const {
    if (first == 0 || last < first) return {};
    return state_->document->Render(first, last);
}

std::size_t DocxRenderer::Paragraphs() const { return state_->document->Paragraphs(); }

}  // namespace kalnor
