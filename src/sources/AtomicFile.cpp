#include "sources/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include "sources/Utf.h"

namespace kalnor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLeftoverPrefix = ".kalnor-save-";
constexpr std::string_view kLeftoverSuffix = ".tmp";
constexpr std::size_t kLeftoverDigits = 16;
/// Links followed at most, as the system itself does.
constexpr int kMaxLinks = 40;

std::string SystemError(int error) { return std::strerror(error); }

/// What kind of file `mode` is, in words for a message.
const char* KindOf(mode_t mode) noexcept {
    if (S_ISDIR(mode)) return "文件夹";
    if (S_ISFIFO(mode)) return "命名管道";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "设备";
    if (S_ISSOCK(mode)) return "套接字";
    return "特殊文件";
}

/// The file a save to `requested` replaces: every symbolic link on the way followed, relative
/// links from the folder of the link. Sets `reason` and gives null when a link cannot be read.
std::optional<fs::path> FollowLinks(const fs::path& requested, std::string& reason) {
    fs::path path = requested;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (links == kMaxLinks) {
            reason = SystemError(ELOOP);
            return std::nullopt;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) {
            reason = SystemError(ec.value());
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

/// A new leftover name: the prefix, sixteen random hexadecimal digits, the suffix.
std::string NewLeftoverName() {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No random bytes to be had: the clock and the process make a name that O_EXCL checks.
        static std::uint64_t counter = 0;
        random = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ULL ^
                 (static_cast<std::uint64_t>(::getpid()) << 20) ^ ++counter;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kLeftoverPrefix);
    for (std::size_t i = 0; i < kLeftoverDigits; ++i) {
        name += kHex[(random >> (4 * (kLeftoverDigits - 1 - i))) & 0xF];
    }
    name += kLeftoverSuffix;
    return name;
}

/// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool IsSaveLeftoverName(std::string_view name) noexcept {
    if (name.size() != kLeftoverPrefix.size() + kLeftoverDigits + kLeftoverSuffix.size() ||
        !name.starts_with(kLeftoverPrefix) || !name.ends_with(kLeftoverSuffix)) {
        return false;
    }
    for (const char c : name.substr(kLeftoverPrefix.size(), kLeftoverDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::size_t RemoveStaleSaveLeftovers(const fs::path& folder) noexcept {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    const std::time_t latest =
        std::time(nullptr) - static_cast<std::time_t>(std::chrono::seconds(kStaleSaveAge).count());
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!IsSaveLeftoverName(name)) continue;
        // Looked at without opening first: nothing but an old regular file of this user is
        // ever opened.
        struct stat named {};
        if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid() || named.st_mtime > latest) {
            continue;
        }
        // Some network file systems lock only what is open for writing.
        int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // A save still writing the file holds its lock; the name must still be the same file.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::string ReplaceFileAtomically(const fs::path& target, std::span<const std::string_view> parts,
                                  SaveLinks links) {
    std::string reason;
    const std::optional<fs::path> real =
        links == SaveLinks::Follow ? FollowLinks(target, reason) : std::optional<fs::path>(target);
    if (!real) return reason;
    const bool throughLink = *real != target;

    struct stat old {};
    const bool exists = ::lstat(real->c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return SystemError(errno);
    if (exists && S_ISLNK(old.st_mode)) return "它是一个符号链接";
    if (exists && !S_ISREG(old.st_mode)) {
        const std::string kind = KindOf(old.st_mode);
        const std::string what = throughLink
                                     ? "它链接到的“" + PathDisplayUtf8(*real) + "”是一个" + kind
                                     : "它是一个" + kind;
        return S_ISDIR(old.st_mode) ? what : what + "，不是普通文件";
    }

    const fs::path folder = real->has_parent_path() ? real->parent_path() : fs::path(".");
    RemoveStaleSaveLeftovers(folder);

    // A replaced file's data is private until it gets the old file's mode; a new file is made
    // with the usual permissions (the umask applies).
    const mode_t createMode = exists ? 0600 : 0666;
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / NewLeftoverName();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST) return SystemError(errno);
    }
    if (fd < 0) return SystemError(EEXIST);
    // Held until the file is renamed, so that no other save takes it for a leftover; where the
    // file system has no locks the age rule alone protects it.
    ::flock(fd, LOCK_EX | LOCK_NB);

    auto fail = [&](int error) {
        ::unlink(temp.c_str());
        ::close(fd);
        return SystemError(error);
    };
    for (const std::string_view bytes : parts) {
        if (!WriteAll(fd, bytes)) return fail(errno);
    }
    if (exists) {
        // The owner and group may only be kept where the user may give them; the mode always.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::rename(temp.c_str(), real->c_str()) != 0) return fail(errno);
    // The data is on disk already (fsync); closing releases the lock.
    ::close(fd);
    // Make the rename itself durable.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace kalnor
