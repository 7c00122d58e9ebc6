#include "sources/TextFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "sources/Utf.h"

namespace kalnor {
namespace {

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const auto unit = bigEndian ? static_cast<char16_t>((first << 8) | second)
                                    : static_cast<char16_t>(first | (second << 8));
        // An odd last byte of a big-endian file has no low byte: it is dropped.
        if (bigEndian && i + 1 >= bytes.size()) break;
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

/// GB18030 (the superset of the Chinese code page of Windows files) through iconv; every byte
/// that does not start a valid sequence becomes U+FFFD.
std::u16string DecodeGb18030(std::string_view bytes) {
    std::u16string text;
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: keep ASCII, mark everything else as undecodable.
        for (char c : bytes) {
            text.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c)
                                                                 : u'\uFFFD');
        }
        return text;
    }
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    auto flush = [&](char* outPtr) {
        const std::size_t produced = static_cast<std::size_t>(outPtr - out.data());
        for (std::size_t k = 0; k + 1 < produced; k += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[k]) |
                                                 (static_cast<unsigned char>(out[k + 1]) << 8)));
        }
    };
    text.reserve(bytes.size());
    while (inLeft > 0) {
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        flush(outPtr);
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

}  // namespace

std::u16string DecodeTextFileBytes(std::string_view bytes) {
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (starts("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    const bool utf8Mark = starts("\xEF\xBB\xBF");
    if (utf8Mark) bytes.remove_prefix(3);
    // In both 8-bit encodings a zero byte is a zero character and never part of a longer one.
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    if (utf8Mark || IsValidUtf8(bytes)) return Utf8ToUtf16(bytes);
    return DecodeGb18030(bytes);
}

std::optional<std::u16string> ReadTextFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(info.st_size) >= kMaxTextFileBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return DecodeTextFileBytes(bytes);
}

bool WriteFileAtomically(const std::filesystem::path& requested, std::string_view bytes) {
    std::error_code ec;
    // Saving through a symbolic link replaces the file it points to, not the link.
    std::filesystem::path path = requested;
    if (std::filesystem::is_symlink(requested, ec)) {
        path = std::filesystem::canonical(requested, ec);
        if (ec) return false;
    }
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;

    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / ("." + path.filename().string() + ".kalnor-" +
                         std::to_string(random() % 1000000000ULL) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text) {
    std::string bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes.push_back('\xFF');
    bytes.push_back('\xFE');
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return WriteFileAtomically(path, bytes);
}

}  // namespace kalnor
