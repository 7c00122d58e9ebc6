#pragma once

// The parts of a Word package as both the import (DocxReader.cpp) and the review window's
// rendering (DocxRender.cpp) read them: the zip package with its size limits, the parts' XML,
// relationships, the theme's colours, styles and Word's automatic numbering. One copy, so that
// a paragraph's number and the text the numbering shows are the same in the rendering as in
// the import. Internal to the papers library: only its own sources include it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

struct zip;

namespace kalnor::docx {

/// Why a document cannot be read: a sentence in Chinese naming the file and the reason.
/// Thrown by what this header declares and caught by the reader and the renderer.
struct DocxProblem {
    std::u16string text;
};

[[noreturn]] void Fail(std::u16string text);

/// `name` in Chinese quotation marks.
std::u16string Quoted(const std::u16string& name);

std::u16string FromAscii(std::string_view text);
std::string AsciiLower(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The zip package

/// The package's entries, each read at most up to what is left of kMaxDocxUnpackedSize: the
/// sizes its directory claims are not trusted. `bytes` must outlive the package. Throws
/// DocxProblem for an old binary Word document, for bytes that are no zip package and for a
/// damaged one.
class DocxPackage {
public:
    DocxPackage(const std::vector<char>& bytes, const std::u16string& name);
    DocxPackage(const DocxPackage&) = delete;
    DocxPackage& operator=(const DocxPackage&) = delete;
    ~DocxPackage();

    /// Whether the package has `part` (names compared regardless of ASCII case).
    bool Has(std::string_view part) const;

    /// The unpacked bytes of `part`, or null when the package has no such entry. Throws
    /// DocxProblem when the entry cannot be unpacked or the package unpacks to more than
    /// kMaxDocxUnpackedSize in all.
    std::optional<std::string> Read(std::string_view part);

    const std::u16string& Name() const { return name_; }

private:
    [[noreturn]] void Damaged(std::string_view part) const;

    std::u16string name_;
    struct zip* archive_ = nullptr;
    std::map<std::string, std::uint64_t> byName_;
    std::uint64_t used_ = 0;
};

// ---------------------------------------------------------------------------------------------
// XML

inline constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kWordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelStrictNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

/// Parses a part; refuses (DocxProblem) XML that is not well formed or nests deeper than
/// kMaxDocxNesting (every walk of the reader and the renderer recurses along the element
/// tree). `name` names the document in the problem.
void LoadXml(pugi::xml_document& doc, const std::string& data, std::string_view part,
             const std::u16string& name);

/// A qualified name without its prefix ("w:p" → "p").
std::string_view LocalName(std::string_view qualified);

/// The prefix the root element binds to `uri` or `strictUri` (empty for the default
/// namespace), or `fallback` when it binds neither.
std::string PrefixOf(const pugi::xml_node& root, std::string_view uri, std::string_view strictUri,
                     std::string fallback);

/// Qualified names in the word processing namespace under the prefix a part uses.
class WordNames {
public:
    explicit WordNames(std::string prefix) : prefix_(std::move(prefix)) {}

    bool Is(const pugi::xml_node& node, std::string_view local) const;
    pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) const;
    /// The attribute `local` in this namespace ("w:val"), or null.
    const char* Attr(const pugi::xml_node& node, std::string_view local) const;
    /// The w:val of child `local`, or null.
    const char* ChildVal(const pugi::xml_node& node, std::string_view local) const;

    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
};

/// Whether an on/off property (<w:vanish/>, <w:vanish w:val="false"/>) is on.
bool OnOff(const WordNames& w, const pugi::xml_node& node);

/// A decimal integer of at most 10^9 in size, optionally negative; null for anything else.
std::optional<int> ParseInt(const char* text);

/// The first mc:Choice of an mc:AlternateContent (the form Word reads first).
pugi::xml_node FirstChoice(const pugi::xml_node& alternate);

/// Calls `visit(node)` for each child of `parent` in document order, looking through the
/// elements that only wrap blocks: content controls, custom XML, insertions, moves, smart tags
/// and alternate content (its first choice). Paragraphs are counted in this order, the same in
/// the import and in the rendering. Stops, giving false, as soon as `visit` gives false.
template <typename Visit>
bool ForEachBlock(const WordNames& w, const pugi::xml_node& parent, Visit&& visit) {
    for (const pugi::xml_node& node : parent.children()) {
        bool more = true;
        if (w.Is(node, "sdt")) {
            more = ForEachBlock(w, w.Child(node, "sdtContent"), visit);
        } else if (w.Is(node, "customXml") || w.Is(node, "ins") || w.Is(node, "moveTo") ||
                   w.Is(node, "smartTag")) {
            more = ForEachBlock(w, node, visit);
        } else if (LocalName(node.name()) == "AlternateContent") {
            more = ForEachBlock(w, FirstChoice(node), visit);
        } else {
            more = visit(node);
        }
        if (!more) return false;
    }
    return true;
}

/// Calls `visit(node)` for each child of a paragraph (or of an element inside one) in document
/// order, looking through the elements that only wrap runs: links, smart tags, insertions,
/// moves, custom XML, simple fields, content controls, text direction and alternate content
/// (its first choice). Deleted text (w:del, w:moveFrom) is visited as it stands, for `visit` to
/// leave out.
template <typename Visit>
void ForEachInline(const WordNames& w, const pugi::xml_node& parent, Visit&& visit) {
    for (const pugi::xml_node& node : parent.children()) {
        if (w.Is(node, "hyperlink") || w.Is(node, "smartTag") || w.Is(node, "ins") || w.Is(node, "moveTo") ||
            w.Is(node, "customXml") || w.Is(node, "fldSimple") || w.Is(node, "sdtContent") ||
            w.Is(node, "dir") || w.Is(node, "bdo")) {
            ForEachInline(w, node, visit);
        } else if (w.Is(node, "sdt")) {
            ForEachInline(w, w.Child(node, "sdtContent"), visit);
        } else if (LocalName(node.name()) == "AlternateContent") {
            ForEachInline(w, FirstChoice(node), visit);
        } else {
            visit(node);
        }
    }
}

/// Children of `parent` named `local`, also those wrapped in content controls or custom XML.
void CollectWrapped(const WordNames& w, const pugi::xml_node& parent, std::string_view local,
                    std::vector<pugi::xml_node>& found);

/// A field's start, the end of its code or its end (w:fldChar) applied to the fields open
/// around the current run: false while in a field's code, true in the result it shows. At
/// most 64 fields are kept open.
void FieldChar(const WordNames& w, const pugi::xml_node& fldChar, std::vector<bool>& fields);

/// Whether text at the current run shows: no open field is in its code.
bool FieldsShow(const std::vector<bool>& fields);

// ---------------------------------------------------------------------------------------------
// Relationships

struct Relationship {
    std::string part;  ///< the target part's name in the package, for an internal target
    std::string external;  ///< the target, for an external one
};

/// The package part a relationship of `source` ("word/document.xml") names by `target`.
std::string ResolvePart(std::string_view source, std::string_view target);

/// The part that holds the relationships of `part` ("word/_rels/document.xml.rels").
std::string RelsPartOf(std::string_view part);

/// The relationships of `part` by id, and the first target of each relationship type's last
/// path segment ("styles", "numbering", "theme", "officeDocument").
struct Relationships {
    std::unordered_map<std::string, Relationship> byId;
    std::unordered_map<std::string, std::string> byType;

    /// The first internal target of relationship type `type`, else `fallback`.
    std::string PartOfType(const std::string& type, const std::string& fallback) const;
};

Relationships ReadRelationships(DocxPackage& package, std::string_view part);

/// The main document's part: the one the package's relationships name where the package has
/// it, else word/document.xml (as Word always calls it).
std::string MainDocumentPart(DocxPackage& package);

/// The bytes of the main document's part `part`; DocxProblem when the package has no such part.
std::string ReadDocumentPart(DocxPackage& package, const std::string& part);

/// The body of the main document `data` (the part `part`) parsed into `doc`, `w` and
/// `relPrefix` set to the prefixes it uses for the word processing namespace and for
/// relationships. DocxProblem when it is no XML as LoadXml reads it, or has no body.
pugi::xml_node LoadBody(pugi::xml_document& doc, const std::string& data, const std::string& part,
                        const std::u16string& name, WordNames& w, std::string& relPrefix);

// ---------------------------------------------------------------------------------------------
// Colour

struct Rgb {
    int r = 0, g = 0, b = 0;
};

/// "FF0000" (either case), or null.
std::optional<Rgb> ParseHexColour(std::string_view hex);

/// The theme's colours by the names runs use for them ("accent2", "text1").
using ThemeColours = std::unordered_map<std::string, Rgb>;

/// The colours of the theme part `part`; none when `part` is empty or not in the package.
ThemeColours ReadTheme(DocxPackage& package, const std::string& part);

/// The colour a run property w:color gives: its value, else the theme colour it names; null
/// for automatic colour and for a colour the theme does not have.
std::optional<Rgb> ColourOf(const WordNames& w, const pugi::xml_node& color, const ThemeColours& theme);

/// Whether a run property w:u underlines (any kind of line but "none").
bool Underlines(const WordNames& w, const pugi::xml_node& u);

// ---------------------------------------------------------------------------------------------
// Styles

/// What every reader of a style takes from it: its base and its numbering. The reader and the
/// renderer each add the run properties they use.
struct StyleBase {
    std::string basedOn;
    std::optional<int> numId;
    std::optional<int> ilvl;
};

/// The document's styles by id, of a kind derived from StyleBase.
template <typename Info>
class StyleTable {
public:
    std::unordered_map<std::string, Info> byId;
    std::string defaultParagraph;

    /// The first value `get` gives along the style's chain of bases.
    template <typename Get>
    auto Find(const std::string& id, Get&& get) const -> decltype(get(std::declval<const Info&>())) {
        std::string current = id;
        for (int step = 0; step < 32 && !current.empty(); ++step) {
            const auto it = byId.find(current);
            if (it == byId.end()) break;
            if (auto value = get(it->second)) return value;
            current = it->second.basedOn;
        }
        return {};
    }
};

/// Reads a style's base and numbering into `info`.
void ReadStyleBase(const WordNames& w, const pugi::xml_node& style, StyleBase& info);

/// Whether `style` is the default paragraph style.
bool IsDefaultParagraphStyle(const WordNames& w, const pugi::xml_node& style);

/// Reads the styles part `part` (nothing when the package has none) into `styles`: each
/// style's base and numbering, and whatever `more(w, style, info)` takes from the style.
template <typename Info, typename More>
void ReadStyles(DocxPackage& package, const std::string& part, StyleTable<Info>& styles, More&& more) {
    const std::optional<std::string> data = package.Read(part);
    if (!data) return;
    pugi::xml_document doc;
    LoadXml(doc, *data, part, package.Name());
    const pugi::xml_node root = doc.document_element();
    const WordNames w(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
    for (const pugi::xml_node& style : root.children()) {
        if (!w.Is(style, "style")) continue;
        const char* id = w.Attr(style, "styleId");
        if (id == nullptr) continue;
        Info info;
        ReadStyleBase(w, style, info);
        more(w, style, info);
        if (IsDefaultParagraphStyle(w, style)) styles.defaultParagraph = id;
        styles.byId.emplace(id, std::move(info));
    }
}

// ---------------------------------------------------------------------------------------------
// Numbering

enum class NumberFormat {
    Decimal, DecimalZero, DecimalFullWidth, DecimalEnclosedCircle, UpperLetter, LowerLetter,
    UpperRoman, LowerRoman, ChineseCounting, ChineseLegal, IdeographTraditional, IdeographZodiac,
    IdeographDigital, Bullet, None
};

/// `n` as Word's number format `format` writes it ("3", "03", "③", "C", "iii", "三", "叁", "丙").
std::u16string FormatNumber(int n, NumberFormat format);

struct NumberLevel {
    int start = 1;
    NumberFormat format = NumberFormat::Decimal;
    std::string text;  ///< lvlText, "%1." (UTF-8)
    std::optional<int> restart;  ///< lvlRestart
    std::string suffix = "tab";
    std::string style;  ///< the paragraph style linked to the level
    bool legal = false;  ///< isLgl: the numbers of every level written as decimals
};

inline constexpr int kLevels = 9;

struct AbstractNumbering {
    std::array<NumberLevel, kLevels> levels;
    std::string styleLink;  ///< numStyleLink: the levels are another list's, by a style
};

struct NumberingInstance {
    std::string abstractId;
    std::array<std::optional<int>, kLevels> startOverride;
    std::array<std::optional<NumberLevel>, kLevels> levelOverride;
    /// The value shown last at each level, null until the level is shown (again).
    std::array<std::optional<int>, kLevels> counters;
};

/// Word's automatic numbering: the lists of the numbering part and the counters of each.
class Numbering {
public:
    void Read(const WordNames& w, const pugi::xml_node& root);

    /// The level numbering `numId` uses when a paragraph of style `style` names no level: the
    /// level linked to the style, else the first.
    template <typename Info>
    int LevelOfStyle(int numId, const std::string& style, const StyleTable<Info>& styles) const {
        return LevelOfStyleIn(AbstractOf(numId, styles), style);
    }

    /// The text Word shows before a paragraph numbered (numId, ilvl), the counters advanced.
    /// Empty for bullets, unknown lists and numId 0 (numbering taken off).
    template <typename Info>
    std::u16string Next(int numId, int ilvl, const StyleTable<Info>& styles) {
        return NextIn(numId, ilvl, AbstractOf(numId, styles));
    }

private:
    /// The list whose levels `numId` shows; a list defined by a numbering style takes the
    /// levels of the style's own numbering. Null for an unknown list.
    template <typename Info>
    const AbstractNumbering* AbstractOf(int numId, const StyleTable<Info>& styles) const {
        for (int hop = 0; hop < 4; ++hop) {
            const AbstractNumbering* list = ListOf(numId);
            if (list == nullptr || list->styleLink.empty()) return list;
            const auto linked = styles.Find(list->styleLink, [](const Info& s) { return s.numId; });
            if (!linked || *linked == numId) return list;
            numId = *linked;
        }
        return nullptr;
    }

    /// The list `numId` names, or null.
    const AbstractNumbering* ListOf(int numId) const;
    static int LevelOfStyleIn(const AbstractNumbering* list, const std::string& style);
    std::u16string NextIn(int numId, int ilvl, const AbstractNumbering* list);

    std::unordered_map<std::string, AbstractNumbering> abstracts_;
    std::unordered_map<int, NumberingInstance> nums_;
};

/// The text Word's numbering shows before a paragraph with the properties `pPr` and the style
/// `style` (its own numbering, else its style's), the counters advanced; empty when the
/// paragraph is not numbered.
template <typename Info>
std::u16string NumberOfParagraph(const WordNames& w, const pugi::xml_node& pPr, const std::string& style,
                                 const StyleTable<Info>& styles, Numbering& numbering) {
    std::optional<int> numId;
    std::optional<int> ilvl;
    if (const pugi::xml_node numPr = w.Child(pPr, "numPr")) {
        numId = ParseInt(w.ChildVal(numPr, "numId"));
        ilvl = ParseInt(w.ChildVal(numPr, "ilvl"));
    }
    if (!numId) {
        numId = styles.Find(style, [](const Info& s) { return s.numId; });
        if (!ilvl) ilvl = styles.Find(style, [](const Info& s) { return s.ilvl; });
    }
    if (!numId || *numId == 0) return {};
    const int level = ilvl ? *ilvl : numbering.LevelOfStyle(*numId, style, styles);
    return numbering.Next(*numId, level, styles);
}

/// Reads the numbering part `part` (nothing when the package has none) into `numbering`.
void ReadNumbering(DocxPackage& package, const std::string& part, Numbering& numbering);

// ---------------------------------------------------------------------------------------------
// Symbols and pictures

/// The character the Symbol font shows for `code`: its Greek letters and mathematical signs;
/// codes it shares with ASCII stand for themselves.
unsigned SymbolFontChar(unsigned code);

/// The check marks and crosses of the Wingdings fonts, which papers use for 对 and 错; any
/// other of their pictographs stays at its private code (F000 + code).
unsigned WingdingsChar(const std::string& font, unsigned code);

/// The character a w:sym shows (the Symbol and Wingdings fonts' codes mapped as above), or
/// empty when its code is missing or names no character.
std::u16string SymbolText(const WordNames& w, const pugi::xml_node& sym);

/// FNV-1a, 64 bits.
std::uint64_t Fnv1a(std::string_view bytes);

/// "[KIND:xxxxxx]": six hex digits of a hash of `bytes`, so that the same bytes twice read
/// alike and other bytes read otherwise; the import names a picture so ("图") and an equation
/// object ("公式").
std::u16string HashPlaceholder(std::u16string_view kind, std::string_view bytes);

/// "[图:xxxxxx]" for a picture's bytes.
std::u16string PicturePlaceholder(std::string_view bytes);

}  // namespace kalnor::docx
