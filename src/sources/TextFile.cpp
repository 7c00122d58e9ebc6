#include "sources/TextFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "commands/pane/LongText.h"
#include "sources/AtomicFile.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

/// Bytes read from a text file at a time.
constexpr std::size_t kReadPiece = 256 * 1024;
/// Bytes decoded at a time into a buffer on the stack.
constexpr std::size_t kDecodePiece = 16 * 1024;

/// GB18030 (the superset of the Chinese code page of Windows files) through iconv; every byte
/// that does not start a valid sequence becomes U+FFFD.
std::u16string DecodeGb18030(std::string_view bytes) {
    std::u16string text;
    iconv_t cd =
        iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: keep ASCII, mark everything else as undecodable.
        text.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            text[i] = c < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD';
        }
        return text;
    }
    // No byte yields more than one code unit (a four-byte sequence at most two), so a buffer
    // of one unit a byte never runs short; iconv writes native code units straight into it.
    char16_t buffer[kDecodePiece];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    ReserveLongText(text, bytes.size());
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        text.append(buffer, (sizeof buffer - outLeft) / 2);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): one byte becomes U+FFFD.
            text.push_back(u'\uFFFD');
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return text;
}

/// Decodes a text file as its bytes arrive, by the rules of DecodeTextFileBytes, so that a
/// file is never held whole beside its text. The first piece holds the whole file or at least
/// its first three bytes (where a byte-order mark would be).
class TextFileDecoder {
public:
    /// `fileBytes`: the size of the file, for reserving the text.
    explicit TextFileDecoder(std::uint64_t fileBytes) : fileBytes_(fileBytes) {}

    /// Decodes the next piece (`last`: the file ends with it). Returns the bytes taken: fewer
    /// than given only when a character continues in the next piece, whose front the rest
    /// must then become.
    std::size_t Feed(std::string_view bytes, bool last) {
        std::size_t markBytes = 0;
        if (encoding_ == Encoding::Unknown) markBytes = Start(bytes);
        bytes.remove_prefix(markBytes);
        if (ended_) return markBytes + bytes.size();
        if (encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be) {
            return markBytes + FeedUtf16(bytes, last);
        }
        // In both 8-bit encodings a zero byte is a zero character and never part of a longer
        // one: the text ends there.
        if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) {
            bytes = bytes.substr(0, zero);
            last = true;
            ended_ = true;
        }
        return markBytes + FeedUtf8(bytes, last);
    }

    /// True once the text has ended at a zero character: later bytes do not matter.
    bool ended() const noexcept { return ended_; }
    /// True when the file has no mark and is not valid UTF-8 up to its first zero byte: it is
    /// GB18030, and the text so far must be thrown away.
    bool notUtf8() const noexcept { return notUtf8_; }
    std::u16string TakeText() { return std::move(text_); }

private:
    enum class Encoding { Unknown, Utf16Le, Utf16Be, Utf8 };

    /// Chooses the encoding by the byte-order mark; returns the length of the mark.
    std::size_t Start(std::string_view bytes) {
        const auto starts = [&](std::string_view mark) {
            return bytes.substr(0, mark.size()) == mark;
        };
        if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
            encoding_ = bytes[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
            ReserveLongText(text_, static_cast<std::size_t>(fileBytes_ / 2));
            return 2;
        }
        encoding_ = Encoding::Utf8;
        // One code unit a byte at most; pages of the reserve that stay unused are never touched.
        ReserveLongText(text_, static_cast<std::size_t>(fileBytes_));
        if (starts("\xEF\xBB\xBF")) {
            replaceInvalid_ = true;  // marked UTF-8 is UTF-8 whatever it holds
            return 3;
        }
        return 0;
    }

    std::size_t FeedUtf8(std::string_view bytes, bool last) {
        char16_t buffer[kDecodePiece];
        std::size_t taken = 0;
        while (taken < bytes.size()) {
            const std::string_view piece = bytes.substr(taken, kDecodePiece);
            const bool atEnd = taken + piece.size() == bytes.size();
            const UtfStep step = DecodeUtf8(piece, buffer, last && atEnd, replaceInvalid_);
            if (!step.wellFormed) {
                notUtf8_ = true;
                ended_ = true;
                std::u16string().swap(text_);  // its memory too: GB18030 decodes anew
                return bytes.size();
            }
            text_.append(buffer, step.written);
            taken += step.read;
            // A sequence cut short inside this feed is decoded with the next piece; one cut
            // short by the feed's end waits for the next feed.
            if (atEnd) break;
        }
        return taken;
    }

    std::size_t FeedUtf16(std::string_view bytes, bool last) {
        const bool bigEndian = encoding_ == Encoding::Utf16Be;
        char16_t buffer[kDecodePiece];
        std::size_t i = 0;
        while (i + 1 < bytes.size()) {
            const std::size_t end = i + std::min(bytes.size() - i, 2 * kDecodePiece) / 2 * 2;
            std::size_t n = 0;
            for (; i < end; i += 2) {
                const auto first = static_cast<unsigned char>(bytes[i]);
                const auto second = static_cast<unsigned char>(bytes[i + 1]);
                const auto unit = bigEndian ? static_cast<char16_t>((first << 8) | second)
                                            : static_cast<char16_t>(first | (second << 8));
                if (unit == 0) {
                    ended_ = true;
                    break;
                }
                buffer[n++] = unit;
            }
            text_.append(buffer, n);
            if (ended_) return bytes.size();
        }
        if (i < bytes.size()) {
            if (!last) return i;  // the odd byte pairs with the next piece's first
            // An odd last byte: little-endian, it is the low byte of a last code unit;
            // big-endian, it has no low byte and is dropped.
            const auto odd = static_cast<unsigned char>(bytes[i]);
            if (!bigEndian && odd != 0) text_.push_back(static_cast<char16_t>(odd));
            ended_ = true;
        }
        return bytes.size();
    }

    std::uint64_t fileBytes_;
    Encoding encoding_ = Encoding::Unknown;
    bool replaceInvalid_ = false;
    bool ended_ = false;
    bool notUtf8_ = false;
    std::u16string text_;
};

/// Reads up to `want` bytes at `out`, less only at the end of the file. Null on a read error.
std::optional<std::size_t> ReadFully(int fd, char* out, std::size_t want) {
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::read(fd, out + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::u16string DecodeTextFileBytes(std::string_view bytes) {
    TextFileDecoder decoder(bytes.size());
    decoder.Feed(bytes, true);
    if (decoder.notUtf8()) return DecodeGb18030(bytes.substr(0, bytes.find('\0')));
    return decoder.TakeText();
}

std::optional<std::u16string> ReadTextFile(const std::filesystem::path& path, std::string* reason) {
    // Says why the file was not read, in the system's words where it gave them.
    auto fail = [reason](std::string why) -> std::optional<std::u16string> {
        if (reason != nullptr) *reason = std::move(why);
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail("它是一个文件夹");
    if (!S_ISREG(info.st_mode)) return fail("它不是普通文件");
    if (static_cast<std::uint64_t>(info.st_size) >= kMaxTextFileBytes) {
        return fail("文件太大（2 GB 或更大）");
    }
    const auto size = static_cast<std::size_t>(info.st_size);

    // The file is read in pieces and decoded as it comes; a character cut by a piece's end
    // moves to the front of the buffer, before the next piece.
    TextFileDecoder decoder(size);
    std::string buffer(std::min(size, kReadPiece) + 4, '\0');
    std::size_t carried = 0;
    std::size_t readSoFar = 0;
    for (;;) {
        const std::size_t want = std::min(buffer.size() - carried, size - readSoFar);
        const auto got = ReadFully(fd, buffer.data() + carried, want);
        if (!got) return fail(std::strerror(errno));
        readSoFar += *got;
        const bool last = *got < want || readSoFar == size;
        const std::size_t held = carried + *got;
        const std::size_t taken = decoder.Feed(std::string_view(buffer.data(), held), last);
        if (decoder.notUtf8()) break;
        if (last || decoder.ended()) return decoder.TakeText();
        carried = held - taken;
        std::memmove(buffer.data(), buffer.data() + taken, carried);
    }

    // Not UTF-8: GB18030 needs the file whole, from its start.
    buffer.clear();
    buffer.shrink_to_fit();
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return DecodeTextFileBytes(bytes);
}

bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text,
                   std::string* reason) {
    std::string why;
    if constexpr (std::endian::native == std::endian::little) {
        // The code units in memory already are UTF-16 little-endian: written as they stand.
        const std::string_view units(reinterpret_cast<const char*>(text.data()),
                                     text.size() * sizeof(char16_t));
        why = ReplaceFileAtomically(path, {"\xFF\xFE", units});
    } else {
        std::string bytes(text.size() * 2, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        why = ReplaceFileAtomically(path, {"\xFF\xFE", bytes});
    }
    if (why.empty()) return true;
    if (reason != nullptr) *reason = std::move(why);
    return false;
}

}  // namespace kalnor
