#include "sources/Utf.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalnor {
namespace {

/// Bytes of UTF-8 decoded at a time into a buffer on the stack.
constexpr std::size_t kDecodePiece = 16 * 1024;

/// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`, or returns
/// -1 and advances past the longest ill-formed prefix (at least one byte).
std::int32_t DecodeOne(std::string_view text, std::size_t& i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    std::int32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return -1;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        if (k >= text.size()) {
            i = k;
            return -1;
        }
        const unsigned char b = byte(k);
        const unsigned char low = n == 1 ? lo : 0x80;
        const unsigned char high = n == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            i = k;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = k;
    return cp;
}

/// Copies the run of ASCII bytes at the front of `in` (which starts with one) to `out` as code
/// units; returns its length. `out` has room for `n` units.
std::size_t CopyAsciiRun(const unsigned char* in, std::size_t n, char16_t* out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: all sixteen are widened and stored, and the run ends at the
    // first byte with its high bit set (the units stored past it are overwritten later).
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
        i += 16;
    }
#else
    // Eight bytes at a time through a 64-bit word.
    while (i + 8 <= n) {
        std::uint64_t word = 0;
        for (int k = 0; k < 8; ++k) word |= std::uint64_t{in[i + k]} << (8 * k);
        const std::uint64_t high = word & 0x8080808080808080ULL;
        const std::size_t ascii = high == 0 ? 8 : std::countr_zero(high) / 8;
        for (std::size_t k = 0; k < ascii; ++k) out[i + k] = in[i + k];
        if (ascii < 8) return i + ascii;
        i += 8;
    }
#endif
    while (i < n && in[i] < 0x80) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

/// Decodes the longest front of `in` made of ASCII and of well-formed two- and three-byte
/// sequences, the bulk of any question bank. Stops on anything else (a four-byte sequence, an
/// ill-formed or cut-short one) for DecodeOne to settle. `out` has room for `n` units.
UtfStep DecodeCommonRun(const unsigned char* in, std::size_t n, char16_t* out) noexcept {
    std::size_t i = 0, o = 0;
    while (i < n) {
        unsigned b0 = in[i];
        if (b0 < 0x80) {
            // The run's units go to out + o, which is at or before in + i: room enough.
            const std::size_t run = CopyAsciiRun(in + i, n - i, out + o);
            i += run;
            o += run;
            continue;
        }
        if ((b0 & 0xF0) == 0xE0) {
            // Runs of three-byte sequences (all of Chinese) without going back to the top.
            do {
                if (n - i < 3) return {i, o, true};
                const unsigned b1 = in[i + 1], b2 = in[i + 2];
                if (((b1 | (b2 << 8)) & 0xC0C0) != 0x8080) return {i, o, true};
                // E0 must not start an overlong form, ED not an encoded surrogate.
                if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return {i, o, true};
                out[o++] =
                    static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
                i += 3;
            } while (i < n && ((b0 = in[i]) & 0xF0) == 0xE0);
            continue;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (n - i < 2) break;
            const unsigned b1 = in[i + 1];
            if ((b1 & 0xC0) != 0x80) break;
            out[o++] = static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
            i += 2;
            continue;
        }
        break;
    }
    return {i, o, true};
}

/// Writes `cp` (at most U+10FFFF) as UTF-8 at `out`; returns the end.
char* PutUtf8(char* out, std::uint32_t cp) noexcept {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

/// Encodes all of `in` (which does not end in a high surrogate whose partner follows
/// elsewhere) into `out`, with room for 3 bytes a unit; returns the bytes written.
std::size_t EncodeUtf8(const char16_t* in, std::size_t n, char* out) noexcept {
    char* const start = out;
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t c = in[i];
        if (c < 0x80) {
#if defined(__SSE2__)
            // Eight ASCII units at a time: eight bytes are stored, and the run ends at the
            // first unit of U+0080 or above. out - start <= 3 * i keeps the store in bounds.
            while (i + 8 <= n) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const __m128i ascii = _mm_cmpeq_epi16(
                    _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                    _mm_setzero_si128());
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ascii));
                const std::size_t run = static_cast<std::size_t>(std::countr_one(mask)) / 2;
                i += run;
                out += run;
                if (run < 8) break;
            }
#endif
            while (i < n && in[i] < 0x80) *out++ = static_cast<char>(in[i++]);
            continue;
        }
        const auto threeBytes = [](std::uint32_t u) { return u >= 0x800 && u - 0xD800 > 0x7FF; };
        if (threeBytes(c)) {
            // Runs of three-byte characters (all of Chinese) without going back to the top.
            std::uint32_t u = c;
            do {
                out[0] = static_cast<char>(0xE0 | (u >> 12));
                out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (u & 0x3F));
                out += 3;
                ++i;
            } while (i < n && threeBytes(u = in[i]));
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else if (c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out = PutUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00u));
            i += 2;
        } else {
            out = PutUtf8(out, 0xFFFD);  // an unpaired surrogate
            ++i;
        }
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    char buffer[4];
    out.append(buffer, PutUtf8(buffer, static_cast<std::uint32_t>(cp)));
}

UtfStep DecodeUtf8(std::string_view bytes, char16_t* out, bool last, bool replace) noexcept {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0, o = 0;
    for (;;) {
        const UtfStep run = DecodeCommonRun(in + i, n - i, out + o);
        i += run.read;
        o += run.written;
        if (i >= n) break;
        std::size_t next = i;
        const std::int32_t cp = DecodeOne(bytes, next);
        if (cp < 0 && next >= n && !last) break;  // may be completed by the bytes that follow
        if (cp < 0) {
            if (!replace) return {i, o, false};
            out[o++] = u'\uFFFD';
        } else if (cp >= 0x10000) {
            const auto v = static_cast<std::uint32_t>(cp - 0x10000);
            out[o++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out[o++] = static_cast<char16_t>(cp);
        }
        i = next;
    }
    return {i, o, true};
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char16_t buffer[kDecodePiece];
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, kDecodePiece);
        const UtfStep step = DecodeUtf8(piece, buffer, piece.size() == text.size(), true);
        out.append(buffer, step.written);
        text.remove_prefix(step.read);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) noexcept {
    char16_t buffer[kDecodePiece];
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, kDecodePiece);
        const UtfStep step = DecodeUtf8(piece, buffer, piece.size() == text.size(), false);
        if (!step.wellFormed) return false;
        text.remove_prefix(step.read);
    }
    return true;
}

UtfStep EncodeUtf8Piece(std::u16string_view text, char* out) noexcept {
    std::size_t take = std::min(text.size(), kUtf8PieceUnits);
    // A high surrogate whose partner is in the next piece waits for that piece.
    if (take < text.size() && take > 1 && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF) {
        --take;
    }
    return {take, EncodeUtf8(text.data(), take, out), true};
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::size_t bytes = 0;
    for (const char16_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;  // a pair: 3 + 3 >= 4
    std::string out;
    out.reserve(bytes);
    WriteUtf8InPieces(text, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::u16string PathBytesToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t next = i;
        const std::int32_t cp = DecodeOne(bytes, next);
        if (cp < 0) {
            // Each byte of an ill-formed sequence on its own (all of them are 0x80 or above).
            for (; i < next; ++i) {
                out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
            }
            continue;
        }
        if (cp >= 0x10000) {
            const auto v = static_cast<std::uint32_t>(cp - 0x10000);
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = next;
    }
    return out;
}

std::string Utf16ToPathBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    char buffer[4];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t c = text[i];
        std::uint32_t cp = c;
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        out.append(buffer, PutUtf8(buffer, cp));
    }
    return out;
}

std::u16string PathToUtf16(const std::filesystem::path& path) {
    return PathBytesToUtf16(path.native());
}

std::filesystem::path Utf16ToPath(std::u16string_view text) {
    return std::filesystem::path(Utf16ToPathBytes(text));
}

std::u16string PathDisplayText(std::u16string_view text) {
    std::u16string shown(text);
    for (char16_t& c : shown) {
        if (c >= 0xDC80 && c <= 0xDCFF) c = u'\uFFFD';
    }
    return shown;
}

std::string PathDisplayUtf8(const std::filesystem::path& path) {
    return Utf16ToUtf8(PathDisplayText(PathToUtf16(path)));
}

}  // namespace kalnor
