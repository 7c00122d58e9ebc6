/*
 * Converts workbook text between raw XML bytes and UTF-16, and cell names between letters and
 * 1-based numbers. EncodeXmlText does all the escaping in one pass; the way back takes
 * DecodeXmlText on the UTF-8 bytes, then ToUtf16, then DecodeEscapedString, in that order, because
 * an escape may itself be spelled with character references. IsEscapeAt serves both directions, so
 * reader and writer agree on what counts as an escape. The functions share no state.
 */
#include "sources/XmlText.h"

#include <cstddef>

#include "sources/Utf.h"

namespace kalnor::xlsx {

namespace {

// Returns -1 for anything but a hex digit, which callers use to reject the whole sequence.
int HexValue(char32_t c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

/// Whether text[i..] is "_xHHHH_"; stores the code in `code`.
bool IsEscapeAt(std::u16string_view text, std::size_t i, char16_t& code) noexcept {
    // The length test comes first so that text[i + 6] is in range; exactly seven units from i are
    // enough. The "x" must be lower case, the digits may be either.
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_') {
        return false;
    }
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = HexValue(text[k]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    code = static_cast<char16_t>(value);
    return true;
}

void AppendEscape(std::string& out, char16_t code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
    out += '_';
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string ToUtf8(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

std::string DecodeXmlText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Only bare CRs are line ends: one written as "&#13;" goes through the reference branch
        // and stays a CR.
        if (c == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        // The longest useful reference, "&#x10FFFF;", has its semicolon 9 bytes on. Farther than
        // 12, the "&" counts as plain text.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += c;
            continue;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        char32_t cp = 0;
        bool known = true;
        if (name == "lt") {
            cp = '<';
        } else if (name == "gt") {
            cp = '>';
        } else if (name == "amp") {
            cp = '&';
        } else if (name == "quot") {
            cp = '"';
        } else if (name == "apos") {
            cp = '\'';
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            known = !digits.empty();
            for (const char d : digits) {
                const int v = hex ? HexValue(static_cast<unsigned char>(d))
                                  : (d >= '0' && d <= '9' ? d - '0' : -1);
                // Testing cp before each multiplication keeps it from wrapping on long digit
                // strings; the test after the loop catches the last digit.
                if (v < 0 || cp > 0x10FFFF) {
                    known = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
            }
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) known = false;
        } else {
            known = false;
        }
        if (!known) {
            // Only the "&" is copied and scanning resumes right behind it, so "&&lt;" still gives
            // "&<".
            out += c;
            continue;
        }
        AppendUtf8(out, cp);
        // Decoded text is not scanned again: "&amp;lt;" gives "&lt;", not "<".
        i = semi;
    }
    return out;
}

std::u16string DecodeEscapedString(std::u16string_view text) {
    if (text.find(u"_x") == std::u16string_view::npos) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t code = 0;
        if (IsEscapeAt(text, i, code)) {
            out += code;
            // With the loop's own ++i this skips all seven units, so "_x005F_x000D_" gives the
            // literal "_x000D_".
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string EncodeXmlText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        char16_t ignored = 0;
        // Each continue goes on with the next character. Tab and LF must be caught here, since the
        // control test below would escape them.
        switch (c) {
            case u'&':
                out += "&amp;";
                continue;
            case u'<':
                out += "&lt;";
                continue;
            case u'>':
                out += "&gt;";
                continue;
            case u'\r':
                out += "&#13;";
                continue;
            case u'\t':
                out += '\t';
                continue;
            case u'\n':
                out += '\n';
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
            AppendEscape(out, c);
        } else if (c == u'_' && IsEscapeAt(text, i, ignored)) {
            // A literal "_xHHHH_" would read back as one character: escape its underscore.
            AppendEscape(out, u'_');
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // An unpaired surrogate has no UTF-8 form; the escape keeps its value.
            AppendEscape(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

bool NeedsSpacePreserve(std::u16string_view text) noexcept {
    if (text.empty()) return false;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    return blank(text.front()) || blank(text.back());
}

std::optional<CellRef> ParseCellRef(std::string_view text) noexcept {
    std::size_t i = 0;
    CellRef ref;
    if (i < text.size() && text[i] == '$') ++i;
    std::size_t letters = 0;
    while (i < text.size() &&
           ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        // The caps on letters and digits hold the sums to 18278 and 9999999, so neither can
        // overflow before the range test.
        if (++letters > 3) return std::nullopt;
        // Letters are digits 1 to 26: "AB" gives 1 * 26 + 2 = 28. Setting bit 0x20 folds upper
        // case to lower.
        ref.column = ref.column * 26 + ((text[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i < text.size() && text[i] == '$') ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++digits > 7) return std::nullopt;
        ref.row = ref.row * 10 + (text[i] - '0');
        ++i;
    }
    if (i != text.size() || (letters == 0 && digits == 0)) return std::nullopt;
    // Zero already means "no row part", so a written row 0 such as "A0" is refused.
    if (ref.column > kMaxColumns || ref.row > kMaxRows || (digits > 0 && ref.row == 0)) {
        return std::nullopt;
    }
    return ref;
}

std::string ColumnName(std::int32_t column) {
    std::string name;
    while (column > 0) {
        // There is no zero letter, hence column - 1: 28 gives rest 1, "B", then 27 / 26 = 1, "A",
        // so "AB". Zero or less gives an empty name.
        const int rest = (column - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + rest));
        column = (column - 1) / 26;
    }
    return name;
}

std::string CellName(std::int32_t row, std::int32_t column) {
    return ColumnName(column) + std::to_string(row);
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) noexcept {
    if (suffix.size() > text.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char a = text[text.size() - suffix.size() + i];
        char b = suffix[i];
        // Folding in place avoids the allocation of AsciiLower, which could throw out of this
        // noexcept function.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace kalnor::xlsx
