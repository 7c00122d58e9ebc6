/*
 * Opens a workbook by walking its package's relationships: the root ones lead to the workbook
 * part, whose own lead to the sheets, the shared strings and the styles. Open fills the string and
 * date-style tables up front but only notes where each sheet's part lies. Sheet parses a part on
 * first use and hands the new SheetModel pointers into those tables, so the sheets depend on the
 * WorkbookModel that owns them. Save gathers the XML of the changed sheets and lets the package
 * write the result, and the sum of the sheets' change counters tells whether anything is unsaved.
 */
#include "sources/XlsxWorkbook.h"

#include <sys/stat.h>

#include <cstring>
#include <pugixml.hpp>

#include "sources/AutomationError.h"
#include "sources/OfficeConvert.h"
#include "sources/XmlText.h"

namespace kalnor::xlsx {

namespace {

/// Whether two names are one file once links are followed (or the same name, for a file that
/// is not there).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // stat follows symbolic links, and comparing device and inode also recognises two hard links
    // to one file. Both files must exist for this test; otherwise the names are compared below.
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    // weakly_canonical resolves the part of a path that exists and tidies the rest, so a target
    // not yet written can still be compared. The error_code overloads keep a file system error
    // from throwing; the paths are then compared as given.
    std::error_code errorA;
    std::error_code errorB;
    const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, errorA);
    const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, errorB);
    return errorA || errorB ? a == b : canonicalA == canonicalB;
}

// `target` stays empty for an external relationship, because its address is not the name of a part
// in the package.
struct Relationship {
    std::string type;
    std::string target;  // resolved part name
    bool external = false;
};

// Compares the name without its namespace prefix, so <x:sheet> and <sheet> both match "sheet".
// Text, comments and other non-element nodes never match.
bool Is(pugi::xml_node node, const char* localName) noexcept {
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), localName) == 0;
}

// Gives a null node when nothing matches. pugixml lets a null node be queried like an empty one,
// so nested calls such as Child(Child(root, "sheets"), "sheet") need no check in between.
pugi::xml_node Child(pugi::xml_node parent, const char* localName) noexcept {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (Is(child, localName)) return child;
    }
    return {};
}

// Keeps the trailing slash so that a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a slash gives "".
std::string FolderOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself, which is how Open finds its starting point.
std::string RelsPartOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return FolderOf(part) + "_rels/" + std::string(file) + ".rels";
}

/// The relationships of a part by Id; none when the part has no relationships part.
std::map<std::string, Relationship> ReadRelationships(const Package& package, std::string_view part,
                                                      const std::string& where) {
    std::map<std::string, Relationship> result;
    const std::string relsPart = RelsPartOf(part);
    const auto data = package.ReadPart(relsPart, true);
    if (!data) return result;
    pugi::xml_document doc;
    LoadXml(doc, *data, where + " 的部件 " + relsPart);
    const std::string folder = FolderOf(part);
    for (pugi::xml_node rel = doc.document_element().first_child(); rel; rel = rel.next_sibling()) {
        if (!Is(rel, "Relationship")) continue;
        Relationship r;
        r.type = rel.attribute("Type").value();
        r.external = AsciiLower(rel.attribute("TargetMode").value()) == "external";
        if (!r.external) r.target = ResolvePartName(folder, rel.attribute("Target").value());
        // emplace keeps the first relationship when an Id occurs twice.
        result.emplace(rel.attribute("Id").value(), std::move(r));
    }
    return result;
}

/// The first internal relationship whose type ends with `/suffix` (transitional and strict
/// packages use different addresses before it).
const Relationship* FindByType(const std::map<std::string, Relationship>& rels,
                               std::string_view suffix) {
    // The map is ordered by Id as text, so "first" means the lowest Id string, not the first in
    // the file: "rId10" comes before "rId2".
    for (const auto& [id, rel] : rels) {
        if (!rel.external && EndsWithNoCase(rel.type, suffix)) return &rel;
    }
    return nullptr;
}

// Folds A to Z only; other letters, accented ones included, must match exactly. HasSheet and Sheet
// both compare through it, so they agree on which names exist.
std::u16string LowerName(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

// A missing attribute reads as "" and therefore counts as false.
bool Truthy(std::string_view text) noexcept { return text == "1" || AsciiLower(text) == "true"; }

}  // namespace

// Decodes the target first and splits it into segments afterwards. From folder "xl/worksheets/",
// "../media/a%20b.png" decodes to "../media/a b.png", is joined to the folder, and ends as
// "xl/media/a b.png" once ".." has removed "worksheets".
std::string ResolvePartName(std::string_view sourceFolder, std::string_view target) {
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        auto hex = [](char h) {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        // Both hex digits must be present; a lone or incomplete "%" is kept as an ordinary
        // character.
        if (c == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 &&
            hex(target[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
            i += 2;
        } else {
            decoded += c == '\\' ? '/' : c;
        }
    }
    // A leading slash means the package root, so the source folder is ignored. The slash is
    // dropped because the resulting names carry none.
    std::string path = !decoded.empty() && decoded.front() == '/'
                           ? decoded.substr(1)
                           : std::string(sourceFolder) + decoded;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        // A ".." with nothing left to remove is ignored, so the result cannot climb above the
        // package root. Empty segments from doubled or trailing slashes vanish as well.
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& segment : segments) {
        if (!result.empty()) result += '/';
        result += segment;
    }
    return result;
}

// A format code, when given, decides alone, and the id matters only without one. Scanning stops at
// the first date or time letter outside quotes, escapes and brackets: "yyyy-mm-dd" is a date at
// its first "y", while 0.0"days" is not, since its letters are quoted.
bool IsDateFormat(int id, std::string_view code) noexcept {
    if (code.empty()) {
        return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
               (id >= 50 && id <= 58);
    }
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            // Continues after the closing quote; an unclosed quote or bracket ends the scan as not
            // a date.
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal (or a fill / padding character)
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            const std::string inside = AsciiLower(code.substr(i + 1, close - i - 1));
            // [h], [mm], [ss]: elapsed time; colours, conditions and locales are skipped.
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
                (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's')) {
                return true;
            }
            i = close;
        } else if (c == ';') {
            break;  // the first section decides
        } else {
            switch (c) {
                case 'd':
                case 'D':
                case 'm':
                case 'M':
                case 'y':
                case 'Y':
                case 'h':
                case 'H':
                case 's':
                case 'S':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}

std::unique_ptr<WorkbookModel> WorkbookModel::Open(const std::filesystem::path& path) {
    std::unique_ptr<WorkbookModel> model(new WorkbookModel());
    model->path_ = path;
    if (OfficeConversionOf(path) == OfficeTarget::Xlsx) {
        model->package_ = Package::OpenBytes(ConvertOfficeFile(path, OfficeTarget::Xlsx, kMaxFileSize),
                                             PathText(path));
        model->converted_ = true;
    } else {
        model->package_ = Package::OpenFile(path);
    }
    const Package& package = *model->package_;
    const std::string& name = package.Name();
    const std::string where = "工作簿“" + name + "”";
    const std::string notWorkbook = "文件“" + name + "”不是 Excel 工作簿（.xlsx）。";

    const auto rootRels = ReadRelationships(package, "", where);
    const Relationship* office = FindByType(rootRels, "/officeDocument");
    if (office == nullptr || !package.FindPart(office->target)) throw AutomationError(notWorkbook);
    const std::string workbookPart = office->target;
    // Checked before the part is parsed, since a binary workbook part is not XML and would
    // otherwise be reported as malformed.
    if (EndsWithNoCase(workbookPart, ".bin")) {
        throw AutomationError("不支持二进制 Excel 工作簿（.xlsb）：“" + name +
                              "”。请先用 Excel 或 LibreOffice 另存为 .xlsx 工作簿。");
    }
    pugi::xml_document workbook;
    LoadXml(workbook, *package.ReadPart(workbookPart), where + " 的部件 " + workbookPart);
    const pugi::xml_node root = workbook.document_element();
    if (!Is(root, "workbook")) throw AutomationError(notWorkbook);
    if (const pugi::xml_node pr = Child(root, "workbookPr")) {
        model->date1904_ = Truthy(pr.attribute("date1904").value());
    }

    const auto rels = ReadRelationships(package, workbookPart, where);
    for (pugi::xml_node sheet = Child(Child(root, "sheets"), "sheet"); sheet;
         sheet = sheet.next_sibling()) {
        if (!Is(sheet, "sheet")) continue;
        SheetEntry entry;
        entry.name = ToUtf16(sheet.attribute("name").value());
        // The relationship id is found by local name with some prefix, as the prefix bound to its
        // namespace may vary. The colon test passes over an unprefixed "id".
        for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
            if (std::strchr(a.name(), ':') != nullptr &&
                std::strcmp(LocalName(a.name()), "id") == 0) {
                const auto rel = rels.find(a.value());
                if (rel != rels.end() && !rel->second.external) {
                    entry.part = rel->second.target;
                    entry.worksheet = EndsWithNoCase(rel->second.type, "/worksheet");
                }
            }
        }
        // A sheet whose relationship is missing or external is still listed, with an empty part
        // name. The workbook thus opens and keeps its sheet order, and the error arises only when
        // Sheet is asked for that one.
        model->sheets_.push_back(std::move(entry));
    }

    if (const Relationship* strings = FindByType(rels, "/sharedStrings")) {
        if (auto data = package.ReadPart(strings->target, true)) {
            pugi::xml_document doc;
            LoadRawXml(doc, *data, where + " 的部件 " + strings->target);
            for (pugi::xml_node si = doc.document_element().first_child(); si;
                 si = si.next_sibling()) {
                // Cells refer to shared strings by position, so each <si> must add exactly one
                // entry, even an empty one, and other nodes none.
                if (Is(si, "si")) model->sharedStrings_.push_back(StringItemText(si));
            }
        }
    }

    if (const Relationship* styles = FindByType(rels, "/styles")) {
        if (const auto data = package.ReadPart(styles->target, true)) {
            pugi::xml_document doc;
            LoadXml(doc, *data, where + " 的部件 " + styles->target);
            const pugi::xml_node styleSheet = doc.document_element();
            // Maps custom format ids to their codes; a repeated id takes the last code.
            std::map<int, std::string> codes;
            for (pugi::xml_node fmt = Child(Child(styleSheet, "numFmts"), "numFmt"); fmt;
                 fmt = fmt.next_sibling()) {
                if (Is(fmt, "numFmt")) {
                    codes[fmt.attribute("numFmtId").as_int()] = fmt.attribute("formatCode").value();
                }
            }
            for (pugi::xml_node xf = Child(Child(styleSheet, "cellXfs"), "xf"); xf;
                 xf = xf.next_sibling()) {
                if (!Is(xf, "xf")) continue;
                const int id = xf.attribute("numFmtId").as_int();
                const auto code = codes.find(id);
                // Appended in the order of <cellXfs>, because a cell's "s" is an index into that
                // list. An id without a custom code passes an empty view, which makes IsDateFormat
                // judge by the built-in id.
                model->dateStyles_.push_back(
                    IsDateFormat(id, code == codes.end() ? std::string_view() : code->second));
            }
        }
    }
    return model;
}

SheetModel& WorkbookModel::Sheet(std::u16string_view name) {
    const std::u16string wanted = LowerName(name);
    for (SheetEntry& entry : sheets_) {
        if (LowerName(entry.name) != wanted) continue;
        if (entry.model) return *entry.model;
        const std::string where =
            "工作簿“" + package_->Name() + "”的工作表“" + ToUtf8(entry.name) + "”";
        if (entry.part.empty() || !package_->FindPart(entry.part)) {
            throw AutomationError(where + " 已损坏：找不到它的内容。");
        }
        if (!entry.worksheet) throw AutomationError(where + " 不是普通工作表，无法读取其单元格。");
        // The context points at this object's members instead of copying them, so the tables must
        // stay in place for as long as the sheet model is used.
        SheetContext context{&sharedStrings_, &dateStyles_, date1904_};
        // The model is stored only once its constructor has succeeded; after an exception the
        // entry stays unread and a later call tries again.
        entry.model = std::make_unique<SheetModel>(*package_->ReadPart(entry.part), context, where);
        return *entry.model;
    }
    throw AutomationError("工作簿“" + package_->Name() + "”中没有名为“" + ToUtf8(name) +
                          "”的工作表。");
}

bool WorkbookModel::HasSheet(std::u16string_view name) const {
    const std::u16string wanted = LowerName(name);
    for (const SheetEntry& entry : sheets_) {
        if (LowerName(entry.name) == wanted) return true;
    }
    return false;
}

std::vector<std::u16string> WorkbookModel::SheetNames() const {
    std::vector<std::u16string> names;
    for (const SheetEntry& entry : sheets_) names.push_back(entry.name);
    return names;
}

std::uint64_t WorkbookModel::ChangeCount() const noexcept {
    std::uint64_t count = 0;
    for (const SheetEntry& entry : sheets_) {
        // A sheet that was never read has no model and cannot have changed.
        if (entry.model) count += entry.model->ChangeCount();
    }
    return count;
}

void WorkbookModel::Save(const std::filesystem::path& path) {
    // The workbook is an .xlsx now: written over the old file, it would replace the user's
    // original with a file of another format under the old name.
    if (converted_ && SameFile(path, path_)) {
        std::filesystem::path proposed = path_;
        proposed.replace_extension(".xlsx");
        throw AutomationError("工作簿“" + PathText(path_) +
                              "”是由 LibreOffice 转换读入的，只能另存为 .xlsx 工作簿（例如“" +
                              PathText(proposed) + "”），不会写回原文件。");
    }
    std::map<std::uint64_t, std::string> replaced;
    for (SheetEntry& entry : sheets_) {
        if (entry.model && entry.model->ChangeCount() > 0) {
            // A model exists only if FindPart succeeded in Sheet, which is why its result is
            // dereferenced unchecked here.
            replaced.emplace(*package_->FindPart(entry.part), entry.model->Serialize());
        }
    }
    WriteFileAtomically(path, package_->Write(replaced));
    // Reached only when writing did not throw, so a failed save leaves the workbook dirty. The
    // sheets' counters are not reset; the total is remembered instead. After saving at 3 changes,
    // undoing one gives 2, which differs from 3 and makes the workbook dirty again.
    savedChangeCount_ = ChangeCount();
}

void WorkbookModel::SaveAs(const std::filesystem::path& path) {
    // Must come first: Save compares the target with the old path while `converted_` is still set,
    // and if it throws, both members keep their values.
    Save(path);
    path_ = path;
    converted_ = false;
}

}  // namespace kalnor::xlsx
