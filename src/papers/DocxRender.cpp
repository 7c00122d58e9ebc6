#include "papers/DocxRender.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "papers/DocxReader.h"
#include "sources/Utf.h"

namespace kalnor {

// The package, the XML, the styles and the numbering are read as the import reads them
// (DocxReader.cpp), so that a paragraph's number and the text Word's numbering shows are the
// same in the rendering as in the import.
namespace {

using View = std::u16string_view;

/// Why a document cannot be read; thrown inside this file only and turned into
/// DocxText::problem.
struct DocxProblem {
    std::u16string text;
};

[[noreturn]] void Fail(std::u16string text) { throw DocxProblem{std::move(text)}; }

std::u16string Quoted(const std::u16string& name) { return u"“" + name + u"”"; }

std::u16string FromAscii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The zip package

/// The package's entries, each read at most up to what is left of kMaxDocxUnpackedSize: the
/// sizes its directory claims are not trusted.
class DocxPackage {
public:
    DocxPackage(const std::vector<char>& bytes, const std::u16string& name) : name_(name) {
        static constexpr unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0};
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), kOle, 4) == 0) {
            Fail(u"文件" + Quoted(name_) +
                 u"不是 .docx 文档：它是旧版 Word 97-2003 文档（.doc）或设置了打开密码的文档。"
                 u"请先取消密码或另存为 .docx 文档。");
        }
        if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') {
            Fail(u"文件" + Quoted(name_) + u"不是 Word 文档（.docx）：它不是 zip 压缩包。");
        }
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source != nullptr) {
            archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (archive_ == nullptr) zip_source_free(source);
        }
        zip_error_fini(&error);
        if (archive_ == nullptr) {
            Fail(u"文件" + Quoted(name_) + u"不是 Word 文档（.docx）：zip 压缩包已损坏。");
        }
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* entry = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (entry == nullptr) continue;
            // The first of two entries whose names differ in case alone is taken.
            byName_.emplace(AsciiLower(entry), static_cast<zip_uint64_t>(i));
        }
    }

    DocxPackage(const DocxPackage&) = delete;
    DocxPackage& operator=(const DocxPackage&) = delete;
    ~DocxPackage() {
        if (archive_ != nullptr) zip_discard(archive_);
    }

    bool Has(std::string_view part) const { return byName_.count(AsciiLower(part)) != 0; }

    /// The unpacked bytes of `part`, or null when the package has no such entry.
    std::optional<std::string> Read(std::string_view part) {
        const auto it = byName_.find(AsciiLower(part));
        if (it == byName_.end()) return std::nullopt;
        zip_file_t* file = zip_fopen_index(archive_, it->second, 0);
        if (file == nullptr) Damaged(part);
        std::string data;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, it->second, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            st.size <= kMaxDocxUnpackedSize - used_) {
            data.reserve(static_cast<std::size_t>(st.size));
        }
        char buffer[1 << 16];
        while (true) {
            const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
            if (got < 0) {
                zip_fclose(file);
                Damaged(part);
            }
            if (got == 0) break;
            if (static_cast<std::uint64_t>(got) > kMaxDocxUnpackedSize - used_) {
                zip_fclose(file);
                Fail(u"Word 文档" + Quoted(name_) +
                     u"解压后超过 256 MB（可能是恶意构造的压缩包），不能读取。");
            }
            used_ += static_cast<std::uint64_t>(got);
            data.append(buffer, static_cast<std::size_t>(got));
        }
        zip_fclose(file);
        return data;
    }

    const std::u16string& Name() const { return name_; }

private:
    [[noreturn]] void Damaged(std::string_view part) const {
        Fail(u"Word 文档" + Quoted(name_) + u"已损坏：部件 " + Utf8ToUtf16(part) + u" 无法解压。");
    }

    std::u16string name_;
    zip_t* archive_ = nullptr;
    std::map<std::string, zip_uint64_t> byName_;
    std::uint64_t used_ = 0;
};

// ---------------------------------------------------------------------------------------------
// XML

constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelStrictNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

/// Parses a part; refuses XML that is not well formed or nests deeper than kMaxDocxNesting
/// (every walk below recurses along the element tree).
void LoadXml(pugi::xml_document& doc, const std::string& data, std::string_view part,
             const std::u16string& name) {
    const pugi::xml_parse_result parsed =
        doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        Fail(u"Word 文档" + Quoted(name) + u"已损坏：部件 " + Utf8ToUtf16(part) +
             u" 不是有效的 XML（第 " + Utf8ToUtf16(std::to_string(parsed.offset)) + u" 字节：" +
             Utf8ToUtf16(parsed.description()) + u"）。");
    }
    std::size_t depth = 1;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (depth > kMaxDocxNesting) {
            Fail(u"Word 文档" + Quoted(name) + u"的部件 " + Utf8ToUtf16(part) +
                 u" 嵌套过深，不能读取。");
        }
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && node != doc && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (!node || node == doc) break;
        node = node.next_sibling();
    }
}

std::string_view LocalName(const char* qualified) {
    std::string_view name(qualified);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

/// The prefix the root element binds to one of `uris` (empty for the default namespace), or
/// `fallback` when it binds none.
std::string PrefixOf(const pugi::xml_node& root, std::string_view uri, std::string_view strictUri,
                     std::string fallback) {
    for (const pugi::xml_attribute& attr : root.attributes()) {
        const std::string_view name = attr.name();
        const std::string_view value = attr.value();
        if (value != uri && value != strictUri) continue;
        if (name == "xmlns") return std::string();
        if (name.substr(0, 6) == "xmlns:") return std::string(name.substr(6));
    }
    return fallback;
}

/// Qualified names in the word processing namespace under the prefix a part uses.
class WordNames {
public:
    explicit WordNames(std::string prefix) : prefix_(std::move(prefix)) {}

    bool Is(const pugi::xml_node& node, std::string_view local) const {
        std::string_view name = node.name();
        if (!prefix_.empty()) {
            if (name.size() <= prefix_.size() || name.substr(0, prefix_.size()) != prefix_ ||
                name[prefix_.size()] != ':') {
                return false;
            }
            name.remove_prefix(prefix_.size() + 1);
        }
        return name == local;
    }

    pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) const {
        for (const pugi::xml_node& child : node.children()) {
            if (Is(child, local)) return child;
        }
        return {};
    }

    /// The attribute `local` in this namespace ("w:val").
    const char* Attr(const pugi::xml_node& node, std::string_view local) const {
        const std::string name = prefix_.empty() ? std::string(local) : prefix_ + ":" + std::string(local);
        const pugi::xml_attribute attr = node.attribute(name.c_str());
        return attr ? attr.value() : nullptr;
    }

    /// The w:val of child `local`, or null.
    const char* ChildVal(const pugi::xml_node& node, std::string_view local) const {
        const pugi::xml_node child = Child(node, local);
        return child ? Attr(child, "val") : nullptr;
    }

    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
};

/// Whether an on/off property (<w:vanish/>, <w:vanish w:val="false"/>) is on.
bool OnOff(const WordNames& w, const pugi::xml_node& node) {
    const char* val = w.Attr(node, "val");
    if (val == nullptr) return true;
    const std::string_view v(val);
    return !(v == "0" || v == "false" || v == "off");
}

std::optional<int> ParseInt(const char* text) {
    if (text == nullptr) return std::nullopt;
    long value = 0;
    bool any = false;
    bool negative = false;
    const char* p = text;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 1000000000L) return std::nullopt;
        any = true;
    }
    if (!any || *p != 0) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

// ---------------------------------------------------------------------------------------------
// Relationships

struct Relationship {
    std::string part;  ///< the target part's name in the package, for an internal target
    std::string external;  ///< the target, for an external one
};

/// The package part a relationship of `source` ("word/document.xml") names by `target`.
std::string ResolvePart(std::string_view source, std::string_view target) {
    std::vector<std::string> parts;
    if (!target.empty() && target.front() == '/') {
        target.remove_prefix(1);
    } else {
        const std::size_t slash = source.rfind('/');
        std::string_view dir = slash == std::string_view::npos ? std::string_view() : source.substr(0, slash);
        while (!dir.empty()) {
            const std::size_t next = dir.find('/');
            parts.emplace_back(dir.substr(0, next));
            if (next == std::string_view::npos) break;
            dir.remove_prefix(next + 1);
        }
    }
    while (!target.empty()) {
        const std::size_t next = target.find('/');
        const std::string_view piece = target.substr(0, next);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.emplace_back(piece);
        }
        if (next == std::string_view::npos) break;
        target.remove_prefix(next + 1);
    }
    std::string out;
    for (const std::string& piece : parts) {
        if (!out.empty()) out += '/';
        out += piece;
    }
    return out;
}

std::string RelsPartOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

/// The relationships of `part` by id, and the first target of each relationship type's last
/// path segment ("styles", "numbering", "theme", "officeDocument").
struct Relationships {
    std::unordered_map<std::string, Relationship> byId;
    std::unordered_map<std::string, std::string> byType;
};

Relationships ReadRelationships(DocxPackage& package, std::string_view part) {
    Relationships rels;
    const std::string relsPart = RelsPartOf(part);
    const std::optional<std::string> data = package.Read(relsPart);
    if (!data) return rels;
    pugi::xml_document doc;
    LoadXml(doc, *data, relsPart, package.Name());
    const pugi::xml_node root = doc.document_element();
    for (const pugi::xml_node& rel : root.children()) {
        if (LocalName(rel.name()) != "Relationship") continue;
        const std::string id = rel.attribute("Id").value();
        const std::string_view target = rel.attribute("Target").value();
        std::string_view type = rel.attribute("Type").value();
        const std::size_t slash = type.rfind('/');
        if (slash != std::string_view::npos) type.remove_prefix(slash + 1);
        Relationship entry;
        if (std::string_view(rel.attribute("TargetMode").value()) == "External") {
            entry.external = std::string(target);
        } else {
            entry.part = ResolvePart(part, target);
            rels.byType.emplace(std::string(type), entry.part);
        }
        rels.byId.emplace(id, std::move(entry));
    }
    return rels;
}

// ---------------------------------------------------------------------------------------------
// Colour

struct Rgb {
    int r = 0, g = 0, b = 0;
};

std::optional<Rgb> ParseHexColour(std::string_view hex) {
    if (hex.size() != 6) return std::nullopt;
    int value[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = hex[i];
        if (c >= '0' && c <= '9') value[i] = c - '0';
        else if (c >= 'a' && c <= 'f') value[i] = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value[i] = c - 'A' + 10;
        else return std::nullopt;
    }
    return Rgb{value[0] * 16 + value[1], value[2] * 16 + value[3], value[4] * 16 + value[5]};
}

/// The theme's colours by the names runs use for them ("accent2", "text1").
using ThemeColours = std::unordered_map<std::string, Rgb>;

ThemeColours ReadTheme(DocxPackage& package, const std::string& part) {
    ThemeColours colours;
    if (part.empty()) return colours;
    const std::optional<std::string> data = package.Read(part);
    if (!data) return colours;
    pugi::xml_document doc;
    LoadXml(doc, *data, part, package.Name());
    pugi::xml_node scheme;
    for (pugi::xml_node node = doc.document_element(); node && !scheme;) {
        pugi::xml_node next;
        for (const pugi::xml_node& child : node.children()) {
            if (LocalName(child.name()) == "clrScheme") scheme = child;
            if (LocalName(child.name()) == "themeElements") next = child;
        }
        node = next;
    }
    if (!scheme) return colours;
    static const std::pair<std::string_view, std::string_view> kAliases[] = {
        {"dk1", "text1"}, {"lt1", "background1"}, {"dk2", "text2"}, {"lt2", "background2"},
        {"hlink", "hyperlink"}, {"folHlink", "followedHyperlink"}};
    for (const pugi::xml_node& entry : scheme.children()) {
        for (const pugi::xml_node& value : entry.children()) {
            std::optional<Rgb> rgb;
            if (LocalName(value.name()) == "srgbClr") rgb = ParseHexColour(value.attribute("val").value());
            if (LocalName(value.name()) == "sysClr") rgb = ParseHexColour(value.attribute("lastClr").value());
            if (!rgb) continue;
            const std::string name(LocalName(entry.name()));
            colours[name] = *rgb;
            for (const auto& [scheme_name, alias] : kAliases) {
                if (name == scheme_name) colours[std::string(alias)] = *rgb;
            }
        }
    }
    return colours;
}

// ---------------------------------------------------------------------------------------------
// Styles

/// What the renderer takes from a style: its base, its numbering and its run properties.
struct StyleInfo {
    std::string basedOn;
    std::optional<int> numId;
    std::optional<int> ilvl;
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

class Styles {
public:
    std::unordered_map<std::string, StyleInfo> byId;
    std::string defaultParagraph;

    /// The first value `get` gives along the style's chain of bases.
    template <typename Get>
    auto Find(const std::string& id, Get&& get) const -> decltype(get(std::declval<const StyleInfo&>())) {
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

// ---------------------------------------------------------------------------------------------
// Numbering

enum class NumberFormat {
    Decimal, DecimalZero, DecimalFullWidth, DecimalEnclosedCircle, UpperLetter, LowerLetter,
    UpperRoman, LowerRoman, ChineseCounting, ChineseLegal, IdeographTraditional, IdeographZodiac,
    IdeographDigital, Bullet, None
};

NumberFormat FormatOf(std::string_view name) {
    static const std::pair<std::string_view, NumberFormat> kFormats[] = {
        {"decimal", NumberFormat::Decimal},
        {"decimalZero", NumberFormat::DecimalZero},
        {"decimalFullWidth", NumberFormat::DecimalFullWidth},
        {"decimalFullWidth2", NumberFormat::DecimalFullWidth},
        {"decimalEnclosedCircle", NumberFormat::DecimalEnclosedCircle},
        {"decimalEnclosedCircleChinese", NumberFormat::DecimalEnclosedCircle},
        {"upperLetter", NumberFormat::UpperLetter},
        {"lowerLetter", NumberFormat::LowerLetter},
        {"upperRoman", NumberFormat::UpperRoman},
        {"lowerRoman", NumberFormat::LowerRoman},
        {"chineseCounting", NumberFormat::ChineseCounting},
        {"chineseCountingThousand", NumberFormat::ChineseCounting},
        {"japaneseCounting", NumberFormat::ChineseCounting},
        {"taiwaneseCounting", NumberFormat::ChineseCounting},
        {"taiwaneseCountingThousand", NumberFormat::ChineseCounting},
        {"chineseLegalSimplified", NumberFormat::ChineseLegal},
        {"ideographTraditional", NumberFormat::IdeographTraditional},
        {"ideographZodiac", NumberFormat::IdeographZodiac},
        {"ideographDigital", NumberFormat::IdeographDigital},
        {"bullet", NumberFormat::Bullet},
        {"none", NumberFormat::None},
    };
    for (const auto& [key, format] : kFormats) {
        if (key == name) return format;
    }
    return NumberFormat::Decimal;
}

std::u16string Decimal(int n) { return FromAscii(std::to_string(n)); }

/// 1 一, 10 十, 11 十一, 20 二十, 105 一百零五, 1010 一千零一十; `legal` writes 壹贰叁 and 拾佰仟.
std::u16string ChineseNumber(int n, bool legal) {
    static const char16_t kDigits[] = u"〇一二三四五六七八九";
    static const char16_t kLegalDigits[] = u"零壹贰叁肆伍陆柒捌玖";
    static const char16_t kUnits[] = u"十百千";
    static const char16_t kLegalUnits[] = u"拾佰仟";
    if (n <= 0 || n >= 10000) return Decimal(n);
    const char16_t* digits = legal ? kLegalDigits : kDigits;
    const char16_t* units = legal ? kLegalUnits : kUnits;
    std::u16string out;
    const int places[] = {1000, 100, 10, 1};
    bool pendingZero = false;
    for (int i = 0; i < 4; ++i) {
        const int d = n / places[i] % 10;
        if (d == 0) {
            if (!out.empty()) pendingZero = true;
            continue;
        }
        if (pendingZero) out += u'零';
        pendingZero = false;
        // 10 to 19 are written 十, 十一 … without the leading 一.
        if (!(i == 2 && d == 1 && out.empty() && !legal)) out += digits[d];
        if (i < 3) out += units[2 - i];
    }
    return out;
}

std::u16string Roman(int n, bool upper) {
    if (n <= 0 || n >= 4000) return Decimal(n);
    static const std::pair<int, std::string_view> kRoman[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"},
        {50, "L"},   {40, "XL"},  {10, "X"},  {9, "IX"},   {5, "V"},   {4, "IV"}, {1, "I"}};
    std::u16string out;
    for (const auto& [value, text] : kRoman) {
        while (n >= value) {
            for (const char c : text) out += static_cast<char16_t>(upper ? c : c - 'A' + 'a');
            n -= value;
        }
    }
    return out;
}

std::u16string FormatNumber(int n, NumberFormat format) {
    switch (format) {
        case NumberFormat::Decimal: return Decimal(n);
        case NumberFormat::DecimalZero: return n >= 0 && n < 10 ? u"0" + Decimal(n) : Decimal(n);
        case NumberFormat::DecimalFullWidth: {
            std::u16string out = Decimal(n);
            for (char16_t& c : out) {
                if (c >= u'0' && c <= u'9') c = static_cast<char16_t>(c - u'0' + u'\uFF10');
            }
            return out;
        }
        case NumberFormat::DecimalEnclosedCircle:
            if (n >= 1 && n <= 20) return std::u16string(1, static_cast<char16_t>(u'\u2460' + n - 1));
            return Decimal(n);
        case NumberFormat::UpperLetter:
        case NumberFormat::LowerLetter: {
            // A … Z, then AA … ZZ, AAA …: the letter repeated once for every round.
            if (n <= 0) return Decimal(n);
            const char16_t base = format == NumberFormat::UpperLetter ? u'A' : u'a';
            const int repeat = std::min((n - 1) / 26 + 1, 50);
            return std::u16string(static_cast<std::size_t>(repeat),
                                  static_cast<char16_t>(base + (n - 1) % 26));
        }
        case NumberFormat::UpperRoman: return Roman(n, true);
        case NumberFormat::LowerRoman: return Roman(n, false);
        case NumberFormat::ChineseCounting: return ChineseNumber(n, false);
        case NumberFormat::ChineseLegal: return ChineseNumber(n, true);
        case NumberFormat::IdeographTraditional:
            if (n >= 1 && n <= 10) return std::u16string(1, u"甲乙丙丁戊己庚辛壬癸"[n - 1]);
            return Decimal(n);
        case NumberFormat::IdeographZodiac:
            if (n >= 1 && n <= 12) return std::u16string(1, u"子丑寅卯辰巳午未申酉戌亥"[n - 1]);
            return Decimal(n);
        case NumberFormat::IdeographDigital: {
            std::u16string out = Decimal(n);
            for (char16_t& c : out) {
                if (c >= u'0' && c <= u'9') c = u"〇一二三四五六七八九"[c - u'0'];
            }
            return out;
        }
        case NumberFormat::Bullet:
        case NumberFormat::None: break;
    }
    return {};
}

struct NumberLevel {
    int start = 1;
    NumberFormat format = NumberFormat::Decimal;
    std::string text;  ///< lvlText, "%1." (UTF-8)
    std::optional<int> restart;  ///< lvlRestart
    std::string suffix = "tab";
    std::string style;  ///< the paragraph style linked to the level
    bool legal = false;  ///< isLgl: the numbers of every level written as decimals
};

constexpr int kLevels = 9;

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

NumberLevel ReadLevel(const WordNames& w, const pugi::xml_node& lvl) {
    NumberLevel level;
    if (const auto start = ParseInt(w.ChildVal(lvl, "start"))) level.start = *start;
    if (const char* format = w.ChildVal(lvl, "numFmt")) level.format = FormatOf(format);
    if (const pugi::xml_node text = w.Child(lvl, "lvlText")) {
        const char* val = w.Attr(text, "val");
        level.text = val ? val : "";
    }
    if (const pugi::xml_node restart = w.Child(lvl, "lvlRestart")) {
        level.restart = ParseInt(w.Attr(restart, "val"));
    }
    if (const char* suffix = w.ChildVal(lvl, "suff")) level.suffix = suffix;
    if (const char* style = w.ChildVal(lvl, "pStyle")) level.style = style;
    if (const pugi::xml_node legal = w.Child(lvl, "isLgl")) level.legal = OnOff(w, legal);
    return level;
}

class Numbering {
public:
    void Read(const WordNames& w, const pugi::xml_node& root) {
        for (const pugi::xml_node& node : root.children()) {
            if (w.Is(node, "abstractNum")) {
                const char* id = w.Attr(node, "abstractNumId");
                if (id == nullptr) continue;
                AbstractNumbering& list = abstracts_[id];
                for (const pugi::xml_node& lvl : node.children()) {
                    if (!w.Is(lvl, "lvl")) continue;
                    const auto ilvl = ParseInt(w.Attr(lvl, "ilvl"));
                    if (ilvl && *ilvl >= 0 && *ilvl < kLevels) list.levels[*ilvl] = ReadLevel(w, lvl);
                }
                if (const char* link = w.ChildVal(node, "numStyleLink")) list.styleLink = link;
            } else if (w.Is(node, "num")) {
                const auto numId = ParseInt(w.Attr(node, "numId"));
                const char* abstractId = w.ChildVal(node, "abstractNumId");
                if (!numId || abstractId == nullptr) continue;
                NumberingInstance& num = nums_[*numId];
                num.abstractId = abstractId;
                for (const pugi::xml_node& over : node.children()) {
                    if (!w.Is(over, "lvlOverride")) continue;
                    const auto ilvl = ParseInt(w.Attr(over, "ilvl"));
                    if (!ilvl || *ilvl < 0 || *ilvl >= kLevels) continue;
                    if (const auto start = ParseInt(w.ChildVal(over, "startOverride"))) {
                        num.startOverride[*ilvl] = *start;
                    }
                    if (const pugi::xml_node lvl = w.Child(over, "lvl")) {
                        num.levelOverride[*ilvl] = ReadLevel(w, lvl);
                    }
                }
            }
        }
    }

    /// The level numbering `numId` uses when a paragraph of style `style` names no level: the
    /// level linked to the style, else the first.
    int LevelOfStyle(int numId, const std::string& style, const Styles& styles) const {
        const AbstractNumbering* list = AbstractOf(numId, styles);
        if (list == nullptr) return 0;
        for (int i = 0; i < kLevels; ++i) {
            if (!style.empty() && list->levels[i].style == style) return i;
        }
        return 0;
    }

    /// The text Word shows before a paragraph numbered (numId, ilvl), the counters advanced.
    /// Empty for bullets, unknown lists and numId 0 (numbering taken off).
    std::u16string Next(int numId, int ilvl, const Styles& styles) {
        const auto it = nums_.find(numId);
        if (it == nums_.end() || ilvl < 0 || ilvl >= kLevels) return {};
        NumberingInstance& num = it->second;
        const AbstractNumbering* list = AbstractOf(numId, styles);
        if (list == nullptr) return {};
        auto level = [&](int i) -> const NumberLevel& {
            return num.levelOverride[i] ? *num.levelOverride[i] : list->levels[i];
        };
        auto start = [&](int i) { return num.startOverride[i] ? *num.startOverride[i] : level(i).start; };
        num.counters[ilvl] = num.counters[ilvl] ? *num.counters[ilvl] + 1 : start(ilvl);
        for (int deeper = ilvl + 1; deeper < kLevels; ++deeper) {
            const std::optional<int>& restart = level(deeper).restart;
            if (!restart || (*restart != 0 && ilvl < *restart)) num.counters[deeper].reset();
        }
        const NumberLevel& shown = level(ilvl);
        if (shown.format == NumberFormat::Bullet || shown.format == NumberFormat::None) return {};
        const std::u16string pattern = Utf8ToUtf16(shown.text);
        std::u16string out;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
                pattern[i + 1] <= u'9') {
                const int which = pattern[i + 1] - u'1';
                const int value = num.counters[which] ? *num.counters[which] : start(which);
                const NumberFormat format =
                    shown.legal ? NumberFormat::Decimal : level(which).format;
                out += FormatNumber(value, format);
                ++i;
            } else {
                out += pattern[i];
            }
        }
        // Word puts a tab (or a space) between the number and the text; a space keeps the
        // number apart without looking like a table's columns.
        if (!out.empty() && shown.suffix != "nothing") out += u' ';
        return out;
    }

private:
    const AbstractNumbering* AbstractOf(int numId, const Styles& styles) const {
        for (int hop = 0; hop < 4; ++hop) {
            const auto num = nums_.find(numId);
            if (num == nums_.end()) return nullptr;
            const auto list = abstracts_.find(num->second.abstractId);
            if (list == abstracts_.end()) return nullptr;
            if (list->second.styleLink.empty()) return &list->second;
            // A list defined by a numbering style: the style's own numbering holds the levels.
            const auto linked = styles.Find(list->second.styleLink,
                                            [](const StyleInfo& s) { return s.numId; });
            if (!linked || *linked == numId) return &list->second;
            numId = *linked;
        }
        return nullptr;
    }

    std::unordered_map<std::string, AbstractNumbering> abstracts_;
    std::unordered_map<int, NumberingInstance> nums_;
};

// ---------------------------------------------------------------------------------------------
// Symbol fonts

/// The character the Symbol font shows for `code`: its Greek letters and mathematical signs;
/// codes it shares with ASCII stand for themselves.
unsigned SymbolFontChar(unsigned code) {
    static const char16_t kGreekUpper[] = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";
    static const char16_t kGreekLower[] = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";
    if (code >= 'A' && code <= 'Z') return kGreekUpper[code - 'A'];
    if (code >= 'a' && code <= 'z') return kGreekLower[code - 'a'];
    static const std::pair<unsigned, char16_t> kSigns[] = {
        {0x22, u'∀'}, {0x24, u'∃'}, {0x27, u'∋'}, {0x2D, u'−'}, {0x40, u'≅'}, {0x5E, u'⊥'},
        {0xA2, u'′'}, {0xA3, u'≤'}, {0xA5, u'∞'}, {0xAB, u'↔'}, {0xAC, u'←'}, {0xAD, u'↑'},
        {0xAE, u'→'}, {0xAF, u'↓'}, {0xB0, u'°'}, {0xB1, u'±'}, {0xB2, u'″'}, {0xB3, u'≥'},
        {0xB4, u'×'}, {0xB5, u'∝'}, {0xB6, u'∂'}, {0xB7, u'•'}, {0xB8, u'÷'}, {0xB9, u'≠'},
        {0xBA, u'≡'}, {0xBB, u'≈'}, {0xC4, u'⊗'}, {0xC5, u'⊕'}, {0xC6, u'∅'}, {0xC7, u'∩'},
        {0xC8, u'∪'}, {0xC9, u'⊃'}, {0xCA, u'⊇'}, {0xCB, u'⊄'}, {0xCC, u'⊂'}, {0xCD, u'⊆'},
        {0xCE, u'∈'}, {0xCF, u'∉'}, {0xD0, u'∠'}, {0xD1, u'∇'}, {0xD5, u'∏'}, {0xD6, u'√'},
        {0xD7, u'⋅'}, {0xD8, u'¬'}, {0xD9, u'∧'}, {0xDA, u'∨'}, {0xDB, u'⇔'}, {0xDC, u'⇐'},
        {0xDE, u'⇒'}, {0xE5, u'∑'}, {0xF2, u'∫'}};
    for (const auto& [key, c] : kSigns) {
        if (key == code) return c;
    }
    return code;
}

/// The check marks and crosses of the Wingdings fonts, which papers use for 对 and 错; any
/// other of their pictographs stays at its private code (F000 + code).
unsigned WingdingsChar(const std::string& font, unsigned code) {
    if (font == "wingdings 2") {
        if (code == 0x50) return u'✓';
        if (code == 0x4F) return u'✗';
        if (code == 0x52) return u'☑';
        if (code == 0x53) return u'☒';
    } else if (font == "wingdings") {
        if (code == 0xFC) return u'✓';
        if (code == 0xFB) return u'✗';
        if (code == 0xFE) return u'☑';
        if (code == 0xFD) return u'☒';
        if (code == 0xA8) return u'□';
    }
    return 0xF000 + code;
}

// ---------------------------------------------------------------------------------------------
// The document's text

/// FNV-1a, 64 bits.
std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

/// "[KIND:xxxxxx]": six hex digits of a hash of `bytes`, as the import names a picture ("图")
/// or an equation object ("公式").
std::u16string HashPlaceholder(View kind, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    const std::uint64_t hash = Fnv1a(bytes);
    std::u16string out = u"[";
    out += kind;
    out += u':';
    for (int shift = 60; shift >= 40; shift -= 4) out += static_cast<char16_t>(kHex[(hash >> shift) & 0xF]);
    out += u']';
    return out;
}

std::u16string PicturePlaceholder(std::string_view bytes) { return HashPlaceholder(u"图", bytes); }


// ---------------------------------------------------------------------------------------------
// HTML

std::string HexColour(const Rgb& c) {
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
                continue;
            default: out += c; break;
        }
        space = false;
    }
}

/// How a run looks.
struct RunLook {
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

PictureKind SniffPicture(std::string_view b) {
    PictureKind kind;
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
        b.substr(12, 4) == "IHDR") {
        kind = {"png", Be32(b, 16), Be32(b, 20)};
    } else if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        kind = {"gif", Le16(b, 6), Le16(b, 8)};
    } else if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        const std::uint32_t header = Le32(b, 14);
        if (header == 12) {
            kind = {"bmp", Le16(b, 18), Le16(b, 20)};
        } else if (header >= 40) {
            const auto height = static_cast<std::int32_t>(Le32(b, 22));
            kind = {"bmp", Le32(b, 18),
                    static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
        }
    } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
               static_cast<unsigned char>(b[1]) == 0xD8) {
        // The markers up to the first frame header, which holds the size.
        std::size_t at = 2;
        while (at + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) break;
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
                at += 2;
                continue;
            }
            const std::uint32_t length = Be16(b, at + 2);
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                               marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (at + 9 <= b.size()) kind = {"jpeg", Be16(b, at + 7), Be16(b, at + 5)};
                break;
            }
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
    DocumentHtml(DocxPackage& package, std::string documentPart)
        : package_(package), documentPart_(std::move(documentPart)), w_("w") {}

    /// Reads and parses the main part, its relationships, theme, styles and numbering.
    void Load() {
        const std::optional<std::string> data = package_.Read(documentPart_);
        if (!data) {
            Fail(u"文件" + Quoted(package_.Name()) + u"不是 Word 文档（.docx）：压缩包中没有 " +
                 Utf8ToUtf16(documentPart_) + u"。");
        }
        rels_ = ReadRelationships(package_, documentPart_);
        theme_ = ReadTheme(package_, PartOfType("theme", ""));
        ReadStyles();
        ReadNumbering();
        LoadXml(doc_, *data, documentPart_, package_.Name());
        const pugi::xml_node root = doc_.document_element();
        w_ = WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
        relPrefix_ = PrefixOf(root, kRelNs, kRelStrictNs, "r");
        body_ = w_.Child(root, "body");
        if (!body_) {
            Fail(u"文件" + Quoted(package_.Name()) + u"不是 Word 文档（.docx）：" +
                 Utf8ToUtf16(documentPart_) + u" 中没有正文。");
        }
    }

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
        out_ = nullptr;
        fragment_ = nullptr;
        fragment.html = std::move(html);
        return fragment;
    }

    std::size_t Paragraphs() {
        Render(std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max());
        return paragraph_;
    }

private:
    std::string PartOfType(const std::string& type, const std::string& fallback) const {
        const auto it = rels_.byType.find(type);
        return it != rels_.byType.end() ? it->second : fallback;
    }

    void ReadStyles() {
        const std::string part = PartOfType("styles", "word/styles.xml");
        const std::optional<std::string> data = package_.Read(part);
        if (!data) return;
        pugi::xml_document doc;
        LoadXml(doc, *data, part, package_.Name());
        const pugi::xml_node root = doc.document_element();
        const WordNames w(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
        for (const pugi::xml_node& style : root.children()) {
            if (!w.Is(style, "style")) continue;
            const char* id = w.Attr(style, "styleId");
            if (id == nullptr) continue;
            StyleInfo info;
            if (const char* base = w.ChildVal(style, "basedOn")) info.basedOn = base;
            if (const pugi::xml_node numPr = w.Child(w.Child(style, "pPr"), "numPr")) {
                info.numId = ParseInt(w.ChildVal(numPr, "numId"));
                info.ilvl = ParseInt(w.ChildVal(numPr, "ilvl"));
            }
            ReadRunProperties(w, w.Child(style, "rPr"), info);
            const char* type = w.Attr(style, "type");
            const char* isDefault = w.Attr(style, "default");
            if (type != nullptr && std::string_view(type) == "paragraph" && isDefault != nullptr &&
                (std::string_view(isDefault) == "1" || std::string_view(isDefault) == "true")) {
                styles_.defaultParagraph = id;
            }
            styles_.byId.emplace(id, std::move(info));
        }
    }

    void ReadNumbering() {
        const std::string part = PartOfType("numbering", "word/numbering.xml");
        const std::optional<std::string> data = package_.Read(part);
        if (!data) return;
        pugi::xml_document doc;
        LoadXml(doc, *data, part, package_.Name());
        const pugi::xml_node root = doc.document_element();
        numberingAtStart_.Read(WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w")), root);
    }

    /// The run properties a run's or a style's rPr sets, where it sets them.
    void ReadRunProperties(const WordNames& w, const pugi::xml_node& rPr, StyleInfo& info) const {
        if (!rPr) return;
        if (const pugi::xml_node vanish = w.Child(rPr, "vanish")) info.hidden = OnOff(w, vanish);
        if (const pugi::xml_node b = w.Child(rPr, "b")) info.bold = OnOff(w, b);
        if (const pugi::xml_node i = w.Child(rPr, "i")) info.italic = OnOff(w, i);
        if (const pugi::xml_node u = w.Child(rPr, "u")) {
            const char* val = w.Attr(u, "val");
            info.underline = val == nullptr || std::string_view(val) != "none";
        }
        if (const pugi::xml_node s = w.Child(rPr, "strike")) info.strike = OnOff(w, s);
        if (const pugi::xml_node s = w.Child(rPr, "dstrike")) info.strike = OnOff(w, s);
        if (const char* align = w.ChildVal(rPr, "vertAlign")) info.vertAlign = align;
        if (const pugi::xml_node color = w.Child(rPr, "color")) {
            const char* val = w.Attr(color, "val");
            std::optional<Rgb> rgb;
            if (val != nullptr) rgb = ParseHexColour(val);
            if (!rgb) {
                if (const char* themeColour = w.Attr(color, "themeColor")) {
                    const auto it = theme_.find(themeColour);
                    if (it != theme_.end()) rgb = it->second;
                }
            }
            info.colour = rgb ? HexColour(*rgb) : std::string();
        }
    }

    // Blocks: paragraphs and tables, in document order, as the import counts them.
    void Blocks(const pugi::xml_node& parent) {
        for (const pugi::xml_node& node : parent.children()) {
            // Past the range nothing more is shown; a table being shown is finished first.
            if (tableDepth_ == 0 && paragraph_ >= last_) return;
            if (w_.Is(node, "p")) {
                Paragraph(node);
            } else if (w_.Is(node, "tbl")) {
                Table(node);
            } else if (w_.Is(node, "sdt")) {
                Blocks(w_.Child(node, "sdtContent"));
            } else if (w_.Is(node, "customXml") || w_.Is(node, "ins") || w_.Is(node, "moveTo") ||
                       w_.Is(node, "smartTag")) {
                Blocks(node);
            } else if (LocalName(node.name()) == "AlternateContent") {
                Blocks(FirstChoice(node));
            }
        }
    }

    static pugi::xml_node FirstChoice(const pugi::xml_node& alternate) {
        for (const pugi::xml_node& child : alternate.children()) {
            if (LocalName(child.name()) == "Choice") return child;
        }
        return {};
    }

    /// Children named `local`, also those wrapped in content controls or custom XML.
    void CollectWrapped(const pugi::xml_node& parent, std::string_view local,
                        std::vector<pugi::xml_node>& found) const {
        for (const pugi::xml_node& node : parent.children()) {
            if (w_.Is(node, local)) {
                found.push_back(node);
            } else if (w_.Is(node, "sdt")) {
                CollectWrapped(w_.Child(node, "sdtContent"), local, found);
            } else if (w_.Is(node, "customXml")) {
                CollectWrapped(node, local, found);
            }
        }
    }

    /// The rows holding a paragraph of the range, each cell with its paragraphs of the range.
    void Table(const pugi::xml_node& table) {
        ++tableDepth_;
        std::string* outer = out_;
        std::string rowsHtml;
        std::vector<pugi::xml_node> rows;
        CollectWrapped(table, "tr", rows);
        for (const pugi::xml_node& row : rows) {
            if (paragraph_ >= last_) break;
            std::vector<pugi::xml_node> cells;
            CollectWrapped(row, "tc", cells);
            const std::size_t shownBefore = shown_;
            std::string rowHtml = "<tr>";
            for (const pugi::xml_node& cell : cells) {
                std::string cellHtml;
                out_ = &cellHtml;
                Blocks(cell);
                rowHtml += "<td";
                if (const auto span = ParseInt(w_.ChildVal(w_.Child(cell, "tcPr"), "gridSpan"))) {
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

    void Paragraph(const pugi::xml_node& p) {
        ++paragraph_;
        const pugi::xml_node pPr = w_.Child(p, "pPr");
        std::string style = styles_.defaultParagraph;
        if (const char* id = w_.ChildVal(pPr, "pStyle")) style = id;
        paragraphStyle_ = style;

        std::optional<int> numId;
        std::optional<int> ilvl;
        if (const pugi::xml_node numPr = w_.Child(pPr, "numPr")) {
            numId = ParseInt(w_.ChildVal(numPr, "numId"));
            ilvl = ParseInt(w_.ChildVal(numPr, "ilvl"));
        }
        if (!numId) {
            numId = styles_.Find(style, [](const StyleInfo& s) { return s.numId; });
            if (!ilvl) ilvl = styles_.Find(style, [](const StyleInfo& s) { return s.ilvl; });
        }
        // The numbers advance on every paragraph, shown or not.
        std::u16string number;
        if (numId && *numId != 0) {
            const int level = ilvl ? *ilvl : numbering_.LevelOfStyle(*numId, style, styles_);
            number = numbering_.Next(*numId, level, styles_);
        }
        emit_ = InRange();
        std::string content;
        std::string* outer = out_;
        out_ = &content;
        if (emit_) AppendEscaped(content, Utf16ToUtf8(number));
        Inline(p);
        FlushRuns();
        out_ = outer;
        if (!emit_) return;
        emit_ = false;
        ++shown_;
        std::string open = "<p";
        if (const char* jc = w_.ChildVal(pPr, "jc")) {
            const std::string_view align(jc);
            if (align == "center") open += " align=\"center\"";
            if (align == "right" || align == "end") open += " align=\"right\"";
        }
        *out_ += open + ">" + content + "</p>";
    }

    /// A paragraph's content: runs, also inside links, insertions, content controls, fields.
    void Inline(const pugi::xml_node& parent) {
        for (const pugi::xml_node& node : parent.children()) {
            if (w_.Is(node, "r")) {
                Run(node);
            } else if (w_.Is(node, "hyperlink") || w_.Is(node, "smartTag") || w_.Is(node, "ins") ||
                       w_.Is(node, "moveTo") || w_.Is(node, "customXml") || w_.Is(node, "fldSimple") ||
                       w_.Is(node, "sdtContent") || w_.Is(node, "dir") || w_.Is(node, "bdo")) {
                Inline(node);
            } else if (w_.Is(node, "sdt")) {
                Inline(w_.Child(node, "sdtContent"));
            } else if (LocalName(node.name()) == "AlternateContent") {
                Inline(FirstChoice(node));
            } else if (LocalName(node.name()) == "oMathPara" || LocalName(node.name()) == "oMath") {
                if (emit_ && Visible()) {
                    FlushRuns();
                    *out_ += Math(node);
                }
            }
        }
    }

    /// A field's start, the end of its code, or its end.
    void Field(const pugi::xml_node& fldChar) {
        const char* type = w_.Attr(fldChar, "fldCharType");
        const std::string_view kind = type ? type : "";
        if (kind == "begin" && fields_.size() < 64) {
            fields_.push_back(false);
        } else if (kind == "separate" && !fields_.empty()) {
            fields_.back() = true;
        } else if (kind == "end" && !fields_.empty()) {
            fields_.pop_back();
        }
    }

    /// Writes `html` in `look`: runs that look alike one after another share their tags.
    void Emit(const std::string& html, const RunLook& look) {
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

    bool Visible() const {
        return std::all_of(fields_.begin(), fields_.end(), [](bool result) { return result; });
    }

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
        auto flush = [&] {
            Emit(text, look);
            text.clear();
        };
        for (const pugi::xml_node& node : run.children()) {
            if (w_.Is(node, "fldChar")) {
                Field(node);
                continue;
            }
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
                AppendEscaped(text, Utf16ToUtf8(Symbol(node)));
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
                RunContent(FirstChoice(node), hidden, look);
            } else if (w_.Is(node, "ruby")) {
                flush();
                Inline(w_.Child(node, "rubyBase"));
            }
        }
        flush();
    }

    std::u16string Symbol(const pugi::xml_node& sym) const {
        const char* code = w_.Attr(sym, "char");
        if (code == nullptr) return {};
        unsigned value = 0;
        for (const char* p = code; *p; ++p) {
            const char c = *p;
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0 || value > 0xFFFF) return {};
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (value >= 0xF020 && value <= 0xF0FF) value -= 0xF000;
        const char* font = w_.Attr(sym, "font");
        const std::string fontName = AsciiLower(font ? font : "");
        if (value <= 0xFF && fontName == "symbol") {
            value = SymbolFontChar(value);
        } else if (value <= 0xFF && fontName.rfind("wingdings", 0) == 0) {
            value = WingdingsChar(fontName, value);
        }
        if (value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
        return std::u16string(1, static_cast<char16_t>(value));
    }

    /// The size a VML shape's style gives ("width:120pt;height:30.5pt"), in pixels.
    static std::pair<std::uint32_t, std::uint32_t> ShapeSize(const char* style) {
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
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view local = LocalName(node.name());
            if (local == "txbxContent") {
                TextBox(node);
                continue;
            }
            if (local == "extent") {
                // EMU: 9525 to a pixel at 96 dots an inch.
                const double cx = node.attribute("cx").as_double() / 9525.0;
                const double cy = node.attribute("cy").as_double() / 9525.0;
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
            if (program.rfind("equation.", 0) != 0 && program.rfind("mathtype", 0) != 0) continue;
            const std::string name = relPrefix_.empty() ? std::string("id") : relPrefix_ + ":id";
            formula = FormulaName(child.attribute(name.c_str()).value());
            break;
        }
        formulaName_ = formula;
        const std::size_t before = out_->size();
        Pictures(object, 0, 0);
        formulaName_.clear();
        if (!formula.empty() && out_->size() == before) *out_ += PlaceholderHtml(formula);
    }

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
        std::string box;
        std::string* outer = out_;
        const std::string style = paragraphStyle_;
        out_ = &box;
        for (const pugi::xml_node& node : content.children()) {
            std::vector<pugi::xml_node> paragraphs;
            if (w_.Is(node, "p")) paragraphs.push_back(node);
            if (w_.Is(node, "sdt")) CollectWrapped(w_.Child(node, "sdtContent"), "p", paragraphs);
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
        if (width == 0 || height == 0) {
            width = image.width;
            height = image.height;
        }
        // A picture wider than a column of the view is shown narrower, in proportion.
        constexpr std::uint32_t kMaxShownWidth = 560;
        if (width > kMaxShownWidth) {
            height = static_cast<std::uint32_t>(std::max<std::uint64_t>(
                1, std::uint64_t(height) * kMaxShownWidth / width));
            width = kMaxShownWidth;
        }
        *out_ += "<img src=\"" + image.name + "\" width=\"" + std::to_string(width) +
                 "\" height=\"" + std::to_string(height) + "\" alt=\"" + label + "\"/>";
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
        const pugi::xml_node prop = AnyChild(AnyChild(node, props), property);
        return prop ? AnyAttr(prop, "val") : nullptr;
    }

    static std::string Escaped(std::string_view text) {
        std::string out;
        AppendEscaped(out, text);
        return out;
    }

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
            const std::string degree = hidden ? std::string() : MathArg(node, "deg");
            return (degree.empty() ? std::string() : "<sup>" + degree + "</sup>") +
                   "&#8730;<span style=\"text-decoration: overline\">" + MathArg(node, "e") +
                   "</span>";
        }
        if (local == "d") {
            const char* beg = MathProperty(node, "dPr", "begChr");
            const char* end = MathProperty(node, "dPr", "endChr");
            const char* sep = MathProperty(node, "dPr", "sepChr");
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
            return MathArg(node, "e") + Escaped(chr != nullptr ? chr : "\u0302");
        }
        if (local == "bar") {
            const char* pos = MathProperty(node, "barPr", "pos");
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
            return "<br/>" + MathChildren(node);
        }
        return MathChildren(node);
    }

    DocxPackage& package_;
    std::string documentPart_;
    WordNames w_;
    std::string relPrefix_ = "r";
    Relationships rels_;
    Styles styles_;
    Numbering numberingAtStart_;
    Numbering numbering_;
    ThemeColours theme_;
    pugi::xml_document doc_;
    pugi::xml_node body_;
    std::unordered_map<std::string, RenderedPicture> pictures_;
    std::unordered_map<std::string, std::string> formulas_;
    /// While an equation object's preview is shown: the formula's name.
    std::string formulaName_;

    // The rendering under way.
    DocxFragment* fragment_ = nullptr;
    std::set<std::string> imageNames_;
    std::string* out_ = nullptr;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    std::size_t paragraph_ = 0;
    /// Paragraphs of the range written so far.
    std::size_t shown_ = 0;
    std::size_t tableDepth_ = 0;
    /// Whether the paragraph being read is in the range.
    bool emit_ = false;
    std::string paragraphStyle_;
    std::vector<bool> fields_;
    /// The runs written last, alike, not yet given their tags.
    RunLook pendingLook_;
    std::string pendingText_;
};

}  // namespace

struct DocxRenderer::State {
    std::vector<char> bytes;
    std::unique_ptr<DocxPackage> package;
    std::unique_ptr<DocumentHtml> document;
};

DocxRenderer::DocxRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
DocxRenderer::~DocxRenderer() = default;

std::unique_ptr<DocxRenderer> DocxRenderer::Open(std::vector<char> bytes, const std::u16string& name,
                                                 std::u16string* problem) {
    auto state = std::make_unique<State>();
    // The package reads the bytes where they stay: in the state, never moved again.
    state->bytes = std::move(bytes);
    try {
        state->package = std::make_unique<DocxPackage>(state->bytes, name);
        std::string main = "word/document.xml";
        const Relationships rels = ReadRelationships(*state->package, "");
        const auto it = rels.byType.find("officeDocument");
        if (it != rels.byType.end() && state->package->Has(it->second)) main = it->second;
        state->document = std::make_unique<DocumentHtml>(*state->package, main);
        state->document->Load();
    } catch (const DocxProblem& failure) {
        if (problem != nullptr) *problem = failure.text;
        return nullptr;
    }
    return std::unique_ptr<DocxRenderer>(new DocxRenderer(std::move(state)));
}

DocxFragment DocxRenderer::Render(std::size_t first, std::size_t last) const {
    if (first == 0 || last < first) return {};
    return state_->document->Render(first, last);
}

std::size_t DocxRenderer::Paragraphs() const { return state_->document->Paragraphs(); }

}  // namespace kalnor
