/*
 * Opens a .docx held in memory and turns its XML parts into what a text extractor needs: the body
 * node, relationships, theme colours, style links, list numbers and symbol characters. Control
 * starts with a DocxPackage: MainDocumentPart finds the main part, ReadDocumentPart unpacks it,
 * and LoadBody parses it and settles the namespace prefix that WordNames then uses for lookups.
 * Relationships, theme and numbering follow the same path from Read to LoadXml, but a missing part
 * there just gives an empty result. Two pieces of state build up: the package's total of unpacked
 * bytes, and the list counters, which NextIn advances, so paragraphs must be numbered in document
 * order. A broken package or broken XML ends in Fail, which throws DocxProblem.
 */
#include "papers/DocxParts.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include "papers/DocxReader.h"
#include "sources/Utf.h"

namespace kalnor::docx {

// Callers rely on this not returning: Read, for instance, goes on to use its file handle right
// after a null check whose only action is Damaged, which ends here.
void Fail(std::u16string text) { throw DocxProblem{std::move(text)}; }

std::u16string Quoted(const std::u16string& name) { return u"“" + name + u"”"; }

// Widens byte by byte, so the input must be pure ASCII. Where char is signed, a byte such as 0xE4
// would become 0xFFE4; text that may hold other characters goes through Utf8ToUtf16 instead.
std::u16string FromAscii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Changes A to Z only, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters as
// they are. Part names and font names are compared in this form.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The zip package

DocxPackage::DocxPackage(const std::vector<char>& bytes, const std::u16string& name) : name_(name) {
    // This signature is tested before the zip test below because such a file would fail that one
    // too, and the user would then lose the more helpful message about saving it again as .docx.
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
    // The 0 tells libzip not to take ownership of the buffer. The archive keeps reading from
    // `bytes` in place, so the vector must stay alive and unchanged for as long as the package is
    // used.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open hands the source over to the archive. Only after a failed open does it
        // still belong to this code and have to be freed here.
        if (archive_ == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
    // Covers both a source that could not be created and an archive that could not be opened.
    // Throwing from the constructor means the destructor does not run, which is fine as no archive
    // is open at this point.
    if (archive_ == nullptr) {
        Fail(u"文件" + Quoted(name_) + u"不是 Word 文档（.docx）：zip 压缩包已损坏。");
    }
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The raw flag returns the name's bytes as stored, without libzip guessing and converting
        // an encoding. Entries without a readable name are skipped and so can't be found by Has or
        // Read.
        const char* entry = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (entry == nullptr) continue;
        // The first of two entries whose names differ in case alone is taken.
        byName_.emplace(AsciiLower(entry), static_cast<zip_uint64_t>(i));
    }
}

DocxPackage::~DocxPackage() {
    // Closes the archive without writing anything back, which suits one opened read-only.
    if (archive_ != nullptr) zip_discard(archive_);
}

bool DocxPackage::Has(std::string_view part) const { return byName_.count(AsciiLower(part)) != 0; }

// Returns nullopt only when the package has no such part, so callers can treat it as optional. A
// part that exists but can't be unpacked throws instead.
std::optional<std::string> DocxPackage::Read(std::string_view part) {
    const auto it = byName_.find(AsciiLower(part));
    if (it == byName_.end()) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, it->second, 0);
    if (file == nullptr) Damaged(part);
    std::string data;
    zip_stat_t st;
    zip_stat_init(&st);
    // The declared size is only a hint to avoid regrowth. It is used just when it fits in the
    // remaining budget, so a header claiming a huge size can't trigger a huge allocation; the loop
    // below counts the real bytes.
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
        // Written as a subtraction so that nothing can overflow: `used_` never exceeds the limit,
        // because it grows only after this test has passed.
        if (static_cast<std::uint64_t>(got) > kMaxDocxUnpackedSize - used_) {
            zip_fclose(file);
            Fail(u"Word 文档" + Quoted(name_) +
                 u"解压后超过 256 MB（可能是恶意构造的压缩包），不能读取。");
        }
        // The total belongs to the package and not to this part, so many medium parts together can
        // reach the limit. Reading the same part twice counts twice.
        used_ += static_cast<std::uint64_t>(got);
        data.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    return data;
}

void DocxPackage::Damaged(std::string_view part) const {
    Fail(u"Word 文档" + Quoted(name_) + u"已损坏：部件 " + Utf8ToUtf16(part) + u" 无法解压。");
}

// ---------------------------------------------------------------------------------------------
// XML

void LoadXml(pugi::xml_document& doc, const std::string& data, std::string_view part,
             const std::u16string& name) {
    // load_buffer copies the data, so `data` may go away afterwards. The extra flag keeps
    // whitespace that is the sole content of an element, as in <w:t> </w:t>; without it, the space
    // between two words would be lost.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        Fail(u"Word 文档" + Quoted(name) + u"已损坏：部件 " + Utf8ToUtf16(part) +
             u" 不是有效的 XML（第 " + Utf8ToUtf16(std::to_string(parsed.offset)) + u" 字节：" +
             Utf8ToUtf16(parsed.description()) + u"）。");
    }
    // Walks the tree with a loop and not by recursion, so that checking a very deep document can't
    // itself exhaust the stack. Later recursive walks such as CollectWrapped depend on this bound.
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
        // With no child to enter, climbs until a node has a next sibling, undoing one level of
        // depth per step. Reaching the document itself means the whole tree has been visited.
        while (node && node != doc && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (!node || node == doc) break;
        node = node.next_sibling();
    }
}

// "w:p" gives "p", and a name without a colon comes back whole. Used where the prefix doesn't
// matter or isn't known.
std::string_view LocalName(std::string_view qualified) {
    std::string_view name = qualified;
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Finds which prefix the root binds to either form of a namespace. An empty result means it is the
// default namespace and names carry no prefix; the fallback applies only when neither URI is
// declared on the root.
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

bool WordNames::Is(const pugi::xml_node& node, std::string_view local) const {
    std::string_view name = node.name();
    if (!prefix_.empty()) {
        // The colon has to follow the prefix directly. With the prefix "w", "w:p" matches "p", but
        // "wp:inline" fails because its second character is 'p'.
        if (name.size() <= prefix_.size() || name.substr(0, prefix_.size()) != prefix_ ||
            name[prefix_.size()] != ':') {
            return false;
        }
        name.remove_prefix(prefix_.size() + 1);
    }
    return name == local;
}

// Looks at direct children only and returns the first match, or a null node. A null node has no
// children, so calls can be nested, as in Child(Child(style, "pPr"), "numPr"), without a check
// between them.
pugi::xml_node WordNames::Child(const pugi::xml_node& node, std::string_view local) const {
    for (const pugi::xml_node& child : node.children()) {
        if (Is(child, local)) return child;
    }
    return {};
}

// A null pointer means the attribute is absent, while an empty string means it is present but
// empty; callers such as OnOff tell the two apart. The pointer refers to the document's memory and
// lives only as long as the document.
const char* WordNames::Attr(const pugi::xml_node& node, std::string_view local) const {
    const std::string name = prefix_.empty() ? std::string(local) : prefix_ + ":" + std::string(local);
    const pugi::xml_attribute attr = node.attribute(name.c_str());
    return attr ? attr.value() : nullptr;
}

const char* WordNames::ChildVal(const pugi::xml_node& node, std::string_view local) const {
    const pugi::xml_node child = Child(node, local);
    return child ? Attr(child, "val") : nullptr;
}

// The bare element switches the property on, so a missing value means true. A null node also has
// no value and gives true, so the caller must first make sure that the element exists.
bool OnOff(const WordNames& w, const pugi::xml_node& node) {
    const char* val = w.Attr(node, "val");
    if (val == nullptr) return true;
    const std::string_view v(val);
    return !(v == "0" || v == "false" || v == "off");
}

// The whole string must be digits after at most one minus sign: "-12" gives -12, while "12pt",
// "+3", "-" and an empty string give nullopt. This lets callers tell a bad value from a real 0.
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

// Matches on the local name because WordNames knows only the main prefix and this element comes
// from another namespace. The conditions on the branch aren't examined; the first one is taken.
pugi::xml_node FirstChoice(const pugi::xml_node& alternate) {
    for (const pugi::xml_node& child : alternate.children()) {
        if (LocalName(child.name()) == "Choice") return child;
    }
    return {};
}

// Collects matching children in document order, looking through content controls and custom XML
// wrappers as if they weren't there. It doesn't enter a match or any other element, so the rows of
// a nested table aren't mixed with those of the outer one.
void CollectWrapped(const WordNames& w, const pugi::xml_node& parent, std::string_view local,
                    std::vector<pugi::xml_node>& found) {
    for (const pugi::xml_node& node : parent.children()) {
        if (w.Is(node, local)) {
            found.push_back(node);
        } else if (w.Is(node, "sdt")) {
            // A control without content yields a null node here, and the call then simply finds
            // nothing.
            CollectWrapped(w, w.Child(node, "sdtContent"), local, found);
        } else if (w.Is(node, "customXml")) {
            CollectWrapped(w, node, local, found);
        }
    }
}

// `fields` is a stack with one entry per open field: false while its instruction is being read,
// true once "separate" has begun its result. A "separate" or "end" with no open field is ignored.
void FieldChar(const WordNames& w, const pugi::xml_node& fldChar, std::vector<bool>& fields) {
    const char* type = w.Attr(fldChar, "fldCharType");
    const std::string_view kind = type ? type : "";
    if (kind == "begin" && fields.size() < 64) {
        fields.push_back(false);
    } else if (kind == "separate" && !fields.empty()) {
        fields.back() = true;
    } else if (kind == "end" && !fields.empty()) {
        fields.pop_back();
    }
}

// Text is visible only if every enclosing field is in its result part. {true, false} hides it,
// because the inner field is still in its instruction; with no open field the answer is true.
bool FieldsShow(const std::vector<bool>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](bool result) { return result; });
}

// ---------------------------------------------------------------------------------------------
// Relationships

std::string ResolvePart(std::string_view source, std::string_view target) {
    // Relative targets start from the folder of the source part. From "word/document.xml",
    // "media/image1.png" becomes "word/media/image1.png" and "../customXml/item1.xml" becomes
    // "customXml/item1.xml". A leading slash starts from the package root instead.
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
            // A ".." beyond the root is dropped, so the result never leaves the package.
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

// "word/document.xml" gives "word/_rels/document.xml.rels". An empty part gives "_rels/.rels",
// which lists the relationships of the package itself; MainDocumentPart relies on this.
std::string RelsPartOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

std::string Relationships::PartOfType(const std::string& type, const std::string& fallback) const {
    const auto it = byType.find(type);
    return it != byType.end() ? it->second : fallback;
}

// A part without a relationships file is normal and gives empty maps, whereas a damaged file
// throws.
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
        // Only the last segment of the type URI is kept, such as "officeDocument" or "styles", so
        // the transitional and strict forms of a type share one key.
        const std::size_t slash = type.rfind('/');
        if (slash != std::string_view::npos) type.remove_prefix(slash + 1);
        Relationship entry;
        // External targets are kept as written and stay out of byType, so PartOfType can't return
        // a web address as a part name. Internal targets are resolved against the source part.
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

std::string MainDocumentPart(DocxPackage& package) {
    std::string main = "word/document.xml";
    const Relationships rels = ReadRelationships(package, "");
    const auto it = rels.byType.find("officeDocument");
    // The declared part is used only if it is really in the package; otherwise the usual location
    // stands, and ReadDocumentPart reports the failure if that is missing as well.
    if (it != rels.byType.end() && package.Has(it->second)) main = it->second;
    return main;
}

// The main document can't be left out, so the nullopt that other readers accept becomes an error
// here.
std::string ReadDocumentPart(DocxPackage& package, const std::string& part) {
    std::optional<std::string> data = package.Read(part);
    if (!data) {
        Fail(u"文件" + Quoted(package.Name()) + u"不是 Word 文档（.docx）：压缩包中没有 " +
             Utf8ToUtf16(part) + u"。");
    }
    return std::move(*data);
}

// The returned node belongs to `doc`, which must outlive it. `w` and `relPrefix` are results too:
// they are set from this root and have to be used for lookups in this document.
pugi::xml_node LoadBody(pugi::xml_document& doc, const std::string& data, const std::string& part,
                        const std::u16string& name, WordNames& w, std::string& relPrefix) {
    LoadXml(doc, data, part, name);
    const pugi::xml_node root = doc.document_element();
    w = WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w"));
    relPrefix = PrefixOf(root, kRelNs, kRelStrictNs, "r");
    const pugi::xml_node body = w.Child(root, "body");
    if (!body) {
        Fail(u"文件" + Quoted(name) + u"不是 Word 文档（.docx）：" + Utf8ToUtf16(part) + u" 中没有正文。");
    }
    return body;
}

// ---------------------------------------------------------------------------------------------
// Colour

std::optional<Rgb> ParseHexColour(std::string_view hex) {
    // Takes exactly six digits in either case, so "auto" and short forms give nullopt. "FF8000" is
    // read in pairs: 15*16+15 = 255, 8*16+0 = 128, 0.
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

ThemeColours ReadTheme(DocxPackage& package, const std::string& part) {
    ThemeColours colours;
    if (part.empty()) return colours;
    const std::optional<std::string> data = package.Read(part);
    if (!data) return colours;
    pugi::xml_document doc;
    LoadXml(doc, *data, part, package.Name());
    pugi::xml_node scheme;
    // Goes down one level per round, from the root through themeElements, until a colour scheme is
    // found. When a level has no themeElements, `next` stays null and the loop ends.
    for (pugi::xml_node node = doc.document_element(); node && !scheme;) {
        pugi::xml_node next;
        for (const pugi::xml_node& child : node.children()) {
            if (LocalName(child.name()) == "clrScheme") scheme = child;
            if (LocalName(child.name()) == "themeElements") next = child;
        }
        node = next;
    }
    if (!scheme) return colours;
    // Document text refers to these scheme entries by a different name, so each colour is stored
    // under both: dk1 can also be found as text1. Names that are the same on both sides, such as
    // accent1, need no row.
    static const std::pair<std::string_view, std::string_view> kAliases[] = {
        {"dk1", "text1"}, {"lt1", "background1"}, {"dk2", "text2"}, {"lt2", "background2"},
        {"hlink", "hyperlink"}, {"folHlink", "followedHyperlink"}};
    for (const pugi::xml_node& entry : scheme.children()) {
        for (const pugi::xml_node& value : entry.children()) {
            std::optional<Rgb> rgb;
            if (LocalName(value.name()) == "srgbClr") rgb = ParseHexColour(value.attribute("val").value());
            // A system colour's val is a name and not a number; lastClr holds the RGB value it
            // last had, which is what can be used here.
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

// A valid hex val wins. The theme is consulted only when val is absent or not six hex digits, as
// with "auto". If neither gives a colour, nullopt leaves the choice to the caller.
std::optional<Rgb> ColourOf(const WordNames& w, const pugi::xml_node& color, const ThemeColours& theme) {
    const char* val = w.Attr(color, "val");
    std::optional<Rgb> rgb;
    if (val != nullptr) rgb = ParseHexColour(val);
    if (!rgb) {
        if (const char* themeColour = w.Attr(color, "themeColor")) {
            const auto it = theme.find(themeColour);
            if (it != theme.end()) rgb = it->second;
        }
    }
    return rgb;
}

// The element alone is enough to underline; just an explicit "none" turns it off.
bool Underlines(const WordNames& w, const pugi::xml_node& u) {
    const char* val = w.Attr(u, "val");
    return val == nullptr || std::string_view(val) != "none";
}

// ---------------------------------------------------------------------------------------------
// Styles

void ReadStyleBase(const WordNames& w, const pugi::xml_node& style, StyleBase& info) {
    // Without a basedOn element, the caller's value is left as it was.
    if (const char* base = w.ChildVal(style, "basedOn")) info.basedOn = base;
    if (const pugi::xml_node numPr = w.Child(w.Child(style, "pPr"), "numPr")) {
        // Once numPr exists both fields are overwritten, and each becomes nullopt if its own
        // element is missing or not a number. A style may thus set a list without a level.
        info.numId = ParseInt(w.ChildVal(numPr, "numId"));
        info.ilvl = ParseInt(w.ChildVal(numPr, "ilvl"));
    }
}

// Unlike in OnOff, a missing attribute here means no, so the value is tested directly.
bool IsDefaultParagraphStyle(const WordNames& w, const pugi::xml_node& style) {
    const char* type = w.Attr(style, "type");
    const char* isDefault = w.Attr(style, "default");
    return type != nullptr && std::string_view(type) == "paragraph" && isDefault != nullptr &&
           (std::string_view(isDefault) == "1" || std::string_view(isDefault) == "true");
}

// ---------------------------------------------------------------------------------------------
// Numbering

namespace {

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
    // An unknown format still numbers the paragraph, in plain digits, so the number isn't lost.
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
    // Zeros are only noted and then written as a single 零 before the next nonzero digit. 1005
    // gives 一千零五 with one 零 for two empty places, and 1100 gives 一千一百, as nothing follows its
    // zeros.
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
        // The units run from ten upwards while the places run from a thousand downwards, hence 2 -
        // i: i = 0 picks the thousand sign. The ones place has no unit.
        if (i < 3) out += units[2 - i];
    }
    return out;
}

std::u16string Roman(int n, bool upper) {
    if (n <= 0 || n >= 4000) return Decimal(n);
    // The order must stay descending, with pairs such as CM ahead of D, because the loop takes the
    // largest value that fits. 1994 becomes M, CM, XC, IV, so MCMXCIV.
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

}  // namespace

// Formats with a limited set of signs fall back to plain digits outside their range, so a number
// is never dropped. Only bullets and "none" give an empty string.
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
            // The circled numbers 1 to 20 are consecutive in Unicode, so 1 maps to U+2460 and 20
            // to U+2473.
            if (n >= 1 && n <= 20) return std::u16string(1, static_cast<char16_t>(u'\u2460' + n - 1));
            return Decimal(n);
        case NumberFormat::UpperLetter:
        case NumberFormat::LowerLetter: {
            // A … Z, then AA … ZZ, AAA …: the letter repeated once for every round.
            if (n <= 0) return Decimal(n);
            const char16_t base = format == NumberFormat::UpperLetter ? u'A' : u'a';
            // For 28, (28 - 1) / 26 + 1 = 2 letters and 27 % 26 = 1, so "BB". The cap of 50 keeps
            // a huge start value from building a huge string.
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
            // Digits are replaced one by one without units: 105 gives 一〇五, where ChineseNumber
            // gives 一百零五.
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

namespace {

// An element that is absent leaves the NumberLevel default in place, so a level used as an
// override doesn't inherit missing settings from the abstract list.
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

}  // namespace

// Instances keep only the id of their abstract list, and ListOf resolves it later, so the two
// kinds of element may come in any order. Entries without a usable id and levels outside 0 to
// kLevels - 1 are skipped.
void Numbering::Read(const WordNames& w, const pugi::xml_node& root) {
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
            // The link is only stored. ListOf doesn't follow it, so the caller has to resolve it
            // and pass the resulting list to NextIn.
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
                // An override may change just the start value, replace the whole level, or do
                // both; NextIn lets the start override win over the start of a replaced level.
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

const AbstractNumbering* Numbering::ListOf(int numId) const {
    const auto num = nums_.find(numId);
    if (num == nums_.end()) return nullptr;
    const auto list = abstracts_.find(num->second.abstractId);
    return list == abstracts_.end() ? nullptr : &list->second;
}

// Level 0 is also the answer when nothing matches. An empty style name is ruled out first, so it
// can't match a level that names no style.
int Numbering::LevelOfStyleIn(const AbstractNumbering* list, const std::string& style) {
    if (list == nullptr) return 0;
    for (int i = 0; i < kLevels; ++i) {
        if (!style.empty() && list->levels[i].style == style) return i;
    }
    return 0;
}

// Advances the counter of one level and builds the text to show. Counters belong to the instance,
// so two instances of the same list count separately. `list` comes from the caller because a style
// link may lead to another list than the instance's own.
std::u16string Numbering::NextIn(int numId, int ilvl, const AbstractNumbering* list) {
    const auto it = nums_.find(numId);
    if (it == nums_.end() || ilvl < 0 || ilvl >= kLevels) return {};
    NumberingInstance& num = it->second;
    if (list == nullptr) return {};
    auto level = [&](int i) -> const NumberLevel& {
        return num.levelOverride[i] ? *num.levelOverride[i] : list->levels[i];
    };
    auto start = [&](int i) { return num.startOverride[i] ? *num.startOverride[i] : level(i).start; };
    // The first paragraph of a level gets the start value itself, and later ones add 1. An empty
    // optional marks "not yet used", which stays distinct from a counter at 0.
    num.counters[ilvl] = num.counters[ilvl] ? *num.counters[ilvl] + 1 : start(ilvl);
    for (int deeper = ilvl + 1; deeper < kLevels; ++deeper) {
        // By default a deeper level starts over after any shallower paragraph. A restart of 0
        // means never, and a restart of k only after levels below k: with k = 1 on level 2, level
        // 0 resets it but level 1 doesn't.
        const std::optional<int>& restart = level(deeper).restart;
        if (!restart || (*restart != 0 && ilvl < *restart)) num.counters[deeper].reset();
    }
    const NumberLevel& shown = level(ilvl);
    // Returns only after the counters have moved, so a bullet or unnumbered level still restarts
    // the levels below it.
    if (shown.format == NumberFormat::Bullet || shown.format == NumberFormat::None) return {};
    const std::u16string pattern = Utf8ToUtf16(shown.text);
    std::u16string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // %1 to %9 stand for levels 0 to 8. With counters 2 and 3 in decimal, "%1.%2" gives "2.3".
        // A percent sign without such a digit is copied as text.
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
            pattern[i + 1] <= u'9') {
            const int which = pattern[i + 1] - u'1';
            // A level that hasn't been used yet shows its start value without storing it, so its
            // first real paragraph still gets that value and not the next one.
            const int value = num.counters[which] ? *num.counters[which] : start(which);
            // A legal level shows each number in plain digits, including those of upper levels: a
            // chapter shown as II on its own appears as 2 in "2.1".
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

// A document without this part has no lists, so `numbering` is left unchanged.
void ReadNumbering(DocxPackage& package, const std::string& part, Numbering& numbering) {
    const std::optional<std::string> data = package.Read(part);
    if (!data) return;
    pugi::xml_document doc;
    LoadXml(doc, *data, part, package.Name());
    const pugi::xml_node root = doc.document_element();
    // The prefix is taken from this part's own root, since each part declares its namespaces
    // independently of the main document.
    numbering.Read(WordNames(PrefixOf(root, kWordNs, kWordStrictNs, "w")), root);
}

// ---------------------------------------------------------------------------------------------
// Symbol fonts

unsigned SymbolFontChar(unsigned code) {
    // Both tables are indexed by letter position and need exactly 26 entries: 'C' is index 2 and
    // gives Χ. Adding or removing a character would shift those after it.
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
    // Codes without an entry, such as the digits, are returned unchanged.
    return code;
}

// Expects the font name in lower case, as SymbolText passes it.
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
    // Signs without a Unicode match go back to the private area, so 0x41 becomes U+F041. Returning
    // the bare code would show an unrelated letter A.
    return 0xF000 + code;
}

// Returns one character or nothing. For "F0B7" in the Symbol font, the value drops to 0xB7 below
// and SymbolFontChar turns it into •.
std::u16string SymbolText(const WordNames& w, const pugi::xml_node& sym) {
    const char* code = w.Attr(sym, "char");
    if (code == nullptr) return {};
    unsigned value = 0;
    for (const char* p = code; *p; ++p) {
        const char c = *p;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Tested before the multiplication: a value of at most 0xFFFF grows to at most 0xFFFFF, so
        // a long string can't overflow. A single character that isn't a hex digit rejects the
        // whole string.
        if (digit < 0 || value > 0xFFFF) return {};
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Symbol fonts store their characters at F000 + code.
    if (value >= 0xF020 && value <= 0xF0FF) value -= 0xF000;
    const char* font = w.Attr(sym, "font");
    const std::string fontName = AsciiLower(font ? font : "");
    // The font tables apply only to one-byte codes. A larger value already is a Unicode character
    // and is kept even when a symbol font is named.
    if (value <= 0xFF && fontName == "symbol") {
        value = SymbolFontChar(value);
    } else if (value <= 0xFF && fontName.rfind("wingdings", 0) == 0) {
        value = WingdingsChar(fontName, value);
    }
    // One char16_t can't hold values above 0xFFFF, and a lone surrogate would make the UTF-16 text
    // invalid. Zero also covers an empty attribute, for which the loop never ran.
    if (value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return std::u16string(1, static_cast<char16_t>(value));
}

// ---------------------------------------------------------------------------------------------
// Placeholders

std::uint64_t Fnv1a(std::string_view bytes) {
    // The 64-bit FNV-1a hash: xor first, then multiply, with the product wrapping modulo 2^64 as
    // unsigned arithmetic defines.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, a signed char above 0x7F would be sign-extended and flip the upper
        // bits of the hash, so results would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The text depends only on the kind and the bytes, so the same content gets the same placeholder
// in every document and two texts can be compared.
std::u16string HashPlaceholder(std::u16string_view kind, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    const std::uint64_t hash = Fnv1a(bytes);
    std::u16string out = u"[";
    out += kind;
    out += u':';
    // Shifts 60 down to 40 give six hex digits, the top 24 bits: a hash of 0x0123456789abcdef
    // shows as 012345.
    for (int shift = 60; shift >= 40; shift -= 4) out += static_cast<char16_t>(kHex[(hash >> shift) & 0xF]);
    out += u']';
    return out;
}

std::u16string PicturePlaceholder(std::string_view bytes) { return HashPlaceholder(u"图", bytes); }

}  // namespace kalnor::docx
