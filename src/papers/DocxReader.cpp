#include "papers/DocxReader.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {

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

/// Red as teachers mark answers: pure red and the reds next to it (Word's "红色" FF0000, "深红"
/// C00000, the themes' muted red C0504D), not orange, pink or brown.
bool IsRed(const Rgb& c) {
    return c.r >= 0xB0 && c.g <= 0x60 && c.b <= 0x60 && c.r - std::max(c.g, c.b) >= 0x60;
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

/// What the reader takes from a style: its base, its numbering and two run properties.
struct StyleInfo {
    std::string basedOn;
    std::optional<int> numId;
    std::optional<int> ilvl;
    std::optional<bool> red;
    std::optional<bool> hidden;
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

std::u16string PicturePlaceholder(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    const std::uint64_t hash = Fnv1a(bytes);
    std::u16string out = u"[图:";
    for (int shift = 60; shift >= 40; shift -= 4) out += static_cast<char16_t>(kHex[(hash >> shift) & 0xF]);
    out += u']';
    return out;
}

class DocumentText {
public:
    DocumentText(DocxPackage& package, std::string documentPart)
        : package_(package), documentPart_(std::move(documentPart)), w_("w") {}

    std::vector<DocxLine> Read() {
        const std::optional<std::string> data = package_.Read(documentPart_);
        if (!data) {
            Fail(u"文件" + Quoted(package_.Name()) + u"不是 Word 文档（.docx）：压缩包中没有 " +
                 Utf8ToUtf16(documentPart_) + u"。");
        }
        rels_ = ReadRelationships(package_, documentPart_);
        // The theme first: styles name its colours.
        theme_ = ReadTheme(package_, PartOfType("theme", ""));
        ReadStyles();
        ReadNumbering();

        pugi::xml_document doc;
        LoadXml(doc, *data, documentPart_, package_.Name());
        const pugi::xml_node root = doc.document_element();
        w_ = WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
        relPrefix_ = PrefixOf(root, kRelNs, kRelStrictNs, "r");
        const pugi::xml_node body = w_.Child(root, "body");
        if (!body) {
            Fail(u"文件" + Quoted(package_.Name()) + u"不是 Word 文档（.docx）：" +
                 Utf8ToUtf16(documentPart_) + u" 中没有正文。");
        }
        std::vector<DocxLine> lines;
        out_ = &lines;
        Blocks(body);
        return lines;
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
        numbering_.Read(WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w")), root);
    }

    /// The colour and hiding a run's or a style's properties set, where they set them.
    void ReadRunProperties(const WordNames& w, const pugi::xml_node& rPr, StyleInfo& info) const {
        if (!rPr) return;
        if (const pugi::xml_node vanish = w.Child(rPr, "vanish")) info.hidden = OnOff(w, vanish);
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
            info.red = rgb && IsRed(*rgb);
        }
    }

    // Blocks: paragraphs and tables, in document order.
    void Blocks(const pugi::xml_node& parent) {
        for (const pugi::xml_node& node : parent.children()) {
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

    void Table(const pugi::xml_node& table) {
        std::vector<pugi::xml_node> rows;
        CollectWrapped(table, "tr", rows);
        for (const pugi::xml_node& row : rows) {
            std::vector<pugi::xml_node> cellNodes;
            CollectWrapped(row, "tc", cellNodes);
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
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    if (i > 0) joined.text += u'\t';
                    if (cells[i].empty()) continue;
                    for (const auto& [first, last] : cells[i].front().red) {
                        joined.red.emplace_back(first + joined.text.size(), last + joined.text.size());
                    }
                    joined.text += cells[i].front().text;
                }
                out_->push_back(std::move(joined));
            } else {
                for (std::vector<DocxLine>& cell : cells) {
                    for (DocxLine& line : cell) out_->push_back(std::move(line));
                }
            }
        }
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
        ++paragraph_;
        out_->push_back(DocxLine{});
        out_->back().paragraph = paragraph_;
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
        if (numId && *numId != 0) {
            const int level = ilvl ? *ilvl : numbering_.LevelOfStyle(*numId, style, styles_);
            Append(numbering_.Next(*numId, level, styles_), false);
        }
        Inline(p);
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
                if (Visible()) Math(node);
            }
            // w:del and w:moveFrom hold deleted text; w:pPr, bookmarks and marks hold none.
        }
    }

    /// A formula's text: the characters of its runs in order.
    void Math(const pugi::xml_node& parent) {
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view local = LocalName(node.name());
            if (local == "t" && std::string_view(node.name()) != w_.Prefix() + ":t") {
                AppendText(node.text().get(), false);
            } else if (local != "rPr" && local != "ctrlPr" && !w_.Is(node, "del")) {
                Math(node);
            }
        }
    }

    bool Visible() const {
        return std::all_of(fields_.begin(), fields_.end(), [](bool result) { return result; });
    }

    void Run(const pugi::xml_node& run) {
        StyleInfo direct;
        const pugi::xml_node rPr = w_.Child(run, "rPr");
        ReadRunProperties(w_, rPr, direct);
        const std::string runStyle = [&] {
            const char* id = w_.ChildVal(rPr, "rStyle");
            return std::string(id ? id : "");
        }();
        auto resolve = [&](auto get) -> bool {
            if (auto value = get(direct)) return *value;
            if (auto value = styles_.Find(runStyle, get)) return *value;
            if (auto value = styles_.Find(paragraphStyle_, get)) return *value;
            return false;
        };
        const bool hidden = resolve([](const StyleInfo& s) { return s.hidden; });
        const bool red = resolve([](const StyleInfo& s) { return s.red; });
        RunContent(run, hidden, red);
    }

    void RunContent(const pugi::xml_node& run, bool hidden, bool red) {
        for (const pugi::xml_node& node : run.children()) {
            if (w_.Is(node, "fldChar")) {
                const char* type = w_.Attr(node, "fldCharType");
                const std::string_view kind = type ? type : "";
                if (kind == "begin" && fields_.size() < 64) {
                    fields_.push_back(false);
                } else if (kind == "separate" && !fields_.empty()) {
                    fields_.back() = true;
                } else if (kind == "end" && !fields_.empty()) {
                    fields_.pop_back();
                }
                continue;
            }
            if (hidden || !Visible()) continue;
            if (w_.Is(node, "t")) {
                AppendText(node.text().get(), red);
            } else if (w_.Is(node, "tab") || w_.Is(node, "ptab")) {
                Append(u"\t", red);
            } else if (w_.Is(node, "br") || w_.Is(node, "cr")) {
                out_->push_back(DocxLine{});
                out_->back().paragraph = paragraph_;
            } else if (w_.Is(node, "noBreakHyphen")) {
                Append(u"-", red);
            } else if (w_.Is(node, "sym")) {
                Symbol(node, red);
            } else if (w_.Is(node, "drawing") || w_.Is(node, "pict") || w_.Is(node, "object")) {
                Pictures(node, red);
            } else if (LocalName(node.name()) == "AlternateContent") {
                RunContent(FirstChoice(node), hidden, red);
            } else if (w_.Is(node, "ruby")) {
                Inline(w_.Child(node, "rubyBase"));
            }
            // w:instrText is a field's code, w:delText deleted text; references to footnotes
            // and comments stand for text that is not read.
        }
    }

    void Symbol(const pugi::xml_node& sym, bool red) {
        const char* code = w_.Attr(sym, "char");
        if (code == nullptr) return;
        unsigned value = 0;
        for (const char* p = code; *p; ++p) {
            const char c = *p;
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0 || value > 0xFFFF) return;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        // Symbol fonts store their characters at F000 + code.
        if (value >= 0xF020 && value <= 0xF0FF) value -= 0xF000;
        const char* font = w_.Attr(sym, "font");
        const std::string fontName = AsciiLower(font ? font : "");
        if (value <= 0xFF && fontName == "symbol") {
            value = SymbolFontChar(value);
        } else if (value <= 0xFF && fontName.rfind("wingdings", 0) == 0) {
            value = WingdingsChar(fontName, value);
        }
        if (value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return;
        Append(std::u16string(1, static_cast<char16_t>(value)), red);
    }

    /// A placeholder for each picture in a drawing or a VML shape, in the run's colour (a
    /// picture inside a red option is part of it); text boxes are skipped.
    void Pictures(const pugi::xml_node& parent, bool red) {
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view local = LocalName(node.name());
            if (local == "txbxContent" || local == "txbx" || local == "textbox") continue;
            if (local == "blip" || local == "imagedata") {
                for (const char* attr : {"embed", "id", "link"}) {
                    const std::string name = relPrefix_.empty() ? std::string(attr) : relPrefix_ + ":" + attr;
                    const char* id = node.attribute(name.c_str()).value();
                    if (*id != 0) {
                        Append(Picture(id), red);
                        break;
                    }
                }
            }
            if (local == "AlternateContent") {
                Pictures(FirstChoice(node), red);
            } else {
                Pictures(node, red);
            }
        }
    }

    std::u16string Picture(const std::string& id) {
        const auto rel = rels_.byId.find(id);
        if (rel == rels_.byId.end()) return u"[图]";
        if (!rel->second.external.empty()) return PicturePlaceholder(rel->second.external);
        const auto cached = pictures_.find(rel->second.part);
        if (cached != pictures_.end()) return cached->second;
        const std::optional<std::string> bytes = package_.Read(rel->second.part);
        std::u16string text = bytes ? PicturePlaceholder(*bytes) : u"[图]";
        pictures_.emplace(rel->second.part, text);
        return text;
    }

    /// Character data of w:t: a line end inside it shows as a space.
    void AppendText(std::string_view utf8, bool red) {
        std::u16string text = Utf8ToUtf16(utf8);
        for (char16_t& c : text) {
            if (c == u'\r' || c == u'\n') c = u' ';
        }
        Append(text, red);
    }

    void Append(View text, bool red) {
        if (text.empty()) return;
        DocxLine& line = out_->back();
        const std::size_t first = line.text.size();
        line.text += text;
        if (!red) return;
        if (!line.red.empty() && line.red.back().second == first) {
            line.red.back().second = line.text.size();
        } else {
            line.red.emplace_back(first, line.text.size());
        }
    }

    DocxPackage& package_;
    std::string documentPart_;
    WordNames w_;
    std::string relPrefix_ = "r";
    Relationships rels_;
    Styles styles_;
    Numbering numbering_;
    ThemeColours theme_;
    std::unordered_map<std::string, std::u16string> pictures_;
    std::vector<DocxLine>* out_ = nullptr;
    std::size_t paragraph_ = 0;
    std::string paragraphStyle_;
    /// The fields open around the current run: false while in a field's code, true in the
    /// result it shows.
    std::vector<bool> fields_;
};

// ---------------------------------------------------------------------------------------------
// Answers from colour

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00A0'; }

/// Whether every character of text[first, last) but blanks lies in a red range.
bool WhollyRed(const DocxLine& line, std::size_t first, std::size_t last) {
    bool any = false;
    std::size_t range = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (IsBlank(line.text[i])) continue;
        while (range < line.red.size() && line.red[range].second <= i) ++range;
        if (range == line.red.size() || line.red[range].first > i) return false;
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

/// The letters of the options of `q` whose text is red on one of the lines [first, last).
std::u16string RedOptions(const PaperQuestion& q, const std::vector<DocxLine>& lines,
                          std::size_t first, std::size_t last) {
    std::u16string letters;
    for (const PaperOption& option : q.options) {
        if (option.text.empty()) continue;
        bool red = false;
        for (std::size_t l = first; l < last && !red; ++l) {
            const View text = lines[l].text;
            for (std::size_t at = text.find(option.text); at != View::npos && !red;
                 at = text.find(option.text, at + 1)) {
                red = FollowsMarker(text, at, option.letter) &&
                      WhollyRed(lines[l], at, at + option.text.size());
            }
        }
        if (red) letters += option.letter;
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

/// A line holding just the two judgement words ("正确错误", "正确  错误", "对 错", "√ ×"): the
/// letter of the red one (A for the right word, B for the wrong one), or 0.
char16_t RedJudgementWord(const DocxLine& line) {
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
            const bool firstRed = WhollyRed(line, at.front(), at[first.size() - 1] + 1);
            const bool secondRed = WhollyRed(line, at[first.size()], at.back() + 1);
            if (firstRed == secondRed) return 0;
            return firstRed == rightFirst ? u'A' : u'B';
        }
    }
    return 0;
}

void AnswersFromColour(PaperImport& paper, const std::vector<DocxLine>& lines) {
    std::vector<std::size_t> starts;
    for (const PaperQuestion& q : paper.questions) starts.push_back(q.line);
    std::sort(starts.begin(), starts.end());
    std::vector<std::size_t> consumed;
    for (PaperQuestion& q : paper.questions) {
        if (!q.answer.empty() || !q.answerText.empty() || q.line == 0 || q.line > lines.size()) continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), q.line);
        const std::size_t first = q.line - 1;
        const std::size_t last = next == starts.end() ? lines.size() : *next - 1;
        std::u16string answer;
        if (q.type == PaperQuestionType::Judgement) {
            // The words stand on a line of their own after the stem; a red word in the stem
            // marks nothing.
            for (std::size_t l = first + 1; l < last && answer.empty(); ++l) {
                if (const char16_t letter = RedJudgementWord(lines[l])) {
                    answer = letter;
                    consumed.push_back(l + 1);
                    // The reader takes the words for the stem's last line; they are no part
                    // of it.
                    View words = lines[l].text;
                    while (!words.empty() && IsBlank(words.front())) words.remove_prefix(1);
                    while (!words.empty() && IsBlank(words.back())) words.remove_suffix(1);
                    if (q.stem.size() > words.size() &&
                        View(q.stem).substr(q.stem.size() - words.size()) == words) {
                        q.stem.resize(q.stem.size() - words.size());
                    }
                }
            }
        } else if (!q.options.empty()) {
            answer = RedOptions(q, lines, first, last);
            // Every option red: the whole question is coloured, which marks no answer.
            if (answer.size() == q.options.size() && answer.size() > 1 &&
                WhollyRed(lines[first], 0, lines[first].text.size())) {
                answer.clear();
            }
        }
        if (answer.empty()) continue;
        q.answer = answer;
        if (!q.typeFromPaper && q.type != PaperQuestionType::Judgement) {
            q.type = answer.size() > 1 ? PaperQuestionType::MultipleChoice
                                       : PaperQuestionType::SingleChoice;
        }
        q.extras.insert(q.extras.begin(), PaperExtra{u"答案来源", u"红色标记"});
    }
    // A judgement line that gave an answer is understood.
    paper.unread.erase(std::remove_if(paper.unread.begin(), paper.unread.end(),
                                      [&](const PaperUnreadLine& u) {
                                          return std::find(consumed.begin(), consumed.end(),
                                                           u.line) != consumed.end();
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
        // The main part is the one the package's relationships name; Word always calls it
        // word/document.xml.
        std::string main = "word/document.xml";
        const Relationships rels = ReadRelationships(package, "");
        const auto it = rels.byType.find("officeDocument");
        if (it != rels.byType.end() && package.Has(it->second)) main = it->second;
        result.lines = DocumentText(package, main).Read();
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
    AnswersFromColour(paper, lines);
    auto paragraphOf = [&](std::size_t line) {
        return line >= 1 && line <= lines.size() ? lines[line - 1].paragraph : line;
    };
    for (PaperQuestion& q : paper.questions) {
        q.line = paragraphOf(q.line);
        q.lastLine = paragraphOf(q.lastLine);
    }
    for (PaperUnreadLine& u : paper.unread) u.line = paragraphOf(u.line);
    paper.unit = PaperPlaceUnit::Paragraph;
    return paper;
}

}  // namespace kalnor
