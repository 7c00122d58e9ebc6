/*
 * Turns a pane's text back into the bytes of a text file. FormOfTextFile works out the encoding
 * and line break from a file's bytes, and that form then steers EncodeText and SaveTextInForm.
 * Encoding has two steps: line breaks and surrogates are put right in UTF-16 first, then the
 * result is converted as a whole. The bytes are complete in memory before the file is replaced.
 */
#include "app/BankText.h"

#include <iconv.h>

#include <cerrno>

#include "sources/AtomicFile.h"
#include "sources/Utf.h"

namespace kalnor::app {

namespace {

// A high surrogate followed by a low one is a single character beyond U+FFFF, such as D83D DE00;
// either half alone is malformed UTF-16.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

/// The text with its "\r\n" line breaks turned into `lineBreak` and every lone surrogate into
/// U+FFFD, so that each encoding can take it whole.
std::u16string Prepared(std::u16string_view text, std::u16string_view lineBreak) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only the pair counts as a line break: with "\n" as `lineBreak`, "a\r\nb" becomes "a\nb",
        // while a lone CR or LF in the pane is copied as it stands.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += lineBreak;
            ++i;
        } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (IsHigh(c) || IsLow(c)) {
            out += u'\uFFFD';
        } else {
            out += c;
        }
    }
    return out;
}

std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string out;
    out.reserve(2 + 2 * text.size());
    out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Shifting makes the result independent of the machine's byte order: U+4E2D is written as 4E
    // 2D big-endian and as 2D 4E little-endian.
    for (const char16_t c : text) {
        const char high = static_cast<char>(c >> 8);
        const char low = static_cast<char>(c & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

std::optional<std::string> Gb18030Bytes(std::u16string_view text) {
    // The byte order is named because the loop below lays each unit out low byte first and puts no
    // mark in front.
    iconv_t cd = iconv_open("GB18030", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in;
    in.reserve(2 * text.size());
    for (const char16_t c : text) {
        in += static_cast<char>(c & 0xFF);
        in += static_cast<char>(c >> 8);
    }
    std::string out;
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char buffer[16 * 1024];
    bool ok = true;
    while (fromLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &from, &fromLeft, &to, &toLeft);
        out.append(buffer, sizeof buffer - toLeft);
        // E2BIG only says that the buffer is full: iconv has already moved `from` and `fromLeft`
        // on, so the next round continues there. The output is appended before this test so that a
        // full buffer is not lost.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;  // cannot happen for well-formed UTF-16: GB18030 holds every character
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

TextFileForm FormOfTextFile(std::string_view bytes) {
    TextFileForm form;
    bool wide = false;
    bool bigEndian = false;
    if (bytes.starts_with("\xFF\xFE")) {
        form.encoding = TextFileForm::Encoding::Utf16Le;
        wide = true;
    } else if (bytes.starts_with("\xFE\xFF")) {
        form.encoding = TextFileForm::Encoding::Utf16Be;
        wide = true;
        bigEndian = true;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        form.encoding = TextFileForm::Encoding::Utf8WithMark;
    } else {
        // The text ends at its first zero byte, as it is read.
        const std::string_view text = bytes.substr(0, bytes.find('\0'));
        form.encoding =
            IsValidUtf8(text) ? TextFileForm::Encoding::Utf8 : TextFileForm::Encoding::Gb18030;
    }
    // The first line break, by code units in UTF-16 and by bytes otherwise (CR and LF are
    // single bytes in UTF-8 and GB18030).
    const std::size_t step = wide ? 2 : 1;
    // Reads two bytes in UTF-16, so callers must first check that `at + step` stays within the
    // file. Comparing whole units matters: the little-endian bytes 0A 4E are the character U+4E0A,
    // not a line feed.
    auto unit = [&](std::size_t at) -> unsigned {
        if (!wide) return static_cast<unsigned char>(bytes[at]);
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // The search for a zero needs its own pass over the file, because the next loop stops at the
    // first line break and a zero may come later. An odd last byte in UTF-16 is left unread.
    for (std::size_t at = wide ? 2 : 0; at + step <= bytes.size(); at += step) {
        if (unit(at) == 0) {
            form.endsEarly = true;
            break;
        }
    }
    for (std::size_t at = wide ? 2 : 0; at + step <= bytes.size(); at += step) {
        if (unit(at) == 0) break;
        // The first break speaks for the whole file: "a\nb\r\n" gives "\n", and a save then writes
        // every "\r\n" of the pane that way.
        const unsigned c = unit(at);
        if (c == '\n') {
            form.lineBreak = u"\n";
            break;
        }
        if (c == '\r') {
            // The bound makes sure that a whole unit follows before it is read; a CR at the very
            // end of the file gives "\r".
            const bool lf = at + 2 * step <= bytes.size() && unit(at + step) == '\n';
            form.lineBreak = lf ? u"\r\n" : u"\r";
            break;
        }
    }
    return form;
}

std::optional<std::string> EncodeText(std::u16string_view paneText, const TextFileForm& form) {
    const std::u16string text = Prepared(paneText, form.lineBreak);
    switch (form.encoding) {
        case TextFileForm::Encoding::Utf8:
            return Utf16ToUtf8(text);
        case TextFileForm::Encoding::Utf8WithMark:
            return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
        case TextFileForm::Encoding::Utf16Le:
            return Utf16Bytes(text, false);
        case TextFileForm::Encoding::Utf16Be:
            return Utf16Bytes(text, true);
        case TextFileForm::Encoding::Gb18030:
            break;
    }
    return Gb18030Bytes(text);
}

std::string SaveTextInForm(const std::filesystem::path& path, std::u16string_view paneText,
                           const TextFileForm& form) {
    // A failed conversion returns before ReplaceFileAtomically is called, so the file at `path`
    // keeps its old content.
    const std::optional<std::string> bytes = EncodeText(paneText, form);
    if (!bytes) return "这个系统没有 GB18030 编码的转换";
    return ReplaceFileAtomically(path, {std::string_view(*bytes)});
}

}  // namespace kalnor::app
