/*
 * Reads, edits and rewrites a worksheet part by keeping byte offsets into its text rather than a
 * tree. The constructor converts the part to UTF-8, scans it once into an index of top-level
 * elements, rows and cells, and sorts that index where needed so lookups can use binary search.
 * Offsets point into xml_, which stays as read, or into added_, a buffer that grows as cells are
 * written. The first write to a row gives it its own cell list, and sorting moves row entries
 * rather than text. Serialize then splices the rows and the new dimension into the old bytes, so
 * unknown markup survives. The pugixml helpers near the top work on trees and do not touch the
 * index.
 */
#include "sources/XlsxSheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XmlText.h"

namespace kalnor::xlsx {

namespace {

/// Parsing keeps everything needed to write the tree back unchanged: references stay as
/// written (no parse_escapes), line ends stay (no parse_eol), whitespace-only text, comments,
/// processing instructions, CDATA and the declaration are kept.
constexpr unsigned kRawParse = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                               pugi::parse_declaration | pugi::parse_doctype |
                               pugi::parse_ws_pcdata;

// Compares the name without its namespace prefix, so "x:row" and "row" both match "row". Text and
// comment nodes fail the type test.
bool Is(pugi::xml_node node, const char* localName) noexcept {
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), localName) == 0;
}

// Looks at direct children and returns the first match. The empty node returned otherwise tests
// false, which StringItemText relies on.
pugi::xml_node Child(pugi::xml_node parent, const char* localName) noexcept {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (Is(child, localName)) return child;
    }
    return {};
}

// Strips just the four characters XML counts as white space. The result is a view into the
// caller's text and lives no longer than it.
std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Succeeds when the whole trimmed text is one number in the range of Int: "12a", an empty text and
// an overflowing one fail. from_chars takes no leading "+", and no "-" for an unsigned Int. After
// a failure `value` may still have been changed ("12a" leaves 12), so it must not be used.
template <class Int>
bool ParseInt(std::string_view text, Int& value) noexcept {
    text = Trim(text);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads with "." as the decimal point whatever the locale is. The "+" is removed by hand because
// from_chars does not accept one.
bool ParseDouble(std::string_view text, double& value) noexcept {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Days since 1970-01-01 in the Gregorian calendar. The year is counted from March, so the leap day
// falls at its end and the month lengths follow one formula. For 1970-01-01: y becomes 1969, era
// 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 = 0.
long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to land in the era below
    // it and keep yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

/// An ISO 8601 date ("2024-01-05", "2024-01-05T10:30:00Z") as a serial date; false if none.
bool ParseIsoDate(std::string_view text, double& serial) noexcept {
    text = Trim(text);
    int y = 0;
    unsigned mo = 0;
    unsigned d = 0;
    // The length test comes first because the fixed positions 4 and 7 and the substr calls need
    // ten characters.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !ParseInt(text.substr(0, 4), y) ||
        !ParseInt(text.substr(5, 2), mo) || !ParseInt(text.substr(8, 2), d) || mo < 1 || mo > 12 ||
        d < 1 || d > 31) {
        return false;
    }
    double fraction = 0;
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') return false;
        std::string_view time = text.substr(11);
        // The "Z" is dropped without any time zone shift; the clock time is taken as written.
        if (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
        unsigned h = 0;
        unsigned mi = 0;
        double s = 0;
        if (time.size() < 5 || time[2] != ':' || !ParseInt(time.substr(0, 2), h) ||
            !ParseInt(time.substr(3, 2), mi)) {
            return false;
        }
        // Seconds are optional: "10:30" leaves s at 0, while "10:30:15.5" gives 15.5.
        if (time.size() > 6 && time[5] == ':' && !ParseDouble(time.substr(6), s)) return false;
        fraction = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    }
    // Serial 0 is 1899-12-30. For "2024-01-05T10:30:00Z" the day difference is 45296 and the
    // fraction 37800 / 86400 = 0.4375, so the serial is 45296.4375.
    serial = static_cast<double>(DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30)) + fraction;
    return true;
}

// Gives the shortest text that reads back as exactly the same double, so 0.1 is written "0.1".
// Negative zero also equals 0 and is written "0".
std::string ShortestNumber(double value) {
    if (value == 0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The kind decides first and also sets the order of the groups. `number` matters for kinds 0 and
// 2, `text` for kind 1.
struct SortKey {
    int kind;  // 0 number, 1 text, 2 boolean, 3 error, 4 empty
    double number = 0;
    std::u16string text;
};

// Turns a cell value into something KeyLess can order. Dates share kind 0 with numbers and mix
// with them by serial, and an empty text ranks with the empty cells. Case is folded for A to Z
// alone; other letters compare by their UTF-16 code units.
SortKey KeyOf(const CellValue& value) {
    if (const auto* number = std::get_if<double>(&value)) return {0, *number, {}};
    if (const auto* date = std::get_if<CellDate>(&value)) return {0, date->serial, {}};
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        if (text->empty()) return {4, 0, {}};
        std::u16string lower = *text;
        for (char16_t& c : lower) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return {1, 0, std::move(lower)};
    }
    if (const auto* flag = std::get_if<bool>(&value)) return {2, *flag ? 1.0 : 0.0, {}};
    if (std::holds_alternative<CellError>(value)) return {3, 0, {}};
    return {4, 0, {}};
}

// Errors hold 0 as their number, and so do empty cells, so two keys of such a kind are equal and a
// stable sort leaves those rows in their old order.
bool KeyLess(const SortKey& a, const SortKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.kind == 1) return a.text < b.text;
    return a.number < b.number;
}

}  // namespace

namespace {

// Looks for a DOCTYPE before it looks at the parse result, so a part that has one is refused for
// that reason even when it is malformed as well. This needs parse_doctype in the parse flags:
// without it pugixml skips the declaration and no node shows that it was there.
void CheckParsed(const pugi::xml_document& doc, const pugi::xml_parse_result& parsed,
                 const std::string& where) {
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) {
            throw AutomationError(where + " 含有文档类型声明（DOCTYPE），出于安全考虑拒绝读取。");
        }
    }
    if (!parsed) {
        throw AutomationError(where + " 已损坏：XML 格式错误（" + parsed.description() + "）。");
    }
}

}  // namespace

// Parses inside `data` itself: the parser alters the buffer and the tree's strings point into it.
// `data` must therefore outlive `doc` and stay untouched while the tree is in use. The load runs
// while the arguments are evaluated, so CheckParsed already sees the filled document through its
// reference.
void LoadRawXml(pugi::xml_document& doc, std::string& data, const std::string& where) {
    CheckParsed(doc,
                doc.load_buffer_inplace(data.data(), data.size(), kRawParse, pugi::encoding_auto),
                where);
}

// Here pugixml works on its own copy, so `data` may go away afterwards. The default flags decode
// references, normalise line ends and drop comments, which makes such a tree fit for reading and
// not for writing back unchanged.
void LoadXml(pugi::xml_document& doc, const std::string& data, const std::string& where) {
    CheckParsed(doc,
                doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_doctype,
                                pugi::encoding_auto),
                where);
}

// Returns a pointer into `name` itself, past the last colon, so nothing is allocated and the
// result lives as long as `name`.
const char* LocalName(const char* name) noexcept {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Joins the element's direct text pieces. Plain text still holds its references in a tree from
// LoadRawXml and is decoded here; CDATA is taken literally because "&" has no special meaning in
// it. In a tree from LoadXml the parser has already decoded the text, and it would be decoded a
// second time.
std::string ElementText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            text += DecodeXmlText(child.value());
        } else if (child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

// Joins the plain "t" children and the first "t" of each "r" run in document order, so formatted
// text reads as one string. DecodeEscapedString runs once over the joined result. StringItemTextAt
// follows the same rules on raw bytes, and the two must stay in step.
std::u16string StringItemText(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (Is(child, "t")) {
            text += ElementText(child);
        } else if (Is(child, "r")) {
            if (const pugi::xml_node t = Child(child, "t")) text += ElementText(t);
        }
        // <rPh> (phonetic runs) and <phoneticPr> are not part of the text.
    }
    return DecodeEscapedString(ToUtf16(text));
}

// Takes 64-bit numbers so that a position far outside the sheet can still be reported. The
// narrowing casts are reached just when both numbers lie between 1 and INT32_MAX; otherwise the
// message gives the row and column as numbers.
std::string OutsideSheetMessage(std::int64_t row, std::int64_t column) {
    std::string cell;
    if (row >= 1 && column >= 1 && row <= INT32_MAX && column <= INT32_MAX) {
        cell = CellName(static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
    } else {
        cell = "（第" + std::to_string(row) + "行，第" + std::to_string(column) + "列）";
    }
    return "单元格" + cell + "超出工作表范围（最大" + CellName(kMaxRows, kMaxColumns) + "）。";
}

namespace {

// A reader of XML markup over the bytes of a part, just enough to index a sheet, check that its
// markup is well formed and find cells, attributes and texts again without holding a tree.

constexpr std::uint32_t kNoDoc = UINT32_MAX;
// Marks "no position" in functions that return offsets. npos cannot collide with a real offset,
// because the constructor refuses parts of UINT32_MAX bytes or more.
constexpr std::size_t kNowhere = std::string_view::npos;

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up are accepted so that names with non-ASCII letters pass without decoding
// UTF-8. The cast matters: where char is signed such a byte is negative and would fail the
// comparison. The colon counts too, so a prefixed name is read in one piece.
bool IsNameStart(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameChar(char c) noexcept {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The string_view counterpart of LocalName. The result points into the same bytes, so pointer
// arithmetic against the source remains valid.
std::string_view LocalOf(std::string_view name) noexcept {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Comments and processing instructions share Other since readers skip both. Doctype is kept apart
// so that BuildIndex can refuse it.
enum class TokenKind { StartTag, EndTag, Text, CData, Other, Doctype };

// Reused from call to call: NextToken sets the fields that belong to the kind it found and leaves
// the rest from earlier tokens. `name` is current for start and end tags, `empty` for start tags,
// and the content range for Text and CData.
struct Token {
    TokenKind kind = TokenKind::Other;
    std::size_t end = 0;  // after the token
    std::string_view name;
    bool empty = false;  // a start tag written <name .../>
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
};

struct NoAttributes {
    void operator()(std::string_view, std::size_t, std::size_t) const noexcept {}
};

/// Reads the token at s[pos] (pos < s.size()): a tag, text up to the next "<", CDATA, or a
/// comment or processing instruction. A start tag's attributes go to `onAttribute(name,
/// valueBegin, valueEnd)`. Returns false with `error` set when the markup there is broken.
template <class OnAttribute>
bool NextToken(std::string_view s, std::size_t pos, Token& t, const char*& error,
               OnAttribute&& onAttribute) {
    const std::size_t n = s.size();
    const char* const d = s.data();
    // Whatever does not start with "<" is text, up to the next "<" or the end of the input.
    // References are not checked or decoded here.
    if (d[pos] != '<') {
        const void* lt = std::memchr(d + pos, '<', n - pos);
        t.kind = TokenKind::Text;
        t.contentBegin = pos;
        t.end = lt != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lt) - d) : n;
        t.contentEnd = t.end;
        return true;
    }
    std::size_t p = pos + 1;
    if (p >= n) {
        error = "文档在标签中结束";
        return false;
    }
    if (d[p] == '/') {
        const std::size_t nameBegin = ++p;
        if (p >= n || !IsNameStart(d[p])) {
            error = "结束标签没有名称";
            return false;
        }
        while (p < n && IsNameChar(d[p])) ++p;
        t.name = s.substr(nameBegin, p - nameBegin);
        while (p < n && IsSpace(d[p])) ++p;
        if (p >= n || d[p] != '>') {
            error = "结束标签不完整";
            return false;
        }
        t.kind = TokenKind::EndTag;
        t.end = p + 1;
        return true;
    }
    if (d[p] == '?') {
        // The search starts after the opening "?", so "<?>" does not count as closing itself.
        const std::size_t close = s.find("?>", p + 1);
        if (close == std::string_view::npos) {
            error = "处理指令没有结束";
            return false;
        }
        t.kind = TokenKind::Other;
        t.end = close + 2;
        return true;
    }
    if (d[p] == '!') {
        const std::string_view rest = s.substr(pos);
        if (rest.starts_with("<!--")) {
            // Starts behind the four opening characters, so the dashes of "<!-->" cannot serve as
            // the end as well.
            const std::size_t close = s.find("-->", pos + 4);
            if (close == std::string_view::npos) {
                error = "注释没有结束";
                return false;
            }
            t.kind = TokenKind::Other;
            t.end = close + 3;
            return true;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = s.find("]]>", pos + 9);
            if (close == std::string_view::npos) {
                error = "CDATA 段没有结束";
                return false;
            }
            t.kind = TokenKind::CData;
            t.contentBegin = pos + 9;
            t.contentEnd = close;
            t.end = close + 3;
            return true;
        }
        // Steps over the keyword alone and does not parse the declaration. BuildIndex throws as
        // soon as it meets this token, so the scan does not continue into it.
        if (rest.starts_with("<!DOCTYPE")) {
            t.kind = TokenKind::Doctype;
            t.end = pos + 9;
            return true;
        }
        error = "无法识别的标记";
        return false;
    }
    if (!IsNameStart(d[p])) {
        error = "标签没有名称";
        return false;
    }
    const std::size_t nameBegin = p;
    while (p < n && IsNameChar(d[p])) ++p;
    t.name = s.substr(nameBegin, p - nameBegin);
    for (;;) {
        // Remembers where the blanks would begin. If p has not moved past it and the tag does not
        // end here, two attributes touch, as in a="1"b="2", and the tag is refused.
        const std::size_t blanks = p;
        while (p < n && IsSpace(d[p])) ++p;
        if (p >= n) {
            error = "开始标签没有结束";
            return false;
        }
        if (d[p] == '>' || d[p] == '/') {
            // A "/" is valid just when ">" follows directly; the test of p + 1 keeps the read
            // inside the input.
            t.empty = d[p] == '/';
            if (t.empty && (p + 1 >= n || d[p + 1] != '>')) {
                error = "开始标签不完整";
                return false;
            }
            t.kind = TokenKind::StartTag;
            t.end = p + (t.empty ? 2 : 1);
            return true;
        }
        // Attributes are separated by blanks: name = "value" or 'value'.
        if (p == blanks || !IsNameStart(d[p])) {
            error = "属性格式错误";
            return false;
        }
        const std::size_t attributeBegin = p;
        while (p < n && IsNameChar(d[p])) ++p;
        const std::string_view attribute = s.substr(attributeBegin, p - attributeBegin);
        while (p < n && IsSpace(d[p])) ++p;
        if (p >= n || d[p] != '=') {
            error = "属性没有值";
            return false;
        }
        ++p;
        while (p < n && IsSpace(d[p])) ++p;
        if (p >= n || (d[p] != '"' && d[p] != '\'')) {
            error = "属性值没有引号";
            return false;
        }
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside, and so may ">".
        const char quote = d[p++];
        const void* close = std::memchr(d + p, quote, n - p);
        if (close == nullptr) {
            error = "属性值没有结束";
            return false;
        }
        const auto valueEnd = static_cast<std::size_t>(static_cast<const char*>(close) - d);
        // The range leaves out the quotes, and values are passed on undecoded. The closing quote
        // sits at valueEnd, so valueEnd + 1 is the end of the attribute; CellXml and WriteRow
        // count on that when they copy or drop one.
        onAttribute(attribute, p, valueEnd);
        p = valueEnd + 1;
    }
}

/// One child of an element: an element (StartTag) or character data (Text, CData).
struct XmlChild {
    // StartTag, Text or CData. For the last two the name is empty and contentBegin and contentEnd
    // are set; for an element both are 0.
    TokenKind kind;
    std::string_view name;
    std::size_t begin;   // the element's start tag
    std::size_t tagEnd;  // after its start tag
    bool empty;
    std::size_t contentBegin;  // text or CDATA
    std::size_t contentEnd;
};

/// Calls `f(child)` for each child of the element whose content starts at s[pos], and returns
/// the position after the element's end tag (kNowhere when the markup is broken).
template <class F>
std::size_t ForEachChild(std::string_view s, std::size_t pos, F&& f) {
    // `pos` must lie inside an element that is not self-closing. After a self-closing tag the scan
    // would take the following siblings for children and stop at the parent's end tag. `depth`
    // counts open elements below the parent, so grandchildren are passed over. End tag names are
    // not compared again, since BuildIndex has checked them and CellXml writes matching pairs.
    Token t;
    const char* error = nullptr;
    std::size_t depth = 0;
    while (pos < s.size()) {
        const std::size_t begin = pos;
        if (!NextToken(s, pos, t, error, NoAttributes{})) return kNowhere;
        pos = t.end;
        switch (t.kind) {
            case TokenKind::StartTag:
                // The callback runs before the child's content has been scanned. It may scan that
                // content itself from tagEnd, because this loop keeps its own position.
                if (depth == 0) f(XmlChild{t.kind, t.name, begin, t.end, t.empty, 0, 0});
                if (!t.empty) ++depth;
                break;
            case TokenKind::EndTag:
                // An end tag met at depth 0 is the parent's own, so the children are complete.
                if (depth == 0) return pos;
                --depth;
                break;
            case TokenKind::Text:
            case TokenKind::CData:
                if (depth == 0) {
                    f(XmlChild{t.kind, {}, begin, t.end, false, t.contentBegin, t.contentEnd});
                }
                break;
            default:
                break;
        }
    }
    return kNowhere;
}

// The bytes from `begin` up to valueEnd + 1 are the whole attribute with its quotes, ready to be
// copied as it stands.
struct AttributeSpan {
    std::string_view name;
    std::size_t begin;  // the name
    std::size_t valueBegin;
    std::size_t valueEnd;
};

/// A start tag read again: its name, attributes, end and form.
struct StartTag {
    std::string_view name;
    std::size_t nameEnd = 0;
    std::size_t end = 0;
    bool empty = false;
    std::vector<AttributeSpan> attributes;

    // Compares the full name, prefix included, so a search for "r" does not match "x:r". The
    // pointer leads into `attributes` and is valid while this tag lives unchanged.
    const AttributeSpan* Find(std::string_view attribute) const noexcept {
        for (const AttributeSpan& a : attributes) {
            if (a.name == attribute) return &a;
        }
        return nullptr;
    }
};

/// The start tag at s[pos], which was checked when the part was read.
StartTag ReadStartTag(std::string_view s, std::size_t pos) {
    StartTag tag;
    Token t;
    const char* error = nullptr;
    if (!NextToken(s, pos, t, error,
                   [&](std::string_view name, std::size_t b, std::size_t e) {
                       // NextToken hands out names as views into `s`, so subtracting the two
                       // pointers gives the name's offset.
                       tag.attributes.push_back(
                           {name, static_cast<std::size_t>(name.data() - s.data()), b, e});
                   }) ||
        t.kind != TokenKind::StartTag) {
        return tag;
    }
    tag.name = t.name;
    // One byte for "<" and then the name: this is where attributes begin and where a missing one
    // can be inserted.
    tag.nameEnd = pos + 1 + t.name.size();
    tag.end = t.end;
    tag.empty = t.empty;
    return tag;
}

/// Calls `f(ref)` with the "ref" attribute of each <mergeCell> of the <mergeCells> element
/// whose content starts at s[pos] ("" when it has none).
template <class F>
void ForEachMergeRef(std::string_view s, std::size_t pos, F&& f) {
    ForEachChild(s, pos, [&](const XmlChild& child) {
        if (child.kind != TokenKind::StartTag || LocalOf(child.name) != "mergeCell") return;
        const StartTag tag = ReadStartTag(s, child.begin);
        const AttributeSpan* ref = tag.Find("ref");
        f(ref != nullptr ? s.substr(ref->valueBegin, ref->valueEnd - ref->valueBegin)
                         : std::string_view());
    });
}

/// The smallest box holding both.
CellBox Enclosing(const CellBox& a, const CellBox& b) noexcept {
    // The coordinates of an empty box are ignored, so a default box can serve as the starting
    // value when boxes are gathered one after another.
    if (a.empty) return b;
    if (b.empty) return a;
    return CellBox{std::min(a.firstRow, b.firstRow), std::min(a.firstColumn, b.firstColumn),
                   std::max(a.lastRow, b.lastRow), std::max(a.lastColumn, b.lastColumn), false};
}

/// The character data of the element whose content starts at s[pos], references decoded.
std::string TextAt(std::string_view s, std::size_t pos) {
    std::string text;
    ForEachChild(s, pos, [&](const XmlChild& child) {
        // For an element child both offsets are 0, which gives an empty view that is then not
        // used. Text inside nested elements is thus left out.
        const std::string_view content =
            s.substr(child.contentBegin, child.contentEnd - child.contentBegin);
        if (child.kind == TokenKind::Text) {
            text += DecodeXmlText(content);
        } else if (child.kind == TokenKind::CData) {
            text += content;
        }
    });
    return text;
}

/// The text of the string item (<is>) whose content starts at s[pos], as StringItemText.
std::u16string StringItemTextAt(std::string_view s, std::size_t pos) {
    std::string text;
    ForEachChild(s, pos, [&](const XmlChild& child) {
        // A self-closing child has no content of its own. Reading on from its tagEnd would pick up
        // the text of its next siblings.
        if (child.kind != TokenKind::StartTag || child.empty) return;
        const std::string_view local = LocalOf(child.name);
        if (local == "t") {
            text += TextAt(s, child.tagEnd);
        } else if (local == "r") {
            bool found = false;
            ForEachChild(s, child.tagEnd, [&](const XmlChild& run) {
                // The first "t" of a run decides even when it is self-closing, because `found` is
                // set before that is tested. This matches StringItemText.
                if (found || run.kind != TokenKind::StartTag || LocalOf(run.name) != "t") return;
                found = true;
                if (!run.empty) text += TextAt(s, run.tagEnd);
            });
        }
        // <rPh> (phonetic runs) and <phoneticPr> are not part of the text.
    });
    return DecodeEscapedString(ToUtf16(text));
}

/// The position after the element whose start tag is at s[pos].
std::size_t ElementEnd(std::string_view s, std::size_t pos) {
    Token t;
    const char* error = nullptr;
    // When no start tag can be read here the position comes back unchanged.
    if (!NextToken(s, pos, t, error, NoAttributes{}) || t.kind != TokenKind::StartTag) return pos;
    if (t.empty) return t.end;
    const std::size_t end = ForEachChild(s, t.end, [](const XmlChild&) {});
    // For an unclosed element the end of the input stands in, so that the result can still be used
    // as a copy limit.
    return end == kNowhere ? s.size() : end;
}

/// `cp` as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void AppendScalarUtf8(std::string& out, char32_t cp) {
    AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t{0xFFFD} : cp);
}

/// The encoding value of an XML declaration at the start of `s` (without a byte-order mark).
std::string_view DeclaredEncoding(std::string_view s, std::size_t& begin) noexcept {
    // An absent or unreadable declaration gives a view whose data() is null. `begin` is set on
    // success alone and counts from the start of `s`, so a caller that skipped a byte-order mark
    // must add its length.
    if (!s.starts_with("<?xml")) return {};
    const std::size_t close = s.find("?>");
    const std::string_view declaration = s.substr(0, close);
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    std::size_t p = at + 8;
    while (p < declaration.size() && IsSpace(declaration[p])) ++p;
    if (p >= declaration.size() || declaration[p] != '=') return {};
    ++p;
    while (p < declaration.size() && IsSpace(declaration[p])) ++p;
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\'')) return {};
    const char quote = declaration[p++];
    const std::size_t end = declaration.find(quote, p);
    if (end == std::string_view::npos) return {};
    begin = p;
    return declaration.substr(p, end - p);
}

/// The part as UTF-8. UTF-32 and UTF-16 (told by a byte-order mark or by how the first "<" is
/// written) and a declared Latin-1 are converted; anything else is taken as UTF-8 as it is.
std::string AsUtf8(std::string data) {
    // Past the end this gives 0x100, which no byte can equal. Very short input is therefore not
    // mistaken for input with zero bytes.
    const auto byte = [&](std::size_t i) {
        return i < data.size() ? static_cast<unsigned char>(data[i]) : 0x100u;
    };
    const unsigned d0 = byte(0), d1 = byte(1), d2 = byte(2), d3 = byte(3);
    int unit = 0;  // 2 or 4 bytes
    bool big = false;
    std::size_t skip = 0;
    // The four-byte patterns come before the two-byte ones because the latter are prefixes of
    // them: FF FE 00 00 would otherwise pass as UTF-16, and so would "<" followed by three zero
    // bytes. Without a byte-order mark `skip` stays 0, so the "<" itself is converted too.
    if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) {
        unit = 4, big = true, skip = 4;
    } else if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) {
        unit = 4, skip = 4;
    } else if (d0 == 0xFE && d1 == 0xFF) {
        unit = 2, big = true, skip = 2;
    } else if (d0 == 0xFF && d1 == 0xFE) {
        unit = 2, skip = 2;
    } else if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') {
        unit = 4, big = true;
    } else if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0) {
        unit = 4;
    } else if (d0 == 0 && d1 == '<') {
        unit = 2, big = true;
    } else if (d0 == '<' && d1 == 0) {
        unit = 2;
    }
    if (unit == 0) {
        std::size_t begin = 0;
        const std::string encoding = AsciiLower(DeclaredEncoding(data, begin));
        if (encoding != "iso-8859-1" && encoding != "latin1") return data;
        std::string out;
        out.reserve(data.size() + data.size() / 2);
        // In Latin-1 a byte's value is its code point, so 0xE9 becomes U+00E9, two bytes in UTF-8.
        // The reserve of one and a half times the size allows for some of that growth.
        for (const char c : data) AppendScalarUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    std::string out;
    out.reserve(data.size());
    std::u16string units;
    // Bytes at the end that do not fill a whole unit are dropped.
    for (std::size_t i = skip; i + unit <= data.size(); i += unit) {
        char32_t value = 0;
        for (int k = 0; k < unit; ++k) {
            // Takes the most significant byte first in either order. For little-endian 3C 00, k =
            // 0 reads the 00 at i + 1 and k = 1 reads the 3C at i, which gives 0x003C.
            const auto b = static_cast<unsigned char>(data[i + (big ? k : unit - 1 - k)]);
            value = (value << 8) | b;
        }
        if (unit == 2) {
            units.push_back(static_cast<char16_t>(value));
            // Converts in batches to keep the buffer small. A batch does not end on a high
            // surrogate (D800 to DBFF), since its partner would land in the next batch and the
            // pair would be converted as two broken halves.
            if (units.size() >= 4096 && (units.back() < 0xD800 || units.back() > 0xDBFF)) {
                out += ToUtf8(units);
                units.clear();
            }
        } else {
            AppendScalarUtf8(out, value);
        }
    }
    out += ToUtf8(units);
    return out;
}

}  // namespace

// When this returns, rows are in ascending order and so are the cells within each row, which the
// lower_bound calls in the other methods depend on. A part that is malformed, over the budget or
// not a worksheet makes it throw, so no half-built model is left.
SheetModel::SheetModel(std::string xml, SheetContext context, std::string where,
                       std::uint64_t indexBudget)
    : xml_(AsUtf8(std::move(xml))),
      context_(context),
      where_(std::move(where)),
      indexBudget_(indexBudget) {
    // Offsets are stored in 32 bits and kNoDoc is reserved as a marker, so a part must be smaller
    // than that value. This has to come before BuildIndex, which narrows its positions without
    // further tests.
    if (xml_.size() >= kNoDoc) Damaged("部件太大");
    BuildIndex();
    if (LocalOf(rootName_) != "worksheet") {
        throw AutomationError(where_ + " 不是普通工作表，无法读取其单元格。");
    }
    // What stands before the local name, colon included: "x:worksheet" gives "x:" and "worksheet"
    // gives an empty prefix. Name puts it before the elements this class creates, so they fall
    // into the same namespace.
    prefix_.assign(rootName_.substr(0, rootName_.size() - LocalOf(rootName_).size()));
    if (!plain_) {
        // Stable, so of two entries with the same row number the one read first stays in front,
        // and lower_bound finds that one. The cell slices are not disturbed, because an entry
        // carries its own start and count in cells_.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const RowEntry& a, const RowEntry& b) { return a.row < b.row; });
        for (const RowEntry& row : rows_) {
            const auto first = cells_.begin() + row.firstCell;
            std::stable_sort(
                first, first + row.cellCount,
                [](const CellEntry& a, const CellEntry& b) { return a.column < b.column; });
        }
    }
    // Comes after the sorting, since it takes the first and last cell of a row as its lowest and
    // highest column.
    RecomputeBox();
    ReadMergedBox();
}

SheetModel::~SheetModel() = default;

// Gathers the merged ranges into one box, so that a merge reaching beyond the stored cells still
// counts as used area. It stays apart from box_, which is recomputed when rows are sorted.
void SheetModel::ReadMergedBox() {
    const TopElement* merges = FindTop("mergeCells");
    if (merges == nullptr || merges->empty) return;
    ForEachMergeRef(xml_, merges->tagEnd, [&](std::string_view ref) {
        const std::size_t colon = ref.find(':');
        const auto a = ParseCellRef(ref.substr(0, colon));
        const auto b = colon == std::string_view::npos ? a : ParseCellRef(ref.substr(colon + 1));
        // A range without both a row and a column at each end marks no rectangle of cells.
        if (!a || !b || a->row == 0 || a->column == 0 || b->row == 0 || b->column == 0) return;
        // The corners may come in any order: "C3:A1" gives rows 1 to 3 and columns 1 to 3.
        mergedBox_ = Enclosing(
            mergedBox_, CellBox{std::min(a->row, b->row), std::min(a->column, b->column),
                                std::max(a->row, b->row), std::max(a->column, b->column), false});
    });
}

// Combined on each call, so changes to box_ show at once. When one of the two is empty the other
// is returned as it is.
CellBox SheetModel::UsedBox() const noexcept { return Enclosing(box_, mergedBox_); }

void SheetModel::Damaged(const std::string& what) const {
    throw AutomationError(where_ + " 已损坏：" + what + "。");
}

// `at` counts bytes in the UTF-8 text held in xml_. For a part that was converted from another
// encoding this differs from the position in the stored part.
void SheetModel::BrokenXml(std::size_t at, const char* what) const {
    throw AutomationError(where_ + " 已损坏：XML 格式错误（第 " + std::to_string(at) + " 字节处" +
                          what + "）。");
}

std::string SheetModel::Name(std::string_view localName) const {
    return prefix_ + std::string(localName);
}

// Checks the markup and fills the index in a single pass. The number of open elements tells what a
// start tag is: 0 the root, 1 a top-level element, 2 a row inside the first sheetData, 3 a cell
// inside a row. plain_ is cleared as soon as a row or cell lacks its reference or does not come
// after the one before it.
void SheetModel::BuildIndex() {
    const std::string_view s = xml_;
    if (s.find('\0') != std::string_view::npos) BrokenXml(s.find('\0'), "含有空字节");
    // A UTF-8 byte-order mark is stepped over, since DeclaredEncoding expects "<?xml" at the very
    // start. Offsets still count from the start of xml_.
    std::size_t pos = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    {
        std::size_t begin = 0;
        const std::string_view encoding = DeclaredEncoding(s.substr(pos), begin);
        // Keeps the place of the encoding's value so that Serialize can replace it.
        if (encoding.data() != nullptr && !encoding.empty()) {
            encodingBegin_ = static_cast<std::uint32_t>(pos + begin);
            encodingEnd_ = static_cast<std::uint32_t>(pos + begin + encoding.size());
        }
    }

    // Views into xml_, so tracking the nesting copies no text.
    std::vector<std::string_view> open;  // the names of the open elements
    bool rootSeen = false;
    bool inRoot = false;    // inside the first element
    bool indexing = false;  // inside its first <sheetData>
    bool sheetDataSeen = false;
    bool inRow = false;
    std::uint64_t indexBytes = 0;
    // Called before an entry is added, so the scan stops before the index grows past its budget.
    // Rows and cells are charged different sizes, and the message restates the budget as a number
    // of cells.
    auto count = [&](std::uint64_t bytes) {
        indexBytes += bytes;
        if (indexBytes > indexBudget_) {
            throw AutomationError(where_ + " 的单元格太多（超过 " +
                                  std::to_string(indexBudget_ / kCellIndexBytes) + " 个，每行按 " +
                                  std::to_string(kRowIndexBytes / kCellIndexBytes) +
                                  " 个计），无法读取。");
        }
    };
    // The row being read.
    RowEntry row{};
    // True from a row tag without a number until its first cell has been read; that cell may then
    // supply the number.
    bool rowNumberFromCell = false;
    std::int32_t previousRow = 0;
    std::int32_t previousColumn = 0;

    Token t;
    const char* error = nullptr;
    std::string_view ref;
    bool hasRef = false;
    const auto onAttribute = [&](std::string_view name, std::size_t b, std::size_t e) {
        if (name.size() == 1 && name[0] == 'r') {
            ref = s.substr(b, e - b);
            hasRef = true;
        }
    };
    while (pos < s.size()) {
        // onAttribute can set the flag but not clear it. Without this reset a tag with no "r"
        // would take over the reference of an earlier tag.
        hasRef = false;
        if (!NextToken(s, pos, t, error, onAttribute)) BrokenXml(pos, error);
        switch (t.kind) {
            case TokenKind::Doctype:
                throw AutomationError(where_ +
                                      " 含有文档类型声明（DOCTYPE），出于安全考虑拒绝读取。");
            case TokenKind::StartTag: {
                const std::size_t depth = open.size();
                if (depth == 0 && !rootSeen) {
                    rootSeen = true;
                    inRoot = !t.empty;
                    rootName_ = t.name;
                    rootTagEnd_ = static_cast<std::uint32_t>(t.end);
                    rootEmpty_ = t.empty;
                    rootEnd_ = rootTagEnd_;
                } else if (depth == 1 && inRoot) {
                    const std::string_view local = LocalOf(t.name);
                    const auto at = static_cast<std::uint32_t>(pos);
                    const auto end = static_cast<std::uint32_t>(t.end);
                    // The two end positions start out as the end of the tag. That is final for a
                    // self-closing element, and the matching end tag overwrites them for any
                    // other.
                    top_.push_back({local, at, end, end, end, t.empty});
                    if (local == "sheetData" && !sheetDataSeen) {
                        sheetDataSeen = true;
                        indexing = !t.empty;
                        // Until a row has been read, the rows end where the content begins, so
                        // WriteRows copies the content of a sheetData without rows from there.
                        rowsEnd_ = end;
                    }
                } else if (depth == 2 && indexing && LocalOf(t.name) == "row") {
                    count(kRowIndexBytes);
                    // `end` is still 0 and the number may be too; both are settled at the end tag
                    // or, for a self-closing row, further down. The row's cells will lie one after
                    // another in cells_ from its present size on.
                    row = RowEntry{0,
                                   docRows_,
                                   static_cast<std::uint32_t>(pos),
                                   0,
                                   static_cast<std::uint32_t>(cells_.size()),
                                   0,
                                   nullptr};
                    rowNumberFromCell = !hasRef;
                    if (hasRef) {
                        if (!ParseInt(ref, row.row) || row.row < 1 || row.row > kMaxRows) {
                            Damaged("无效的行号 " + std::string(ref));
                        }
                    } else {
                        // Provisional, as the first cell may name another row. The upper limit is
                        // therefore checked when the row is complete and not here.
                        row.row = previousRow + 1;
                        plain_ = false;
                    }
                    previousColumn = 0;
                    inRow = !t.empty;
                    if (t.empty) row.end = static_cast<std::uint32_t>(t.end);
                } else if (depth == 3 && inRow && LocalOf(t.name) == "c") {
                    count(kCellIndexBytes);
                    std::int32_t column = 0;
                    if (hasRef) {
                        const auto cellRef = ParseCellRef(ref);
                        // A row without a number takes the row of its first cell reference.
                        if (rowNumberFromCell && cellRef && cellRef->row > 0) {
                            row.row = cellRef->row;
                        }
                        if (!cellRef || cellRef->column == 0) {
                            Damaged("无效的单元格引用 " + std::string(ref));
                        }
                        column = cellRef->column;
                    } else {
                        // previousColumn is 0 at the start of a row, so a first cell without a
                        // reference is column 1; after C1 the next one is column 4.
                        column = previousColumn + 1;
                        if (column > kMaxColumns) Damaged("列数超出工作表范围");
                        plain_ = false;
                    }
                    rowNumberFromCell = false;
                    // An equal column counts as well: a cell stored twice also needs the sorted
                    // and rewritten path.
                    if (column <= previousColumn) plain_ = false;
                    previousColumn = column;
                    cells_.push_back(
                        {static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(column), 0});
                    ++row.cellCount;
                }
                if (!t.empty) open.push_back(t.name);
                // `depth` was taken before the push and a self-closing tag is not pushed, so no
                // end tag will come to finish this row. These steps match those for the end tag of
                // a row and must stay in step with them.
                if (depth == 2 && indexing && t.empty && LocalOf(t.name) == "row") {
                    // <row .../>: a row element without cells, complete already.
                    if (row.row > kMaxRows) Damaged("行数超出工作表范围");
                    if (!rows_.empty() && row.row <= previousRow) plain_ = false;
                    previousRow = row.row;
                    rowsEnd_ = row.end;
                    ++docRows_;
                    rows_.push_back(std::move(row));
                }
                break;
            }
            case TokenKind::EndTag:
                // Names are compared with their prefix, as XML demands. The test for an empty
                // stack covers an end tag after the root has closed.
                if (open.empty() || open.back() != t.name) {
                    BrokenXml(pos, "开始标签与结束标签不一致");
                }
                open.pop_back();
                // After the pop two elements are open, the root and sheetData, so it was the row
                // that ended. previousRow is updated here rather than at the start tag because a
                // cell may have set the row number in between.
                if (open.size() == 2 && inRow) {
                    inRow = false;
                    row.end = static_cast<std::uint32_t>(t.end);
                    if (row.row > kMaxRows) Damaged("行数超出工作表范围");
                    if (!rows_.empty() && row.row <= previousRow) plain_ = false;
                    previousRow = row.row;
                    rowsEnd_ = row.end;
                    ++docRows_;
                    rows_.push_back(std::move(row));
                } else if (open.size() == 1 && inRoot) {
                    // Elements nested deeper are not added to top_, so its last entry is the
                    // element that ends here.
                    TopElement& element = top_.back();
                    element.contentEnd = static_cast<std::uint32_t>(pos);
                    element.end = static_cast<std::uint32_t>(t.end);
                    indexing = false;
                } else if (open.empty() && inRoot) {
                    inRoot = false;
                    // The start of the root's end tag, where Serialize can still insert a last
                    // child.
                    rootEnd_ = static_cast<std::uint32_t>(pos);
                }
                break;
            default:
                break;
        }
        pos = t.end;
    }
    if (!open.empty()) BrokenXml(s.size(), "元素没有结束");
    if (!rootSeen) BrokenXml(s.size(), "没有根元素");
}

// Hands over the two ends of the range in one call rather than cell by cell, so that a visitor can
// search it with lower_bound. A row that has been written to gives its own list; any other gives
// its slice of cells_.
template <class Visit>
void SheetModel::ForEachCellOf(const RowEntry& row, Visit&& visit) const {
    if (row.edit) {
        visit(row.edit->cells.cbegin(), row.edit->cells.cend());
    } else {
        const auto first = cells_.cbegin() + row.firstCell;
        visit(first, first + row.cellCount);
    }
}

// Looks at the first and last cell of each row alone, which is enough because the cells are sorted
// by column. Rows without cells do not widen the box.
void SheetModel::RecomputeBox() noexcept {
    CellBox box;
    for (const RowEntry& row : rows_) {
        ForEachCellOf(row, [&](auto first, auto last) {
            if (first == last) return;
            const std::int32_t low = first->column;
            const std::int32_t high = (last - 1)->column;
            if (box.empty) {
                box = CellBox{row.row, low, row.row, high, false};
                return;
            }
            box.firstRow = std::min(box.firstRow, row.row);
            box.lastRow = std::max(box.lastRow, row.row);
            box.firstColumn = std::min(box.firstColumn, low);
            box.lastColumn = std::max(box.lastColumn, high);
        });
    }
    box_ = box;
}

// A cell's offset means nothing without the buffer it belongs to, so reads of a cell go through
// here. A view of added_ can be invalidated by the next AddBytes and must not be held across it.
std::string_view SheetModel::BytesOf(const CellEntry& cell) const noexcept {
    return cell.added ? std::string_view(added_) : std::string_view(xml_);
}

// Of two copies of a column this finds the first, as read. The pointer leads into cells_ or into
// the row's own list and is lost when that list changes.
const SheetModel::CellEntry* SheetModel::FindCell(const RowEntry& row, std::int32_t column) const {
    const CellEntry* found = nullptr;
    ForEachCellOf(row, [&](auto first, auto last) {
        const auto it =
            std::lower_bound(first, last, column,
                             [](const CellEntry& c, std::int32_t col) { return c.column < col; });
        if (it != last && it->column == column) found = &*it;
    });
    return found;
}

// Returns the first match in document order, the same one BuildIndex indexed in the case of
// sheetData.
const SheetModel::TopElement* SheetModel::FindTop(std::string_view localName) const noexcept {
    for (const TopElement& element : top_) {
        if (element.localName == localName) return &element;
    }
    return nullptr;
}

// A row or cell that is not stored gives a default CellValue, as does a stored cell without
// content.
CellValue SheetModel::Value(std::int32_t row, std::int32_t column) const {
    const auto rowIt =
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowEntry& entry, std::int32_t r) { return entry.row < r; });
    if (rowIt == rows_.end() || rowIt->row != row) return {};
    const CellEntry* cell = FindCell(*rowIt, column);
    return cell != nullptr ? ValueOf(*cell, row, column) : CellValue{};
}

// Visits stored cells by ascending row and column; the limits are inclusive and gaps are not
// reported. The visitor must not write to the model, since a write can insert rows and invalidate
// the iterators in use.
void SheetModel::ForEachCell(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                             std::int32_t lastColumn, const CellVisitor& visit) const {
    auto rowIt =
        std::lower_bound(rows_.begin(), rows_.end(), firstRow,
                         [](const RowEntry& entry, std::int32_t r) { return entry.row < r; });
    // Valid row numbers start at 1, so 0 matches no row at the first step. previousColumn works
    // the same way.
    std::int32_t previousRow = 0;
    for (; rowIt != rows_.end() && rowIt->row <= lastRow; ++rowIt) {
        // A row or cell stored twice reads as its first copy, as Value reads it.
        if (rowIt->row == previousRow) continue;
        previousRow = rowIt->row;
        ForEachCellOf(*rowIt, [&](auto first, auto last) {
            std::int32_t previousColumn = 0;
            for (auto it = std::lower_bound(
                     first, last, firstColumn,
                     [](const CellEntry&c, std::int32_t col) { return c.column < col; });
                 it != last && it->column <= lastColumn; ++it) {
                if (it->column == previousColumn) continue;
                previousColumn = it->column;
                visit(rowIt->row, it->column, ValueOf(*it, rowIt->row, it->column));
            }
        });
    }
}

// Reads the cell's markup anew on each call; nothing is cached. `row` and `column` are passed in
// because the reference inside the markup can be outdated once rows have moved. They serve error
// values and messages.
CellValue SheetModel::ValueOf(const CellEntry& cell, std::int32_t row, std::int32_t column) const {
    const std::string_view s = BytesOf(cell);
    std::string_view type;
    std::string_view style;
    Token t;
    const char* error = nullptr;
    if (!NextToken(s, cell.offset, t, error,
                   [&](std::string_view name, std::size_t b, std::size_t e) {
                       if (name == "t") {
                           type = s.substr(b, e - b);
                       } else if (name == "s") {
                           style = s.substr(b, e - b);
                       }
                   }) ||
        t.kind != TokenKind::StartTag || t.empty) {
        return {};
    }
    std::size_t is = kNowhere;  // where the first <is> and <v> children's content starts
    std::size_t v = kNowhere;
    bool emptyIs = false;
    bool emptyV = false;
    ForEachChild(s, t.end, [&](const XmlChild& child) {
        if (child.kind != TokenKind::StartTag) return;
        const std::string_view local = LocalOf(child.name);
        // The first "is" and the first "v" count, and later ones are ignored. Other children such
        // as a formula play no part, so a formula cell gives its stored result.
        if (local == "is" && is == kNowhere) {
            is = child.tagEnd;
            emptyIs = child.empty;
        } else if (local == "v" && v == kNowhere) {
            v = child.tagEnd;
            emptyV = child.empty;
        }
    });
    // An inlineStr cell without an "is" child goes on to its "v" child, which is read as plain
    // text further down.
    if (type == "inlineStr" && is != kNowhere) {
        return emptyIs ? std::u16string() : StringItemTextAt(s, is);
    }
    if (v == kNowhere) return {};  // an empty cell, or a formula that has not been calculated
    const std::string text = emptyV ? std::string() : TextAt(s, v);
    if (type == "s") {
        std::size_t index = 0;
        // The text must be a whole number below the size of the table. A missing table counts as
        // damage as well, since there is nothing to look the index up in.
        if (!ParseInt(text, index) || context_.sharedStrings == nullptr ||
            index >= context_.sharedStrings->size()) {
            Damaged("单元格 " + CellName(row, column) + " 引用了不存在的共享字符串");
        }
        return (*context_.sharedStrings)[index];
    }
    if (type == "str" || type == "inlineStr") return DecodeEscapedString(ToUtf16(text));
    if (type == "b") {
        const std::string_view flag = Trim(text);
        return flag == "1" || flag == "true";
    }
    if (type == "e") return CellError{ToUtf16(std::string(Trim(text))), row, column};
    if (type == "d") {
        double serial = 0;
        if (ParseIsoDate(text, serial)) return CellDate{serial};
        // A date that cannot be read is handed back as its text and not refused.
        return ToUtf16(text);
    }
    // Blank content counts as an empty cell. Without this test ParseDouble would fail and the
    // blanks would come back as text.
    if (Trim(text).empty()) return {};
    double number = 0;
    if (!ParseDouble(text, number)) return ToUtf16(text);
    std::size_t styleIndex = 0;
    // A number is a date when its style index is found in the table and marked there. A cell with
    // no readable style stays a plain number.
    if (context_.dateStyles != nullptr && ParseInt(style, styleIndex) &&
        styleIndex < context_.dateStyles->size() && (*context_.dateStyles)[styleIndex]) {
        if (context_.date1904) {
            // Moves serials that count from 1904-01-01 to the 1899-12-30 base used by
            // ParseIsoDate: 1904-01-01 is 0 in the file and 1462 here.
            number += 1462;
        } else if (number >= 1 && number < 60) {
            // Serial 1 means 1900-01-01, which is two days after 1899-12-30, so it becomes 2, and
            // 59 (28 February) becomes 60. From 61 (1 March) on both counts agree.
            number += 1;  // the 1900 system counts a 29 February 1900 that did not exist
        }
        return CellDate{number};
    }
    return number;
}

// Must run before a change reaches rows_. In a plain sheet the flag stays as it is, so that
// untouched rows can be copied byte for byte.
void SheetModel::BeginWrite() noexcept {
    // Rows and cells placed by the one before them, or out of order, are all written anew with
    // their references, in order, so that no added or moved row shifts where they read.
    if (!plain_) rewriteAll_ = true;
}

// Inserting at the found place keeps rows_ sorted. A new row carries kNoDoc, as it has no markup
// in xml_, and an empty edit, so its cells are not looked for in cells_. The reference is valid
// until rows_ changes again.
SheetModel::RowEntry& SheetModel::FindOrInsertRow(std::int32_t row) {
    const auto it =
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowEntry& entry, std::int32_t r) { return entry.row < r; });
    if (it != rows_.end() && it->row == row) return *it;
    return *rows_.insert(it, RowEntry{row, kNoDoc, 0, 0, 0, 0, std::make_unique<RowEdit>()});
}

// Copies the row's cell entries on the first write and leaves cells_ alone. WriteRow still needs
// the old slice to find the row's tail, and KeepCell can undo a first write by dropping the edit.
SheetModel::RowEdit& SheetModel::EditOf(RowEntry& row) {
    if (!row.edit) {
        auto edit = std::make_unique<RowEdit>();
        const auto first = cells_.cbegin() + row.firstCell;
        edit->cells.assign(first, first + row.cellCount);
        row.edit = std::move(edit);
    }
    return *row.edit;
}

// Bytes are appended and not removed, so offsets given out earlier stay valid; the text of an
// overwritten cell simply remains unused. The limit keeps offsets within 32 bits.
std::uint32_t SheetModel::AddBytes(const std::string& bytes) {
    if (added_.size() + bytes.size() >= kNoDoc) {
        throw AutomationError(where_ + " 写入的内容太多，无法再写入。");
    }
    const auto offset = static_cast<std::uint32_t>(added_.size());
    added_ += bytes;
    return offset;
}

// Builds the complete markup of one cell and changes nothing in the model. `old` is the cell being
// replaced, or null for a new one, which then has no format.
std::string SheetModel::CellXml(const CellEntry* old, std::int32_t row, std::int32_t column,
                                const CellValue& value) const {
    const std::string ref = CellName(row, column);
    std::string name;
    std::string xml;
    if (old != nullptr) {
        // The cell keeps its other attributes (its format above all); its value attributes go.
        const std::string_view s = BytesOf(*old);
        const StartTag tag = ReadStartTag(s, old->offset);
        name = tag.name;
        xml = "<" + name;
        if (tag.Find("r") == nullptr) xml += " r=\"" + ref + "\"";
        for (const AttributeSpan& a : tag.attributes) {
            // "t" is written again below when the new value needs it; keeping the old one could
            // give the tag two attributes of that name, which is not well-formed XML.
            if (a.name == "t" || a.name == "cm" || a.name == "vm" || a.name == "ph") continue;
            xml += ' ';
            if (a.name == "r") {
                xml += "r=\"" + ref + "\"";
            } else {
                // Copies the name, the quotes and the value as written, so the value needs no
                // escaping again.
                xml.append(s, a.begin, a.valueEnd + 1 - a.begin);
            }
        }
    } else {
        name = Name("c");
        xml = "<" + name + " r=\"" + ref + "\"";
    }
    std::string type;
    std::string inner;
    // `raw` goes in unescaped, so callers must pass text that is valid XML already: numbers and
    // flags are, and error text goes through EncodeXmlText first.
    const auto v = [&](const std::string& raw) {
        return "<" + Name("v") + ">" + raw + "</" + Name("v") + ">";
    };
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        // Text is stored in the cell itself, so writing it needs no change to the shared string
        // table.
        type = "inlineStr";
        inner = "<" + Name("is") + "><" + Name("t") +
                (NeedsSpacePreserve(*text) ? " xml:space=\"preserve\">" : ">") +
                EncodeXmlText(*text) + "</" + Name("t") + "></" + Name("is") + ">";
    } else if (const auto* number = std::get_if<double>(&value)) {
        inner = v(ShortestNumber(*number));
    } else if (const auto* date = std::get_if<CellDate>(&value)) {
        inner = v(ShortestNumber(date->serial));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        type = "b";
        inner = v(*flag ? "1" : "0");
    } else if (const auto* error = std::get_if<CellError>(&value)) {
        type = "e";
        inner = v(EncodeXmlText(error->text));
    }
    if (!type.empty()) xml += " t=\"" + type + "\"";
    // An empty value leaves `inner` empty and gives a self-closing cell that still keeps its
    // format. An empty text differs: it still writes its "is" and "t" elements.
    if (inner.empty()) return xml + "/>";
    return xml + ">" + inner + "</" + name + ">";
}

// The range is checked before anything changes, so a refused position leaves the sheet as it was.
// An empty value does not remove the cell but stores it without content.
void SheetModel::SetValue(std::int32_t row, std::int32_t column, const CellValue& value) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
        throw AutomationError(OutsideSheetMessage(row, column));
    }
    BeginWrite();
    RowEdit& edit = EditOf(FindOrInsertRow(row));
    const auto it =
        std::lower_bound(edit.cells.begin(), edit.cells.end(), column,
                         [](const CellEntry& c, std::int32_t col) { return c.column < col; });
    const bool exists = it != edit.cells.end() && it->column == column;
    // The markup is finished as a separate string before AddBytes runs. The old cell may lie in
    // added_, and appending can move that buffer.
    const std::string xml = CellXml(exists ? &*it : nullptr, row, column, value);
    const CellEntry cell{AddBytes(xml), static_cast<std::uint16_t>(column), 1};
    if (exists) {
        *it = cell;
    } else {
        edit.cells.insert(it, cell);
        // Tells WriteRow that the row's "spans" may no longer cover its cells. Replacing a cell
        // leaves the set of columns as it is.
        edit.grew = true;
    }
    // The box grows to take in the cell and is not reduced when a value is cleared.
    if (box_.empty) {
        box_ = CellBox{row, column, row, column, false};
    } else {
        box_.firstRow = std::min(box_.firstRow, row);
        box_.lastRow = std::max(box_.lastRow, row);
        box_.firstColumn = std::min(box_.firstColumn, column);
        box_.lastColumn = std::max(box_.lastColumn, column);
    }
    ++changeCount_;
}

// Call it before the write; the returned function puts back the row's cells, the box, the change
// count and the rewrite flag as they are now. Several writes must be undone newest first, because
// each function restores the state of its own moment. It holds `this`, so the model must still
// exist at the same address when it runs.
std::function<void()> SheetModel::KeepCell(std::int32_t row, std::int32_t column) {
    const auto rowIt =
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowEntry& entry, std::int32_t r) { return entry.row < r; });
    const bool rowExisted = rowIt != rows_.end() && rowIt->row == row;
    std::shared_ptr<const RowEdit> kept;  // the row's written cells as they are now
    if (rowExisted && rowIt->edit) kept = std::make_shared<RowEdit>(*rowIt->edit);
    const CellBox box = box_;
    const std::uint64_t count = changeCount_;
    const bool rewriteAll = rewriteAll_;
    return [this, row, column, rowExisted, kept, box, count, rewriteAll] {
        // The row is searched for again because writes in between may have inserted rows and
        // invalidated rowIt.
        const auto it =
            std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const RowEntry& entry, std::int32_t r) { return entry.row < r; });
        if (it == rows_.end() || it->row != row) return;
        if (rowExisted) {
            // Copies `kept` again instead of giving it away, so the function can run more than
            // once. With no earlier edit the row goes back to its slice of cells_.
            it->edit = kept ? std::make_unique<RowEdit>(*kept) : nullptr;
        } else if (it->edit) {
            auto& cells = it->edit->cells;
            cells.erase(std::remove_if(cells.begin(), cells.end(),
                                       [&](const CellEntry& c) { return c.column == column; }),
                        cells.end());
            // A row that exists just because of the write disappears with its last cell, so it is
            // not written out empty.
            if (cells.empty() && it->docIndex == kNoDoc) rows_.erase(it);
        }
        box_ = box;
        changeCount_ = count;
        rewriteAll_ = rewriteAll;
    };
}

// Orders whole rows by the values in `column`, ascending, with empty cells last. A range of fewer
// than two rows, or one outside the sheet, is left alone without an error. The tests that can
// refuse the range come before the first change.
void SheetModel::SortRows(std::int32_t firstRow, std::int32_t lastRow, std::int32_t column) {
    if (firstRow < 1 || lastRow > kMaxRows || firstRow >= lastRow) return;
    const std::string_view s = xml_;
    auto overlaps = [&](std::string_view ref) {
        const std::size_t colon = ref.find(':');
        const auto a = ParseCellRef(ref.substr(0, colon));
        const auto b = colon == std::string_view::npos ? a : ParseCellRef(ref.substr(colon + 1));
        // A reference that cannot be read counts as overlapping, so the sort is refused rather
        // than risked.
        if (!a || !b) return true;
        // For rows 4 to 9, "A2:B4" overlaps since its last row 4 is not below 4, while "A1:B3"
        // does not.
        return !(std::max(a->row, b->row) < firstRow || std::min(a->row, b->row) > lastRow);
    };
    if (const TopElement* merges = FindTop("mergeCells"); merges != nullptr && !merges->empty) {
        ForEachMergeRef(s, merges->tagEnd, [&](std::string_view ref) {
            if (overlaps(ref)) throw AutomationError("要排序的行中有合并单元格，无法排序。");
        });
    }
    const auto byRow = [](const RowEntry& entry, std::int32_t r) { return entry.row < r; };
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), firstRow, byRow);
    // Looks for the first row after the range, so a last row that is stored twice is included with
    // both copies.
    const auto last = std::lower_bound(first, rows_.end(), lastRow + 1, byRow);
    for (auto it = first; it != last; ++it) {
        ForEachCellOf(*it, [&](auto cell, auto end) {
            for (; cell != end; ++cell) {
                const std::string_view bytes = BytesOf(*cell);
                const StartTag tag = ReadStartTag(bytes, cell->offset);
                if (tag.empty) continue;
                bool seen = false;
                ForEachChild(bytes, tag.end, [&](const XmlChild& child) {
                    if (seen || child.kind != TokenKind::StartTag || LocalOf(child.name) != "f") {
                        return;
                    }
                    seen = true;  // the first formula element decides
                    const StartTag f = ReadStartTag(bytes, child.begin);
                    const AttributeSpan* kind = f.Find("t");
                    const std::string_view value =
                        kind != nullptr
                            ? bytes.substr(kind->valueBegin, kind->valueEnd - kind->valueBegin)
                            : std::string_view();
                    // Such formulas belong to a group of cells tied to fixed positions, and moving
                    // single rows would tear the group apart.
                    if (value == "shared" || value == "array") {
                        throw AutomationError("要排序的行中有共享公式或数组公式，无法排序。");
                    }
                });
            }
        });
    }
    // Placed after the checks, so a refused sort does not switch on rewriting. It leaves rows_
    // alone, and `first` and `last` stay valid.
    BeginWrite();
    // Every sheet row of the range takes part, stored or not: a row that is not stored has an
    // empty key. A row stored twice moves as one.
    struct Item {
        SortKey key;
        std::size_t first;  // its entries in rows_, [first, first + count)
        std::size_t count;
    };
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(lastRow - firstRow + 1));
    auto stored = first;
    for (std::int32_t r = firstRow; r <= lastRow; ++r) {
        // A row that is not stored keeps this empty key and a count of 0, so its `first` is not
        // used later.
        Item item{SortKey{4, 0, {}}, static_cast<std::size_t>(stored - rows_.begin()), 0};
        if (stored != last && stored->row == r) {
            const CellEntry* cell = FindCell(*stored, column);
            if (cell != nullptr) item.key = KeyOf(ValueOf(*cell, r, column));
            // Steps over the copies of a row together. The key comes from the first copy, the one
            // Value reads.
            while (stored != last && stored->row == r) {
                ++stored;
                ++item.count;
            }
        }
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return KeyLess(a.key, b.key); });
    std::vector<RowEntry> moved;
    // For rows 2 to 4 with the keys 30, none and 10 the order becomes 4, 2, 3: row 4 is renumbered
    // 2, row 2 becomes 3, and the missing row takes place 4 without an entry.
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t k = 0; k < items[i].count; ++k) {
            RowEntry entry = std::move(rows_[items[i].first + k]);
            const std::int32_t number = firstRow + static_cast<std::int32_t>(i);
            if (entry.row != number) {
                entry.row = number;
                // An entry that stays in place gets no edit and can be copied as it was. A moved
                // one keeps its docIndex and begin, so its own row attributes travel with it.
                EditOf(entry);  // written anew with its new references
            }
            moved.push_back(std::move(entry));
        }
    }
    // Taken as a number because the erase invalidates the iterators. The entries left in the range
    // have been moved from and are dropped.
    const auto firstIndex = first - rows_.begin();
    rows_.erase(first, last);
    rows_.insert(rows_.begin() + firstIndex, std::make_move_iterator(moved.begin()),
                 std::make_move_iterator(moved.end()));
    RecomputeBox();
    ++changeCount_;
}

// Writes a row in three parts: its start tag with the current number, its cells with current
// references, and whatever followed its last cell as read. `copied` marks how far the source tag
// has been taken over.
void SheetModel::WriteRow(std::string& out, const RowEntry& row) const {
    const std::string_view s = xml_;
    std::string name = Name("row");
    bool closeByName = true;  // "</row>" is written here, not copied with the row's end
    std::size_t tail = 0;     // the row's markup after its last cell as read, up to its end
    if (row.docIndex != kNoDoc) {
        const StartTag tag = ReadStartTag(s, row.begin);
        name = tag.name;
        out.append(s, row.begin, tag.nameEnd - row.begin);
        std::size_t copied = tag.nameEnd;
        const std::string number = std::to_string(row.row);
        if (tag.Find("r") == nullptr) out += " r=\"" + number + "\"";
        // The end of the attribute before the current one. Dropping an attribute copies up to
        // here, so the blanks in front of it go as well.
        std::size_t afterPrevious = tag.nameEnd;
        for (const AttributeSpan& a : tag.attributes) {
            if (a.name == "r") {
                out.append(s, copied, a.valueBegin - copied);
                out += number;
                copied = a.valueEnd;
            } else if (a.name == "spans" && row.edit && row.edit->grew) {
                // The hint must cover every cell: widen a single span, drop any other.
                const std::string_view text = s.substr(a.valueBegin, a.valueEnd - a.valueBegin);
                const std::size_t colon = text.find(':');
                std::int32_t low = 0;
                std::int32_t high = 0;
                if (colon != std::string_view::npos && ParseInt(text.substr(0, colon), low) &&
                    ParseInt(text.substr(colon + 1), high)) {
                    // With "1:3" and a new cell in column 5 this gives "1:5". The span is widened
                    // and not narrowed.
                    for (const CellEntry& cell : row.edit->cells) {
                        low = std::min<std::int32_t>(low, cell.column);
                        high = std::max<std::int32_t>(high, cell.column);
                    }
                    out.append(s, copied, a.valueBegin - copied);
                    out += std::to_string(low) + ":" + std::to_string(high);
                    copied = a.valueEnd;
                } else {
                    out.append(s, copied, afterPrevious - copied);
                    copied = a.valueEnd + 1;
                }
            }
            afterPrevious = a.valueEnd + 1;
        }
        // Takes the rest of the tag without its closing "/>" or ">", and a plain ">" follows. A
        // self-closing row is thus opened, since it may have cells now, and closed by name at the
        // end.
        out.append(s, copied, (tag.empty ? tag.end - 2 : tag.end - 1) - copied);
        out += '>';
        if (!tag.empty) {
            tail = tag.end;
            // Goes through the cells as read, even when the row has been edited, because the tail
            // begins after the last of them in xml_. They may be sorted by column rather than by
            // position, so the furthest end is kept.
            for (std::uint32_t i = 0; i < row.cellCount; ++i) {
                const CellEntry& cell = cells_[row.firstCell + i];
                if (cell.offset >= tail) tail = ElementEnd(s, cell.offset);
            }
            closeByName = false;
        }
    } else {
        out += "<" + name + " r=\"" + std::to_string(row.row) + "\">";
    }
    ForEachCellOf(row, [&](auto cell, auto end) {
        for (; cell != end; ++cell) {
            const std::string_view bytes = BytesOf(*cell);
            const StartTag tag = ReadStartTag(bytes, cell->offset);
            const std::size_t cellEnd = tag.empty ? tag.end : ElementEnd(bytes, cell->offset);
            const std::string ref = CellName(row.row, cell->column);
            out.append(bytes, cell->offset, tag.nameEnd - cell->offset);
            std::size_t copied = tag.nameEnd;
            if (const AttributeSpan* r = tag.Find("r")) {
                out.append(bytes, copied, r->valueBegin - copied);
                // The reference is replaced in the copied markup, so a moved cell keeps its other
                // attributes, formula and value. For D7 moved to row 3 it becomes D3.
                out += ref;
                copied = r->valueEnd;
            } else {
                out += " r=\"" + ref + "\"";
            }
            out.append(bytes, copied, cellEnd - copied);
        }
    });
    if (closeByName) {
        out += "</" + name + ">";
    } else {
        // The tail holds any markup after the cells and the row's own end tag.
        out.append(s, tail, row.end - tail);
    }
}

// Writes the content between the sheetData tags. A row that needs no rewriting is copied byte for
// byte.
void SheetModel::WriteRows(std::string& out) const {
    const TopElement* sheetData = FindTop("sheetData");
    const bool read = sheetData != nullptr && !sheetData->empty;
    std::size_t lastEnd = read ? sheetData->tagEnd : 0;
    // Starts at -1 so that row 0 as read counts as following on, and the blanks before it are
    // copied. Once sorting has separated two neighbours the numbers no longer follow, and the text
    // between them is left out.
    std::int64_t lastDoc = -1;
    for (const RowEntry& row : rows_) {
        if (row.docIndex != kNoDoc) {
            // What lay between this row and the one before it as read goes with it.
            if (row.docIndex == lastDoc + 1) out.append(xml_, lastEnd, row.begin - lastEnd);
            lastDoc = row.docIndex;
            lastEnd = row.end;
        }
        if (Rewritten(row)) {
            WriteRow(out, row);
        } else {
            out.append(xml_, row.begin, row.end - row.begin);
        }
    }
    // Then comes what stood between the last row as read and the end tag, often a line break.
    if (read) out.append(xml_, rowsEnd_, sheetData->contentEnd - rowsEnd_);
}

// Gathers replacements as positions in xml_ and applies them in one pass at the end. The model
// itself is not changed, so writing may go on and the part can be serialized again.
std::string SheetModel::Serialize() {
    // At `at`, `erase` bytes of xml_ are left out and `before`, the rows if `rows` is set, and
    // `after` take their place.
    struct Splice {
        std::size_t at;
        std::size_t erase;
        std::string before;
        bool rows = false;
        std::string after;
    };
    std::vector<Splice> splices;
    // The part is written as UTF-8 whatever it was read in.
    if (encodingEnd_ > encodingBegin_ &&
        AsciiLower(std::string_view(xml_).substr(encodingBegin_, encodingEnd_ - encodingBegin_)) !=
            "utf-8") {
        splices.push_back({encodingBegin_, encodingEnd_ - encodingBegin_, "UTF-8", false, ""});
    }
    const CellBox used = UsedBox();
    std::string ref = CellName(used.firstRow, used.firstColumn);
    // A single used cell is written as "B2", not "B2:B2".
    if (used.lastRow != used.firstRow || used.lastColumn != used.firstColumn) {
        ref += ":" + CellName(used.lastRow, used.lastColumn);
    }
    const std::string dimension = "<" + Name("dimension") + " ref=\"" + ref + "\"/>";
    const std::string sheetDataName = Name("sheetData");
    if (rootEmpty_) {
        // A self-closing root has no place for children. Its last two bytes, "/>", give way to
        // ">", the new content and an end tag.
        splices.push_back({rootTagEnd_ - 2u, 2, ">" + dimension + "<" + sheetDataName + ">", true,
                           "</" + sheetDataName + "></" + std::string(rootName_) + ">"});
    } else {
        if (const TopElement* element = FindTop("dimension")) {
            const StartTag tag = ReadStartTag(xml_, element->begin);
            if (const AttributeSpan* a = tag.Find("ref")) {
                // Replaces the value alone, so the element's other attributes and its quotes stay.
                splices.push_back({a->valueBegin, a->valueEnd - a->valueBegin, ref, false, ""});
            } else {
                splices.push_back({tag.nameEnd, 0, " ref=\"" + ref + "\"", false, ""});
            }
        } else {
            // <dimension> comes right after <sheetPr>, or first.
            const TopElement* sheetPr = FindTop("sheetPr");
            splices.push_back(
                {sheetPr != nullptr ? sheetPr->end : rootTagEnd_, 0, dimension, false, ""});
        }
        if (const TopElement* element = FindTop("sheetData")) {
            if (element->empty) {
                const std::string name(ReadStartTag(xml_, element->begin).name);
                // Opens a self-closing sheetData in the same way. Its own name is used so that the
                // end tag matches its prefix.
                splices.push_back({element->tagEnd - 2u, 2, ">", true, "</" + name + ">"});
            } else {
                // The whole content is taken out and WriteRows supplies it again, while the two
                // tags stay as they were.
                splices.push_back(
                    {element->tagEnd, element->contentEnd - element->tagEnd, "", true, ""});
            }
        } else {
            // A sheet part without <sheetData> gets one where the element order wants it.
            static constexpr std::string_view kAfter[] = {"sheetCalcPr",
                                                          "sheetProtection",
                                                          "protectedRanges",
                                                          "scenarios",
                                                          "autoFilter",
                                                          "sortState",
                                                          "dataConsolidate",
                                                          "customSheetViews",
                                                          "mergeCells",
                                                          "phoneticPr",
                                                          "conditionalFormatting",
                                                          "dataValidations",
                                                          "hyperlinks",
                                                          "printOptions",
                                                          "pageMargins",
                                                          "pageSetup",
                                                          "headerFooter",
                                                          "rowBreaks",
                                                          "colBreaks",
                                                          "customProperties",
                                                          "cellWatches",
                                                          "ignoredErrors",
                                                          "smartTags",
                                                          "drawing",
                                                          "legacyDrawing",
                                                          "legacyDrawingHF",
                                                          "picture",
                                                          "oleObjects",
                                                          "controls",
                                                          "webPublishItems",
                                                          "tableParts",
                                                          "extLst"};
            // Used when none of the listed elements is there; otherwise the new element goes
            // before the first one found.
            std::size_t at = rootEnd_;  // before </worksheet>
            for (const TopElement& element : top_) {
                if (std::find(std::begin(kAfter), std::end(kAfter), element.localName) !=
                    std::end(kAfter)) {
                    at = element.begin;
                    break;
                }
            }
            splices.push_back({at, 0, "<" + sheetDataName + ">", true, "</" + sheetDataName + ">"});
        }
    }
    // Must be stable: a missing dimension and a missing sheetData can share one position, directly
    // after the root tag, and the dimension was added first and has to come first.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.at < b.at; });
    std::string out;
    out.reserve(xml_.size() + added_.size() + 256);
    std::size_t copied = 0;
    for (const Splice& splice : splices) {
        // Needs splices in ascending order that do not overlap; otherwise this length would wrap
        // around.
        out.append(xml_, copied, splice.at - copied);
        out += splice.before;
        if (splice.rows) WriteRows(out);
        out += splice.after;
        copied = splice.at + splice.erase;
    }
    // Copies what follows the last splice, down to the end of the part.
    out.append(xml_, copied);
    return out;
}

}  // namespace kalnor::xlsx
