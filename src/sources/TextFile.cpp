#include "sources/TextFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <random>
#include <string>
#include <system_error>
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

/// GB18030 (the superset of the Chinese code page of Windows files) through iconv, decoded as
/// the bytes arrive; every byte that does not start a valid sequence becomes U+FFFD.
class Gb18030Decoder {
public:
    /// `fileBytes`: the most bytes that will be fed, for reserving the text.
    explicit Gb18030Decoder(std::size_t fileBytes)
        : cd_(iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE",
                         "GB18030")) {
        if (cd_ == kNoConverter && errno == ENOMEM) throw std::bad_alloc();
        // No byte yields more than one code unit (a four-byte sequence at most two).
        ReserveLongText(text_, fileBytes);
    }
    ~Gb18030Decoder() {
        if (cd_ != kNoConverter) iconv_close(cd_);
    }
    Gb18030Decoder(const Gb18030Decoder&) = delete;
    Gb18030Decoder& operator=(const Gb18030Decoder&) = delete;

    /// Decodes the next piece (`last`: the input ends with it). Returns the bytes taken: fewer
    /// than given only when a sequence continues in the next piece.
    std::size_t Feed(std::string_view bytes, bool last) {
        if (cd_ == kNoConverter) {
            // No converter on this system: keep ASCII, mark everything else as undecodable.
            for (const char byte : bytes) {
                const auto c = static_cast<unsigned char>(byte);
                text_.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD');
            }
            return bytes.size();
        }
        // iconv writes native code units straight into the buffer, a piece at a time.
        char16_t buffer[kDecodePiece];
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        while (inLeft > 0) {
            char* outPtr = reinterpret_cast<char*>(buffer);
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            text_.append(buffer, (sizeof buffer - outLeft) / 2);
            if (rc != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // A sequence cut short by the end of a piece is decoded with the next one.
            if (errno == EINVAL && !last) break;
            // EILSEQ, or EINVAL (a truncated sequence) at the very end: one byte becomes U+FFFD.
            text_.push_back(u'\uFFFD');
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return bytes.size() - inLeft;
    }

    std::u16string TakeText() { return std::move(text_); }

private:
    static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_;
    std::u16string text_;
};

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
            atZero_ = true;
        }
        return markBytes + FeedUtf8(bytes, last);
    }

    /// True once the text has ended at a zero character: later bytes do not matter.
    bool ended() const noexcept { return ended_; }
    /// True when the text ended at a zero character.
    bool endedAtZero() const noexcept { return atZero_; }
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
                    atZero_ = true;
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
    bool atZero_ = false;
    bool notUtf8_ = false;
    std::u16string text_;
};

/// Reads up to `want` bytes from `offset` on at `out`, less only at the end of the file. Null
/// on a read error.
std::optional<std::size_t> ReadFully(int fd, char* out, std::size_t want, std::size_t offset) {
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::pread(fd, out + done, want - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    return done;
}

/// A file opened for reading, closed when it goes.
struct OpenedFile {
    int fd = -1;
    std::size_t size = 0;
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (fd >= 0) ::close(fd);
    }
};

/// Opens `path` for reading when it is a regular file under kMaxTextFileBytes; otherwise
/// says why in `problem` and returns false. Opened without waiting: a pipe with no writer
/// would otherwise hold the open forever.
bool OpenRegularFile(const std::filesystem::path& path, OpenedFile& file,
                     TextFileProblem& problem) {
    using Kind = TextFileProblem::Kind;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        problem = {Kind::Unreadable, std::strerror(errno)};
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        problem = {Kind::Unreadable, std::strerror(errno)};
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        problem = {Kind::Unreadable, "它是一个文件夹"};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = {Kind::NotRegularFile, "它不是普通文件"};
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) >= kMaxTextFileBytes) {
        problem = {Kind::TooLarge, "文件太大（2 GiB 或更大）"};
        return false;
    }
    file.size = static_cast<std::size_t>(info.st_size);
    return true;
}

}  // namespace

std::u16string DecodeTextFileBytes(std::string_view bytes) {
    TextFileDecoder decoder(bytes.size());
    decoder.Feed(bytes, true);
    if (!decoder.notUtf8()) return decoder.TakeText();
    bytes = bytes.substr(0, bytes.find('\0'));
    Gb18030Decoder gb18030(bytes.size());
    gb18030.Feed(bytes, true);
    return gb18030.TakeText();
}

std::optional<std::u16string> ReadTextFile(const std::filesystem::path& path,
                                           TextFileProblem* problem, bool* endedAtZero) {
    using Kind = TextFileProblem::Kind;
    // Says which problem ended the read and why, in the system's words where it gave them.
    const auto fail = [problem](Kind kind, std::string why) -> std::optional<std::u16string> {
        if (problem != nullptr) *problem = {kind, std::move(why)};
        return std::nullopt;
    };
    if (problem != nullptr) *problem = {};
    if (endedAtZero != nullptr) *endedAtZero = false;
    OpenedFile file;
    TextFileProblem opening;
    if (!OpenRegularFile(path, file, opening)) return fail(opening.kind, opening.reason);
    const int fd = file.fd;
    const std::size_t size = file.size;

    // The file is read in pieces and decoded as it comes; a character cut by a piece's end
    // moves to the front of the buffer, before the next piece. `feed` returns the bytes it
    // took and whether it wants more. The error number of a failed read, else 0.
    std::string buffer(std::min(size, kReadPiece) + 4, '\0');
    const auto readAll = [&](auto feed) -> int {
        std::size_t carried = 0;
        std::size_t readSoFar = 0;
        for (;;) {
            const std::size_t want = std::min(buffer.size() - carried, size - readSoFar);
            const auto got = ReadFully(fd, buffer.data() + carried, want, readSoFar);
            if (!got) return errno;
            readSoFar += *got;
            const bool last = *got < want || readSoFar == size;
            const std::size_t held = carried + *got;
            const auto [taken, more] = feed(std::string_view(buffer.data(), held), last);
            if (last || !more) return 0;
            carried = held - taken;
            std::memmove(buffer.data(), buffer.data() + taken, carried);
        }
    };

    {
        TextFileDecoder decoder(size);
        const int error = readAll([&](std::string_view bytes, bool last) {
            const std::size_t taken = decoder.Feed(bytes, last);
            return std::pair{taken, !decoder.notUtf8() && !decoder.ended()};
        });
        if (error != 0) return fail(Kind::Unreadable, std::strerror(error));
        if (!decoder.notUtf8()) {
            if (endedAtZero != nullptr) *endedAtZero = decoder.endedAtZero();
            return decoder.TakeText();
        }
    }

    // Not UTF-8: the file is GB18030, decoded anew from its start, up to its first zero byte.
    Gb18030Decoder decoder(size);
    const int error = readAll([&](std::string_view bytes, bool last) {
        const std::size_t zero = bytes.find('\0');
        const bool ends = zero != std::string_view::npos;
        const std::size_t taken = decoder.Feed(bytes.substr(0, zero), last || ends);
        if (ends && endedAtZero != nullptr) *endedAtZero = true;
        return std::pair{taken, !ends};
    });
    if (error != 0) return fail(Kind::Unreadable, std::strerror(error));
    return decoder.TakeText();
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path,
                                         TextFileProblem* problem) {
    using Kind = TextFileProblem::Kind;
    const auto fail = [problem](Kind kind, std::string why) -> std::optional<std::string> {
        if (problem != nullptr) *problem = {kind, std::move(why)};
        return std::nullopt;
    };
    if (problem != nullptr) *problem = {};
    OpenedFile file;
    TextFileProblem opening;
    if (!OpenRegularFile(path, file, opening)) return fail(opening.kind, opening.reason);
    std::string bytes(file.size, '\0');
    const auto got = ReadFully(file.fd, bytes.data(), bytes.size(), 0);
    if (!got) return fail(Kind::Unreadable, std::strerror(errno));
    bytes.resize(*got);
    return bytes;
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
