#include "papers/DocxReader.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "papers/DocxParts.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {

namespace {

using View = std::u16string_view;

using namespace docx;

/// Red as teachers mark answers: pure red and the reds next to it (Word's "红色" FF0000, "深红"
/// C00000, the themes' muted red C0504D), not orange, pink or brown.
bool IsRed(const Rgb& c) {
    return c.r >= 0xB0 && c.g <= 0x60 && c.b <= 0x60 && c.r - std::max(c.g, c.b) >= 0x60;
}

/// What the reader takes from a style besides its base and numbering: whether its paragraphs
/// start a page, and the run properties that hide or mark text.
struct StyleInfo : StyleBase {
    std::optional<bool> pageBreakBefore;
    std::optional<bool> red;
    std::optional<bool> bold;
    std::optional<bool> underline;
    std::optional<bool> hidden;
};

using Styles = StyleTable<StyleInfo>;

// ---------------------------------------------------------------------------------------------
// The document's text

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00A0'; }

/// How a run's text is marked: its colour and the emphases a paper may mark answers with.
struct Marks {
    bool red = false;
    bool bold = false;
    bool underline = false;
};

void AddRange(DocxRanges& ranges, std::size_t first, std::size_t last) {
    if (first >= last) return;
    if (!ranges.empty() && ranges.back().second == first) {
        ranges.back().second = last;
    } else {
        ranges.emplace_back(first, last);
    }
}

void AppendMarked(DocxLine& line, View text, Marks marks) {
    const std::size_t first = line.text.size();
    line.text += text;
    if (marks.red) AddRange(line.red, first, line.text.size());
    if (marks.bold) AddRange(line.bold, first, line.text.size());
    if (marks.underline) AddRange(line.underline, first, line.text.size());
}

// ---------------------------------------------------------------------------------------------
// Formulas

/// A formula's linear text being written, each character with the marks of the run it came
/// from; the characters the linear form adds (scripts' carets, brackets …) are marked as
/// layout and take the marks the formula's own characters all share.
class MathText {
public:
    static constexpr std::uint8_t kRed = 1, kBold = 2, kUnderline = 4, kLayout = 8;

    void Add(View text, Marks marks) {
        const std::uint8_t bits = static_cast<std::uint8_t>((marks.red ? kRed : 0) | (marks.bold ? kBold : 0) |
                                                            (marks.underline ? kUnderline : 0));
        text_ += text;
        marks_.insert(marks_.end(), text.size(), bits);
    }
    void Layout(View text) {
        text_ += text;
        marks_.insert(marks_.end(), text.size(), kLayout);
    }
    void Add(const MathText& other) {
        text_ += other.text_;
        marks_.insert(marks_.end(), other.marks_.begin(), other.marks_.end());
    }

    const std::u16string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }

    /// Appends the formula to `line`.
    void AppendTo(DocxLine& line) const {
        std::uint8_t shared = kRed | kBold | kUnderline;
        bool any = false;
        for (const std::uint8_t bits : marks_) {
            if (bits & kLayout) continue;
            shared &= bits;
            any = true;
        }
        if (!any) shared = 0;
        std::size_t i = 0;
        while (i < text_.size()) {
            const std::uint8_t bits = marks_[i] & kLayout ? shared : marks_[i];
            std::size_t end = i + 1;
            while (end < text_.size() && (marks_[end] & kLayout ? shared : marks_[end]) == bits) ++end;
            AppendMarked(line, View(text_).substr(i, end - i),
                         Marks{(bits & kRed) != 0, (bits & kBold) != 0, (bits & kUnderline) != 0});
            i = end;
        }
    }

private:
    std::u16string text_;
    std::vector<std::uint8_t> marks_;
};

bool IsCombiningMark(char16_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF);
}

/// Whether an operand reads as one without parentheses: a plain name or number ("x", "12",
/// "3.5", "ab", "α", "x̄").
bool IsPlainOperand(View text) {
    if (text.empty()) return false;
    for (const char16_t c : text) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           c == u'.' || (c >= 0x0391 && c <= 0x03C9) || c == u'∞' || c == u'′' ||
                           IsCombiningMark(c);
        if (!plain) return false;
    }
    return true;
}

/// Whether `text` is one bracketed group as a whole: "(a+b)", not "(a)(b)".
bool IsOneGroup(View text) {
    if (text.size() < 2 || text.front() != u'(' || text.back() != u')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'(') ++depth;
        if (text[i] == u')' && --depth == 0 && i + 1 != text.size()) return false;
    }
    return depth == 0;
}

/// Appends an operand of a fraction or a script, in parentheses unless it reads as one.
void AppendOperand(MathText& out, const MathText& operand) {
    if (IsPlainOperand(operand.Text()) || IsOneGroup(operand.Text())) {
        out.Add(operand);
    } else {
        out.Layout(u"(");
        out.Add(operand);
        out.Layout(u")");
    }
}

/// An accent's linear form: the combining mark a single character takes, and the name a
/// longer base is written with ("bar(AB)").
struct Accent {
    char16_t mark;  ///< 0 when the accent has no combining form
    View name;
};

Accent AccentOf(View chr) {
    static const std::pair<char16_t, Accent> kAccents[] = {
        {0x0300, {0x0300, u"grave"}}, {0x0301, {0x0301, u"acute"}}, {0x0302, {0x0302, u"hat"}},
        {0x005E, {0x0302, u"hat"}},   {0x02C6, {0x0302, u"hat"}},   {0x0303, {0x0303, u"tilde"}},
        {0x007E, {0x0303, u"tilde"}}, {0x02DC, {0x0303, u"tilde"}}, {0x0304, {0x0304, u"bar"}},
        {0x0305, {0x0304, u"bar"}},   {0x00AF, {0x0304, u"bar"}},   {0x203E, {0x0304, u"bar"}},
        {0x0306, {0x0306, u"breve"}}, {0x0307, {0x0307, u"dot"}},   {0x02D9, {0x0307, u"dot"}},
        {0x0308, {0x0308, u"ddot"}},  {0x00A8, {0x0308, u"ddot"}},  {0x030C, {0x030C, u"check"}},
        {0x20D7, {0x20D7, u"vec"}},   {0x2192, {0x20D7, u"vec"}},   {0x20D6, {0x20D6, u"lvec"}},
        {0x20E1, {0x20E1, u"dvec"}},  {0x0332, {0x0332, u"underline"}}};
    if (chr.size() == 1) {
        for (const auto& [c, accent] : kAccents) {
            if (c == chr[0]) return accent;
        }
    }
    return {0, {}};
}

/// A radical's degree in superscript figures ("ⁿ", "⁵"), or empty when one of its characters
/// has none.
std::u16string Superscript(View text) {
    static const View kDigits = u"⁰¹²³⁴⁵⁶⁷⁸⁹";
    std::u16string out;
    for (const char16_t c : text) {
        if (c >= u'0' && c <= u'9') out += kDigits[c - u'0'];
        else if (c == u'n') out += u'ⁿ';
        else if (c == u'i') out += u'ⁱ';
        else if (c == u'+') out += u'⁺';
        else if (c == u'-' || c == u'−') out += u'⁻';
        else return {};
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The document's text

class DocumentText {
public:
    DocumentText(DocxPackage& package, std::string documentPart)
        : package_(package), documentPart_(std::move(documentPart)), w_("w") {}

    std::vector<DocxLine> Read() {
        const std::string data = ReadDocumentPart(package_, documentPart_);
        documentRels_ = ReadRelationships(package_, documentPart_);
        rels_ = &documentRels_;
        // The theme first: styles name its colours.
        theme_ = ReadTheme(package_, documentRels_.PartOfType("theme", ""));
        ReadStyles();
        ReadNumbering();

        pugi::xml_document doc;
        const pugi::xml_node body = LoadBody(doc, data, documentPart_, package_.Name(), w_, relPrefix_);
        SectionStarts(body);
        std::vector<DocxLine> lines;
        out_ = &lines;
        Blocks(body);
        if (!pageMarked_) {
            for (DocxLine& line : lines) line.page = 0;
        }
        return lines;
    }

private:
    /// A part of footnotes or endnotes, read when the body first refers to one of its notes.
    struct NotesPart {
        bool loaded = false;
        pugi::xml_document doc;
        WordNames w{"w"};
        std::string relPrefix = "r";
        Relationships rels;
        std::unordered_map<std::string, pugi::xml_node> byId;
        /// The notes already read: a note referred to again is not repeated.
        std::unordered_map<std::string, bool> read;
    };

    /// A text box or a note, read after the paragraph that holds it or refers to it.
    struct Held {
        pugi::xml_node content;
        NotesPart* notes = nullptr;  ///< the part a note stands in; null for a text box
        std::size_t page = 0;
    };

    void ReadStyles() {
        docx::ReadStyles(package_, documentRels_.PartOfType("styles", "word/styles.xml"), styles_,
                         [this](const WordNames& w, const pugi::xml_node& style, StyleInfo& info) {
                             if (const pugi::xml_node before = w.Child(w.Child(style, "pPr"), "pageBreakBefore")) {
                                 info.pageBreakBefore = OnOff(w, before);
                             }
                             ReadRunProperties(w, w.Child(style, "rPr"), info);
                         });
    }

    void ReadNumbering() {
        docx::ReadNumbering(package_, documentRels_.PartOfType("numbering", "word/numbering.xml"), numbering_);
    }

    /// The colour, emphases and hiding a run's or a style's properties set, where they set them.
    void ReadRunProperties(const WordNames& w, const pugi::xml_node& rPr, StyleInfo& info) const {
        if (!rPr) return;
        if (const pugi::xml_node vanish = w.Child(rPr, "vanish")) info.hidden = OnOff(w, vanish);
        if (const pugi::xml_node bold = w.Child(rPr, "b")) info.bold = OnOff(w, bold);
        if (const pugi::xml_node underline = w.Child(rPr, "u")) info.underline = Underlines(w, underline);
        if (const pugi::xml_node color = w.Child(rPr, "color")) {
            const std::optional<Rgb> rgb = ColourOf(w, color, theme_);
            info.red = rgb && IsRed(*rgb);
        }
    }

    /// How the sections after the first start: their types in document order ("nextPage",
    /// "continuous" …), each given by the properties that end the section.
    void SectionStarts(const pugi::xml_node& parent) {
        ForEachBlock(w_, parent, [this](const pugi::xml_node& node) {
            pugi::xml_node sectPr;
            if (w_.Is(node, "p")) {
                sectPr = w_.Child(w_.Child(node, "pPr"), "sectPr");
            } else if (w_.Is(node, "sectPr")) {
                sectPr = node;
            }
            if (!sectPr) return true;
            const char* type = w_.ChildVal(sectPr, "type");
            sectionTypes_.emplace_back(type ? type : "nextPage");
            return true;
        });
    }

    // Pages: a mark starts a new page unless nothing has been shown since the last one (Word
    // writes a page break and the mark of where it broke the page both).
    void PageMark(bool withinLine) {
        if (held_ > 0) return;
        pageMarked_ = true;
        if (pageHasText_) {
            ++page_;
            pageHasText_ = false;
        }
        // A line whose text starts after the mark stands on the new page.
        if (withinLine && !lineHasText_ && !out_->empty()) out_->back().page = page_;
    }

    void SectionEnds() {
        ++section_;
        if (section_ >= sectionTypes_.size()) return;
        const std::string& type = sectionTypes_[section_];
        if (type == "continuous" || type == "nextColumn") return;
        PageMark(false);
        if (type == "oddPage" && page_ % 2 == 0) ++page_;
        if (type == "evenPage" && page_ % 2 == 1) ++page_;
    }

    std::size_t CurrentPage() const { return held_ > 0 ? heldPage_ : page_; }

    void NewLine() {
        out_->push_back(DocxLine{});
        out_->back().paragraph = paragraph_;
        out_->back().page = CurrentPage();
        lineHasText_ = false;
    }

    // Blocks: paragraphs and tables, in document order.
    void Blocks(const pugi::xml_node& parent) {
        ForEachBlock(w_, parent, [this](const pugi::xml_node& node) {
            if (w_.Is(node, "p")) {
                Paragraph(node);
            } else if (w_.Is(node, "tbl")) {
                Table(node);
            }
            return true;
        });
    }

    void Table(const pugi::xml_node& table) {
        ++tables_;
        std::vector<pugi::xml_node> rows;
        CollectWrapped(w_, table, "tr", rows);
        for (const pugi::xml_node& row : rows) {
            std::vector<pugi::xml_node> cellNodes;
            CollectWrapped(w_, row, "tc", cellNodes);
            std::vector<std::vector<DocxLine>> cells;
            std::vector<DocxLine>* outer = out_;
            for (const pugi::xml_node& cell : cellNodes) {
                cells.emplace_back();
                out_ = &cells.back();
                Blocks(cell);
            }
            out_ = outer;
            if (IsKeyRow(cells)) {
                DocxLine joined;
                joined.paragraph = cells.front().empty() ? paragraph_ : cells.front().front().paragraph;
                joined.page = cells.front().empty() ? CurrentPage() : cells.front().front().page;
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    if (i > 0) joined.text += u'\t';
                    if (cells[i].empty()) continue;
                    const DocxLine& line = cells[i].front();
                    const std::size_t at = joined.text.size();
                    for (const auto& [first, last] : line.red) AddRange(joined.red, first + at, last + at);
                    for (const auto& [first, last] : line.bold) AddRange(joined.bold, first + at, last + at);
                    for (const auto& [first, last] : line.underline) {
                        AddRange(joined.underline, first + at, last + at);
                    }
                    joined.text += line.text;
                }
                out_->push_back(std::move(joined));
            } else {
                for (std::vector<DocxLine>& cell : cells) {
                    for (DocxLine& line : cell) out_->push_back(std::move(line));
                }
            }
        }
        --tables_;
    }

    /// A row of an answer key: two cells or more, each one short line ("题号", "12", "AC").
    static bool IsKeyRow(const std::vector<std::vector<DocxLine>>& cells) {
        if (cells.size() < 2) return false;
        bool any = false;
        for (const std::vector<DocxLine>& cell : cells) {
            if (cell.size() > 1) return false;
            if (cell.empty()) continue;
            std::size_t visible = 0;
            for (const char16_t c : cell.front().text) {
                if (c != u' ' && c != u'\t' && c != u'\u3000') ++visible;
            }
            if (visible > 8) return false;
            any = any || visible > 0;
        }
        return any;
    }

    void Paragraph(const pugi::xml_node& p) {
        // The paragraphs of a text box or a note are lines of the paragraph holding them.
        const bool held = held_ > 0;
        if (!held) ++paragraph_;
        const pugi::xml_node pPr = w_.Child(p, "pPr");
        std::string style = styles_.defaultParagraph;
        if (const char* id = w_.ChildVal(pPr, "pStyle")) style = id;
        if (const pugi::xml_node before = w_.Child(pPr, "pageBreakBefore")) {
            if (OnOff(w_, before)) PageMark(false);
        } else if (styles_.Find(style, [](const StyleInfo& s) { return s.pageBreakBefore; }).value_or(false)) {
            PageMark(false);
        }
        NewLine();
        paragraphStyle_ = style;

        // The number is shown, but a page mark right after it still starts the line's page.
        AppendMarked(out_->back(), NumberOfParagraph(w_, pPr, style, styles_, numbering_), Marks{});
        std::vector<Held> heldHere;
        std::vector<Held>* outerHeld = heldList_;
        heldList_ = &heldHere;
        Inline(p);
        heldList_ = outerHeld;
        for (const Held& item : heldHere) ReadHeld(item);
        if (!held && tables_ == 0 && w_.Child(pPr, "sectPr")) SectionEnds();
    }

    /// The paragraphs of a text box or a note as lines of the current paragraph.
    void ReadHeld(const Held& item) {
        const std::string style = paragraphStyle_;
        std::vector<bool> fields;
        fields.swap(fields_);
        const std::size_t page = heldPage_;
        heldPage_ = item.page;
        ++held_;
        if (item.notes == nullptr) {
            Blocks(item.content);
        } else {
            std::swap(w_, item.notes->w);
            std::swap(relPrefix_, item.notes->relPrefix);
            const Relationships* rels = rels_;
            rels_ = &item.notes->rels;
            ++inNote_;
            Blocks(item.content);
            --inNote_;
            rels_ = rels;
            std::swap(relPrefix_, item.notes->relPrefix);
            std::swap(w_, item.notes->w);
        }
        --held_;
        heldPage_ = page;
        fields_.swap(fields);
        paragraphStyle_ = style;
    }

    /// A paragraph's content: runs, also inside links, insertions, content controls, fields.
    void Inline(const pugi::xml_node& parent) {
        ForEachInline(w_, parent, [this](const pugi::xml_node& node) {
            if (w_.Is(node, "r")) {
                Run(node);
            } else if (LocalName(node.name()) == "oMathPara" || LocalName(node.name()) == "oMath") {
                if (Visible()) {
                    MathText formula;
                    MathElement(node, formula);
                    if (!formula.Empty()) {
                        formula.AppendTo(out_->back());
                        Shown(formula.Text());
                    }
                }
            }
            // w:del and w:moveFrom hold deleted text; w:pPr, bookmarks and marks hold none.
        });
    }

    // Formulas (Office Math) in the linear form the header describes.

    /// The math element's child `local` ("e", "num", "sub" …) in its linear form.
    MathText MathArg(const pugi::xml_node& node, std::string_view local) {
        MathText out;
        for (const pugi::xml_node& child : node.children()) {
            if (LocalName(child.name()) == local) {
                MathContent(child, out);
                break;
            }
        }
        return out;
    }

    /// The property `local` in the element's properties `props` ("fPr", "type"), or null.
    static pugi::xml_node MathProp(const pugi::xml_node& node, std::string_view props, std::string_view local) {
        for (const pugi::xml_node& pr : node.children()) {
            if (LocalName(pr.name()) != props) continue;
            for (const pugi::xml_node& child : pr.children()) {
                if (LocalName(child.name()) == local) return child;
            }
        }
        return {};
    }

    /// A math property's value (m:val), or null.
    static const char* MathVal(const pugi::xml_node& prop) {
        for (const pugi::xml_attribute& attr : prop.attributes()) {
            if (LocalName(attr.name()) == "val") return attr.value();
        }
        return nullptr;
    }

    static bool MathOn(const pugi::xml_node& prop) {
        if (!prop) return false;
        const char* val = MathVal(prop);
        if (val == nullptr) return true;
        const std::string_view v(val);
        return !(v == "0" || v == "false" || v == "off");
    }

    /// A character property (m:chr, m:begChr …): its value, `fallback` when it is not given.
    static std::u16string MathChar(const pugi::xml_node& node, std::string_view props, std::string_view local,
                                   View fallback) {
        const pugi::xml_node prop = MathProp(node, props, local);
        const char* val = prop ? MathVal(prop) : nullptr;
        return val == nullptr ? std::u16string(fallback) : Utf8ToUtf16(val);
    }

    void MathContent(const pugi::xml_node& parent, MathText& out) {
        for (const pugi::xml_node& node : parent.children()) MathElement(node, out);
    }

    void MathElement(const pugi::xml_node& node, MathText& out) {
        if (node.type() != pugi::node_element || w_.Is(node, "del") || w_.Is(node, "moveFrom")) return;
        const std::string_view local = LocalName(node.name());
        // Properties (m:rPr, m:fPr, m:ctrlPr, w:rPr …) hold no text.
        if (local.size() >= 2 && local.substr(local.size() - 2) == "Pr") return;
        if (local == "r") {
            MathRun(node, out);
        } else if (local == "f") {
            const pugi::xml_node type = MathProp(node, "fPr", "type");
            const char* kind = type ? MathVal(type) : nullptr;
            AppendOperand(out, MathArg(node, "num"));
            out.Layout(kind != nullptr && std::string_view(kind) == "noBar" ? u"¦" : u"/");
            AppendOperand(out, MathArg(node, "den"));
        } else if (local == "sSup" || local == "sSub" || local == "sSubSup") {
            const MathText base = MathArg(node, "e");
            if (!base.Empty()) AppendOperand(out, base);
            Scripts(node, out, local != "sSup", local != "sSub");
        } else if (local == "sPre") {
            Scripts(node, out, true, true);
            const MathText base = MathArg(node, "e");
            if (!base.Empty()) {
                out.Layout(u" ");
                AppendOperand(out, base);
            }
        } else if (local == "rad") {
            Radical(node, out);
        } else if (local == "nary") {
            out.Layout(MathChar(node, "naryPr", "chr", u"∫"));
            const bool subHidden = MathOn(MathProp(node, "naryPr", "subHide"));
            const bool supHidden = MathOn(MathProp(node, "naryPr", "supHide"));
            Scripts(node, out, !subHidden, !supHidden);
            const MathText operand = MathArg(node, "e");
            if (!operand.Empty()) {
                out.Layout(u" ");
                out.Add(operand);
            }
        } else if (local == "d") {
            out.Layout(MathChar(node, "dPr", "begChr", u"("));
            const std::u16string separator = MathChar(node, "dPr", "sepChr", u"|");
            bool first = true;
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child.name()) != "e") continue;
                if (!first) out.Layout(separator);
                first = false;
                MathContent(child, out);
            }
            out.Layout(MathChar(node, "dPr", "endChr", u")"));
        } else if (local == "func") {
            const MathText name = MathArg(node, "fName");
            const MathText operand = MathArg(node, "e");
            out.Add(name);
            if (!name.Empty() && !operand.Empty()) {
                const char16_t c = operand.Text().front();
                if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= 0x0391 && c <= 0x03C9)) {
                    out.Layout(u" ");
                }
            }
            out.Add(operand);
        } else if (local == "limLow" || local == "limUpp") {
            out.Add(MathArg(node, "e"));
            const MathText limit = MathArg(node, "lim");
            if (!limit.Empty()) {
                out.Layout(local == "limLow" ? u"_" : u"^");
                AppendOperand(out, limit);
            }
        } else if (local == "acc") {
            AccentOver(MathArg(node, "e"), AccentOf(MathChar(node, "accPr", "chr", u"\u0302")),
                       MathChar(node, "accPr", "chr", u"\u0302"), out);
        } else if (local == "bar") {
            const pugi::xml_node pos = MathProp(node, "barPr", "pos");
            const char* where = pos ? MathVal(pos) : nullptr;
            const bool top = where != nullptr && std::string_view(where) == "top";
            AccentOver(MathArg(node, "e"), top ? Accent{0x0304, u"bar"} : Accent{0x0332, u"underline"}, u"", out);
        } else if (local == "groupChr") {
            out.Layout(MathChar(node, "groupChrPr", "chr", u"\u23DF"));
            out.Layout(u"(");
            out.Add(MathArg(node, "e"));
            out.Layout(u")");
        } else if (local == "m" || local == "eqArr") {
            // A matrix's rows (m:mr) of cells, or an equation array's rows.
            out.Layout(u"[");
            bool firstRow = true;
            for (const pugi::xml_node& row : node.children()) {
                const std::string_view rowName = LocalName(row.name());
                if (rowName != (local == "m" ? "mr" : "e")) continue;
                if (!firstRow) out.Layout(u"; ");
                firstRow = false;
                if (local == "eqArr") {
                    MathContent(row, out);
                    continue;
                }
                bool firstCell = true;
                for (const pugi::xml_node& cell : row.children()) {
                    if (LocalName(cell.name()) != "e") continue;
                    if (!firstCell) out.Layout(u", ");
                    firstCell = false;
                    MathContent(cell, out);
                }
            }
            out.Layout(u"]");
        } else if (local == "phant") {
            const pugi::xml_node show = MathProp(node, "phantPr", "show");
            if (!show || MathOn(show)) out.Add(MathArg(node, "e"));
        } else if (local == "oMathPara") {
            // The formulas of one display paragraph, one after another.
            bool first = true;
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child.name()) != "oMath") continue;
                if (!first) out.Layout(u" ");
                first = false;
                MathElement(child, out);
            }
        } else {
            // m:oMath, m:e, boxes, insertions and anything else: the content in order.
            MathContent(node, out);
        }
    }

    /// A script's parts: "_sub" and "^sup", where the element has them and they are not empty.
    void Scripts(const pugi::xml_node& node, MathText& out, bool sub, bool sup) {
        if (sub) {
            const MathText part = MathArg(node, "sub");
            if (!part.Empty()) {
                out.Layout(u"_");
                AppendOperand(out, part);
            }
        }
        if (sup) {
            const MathText part = MathArg(node, "sup");
            if (!part.Empty()) {
                out.Layout(u"^");
                AppendOperand(out, part);
            }
        }
    }

    void Radical(const pugi::xml_node& node, MathText& out) {
        const MathText degree = MathArg(node, "deg");
        const bool hidden = MathOn(MathProp(node, "radPr", "degHide"));
        const std::u16string& d = degree.Text();
        if (hidden || d.empty() || d == u"2") {
            out.Layout(u"√");
        } else if (d == u"3") {
            out.Layout(u"∛");
        } else if (d == u"4") {
            out.Layout(u"∜");
        } else if (const std::u16string raised = Superscript(d); !raised.empty()) {
            out.Layout(raised);
            out.Layout(u"√");
        } else {
            out.Layout(u"^");
            AppendOperand(out, degree);
            out.Layout(u"√");
        }
        out.Layout(u"(");
        out.Add(MathArg(node, "e"));
        out.Layout(u")");
    }

    /// An accent or a bar over (under) `base`: a single character with the combining mark,
    /// a longer base with the accent's name ("bar(AB)"), an accent without a name after the
    /// bracketed base.
    static void AccentOver(const MathText& base, const Accent& accent, View chr, MathText& out) {
        if (base.Text().size() == 1 && accent.mark != 0) {
            out.Add(base);
            out.Layout(View(&accent.mark, 1));
        } else if (!accent.name.empty()) {
            out.Layout(accent.name);
            out.Layout(u"(");
            out.Add(base);
            out.Layout(u")");
        } else {
            out.Layout(u"(");
            out.Add(base);
            out.Layout(u")");
            out.Layout(chr);
        }
    }

    /// A math run's characters in its marks; hidden ones and Word's invisible operators are
    /// left out.
    void MathRun(const pugi::xml_node& run, MathText& out) {
        const Look look = LookOf(w_.Child(run, "rPr"));
        if (look.hidden) return;
        for (const pugi::xml_node& node : run.children()) {
            if (LocalName(node.name()) != "t") continue;
            std::u16string text = Utf8ToUtf16(node.text().get());
            std::u16string shown;
            for (const char16_t c : text) {
                if (c >= 0x2061 && c <= 0x2064) continue;
                shown += c == u'\r' || c == u'\n' ? u' ' : c;
            }
            out.Add(shown, look.marks);
        }
    }

    bool Visible() const { return FieldsShow(fields_); }

    struct Look {
        bool hidden = false;
        Marks marks;
    };

    /// What a run's properties, its character style and the paragraph's style make of its text.
    Look LookOf(const pugi::xml_node& rPr) const {
        StyleInfo direct;
        ReadRunProperties(w_, rPr, direct);
        const char* id = w_.ChildVal(rPr, "rStyle");
        const std::string runStyle = id ? id : "";
        auto resolve = [&](auto get) -> bool {
            if (auto value = get(direct)) return *value;
            if (auto value = styles_.Find(runStyle, get)) return *value;
            if (auto value = styles_.Find(paragraphStyle_, get)) return *value;
            return false;
        };
        Look look;
        look.hidden = resolve([](const StyleInfo& s) { return s.hidden; });
        look.marks.red = resolve([](const StyleInfo& s) { return s.red; });
        look.marks.bold = resolve([](const StyleInfo& s) { return s.bold; });
        look.marks.underline = resolve([](const StyleInfo& s) { return s.underline; });
        return look;
    }

    void Run(const pugi::xml_node& run) {
        const Look look = LookOf(w_.Child(run, "rPr"));
        RunContent(run, look.hidden, look.marks);
    }

    void RunContent(const pugi::xml_node& run, bool hidden, Marks marks) {
        for (const pugi::xml_node& node : run.children()) {
            if (w_.Is(node, "fldChar")) {
                FieldChar(w_, node, fields_);
                continue;
            }
            // Where Word last broke a page: the page's start, whatever the run shows.
            if (w_.Is(node, "lastRenderedPageBreak")) {
                PageMark(true);
                continue;
            }
            if (hidden || !Visible()) continue;
            if (w_.Is(node, "t")) {
                AppendText(node.text().get(), marks);
            } else if (w_.Is(node, "tab") || w_.Is(node, "ptab")) {
                Append(u"\t", marks);
            } else if (w_.Is(node, "br") || w_.Is(node, "cr")) {
                const char* type = w_.Attr(node, "type");
                if (type != nullptr && std::string_view(type) == "page") PageMark(false);
                NewLine();
            } else if (w_.Is(node, "noBreakHyphen")) {
                Append(u"-", marks);
            } else if (w_.Is(node, "sym")) {
                Append(SymbolText(w_, node), marks);
            } else if (w_.Is(node, "object") || w_.Is(node, "pict")) {
                EmbeddedObject(node, marks);
            } else if (w_.Is(node, "drawing")) {
                Pictures(node, marks);
            } else if (LocalName(node.name()) == "AlternateContent") {
                RunContent(FirstChoice(node), hidden, marks);
            } else if (w_.Is(node, "ruby")) {
                Inline(w_.Child(node, "rubyBase"));
            } else if (w_.Is(node, "footnoteReference") || w_.Is(node, "endnoteReference")) {
                Note(node);
            }
            // w:instrText is a field's code, w:delText deleted text; a reference to a comment
            // stands for text that is not read.
        }
    }

    /// An embedded object: an equation (Equation Editor, MathType) stands as "[公式:xxxxxx]"
    /// over the embedded object's bytes, which are the formula itself (its preview picture
    /// changes with the program and the zoom that drew it); any other object stands as its
    /// preview picture.
    void EmbeddedObject(const pugi::xml_node& object, Marks marks) {
        for (const pugi::xml_node& child : object.children()) {
            if (LocalName(child.name()) != "OLEObject") continue;
            const std::string program = AsciiLower(child.attribute("ProgID").value());
            if (program.rfind("equation.", 0) != 0 && program.rfind("mathtype", 0) != 0) continue;
            const std::string name = relPrefix_.empty() ? std::string("id") : relPrefix_ + ":id";
            Append(Formula(child.attribute(name.c_str()).value()), marks);
            return;
        }
        Pictures(object, marks);
    }

    std::u16string Formula(const std::string& id) {
        const auto rel = rels_->byId.find(id);
        if (rel == rels_->byId.end() || rel->second.part.empty()) return u"[公式]";
        const auto cached = formulas_.find(rel->second.part);
        if (cached != formulas_.end()) return cached->second;
        const std::optional<std::string> bytes = package_.Read(rel->second.part);
        std::u16string text = bytes ? HashPlaceholder(u"公式", *bytes) : u"[公式]";
        formulas_.emplace(rel->second.part, text);
        return text;
    }

    /// A placeholder for each picture in a drawing or a VML shape, in the run's marks (a
    /// picture inside a red option is part of it); a text box's content is read after the
    /// paragraph.
    void Pictures(const pugi::xml_node& parent, Marks marks) {
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view local = LocalName(node.name());
            if (local == "txbxContent") {
                if (heldList_ != nullptr) heldList_->push_back(Held{node, nullptr, CurrentPage()});
                continue;
            }
            if (local == "blip" || local == "imagedata") {
                for (const char* attr : {"embed", "id", "link"}) {
                    const std::string name = relPrefix_.empty() ? std::string(attr) : relPrefix_ + ":" + attr;
                    const char* id = node.attribute(name.c_str()).value();
                    if (*id != 0) {
                        Append(Picture(id), marks);
                        break;
                    }
                }
            }
            if (local == "AlternateContent") {
                Pictures(FirstChoice(node), marks);
            } else {
                Pictures(node, marks);
            }
        }
    }

    std::u16string Picture(const std::string& id) {
        const auto rel = rels_->byId.find(id);
        if (rel == rels_->byId.end()) return u"[图]";
        if (!rel->second.external.empty()) return PicturePlaceholder(rel->second.external);
        const auto cached = pictures_.find(rel->second.part);
        if (cached != pictures_.end()) return cached->second;
        const std::optional<std::string> bytes = package_.Read(rel->second.part);
        std::u16string text = bytes ? PicturePlaceholder(*bytes) : u"[图]";
        pictures_.emplace(rel->second.part, text);
        return text;
    }

    void LoadNotes(NotesPart& notes, const std::string& type, const std::string& fallback,
                   std::string_view element) {
        notes.loaded = true;
        const std::string part = documentRels_.PartOfType(type, fallback);
        const std::optional<std::string> data = package_.Read(part);
        if (!data) return;
        LoadXml(notes.doc, *data, part, package_.Name());
        const pugi::xml_node root = notes.doc.document_element();
        notes.w = WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
        notes.relPrefix = PrefixOf(root, kRelNs, kRelStrictNs, "r");
        notes.rels = ReadRelationships(package_, part);
        for (const pugi::xml_node& note : root.children()) {
            if (!notes.w.Is(note, element)) continue;
            // The separator lines Word draws above the notes are notes of their own kind.
            const char* kind = notes.w.Attr(note, "type");
            if (kind != nullptr && std::string_view(kind) != "normal") continue;
            const char* id = notes.w.Attr(note, "id");
            if (id != nullptr) notes.byId.emplace(id, note);
        }
    }

    /// A reference to a footnote or an endnote: the note is read after the paragraph.
    void Note(const pugi::xml_node& reference) {
        // A note's text never refers to another note in a document Word writes.
        if (inNote_ > 0 || heldList_ == nullptr) return;
        const bool foot = w_.Is(reference, "footnoteReference");
        NotesPart& notes = foot ? footnotes_ : endnotes_;
        if (!notes.loaded) {
            if (foot) {
                LoadNotes(notes, "footnotes", "word/footnotes.xml", "footnote");
            } else {
                LoadNotes(notes, "endnotes", "word/endnotes.xml", "endnote");
            }
        }
        const char* id = w_.Attr(reference, "id");
        if (id == nullptr) return;
        const auto it = notes.byId.find(id);
        if (it == notes.byId.end() || !notes.read.emplace(id, true).second) return;
        heldList_->push_back(Held{it->second, &notes, CurrentPage()});
    }

    /// Character data of w:t: a line end inside it shows as a space.
    void AppendText(std::string_view utf8, Marks marks) {
        std::u16string text = Utf8ToUtf16(utf8);
        for (char16_t& c : text) {
            if (c == u'\r' || c == u'\n') c = u' ';
        }
        Append(text, marks);
    }

    void Append(View text, Marks marks) {
        if (text.empty()) return;
        AppendMarked(out_->back(), text, marks);
        Shown(text);
    }

    /// Notes that the page and the line show something.
    void Shown(View text) {
        if (std::any_of(text.begin(), text.end(), [](char16_t c) { return !IsBlank(c); })) {
            pageHasText_ = true;
            lineHasText_ = true;
        }
    }

    DocxPackage& package_;
    std::string documentPart_;
    WordNames w_;
    std::string relPrefix_ = "r";
    Relationships documentRels_;
    /// The relationships of the part being read: the document's, or a notes part's.
    const Relationships* rels_ = &documentRels_;
    Styles styles_;
    Numbering numbering_;
    ThemeColours theme_;
    std::unordered_map<std::string, std::u16string> pictures_;
    std::unordered_map<std::string, std::u16string> formulas_;
    NotesPart footnotes_;
    NotesPart endnotes_;
    std::vector<DocxLine>* out_ = nullptr;
    std::size_t paragraph_ = 0;
    std::string paragraphStyle_;
    /// The fields open around the current run: false while in a field's code, true in the
    /// result it shows.
    std::vector<bool> fields_;
    /// The text boxes and notes of the paragraph being read.
    std::vector<Held>* heldList_ = nullptr;
    /// How deep the reader is in text boxes and notes, in notes alone, and in tables.
    std::size_t held_ = 0;
    std::size_t inNote_ = 0;
    std::size_t tables_ = 0;
    /// The page of the paragraph holding the text box or the note being read.
    std::size_t heldPage_ = 0;
    /// Pages: the current one, whether the document marks any, whether anything has been
    /// shown on the page and on the line since.
    std::size_t page_ = 1;
    bool pageMarked_ = false;
    bool pageHasText_ = false;
    bool lineHasText_ = false;
    /// The types of the sections after the first, and the section being read.
    std::vector<std::string> sectionTypes_;
    std::size_t section_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Answers from colour and emphasis

/// What marks a paper's answers: red text, bold text or underlined text.
enum class Mark { Red, Bold, Underline };

const DocxRanges& RangesOf(const DocxLine& line, Mark mark) {
    switch (mark) {
        case Mark::Red: return line.red;
        case Mark::Bold: return line.bold;
        case Mark::Underline: break;
    }
    return line.underline;
}

/// Whether every character of text[first, last) but blanks lies in a range of `mark`.
bool WhollyMarked(const DocxLine& line, std::size_t first, std::size_t last, Mark mark) {
    const DocxRanges& ranges = RangesOf(line, mark);
    bool any = false;
    std::size_t range = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (IsBlank(line.text[i])) continue;
        while (range < ranges.size() && ranges[range].second <= i) ++range;
        if (range == ranges.size() || ranges[range].first > i) return false;
        any = true;
    }
    return any;
}

char16_t AsciiLetter(char16_t c) {
    if (c >= u'\uFF21' && c <= u'\uFF3A') return static_cast<char16_t>(c - u'\uFF21' + u'A');
    if (c >= u'\uFF41' && c <= u'\uFF5A') return static_cast<char16_t>(c - u'\uFF41' + u'A');
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    return c;
}

/// Whether `text` at `at` is preceded by the marker of option `letter` ("A." "B、" "(C)" "D"),
/// the letter standing at the line's start or after a blank or an opening bracket.
bool FollowsMarker(View text, std::size_t at, char16_t letter) {
    std::size_t i = at;
    while (i > 0 && (IsBlank(text[i - 1]) || View(u".．、。:：)）").find(text[i - 1]) != View::npos)) --i;
    if (i == 0 || AsciiLetter(text[i - 1]) != letter) return false;
    --i;
    return i == 0 || IsBlank(text[i - 1]) || text[i - 1] == u'(' || text[i - 1] == u'（';
}

/// The letters of the options of `q` whose text is wholly marked on one of the lines
/// [first, last).
std::u16string MarkedOptions(const PaperQuestion& q, const std::vector<DocxLine>& lines, std::size_t first,
                             std::size_t last, Mark mark) {
    std::u16string letters;
    for (const PaperOption& option : q.options) {
        if (option.text.empty()) continue;
        bool marked = false;
        for (std::size_t l = first; l < last && !marked; ++l) {
            const View text = lines[l].text;
            for (std::size_t at = text.find(option.text); at != View::npos && !marked;
                 at = text.find(option.text, at + 1)) {
                marked = FollowsMarker(text, at, option.letter) &&
                         WhollyMarked(lines[l], at, at + option.text.size(), mark);
            }
        }
        if (marked) letters += option.letter;
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

/// A line holding just the two judgement words ("正确错误", "正确  错误", "对 错", "√ ×"): the
/// letter of the marked one (A for the right word, B for the wrong one), 0 when both or
/// neither is marked; null when the line is no such line.
std::optional<char16_t> MarkedJudgementWord(const DocxLine& line, Mark mark) {
    static const std::pair<View, View> kPairs[] = {
        {u"正确", u"错误"}, {u"对", u"错"}, {u"√", u"×"}, {u"是", u"否"}, {u"T", u"F"}};
    std::u16string bare;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        if (IsBlank(line.text[i]) || View(u"()（）[]【】").find(line.text[i]) != View::npos) continue;
        bare += line.text[i];
        at.push_back(i);
    }
    for (const auto& [right, wrong] : kPairs) {
        for (const bool rightFirst : {true, false}) {
            const View first = rightFirst ? right : wrong;
            const View second = rightFirst ? wrong : right;
            if (bare.size() != first.size() + second.size() || View(bare).substr(0, first.size()) != first ||
                View(bare).substr(first.size()) != second) {
                continue;
            }
            const bool firstMarked = WhollyMarked(line, at.front(), at[first.size() - 1] + 1, mark);
            const bool secondMarked = WhollyMarked(line, at[first.size()], at.back() + 1, mark);
            if (firstMarked == secondMarked) return char16_t{0};
            return firstMarked == rightFirst ? u'A' : u'B';
        }
    }
    return std::nullopt;
}

/// The answer a mark gives one question.
struct MarkedAnswer {
    std::u16string answer;
    /// The question could show its answer so: a choice question with options, a judgement
    /// question with a line of the two words.
    bool markable = false;
    /// The line of the judgement words that gave the answer, 1-based; 0 for none.
    std::size_t wordsLine = 0;
};

MarkedAnswer AnswerMarked(const PaperQuestion& q, const std::vector<DocxLine>& lines, std::size_t first,
                          std::size_t last, Mark mark) {
    MarkedAnswer found;
    if (q.type == PaperQuestionType::Judgement) {
        // The words stand on a line of their own after the stem; a marked word in the stem
        // marks nothing.
        for (std::size_t l = first + 1; l < last; ++l) {
            const std::optional<char16_t> letter = MarkedJudgementWord(lines[l], mark);
            if (!letter) continue;
            found.markable = true;
            if (*letter == 0) continue;
            found.answer = *letter;
            found.wordsLine = l + 1;
            break;
        }
    } else if (!q.options.empty()) {
        found.markable = q.options.size() > 1;
        found.answer = MarkedOptions(q, lines, first, last, mark);
        // Every option marked marks no answer. In red, that is when the whole question is
        // coloured; in bold or underlined, always (a paper that sets its options so).
        if (found.answer.size() == q.options.size() && found.answer.size() > 1 &&
            (mark != Mark::Red || WhollyMarked(lines[first], 0, lines[first].text.size(), mark))) {
            found.answer.clear();
        }
    }
    return found;
}

/// Whether the document's text is for the most part (four fifths and more) in `mark`:
/// emphasis that marks nothing.
bool MostlyMarked(const std::vector<DocxLine>& lines, Mark mark) {
    std::size_t shown = 0;
    std::size_t marked = 0;
    for (const DocxLine& line : lines) {
        for (const char16_t c : line.text) shown += IsBlank(c) ? 0 : 1;
        for (const auto& [first, last] : RangesOf(line, mark)) {
            for (std::size_t i = first; i < last; ++i) marked += IsBlank(line.text[i]) ? 0 : 1;
        }
    }
    return marked * 5 >= shown * 4;
}

/// Gives the questions without an answer the answer `mark` shows. Red marks an answer
/// wherever it stands; bold and underlining only where the document marks its answers so:
/// at least two questions, and more than half of those that could show one, show one.
void AnswersFromMarks(PaperImport& paper, const std::vector<DocxLine>& lines, Mark mark) {
    std::vector<std::size_t> starts;
    for (const PaperQuestion& q : paper.questions) starts.push_back(q.line);
    std::sort(starts.begin(), starts.end());
    std::vector<std::pair<PaperQuestion*, MarkedAnswer>> found;
    std::size_t markable = 0;
    for (PaperQuestion& q : paper.questions) {
        if (!q.answer.empty() || !q.answerText.empty() || q.line == 0 || q.line > lines.size()) continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), q.line);
        const std::size_t first = q.line - 1;
        const std::size_t last = next == starts.end() ? lines.size() : *next - 1;
        MarkedAnswer answer = AnswerMarked(q, lines, first, last, mark);
        if (answer.markable) ++markable;
        if (!answer.answer.empty()) found.emplace_back(&q, std::move(answer));
    }
    if (found.empty()) return;
    if (mark != Mark::Red && (found.size() < 2 || found.size() * 2 <= markable || MostlyMarked(lines, mark))) {
        return;
    }
    const View source = mark == Mark::Red ? View(u"红色标记") : mark == Mark::Bold ? View(u"加粗标记")
                                                                               : View(u"下划线标记");
    std::vector<std::size_t> consumed;
    for (auto& [q, answer] : found) {
        if (answer.wordsLine != 0) {
            consumed.push_back(answer.wordsLine);
            // The reader takes the words for the stem's last line; they are no part of it.
            View words = lines[answer.wordsLine - 1].text;
            while (!words.empty() && IsBlank(words.front())) words.remove_prefix(1);
            while (!words.empty() && IsBlank(words.back())) words.remove_suffix(1);
            if (q->stem.size() > words.size() && View(q->stem).substr(q->stem.size() - words.size()) == words) {
                q->stem.resize(q->stem.size() - words.size());
            }
        }
        q->answer = answer.answer;
        if (!q->typeFromPaper && q->type != PaperQuestionType::Judgement) {
            q->type = q->answer.size() > 1 ? PaperQuestionType::MultipleChoice : PaperQuestionType::SingleChoice;
        }
        q->extras.insert(q->extras.begin(), PaperExtra{u"答案来源", std::u16string(source)});
    }
    // A judgement line that gave an answer is understood.
    paper.unread.erase(std::remove_if(paper.unread.begin(), paper.unread.end(),
                                      [&](const PaperUnreadLine& u) {
                                          return std::find(consumed.begin(), consumed.end(), u.line) !=
                                                 consumed.end();
                                      }),
                       paper.unread.end());
}

/// The bytes of the document at `path`, or empty with `problem` set: a regular file (a pipe
/// or a device is refused before anything is read from it) of at most kMaxDocxFileSize bytes.
std::vector<char> ReadDocumentBytes(const std::filesystem::path& path, std::u16string* problem) {
    const std::u16string name = PathToUtf16(path);
    auto fail = [&](const std::u16string& reason) {
        *problem = u"不能读取文件：" + name + u"（" + reason + u"）";
        return std::vector<char>();
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kMaxDocxFileSize) return fail(u"文件超过 512 MB");
    TextFileProblem why;
    const std::optional<std::string> bytes = ReadFileBytes(path, &why);
    if (!bytes) {
        return fail(why.kind == TextFileProblem::Kind::NotRegularFile ? u"它不是普通文件"
                                                                     : Utf8ToUtf16(why.reason));
    }
    if (bytes->size() > kMaxDocxFileSize) return fail(u"文件超过 512 MB");
    return std::vector<char>(bytes->begin(), bytes->end());
}

}  // namespace

DocxText ReadDocxText(const std::vector<char>& bytes, const std::u16string& name) {
    DocxText result;
    try {
        DocxPackage package(bytes, name);
        result.lines = DocumentText(package, MainDocumentPart(package)).Read();
    } catch (const DocxProblem& problem) {
        result.lines.reset();
        result.problem = problem.text;
    }
    return result;
}

DocxText ReadDocxFile(const std::filesystem::path& path) {
    DocxText result;
    const std::vector<char> bytes = ReadDocumentBytes(path, &result.problem);
    if (!result.problem.empty()) return result;
    return ReadDocxText(bytes, PathToUtf16(path));
}

PaperImport ImportDocxLines(const std::vector<DocxLine>& lines) {
    std::u16string text;
    for (const DocxLine& line : lines) {
        text += line.text;
        text += u'\n';
    }
    PaperImport paper = ReadPaper(text);
    // Red marks answers first; emphasis only the questions red leaves without one.
    AnswersFromMarks(paper, lines, Mark::Red);
    AnswersFromMarks(paper, lines, Mark::Bold);
    AnswersFromMarks(paper, lines, Mark::Underline);
    auto paragraphOf = [&](std::size_t line) {
        return line >= 1 && line <= lines.size() ? lines[line - 1].paragraph : line;
    };
    for (PaperQuestion& q : paper.questions) {
        q.page = q.line >= 1 && q.line <= lines.size() ? lines[q.line - 1].page : 0;
        q.line = paragraphOf(q.line);
        q.lastLine = paragraphOf(q.lastLine);
    }
    for (PaperUnreadLine& u : paper.unread) u.line = paragraphOf(u.line);
    paper.unit = PaperPlaceUnit::Paragraph;
    return paper;
}

}  // namespace kalnor
