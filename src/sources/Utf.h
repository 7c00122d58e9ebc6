#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalnor {

/// UTF-8 to UTF-16. Invalid or truncated sequences, overlong forms and encoded surrogates each
/// become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

/// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

/// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

/// Whether `text` is entirely well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

/// A file name's bytes as UTF-16 without loss: well-formed UTF-8 is decoded, and every other
/// byte b becomes the lone low surrogate U+DC00 + b (U+DC80..U+DCFF), so that a name in another
/// code page (a GBK name unpacked from a Windows archive) comes back byte for byte from
/// Utf16ToPathBytes.
std::u16string PathBytesToUtf16(std::string_view bytes);

/// The bytes a PathBytesToUtf16 text stands for: U+DC80..U+DCFF become the byte they hold,
/// everything else becomes UTF-8; any other unpaired surrogate becomes U+FFFD.
std::string Utf16ToPathBytes(std::u16string_view text);

/// PathBytesToUtf16 of a path's bytes.
std::u16string PathToUtf16(const std::filesystem::path& path);
/// The path whose bytes a PathToUtf16 text stands for.
std::filesystem::path Utf16ToPath(std::u16string_view text);

/// A path text as it is shown (panes, messages): every byte that is not UTF-8 (U+DC80..U+DCFF)
/// shows as U+FFFD, because its characters in the code page it came from are unknown.
std::u16string PathDisplayText(std::u16string_view text);
/// A path as shown in messages: its bytes as UTF-8, every byte that is not UTF-8 as U+FFFD.
std::string PathDisplayUtf8(const std::filesystem::path& path);

/// How far one step of a piecewise conversion got.
struct UtfStep {
    std::size_t read = 0;     ///< input consumed (bytes or code units)
    std::size_t written = 0;  ///< output produced (code units or bytes)
    bool wellFormed = true;   ///< false: stopped on an ill-formed UTF-8 sequence at `read`
};

/// Decodes UTF-8 `bytes` into `out`, which has room for bytes.size() code units (no sequence
/// yields more units than it has bytes). With `replace`, each ill-formed sequence becomes
/// U+FFFD exactly as in Utf8ToUtf16; without it, decoding stops at the first one with
/// wellFormed false. Unless `last`, a sequence cut short by the end of `bytes` is left unread,
/// so that the caller can pass it again in front of the bytes that follow.
UtfStep DecodeUtf8(std::string_view bytes, char16_t* out, bool last, bool replace) noexcept;

/// Code units a piece of UTF-16 holds at most when it is turned into UTF-8 in pieces.
inline constexpr std::size_t kUtf8PieceUnits = 16 * 1024;

/// Encodes up to kUtf8PieceUnits code units from the front of `text` as UTF-8 into `out`, which
/// has room for 3 * kUtf8PieceUnits bytes, never splitting a surrogate pair between pieces.
/// Reads at least one code unit when `text` is not empty.
UtfStep EncodeUtf8Piece(std::u16string_view text, char* out) noexcept;

/// Hands `text` as UTF-8 to `write` (called with a std::string_view) in pieces of at most
/// 3 * kUtf8PieceUnits bytes, so that a long text needs no second copy of itself in memory.
template <class Write>
void WriteUtf8InPieces(std::u16string_view text, Write&& write) {
    char buffer[3 * kUtf8PieceUnits];
    while (!text.empty()) {
        const UtfStep step = EncodeUtf8Piece(text, buffer);
        write(std::string_view(buffer, step.written));
        text.remove_prefix(step.read);
    }
}

}  // namespace kalnor
