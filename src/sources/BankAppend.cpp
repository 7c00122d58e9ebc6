#include "sources/BankAppend.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "sources/AtomicFile.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Gb18030 };

/// The encoding the bank reader (DecodeTextFileBytes) gives these bytes, and the length of
/// their byte-order mark.
Encoding EncodingOf(std::string_view bytes, std::size_t& markBytes) {
    markBytes = 0;
    if (bytes.starts_with("\xFF\xFE")) {
        markBytes = 2;
        return Encoding::Utf16Le;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        markBytes = 2;
        return Encoding::Utf16Be;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        markBytes = 3;
        return Encoding::Utf8;
    }
    // Unmarked: UTF-8 when the bytes up to the first zero byte are valid UTF-8.
    return IsValidUtf8(bytes.substr(0, bytes.find('\0'))) ? Encoding::Utf8 : Encoding::Gb18030;
}

/// The first line break of `text` (CR LF, CR or LF), or null when it has none.
std::optional<std::u16string_view> FirstLineBreak(std::u16string_view text) {
    const std::size_t at = text.find_first_of(u"\r\n");
    if (at == std::u16string_view::npos) return std::nullopt;
    if (text[at] == u'\n') return u"\n";
    return at + 1 < text.size() && text[at + 1] == u'\n' ? std::u16string_view(u"\r\n")
                                                         : std::u16string_view(u"\r");
}

/// `text` in GB18030 through iconv; null when it cannot be converted (every Unicode character
/// has a GB18030 form, so only a lone surrogate or a missing converter can fail it).
std::optional<std::string> ToGb18030(std::u16string_view text) {
    iconv_t cd = iconv_open("GB18030", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in;
    in.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        in.push_back(static_cast<char>(unit & 0xFF));
        in.push_back(static_cast<char>(unit >> 8));
    }
    std::string out(text.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

/// `text` in `encoding`, without a byte-order mark.
std::optional<std::string> Encode(std::u16string_view text, Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8:
            return Utf16ToUtf8(text);
        case Encoding::Gb18030:
            return ToGb18030(text);
        case Encoding::Utf16Le:
        case Encoding::Utf16Be: {
            const bool big = encoding == Encoding::Utf16Be;
            std::string bytes;
            bytes.reserve(text.size() * 2);
            for (const char16_t unit : text) {
                const auto high = static_cast<char>(unit >> 8);
                const auto low = static_cast<char>(unit & 0xFF);
                bytes.push_back(big ? high : low);
                bytes.push_back(big ? low : high);
            }
            return bytes;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string AppendToTextBank(const std::filesystem::path& bank, std::u16string_view kept) {
    const std::string name = "文件“" + PathDisplayUtf8(bank) + "”";
    const auto readFailed = [&](const std::string& reason) {
        return "读文件失败！" + name + "：" + reason;
    };
    const auto writeFailed = [&](const std::string& reason) {
        return "写文件失败！" + name + "：" + reason;
    };

    if (kept.starts_with(u'\uFEFF')) kept.remove_prefix(1);
    if (kept.empty()) return {};  // nothing kept: the bank stays as it is, byte for byte

    TextFileProblem problem;
    const std::optional<std::string> bytes = ReadFileBytes(bank, &problem);
    if (!bytes) return readFailed(problem.reason);
    std::size_t markBytes = 0;
    const Encoding encoding = EncodingOf(*bytes, markBytes);
    const std::u16string text = DecodeTextFileBytes(*bytes);

    // The reader ends the bank's text at its first zero character: whatever came after it,
    // the kept questions included, would never be read again.
    const bool utf16 = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    const std::string_view body = std::string_view(*bytes).substr(markBytes);
    bool endsEarly = false;
    if (utf16) {
        for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
            if (body[i] == '\0' && body[i + 1] == '\0') endsEarly = true;
        }
    } else {
        endsEarly = body.find('\0') != std::string_view::npos;
    }
    if (endsEarly) {
        return writeFailed("题库中有零字符，读题库时其后的内容都会被忽略，不能在末尾追加");
    }

    // A UTF-16 bank of an odd number of bytes: little-endian, a last byte other than zero is
    // read as a whole character and is completed as one; otherwise it is no character, and
    // text after it would be read one byte out of step.
    std::string padding;
    if (utf16 && body.size() % 2 != 0) {
        if (encoding == Encoding::Utf16Be || body.back() == '\0') {
            return writeFailed("题库最后有半个UTF-16字符，不能在末尾追加");
        }
        padding.push_back('\0');
    }

    // The bank's own line break; a bank without any takes that of the kept questions.
    const std::u16string_view lineBreak =
        FirstLineBreak(text).value_or(FirstLineBreak(kept).value_or(u"\r\n"));

    // Every kept line goes in with the bank's line break; the first is set off from a bank
    // whose last line has none.
    std::u16string added;
    added.reserve(kept.size() + kept.size() / 8 + 2);
    if (!text.empty() && text.back() != u'\n' && text.back() != u'\r') added += lineBreak;
    while (!kept.empty()) {
        const std::size_t end = kept.find_first_of(u"\r\n");
        if (end == std::u16string_view::npos) {
            added += kept;
            added += lineBreak;
            break;
        }
        added += kept.substr(0, end);
        added += lineBreak;
        const bool crlf = kept[end] == u'\r' && end + 1 < kept.size() && kept[end + 1] == u'\n';
        kept.remove_prefix(end + (crlf ? 2 : 1));
    }

    const std::optional<std::string> encoded = Encode(added, encoding);
    if (!encoded) return writeFailed("无法把题目转换成题库的编码（GB18030）");
    if (bytes->size() + padding.size() + encoded->size() >= kMaxTextFileBytes) {
        return writeFailed("追加后题库将达到2 GiB，文本文件须小于2 GiB");
    }
    const std::string reason = ReplaceFileAtomically(bank, {*bytes, padding, *encoded});
    if (!reason.empty()) return writeFailed(reason);
    return {};
}

}  // namespace kalnor
