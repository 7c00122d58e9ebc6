#include "sources/XlsxSheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "sources/AutomationError.h"
#include "sources/XmlText.h"

namespace kalnor::xlsx {

namespace {

/// Parsing keeps everything needed to write the tree back unchanged: references stay as
/// written (no parse_escapes), line ends stay (no parse_eol), whitespace-only text, comments,
/// processing instructions, CDATA and the declaration are kept.
constexpr unsigned kRawParse = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                               pugi::parse_declaration | pugi::parse_doctype |
                               pugi::parse_ws_pcdata;

bool Is(pugi::xml_node node, const char* localName) noexcept {
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), localName) == 0;
}

pugi::xml_node Child(pugi::xml_node parent, const char* localName) noexcept {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (Is(child, localName)) return child;
    }
    return {};
}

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

template <class Int>
bool ParseInt(std::string_view text, Int& value) noexcept {
    text = Trim(text);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseDouble(std::string_view text, double& value) noexcept {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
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
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !ParseInt(text.substr(0, 4), y) ||
        !ParseInt(text.substr(5, 2), mo) || !ParseInt(text.substr(8, 2), d) || mo < 1 || mo > 12 ||
        d < 1 || d > 31) {
        return false;
    }
    double fraction = 0;
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') return false;
        std::string_view time = text.substr(11);
        if (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
        unsigned h = 0;
        unsigned mi = 0;
        double s = 0;
        if (time.size() < 5 || time[2] != ':' || !ParseInt(time.substr(0, 2), h) ||
            !ParseInt(time.substr(3, 2), mi)) {
            return false;
        }
        if (time.size() > 6 && time[5] == ':' && !ParseDouble(time.substr(6), s)) return false;
        fraction = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    }
    serial = static_cast<double>(DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30)) + fraction;
    return true;
}

std::string ShortestNumber(double value) {
    if (value == 0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

struct SortKey {
    int kind;  // 0 number, 1 text, 2 boolean, 3 error, 4 empty
    double number = 0;
    std::u16string text;
};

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

bool KeyLess(const SortKey& a, const SortKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.kind == 1) return a.text < b.text;
    return a.number < b.number;
}

/// An attribute value in the raw tree is written back as it stands; a raw double quote
/// (possible in a single-quoted attribute) must become a reference in double quotes.
void QuoteAttributes(pugi::xml_node node) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        const std::string_view value = attribute.value();
        if (value.find('"') == std::string_view::npos) continue;
        std::string fixed;
        for (const char c : value) {
            if (c == '"') {
                fixed += "&quot;";
            } else {
                fixed += c;
            }
        }
        attribute.set_value(fixed.c_str());
    }
}

struct QuoteWalker final : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
        if (node.type() == pugi::node_element) QuoteAttributes(node);
        return true;
    }
};

class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, std::size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

}  // namespace

namespace {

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

void LoadRawXml(pugi::xml_document& doc, std::string& data, const std::string& where) {
    CheckParsed(doc,
                doc.load_buffer_inplace(data.data(), data.size(), kRawParse, pugi::encoding_auto),
                where);
}

void LoadXml(pugi::xml_document& doc, const std::string& data, const std::string& where) {
    CheckParsed(doc,
                doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_doctype,
                                pugi::encoding_auto),
                where);
}

const char* LocalName(const char* name) noexcept {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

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

SheetModel::SheetModel(std::string xml, SheetContext context, std::string where)
    : buffer_(std::move(xml)), context_(context), where_(std::move(where)) {
    LoadRawXml(doc_, buffer_, where_);
    root_ = doc_.document_element();
    if (!Is(root_, "worksheet")) {
        throw AutomationError(where_ + " 不是普通工作表，无法读取其单元格。");
    }
    sheetData_ = Child(root_, "sheetData");
    const char* rootName = root_.name();
    prefix_.assign(rootName, static_cast<std::size_t>(LocalName(rootName) - rootName));
    BuildIndex();
}

void SheetModel::Damaged(const std::string& what) const {
    throw AutomationError(where_ + " 已损坏：" + what + "。");
}

std::string SheetModel::Name(const char* localName) const { return prefix_ + localName; }

void SheetModel::BuildIndex() {
    rows_.clear();
    if (!sheetData_) {
        RecomputeBox();
        return;
    }
    std::uint64_t cellCount = 0;
    std::int32_t previousRow = 0;
    for (pugi::xml_node row = sheetData_.first_child(); row; row = row.next_sibling()) {
        if (!Is(row, "row")) continue;
        std::int32_t rowNumber = 0;
        if (const pugi::xml_attribute r = row.attribute("r")) {
            if (!ParseInt(r.value(), rowNumber) || rowNumber < 1 || rowNumber > kMaxRows) {
                Damaged(std::string("无效的行号 ") + r.value());
            }
        } else {
            rowNumber = previousRow + 1;
            // A row without a number takes the row of its first cell reference, if any.
            for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
                if (!Is(c, "c")) continue;
                if (const auto ref = ParseCellRef(c.attribute("r").value()); ref && ref->row > 0) {
                    rowNumber = ref->row;
                }
                break;
            }
            if (rowNumber > kMaxRows) Damaged("行数超出工作表范围");
        }
        RowSlot slot{rowNumber, row, {}};
        std::int32_t previousColumn = 0;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
            if (!Is(c, "c")) continue;
            std::int32_t column = 0;
            if (const pugi::xml_attribute r = c.attribute("r")) {
                const auto ref = ParseCellRef(r.value());
                if (!ref || ref->column == 0) Damaged(std::string("无效的单元格引用 ") + r.value());
                column = ref->column;
            } else {
                column = previousColumn + 1;
                if (column > kMaxColumns) Damaged("列数超出工作表范围");
            }
            if (!slot.cells.empty() && column <= slot.cells.back().column) ordered_ = false;
            slot.cells.push_back({column, c});
            previousColumn = column;
            if (++cellCount > kMaxCells) {
                throw AutomationError(where_ + " 的单元格超过 1 亿个，太多，无法读取。");
            }
        }
        if (!rows_.empty() && rowNumber <= rows_.back().row) ordered_ = false;
        rows_.push_back(std::move(slot));
        previousRow = rowNumber;
    }
    if (!ordered_) {
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const RowSlot& a, const RowSlot& b) { return a.row < b.row; });
        for (RowSlot& slot : rows_) {
            std::stable_sort(
                slot.cells.begin(), slot.cells.end(),
                [](const CellSlot& a, const CellSlot& b) { return a.column < b.column; });
        }
    }
    RecomputeBox();
}

void SheetModel::RecomputeBox() noexcept {
    CellBox box;
    for (const RowSlot& slot : rows_) {
        if (slot.cells.empty()) continue;
        if (box.empty) {
            box = CellBox{slot.row, slot.cells.front().column, slot.row, slot.cells.back().column,
                          false};
            continue;
        }
        box.firstRow = std::min(box.firstRow, slot.row);
        box.lastRow = std::max(box.lastRow, slot.row);
        box.firstColumn = std::min(box.firstColumn, slot.cells.front().column);
        box.lastColumn = std::max(box.lastColumn, slot.cells.back().column);
    }
    box_ = box;
}

CellValue SheetModel::Value(std::int32_t row, std::int32_t column) const {
    const auto rowIt =
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
    if (rowIt == rows_.end() || rowIt->row != row) return {};
    const auto cellIt =
        std::lower_bound(rowIt->cells.begin(), rowIt->cells.end(), column,
                         [](const CellSlot& slot, std::int32_t c) { return slot.column < c; });
    if (cellIt == rowIt->cells.end() || cellIt->column != column) return {};
    return ValueOf(cellIt->node, row, column);
}

CellValue SheetModel::ValueOf(pugi::xml_node cell, std::int32_t row, std::int32_t column) const {
    const std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") {
        if (const pugi::xml_node is = Child(cell, "is")) return StringItemText(is);
    }
    const pugi::xml_node v = Child(cell, "v");
    if (!v) return {};  // an empty cell, or a formula that has not been calculated
    const std::string text = ElementText(v);
    if (type == "s") {
        std::size_t index = 0;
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
        return ToUtf16(text);
    }
    if (Trim(text).empty()) return {};
    double number = 0;
    if (!ParseDouble(text, number)) return ToUtf16(text);
    std::size_t style = 0;
    if (context_.dateStyles != nullptr && ParseInt(cell.attribute("s").value(), style) &&
        style < context_.dateStyles->size() && (*context_.dateStyles)[style]) {
        if (context_.date1904) {
            number += 1462;
        } else if (number >= 1 && number < 60) {
            number += 1;  // the 1900 system counts a 29 February 1900 that did not exist
        }
        return CellDate{number};
    }
    return number;
}

void SheetModel::EnsureExplicitRefs() {
    if (refsExplicit_) return;
    if (!sheetData_) {
        // A sheet part without <sheetData> gets one where the element order wants it.
        static const char* const kBefore[] = {"sheetCalcPr",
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
        pugi::xml_node next;
        for (pugi::xml_node child = root_.first_child(); child && !next;
             child = child.next_sibling()) {
            for (const char* name : kBefore) {
                if (Is(child, name)) {
                    next = child;
                    break;
                }
            }
        }
        const std::string name = Name("sheetData");
        sheetData_ =
            next ? root_.insert_child_before(name.c_str(), next) : root_.append_child(name.c_str());
    }
    for (RowSlot& slot : rows_) {
        if (!slot.node.attribute("r")) {
            slot.node.prepend_attribute("r").set_value(std::to_string(slot.row).c_str());
        }
        for (CellSlot& cell : slot.cells) {
            if (!cell.node.attribute("r")) {
                cell.node.prepend_attribute("r").set_value(CellName(slot.row, cell.column).c_str());
            }
        }
        if (!ordered_) {
            for (CellSlot& cell : slot.cells) slot.node.append_move(cell.node);
        }
    }
    if (!ordered_) {
        for (RowSlot& slot : rows_) sheetData_.append_move(slot.node);
        ordered_ = true;
    }
    refsExplicit_ = true;
}

SheetModel::RowSlot& SheetModel::FindOrInsertRow(std::int32_t row) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
    if (it != rows_.end() && it->row == row) return *it;
    const std::string name = Name("row");
    pugi::xml_node node = it != rows_.end() ? sheetData_.insert_child_before(name.c_str(), it->node)
                                            : sheetData_.append_child(name.c_str());
    node.append_attribute("r").set_value(std::to_string(row).c_str());
    return *rows_.insert(it, RowSlot{row, node, {}});
}

SheetModel::CellSlot& SheetModel::FindOrInsertCell(RowSlot& row, std::int32_t column) {
    auto it =
        std::lower_bound(row.cells.begin(), row.cells.end(), column,
                         [](const CellSlot& slot, std::int32_t c) { return slot.column < c; });
    if (it != row.cells.end() && it->column == column) return *it;
    const std::string name = Name("c");
    pugi::xml_node node = it != row.cells.end()
                              ? row.node.insert_child_before(name.c_str(), it->node)
                              : row.node.append_child(name.c_str());
    node.append_attribute("r").set_value(CellName(row.row, column).c_str());
    // The row's "spans" hint must cover the new cell: widen a single span, drop any other.
    if (pugi::xml_attribute spans = row.node.attribute("spans")) {
        const std::string_view text = spans.value();
        const std::size_t colon = text.find(':');
        std::int32_t low = 0;
        std::int32_t high = 0;
        if (colon != std::string_view::npos && ParseInt(text.substr(0, colon), low) &&
            ParseInt(text.substr(colon + 1), high)) {
            const std::string widened = std::to_string(std::min(low, column)) + ":" +
                                        std::to_string(std::max(high, column));
            spans.set_value(widened.c_str());
        } else {
            row.node.remove_attribute(spans);
        }
    }
    return *row.cells.insert(it, CellSlot{column, node});
}

void SheetModel::SetValue(std::int32_t row, std::int32_t column, const CellValue& value) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
        throw AutomationError("单元格位置超出工作表范围。");
    }
    EnsureExplicitRefs();
    RowSlot& rowSlot = FindOrInsertRow(row);
    pugi::xml_node cell = FindOrInsertCell(rowSlot, column).node;
    while (pugi::xml_node child = cell.first_child()) cell.remove_child(child);
    for (const char* name : {"t", "cm", "vm", "ph"}) cell.remove_attribute(name);
    auto appendValue = [&](const std::string& raw) {
        cell.append_child(Name("v").c_str()).append_child(pugi::node_pcdata).set_value(raw.c_str());
    };
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        cell.append_attribute("t").set_value("inlineStr");
        pugi::xml_node t = cell.append_child(Name("is").c_str()).append_child(Name("t").c_str());
        if (NeedsSpacePreserve(*text)) t.append_attribute("xml:space").set_value("preserve");
        t.append_child(pugi::node_pcdata).set_value(EncodeXmlText(*text).c_str());
    } else if (const auto* number = std::get_if<double>(&value)) {
        appendValue(ShortestNumber(*number));
    } else if (const auto* date = std::get_if<CellDate>(&value)) {
        appendValue(ShortestNumber(date->serial));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        cell.append_attribute("t").set_value("b");
        appendValue(*flag ? "1" : "0");
    } else if (const auto* error = std::get_if<CellError>(&value)) {
        cell.append_attribute("t").set_value("e");
        appendValue(EncodeXmlText(error->text));
    }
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

std::function<void()> SheetModel::KeepCell(std::int32_t row, std::int32_t column) {
    EnsureExplicitRefs();
    bool rowExisted = false;
    std::optional<std::string> spans;
    std::shared_ptr<pugi::xml_document> copy;
    const auto rowIt =
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
    if (rowIt != rows_.end() && rowIt->row == row) {
        rowExisted = true;
        if (const pugi::xml_attribute a = rowIt->node.attribute("spans")) spans = a.value();
        const auto cellIt =
            std::lower_bound(rowIt->cells.begin(), rowIt->cells.end(), column,
                             [](const CellSlot& slot, std::int32_t c) { return slot.column < c; });
        if (cellIt != rowIt->cells.end() && cellIt->column == column) {
            copy = std::make_shared<pugi::xml_document>();
            copy->append_copy(cellIt->node);
        }
    }
    const CellBox box = box_;
    const std::uint64_t count = changeCount_;
    return [this, row, column, rowExisted, spans, copy, box, count] {
        const auto rowIt =
            std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
        if (rowIt == rows_.end() || rowIt->row != row) return;
        const auto cellIt =
            std::lower_bound(rowIt->cells.begin(), rowIt->cells.end(), column,
                             [](const CellSlot& slot, std::int32_t c) { return slot.column < c; });
        if (cellIt != rowIt->cells.end() && cellIt->column == column) {
            if (copy) {
                const pugi::xml_node restored =
                    rowIt->node.insert_copy_before(copy->first_child(), cellIt->node);
                rowIt->node.remove_child(cellIt->node);
                cellIt->node = restored;
            } else {
                rowIt->node.remove_child(cellIt->node);
                rowIt->cells.erase(cellIt);
            }
        }
        if (!rowExisted) {
            if (rowIt->cells.empty()) {
                sheetData_.remove_child(rowIt->node);
                rows_.erase(rowIt);
            }
        } else if (spans) {
            pugi::xml_attribute a = rowIt->node.attribute("spans");
            if (!a) a = rowIt->node.append_attribute("spans");
            a.set_value(spans->c_str());
        } else {
            rowIt->node.remove_attribute("spans");
        }
        box_ = box;
        changeCount_ = count;
    };
}

void SheetModel::SortRows(std::int32_t firstRow, std::int32_t lastRow, std::int32_t column) {
    if (firstRow < 1 || lastRow > kMaxRows || firstRow >= lastRow) return;
    auto overlaps = [&](std::string_view ref) {
        const std::size_t colon = ref.find(':');
        const auto a = ParseCellRef(ref.substr(0, colon));
        const auto b = colon == std::string_view::npos ? a : ParseCellRef(ref.substr(colon + 1));
        if (!a || !b) return true;
        return !(std::max(a->row, b->row) < firstRow || std::min(a->row, b->row) > lastRow);
    };
    if (const pugi::xml_node merges = Child(root_, "mergeCells")) {
        for (pugi::xml_node merge = merges.first_child(); merge; merge = merge.next_sibling()) {
            if (Is(merge, "mergeCell") && overlaps(merge.attribute("ref").value())) {
                throw AutomationError("要排序的行中有合并单元格，无法排序。");
            }
        }
    }
    auto first = std::lower_bound(rows_.begin(), rows_.end(), firstRow,
                                  [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
    auto last = std::upper_bound(first, rows_.end(), lastRow,
                                 [](std::int32_t r, const RowSlot& slot) { return r < slot.row; });
    for (auto it = first; it != last; ++it) {
        for (const CellSlot& cell : it->cells) {
            const pugi::xml_node f = Child(cell.node, "f");
            const std::string_view kind = f.attribute("t").value();
            if (f && (kind == "shared" || kind == "array")) {
                throw AutomationError("要排序的行中有共享公式或数组公式，无法排序。");
            }
        }
    }
    EnsureExplicitRefs();
    first = std::lower_bound(rows_.begin(), rows_.end(), firstRow,
                             [](const RowSlot& slot, std::int32_t r) { return slot.row < r; });
    last = std::upper_bound(first, rows_.end(), lastRow,
                            [](std::int32_t r, const RowSlot& slot) { return r < slot.row; });
    // Every sheet row of the range takes part, stored or not: a row that is not stored has
    // an empty key.
    struct Item {
        SortKey key;
        RowSlot* slot;  // null: a row that is not stored
    };
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(lastRow - firstRow + 1));
    auto stored = first;
    for (std::int32_t r = firstRow; r <= lastRow; ++r) {
        if (stored != last && stored->row == r) {
            items.push_back({KeyOf(Value(r, column)), &*stored});
            ++stored;
        } else {
            items.push_back({SortKey{4, 0, {}}, nullptr});
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return KeyLess(a.key, b.key); });
    std::vector<RowSlot> moved;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].slot == nullptr) continue;
        RowSlot slot = std::move(*items[i].slot);
        slot.row = firstRow + static_cast<std::int32_t>(i);
        slot.node.attribute("r").set_value(std::to_string(slot.row).c_str());
        for (CellSlot& cell : slot.cells) {
            cell.node.attribute("r").set_value(CellName(slot.row, cell.column).c_str());
        }
        moved.push_back(std::move(slot));
    }
    const pugi::xml_node after = last != rows_.end() ? last->node : pugi::xml_node();
    for (const RowSlot& slot : moved) {
        if (after) {
            sheetData_.insert_move_before(slot.node, after);
        } else {
            sheetData_.append_move(slot.node);
        }
    }
    const auto firstIndex = first - rows_.begin();
    rows_.erase(first, last);
    rows_.insert(rows_.begin() + firstIndex, std::make_move_iterator(moved.begin()),
                 std::make_move_iterator(moved.end()));
    RecomputeBox();
    ++changeCount_;
}

void SheetModel::UpdateDimension() {
    std::string ref = CellName(box_.firstRow, box_.firstColumn);
    if (box_.lastRow != box_.firstRow || box_.lastColumn != box_.firstColumn) {
        ref += ":" + CellName(box_.lastRow, box_.lastColumn);
    }
    pugi::xml_node dimension = Child(root_, "dimension");
    if (!dimension) {
        // <dimension> comes right after <sheetPr>, or first.
        const std::string name = Name("dimension");
        const pugi::xml_node sheetPr = Child(root_, "sheetPr");
        dimension = sheetPr ? root_.insert_child_after(name.c_str(), sheetPr)
                            : root_.prepend_child(name.c_str());
    }
    pugi::xml_attribute attribute = dimension.attribute("ref");
    if (!attribute) attribute = dimension.append_attribute("ref");
    attribute.set_value(ref.c_str());
}

std::string SheetModel::Serialize() {
    UpdateDimension();
    QuoteAttributes(root_);
    QuoteWalker walker;
    root_.traverse(walker);
    for (pugi::xml_node node = doc_.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_declaration) continue;
        // The tree is written as UTF-8 whatever the file was read in.
        if (pugi::xml_attribute encoding = node.attribute("encoding")) {
            if (AsciiLower(encoding.value()) != "utf-8") encoding.set_value("UTF-8");
        }
    }
    std::string out;
    out.reserve(buffer_.size() + buffer_.size() / 8);
    StringWriter writer(out);
    doc_.save(writer, "", pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration,
              pugi::encoding_utf8);
    return out;
}

}  // namespace kalnor::xlsx
