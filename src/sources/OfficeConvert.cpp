#include "sources/OfficeConvert.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>

#include "sources/Utf.h"

extern char** environ;

namespace kalnor {

namespace {

namespace fs = std::filesystem;

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

[[noreturn]] void Fail(const std::string& message) { throw OfficeConvertError(message); }

std::string Quoted(const fs::path& path) { return "“" + PathDisplayUtf8(path) + "”"; }

/// The time limit: KALNOR_SOFFICE_TIMEOUT when it is a whole number of seconds above 0.
std::chrono::seconds TimeLimit() {
    if (const char* text = std::getenv("KALNOR_SOFFICE_TIMEOUT"); text != nullptr && *text) {
        char* end = nullptr;
        errno = 0;
        const long seconds = std::strtol(text, &end, 10);
        if (errno == 0 && *end == '\0' && seconds > 0 && seconds <= 24 * 3600) {
            return std::chrono::seconds(seconds);
        }
    }
    return std::chrono::seconds(kDefaultOfficeTimeLimitSeconds);
}

bool IsRunnableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

/// A file URL for a local path: every byte outside the unreserved set percent-encoded.
std::string FileUrl(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

/// A fresh folder under TMPDIR (or /tmp), removed with everything in it when this ends.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                              "/kalnor-convert-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail(std::string("无法为 LibreOffice 的转换建立临时文件夹：") + std::strerror(errno) +
                 "。");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const noexcept { return path_; }

private:
    fs::path path_;
};

/// Copies the file at `from` into `to` (a new file). The source is opened without waiting, so
/// that a named pipe or a device is refused rather than read until it ends.
void CopyInput(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) Fail("无法打开文件" + Quoted(from) + "：" + std::strerror(errno) + "。");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeIn{in};
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        Fail("无法打开文件" + Quoted(from) + "：" + std::strerror(errno) + "。");
    }
    if (S_ISDIR(info.st_mode)) Fail("无法打开文件" + Quoted(from) + "：它是一个文件夹。");
    if (!S_ISREG(info.st_mode)) Fail("无法打开文件" + Quoted(from) + "：它不是普通文件。");
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        Fail("无法复制文件" + Quoted(from) + "以供转换：" + std::strerror(errno) + "。");
    }
    Closer closeOut{out};
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("无法读取文件" + Quoted(from) + "：" + std::strerror(errno) + "。");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                Fail("无法复制文件" + Quoted(from) + "以供转换：" + std::strerror(errno) + "。");
            }
            done += put;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Stopping a conversion when the program is told to stop

/// A stop signal (Ctrl+C, a hang-up, a termination request) that came while conversions ran.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void HoldStopSignal(int signal) { g_stopSignal = signal; }

/// While one lives, the stop signals are held instead of ending the program at once: each
/// running conversion then kills its LibreOffice and removes its temporary folder (which holds
/// a copy of the paper), and when the last one has ended the signal acts as it would have (the
/// program ends, or its own handler runs). A signal the program ignores stays ignored.
class HeldStopSignals {
public:
    HeldStopSignals() {
        std::lock_guard lock(Mutex());
        if (holders_++ > 0) return;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction previous {};
            installed_[i] = false;
            if (::sigaction(kSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
                continue;
            }
            struct sigaction hold {};
            hold.sa_handler = HoldStopSignal;
            sigemptyset(&hold.sa_mask);
            installed_[i] = ::sigaction(kSignals[i], &hold, &previous_[i]) == 0;
        }
    }
    ~HeldStopSignals() {
        int pending = 0;
        {
            std::lock_guard lock(Mutex());
            if (--holders_ > 0) return;
            for (std::size_t i = 0; i < kSignals.size(); ++i) {
                if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
            }
            pending = g_stopSignal;
            g_stopSignal = 0;
        }
        if (pending != 0) ::raise(pending);
    }
    HeldStopSignals(const HeldStopSignals&) = delete;
    HeldStopSignals& operator=(const HeldStopSignals&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static inline int holders_ = 0;
    static inline std::array<struct sigaction, kSignals.size()> previous_ {};
    static inline std::array<bool, kSignals.size()> installed_ {};
};

/// How the program ended.
struct Ending {
    bool timedOut = false;
    int stoppedBy = 0;  ///< the stop signal for which it was killed, or 0
    int status = 0;     ///< as waitpid gives it
};

/// Runs `argv` (argv[0] the program) in a process group of its own, standard input from
/// /dev/null, standard output and error into `log`; after `limit` the whole group is killed.
/// Whatever the program left running in its group is killed once it has ended.
Ending RunProgram(const std::vector<std::string>& args, const fs::path& log,
                  std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) throw std::bad_alloc();
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        throw std::bad_alloc();
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own group, so that a time-out ends its helpers too; no signal blocked, and the ones
    // this program ignores (a closed pipe, a file-size limit) acting as they normally do.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        Fail("无法启动 LibreOffice（" + PathDisplayUtf8(args[0]) + "）：" + std::strerror(spawned) +
             "。");
    }

    Ending ending;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Seen ended but not yet collected: its process id, and so its group's, stays taken
        // until the group has been killed below.
        siginfo_t info {};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid) break;
        if (waited != 0 && errno == EINTR) continue;
        if (waited != 0) break;  // collected elsewhere: nothing left to wait for
        if (g_stopSignal != 0) {
            ending.stoppedBy = g_stopSignal;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ending.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &ending.status, 0) < 0 && errno == EINTR) {
    }
    return ending;
}

std::vector<char> ReadOutput(const fs::path& output, const fs::path& source, OfficeTarget target,
                             std::uint64_t maxSize) {
    const char* kind = target == OfficeTarget::Docx ? ".docx" : ".xlsx";
    const std::string noFile = "LibreOffice 转换文件" + Quoted(source) + "失败：没有得到 " + kind +
                               " 文件（文件可能已损坏，或设置了打开密码）。";
    const int fd = ::open(output.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail(noFile);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) Fail(noFile);
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        Fail("LibreOffice 由文件" + Quoted(source) + "转换得到的 " + kind + " 文件太大（" +
             std::to_string(static_cast<std::uint64_t>(info.st_size) >> 20) + " MB），不能读取。");
    }
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size()) Fail(noFile);
    return bytes;
}

std::vector<char> Convert(const fs::path& path, OfficeTarget target, std::uint64_t maxSize) {
    const std::optional<fs::path> program = FindOfficeProgram();
    if (!program) {
        Fail("需要 LibreOffice 才能读取 " + path.extension().string() +
             " 文件：sudo apt-get install " +
             (target == OfficeTarget::Docx ? "libreoffice-writer-nogui" : "libreoffice-calc-nogui"));
    }
    const TempFolder folder;
    const fs::path in = folder.Path() / "in";
    const fs::path out = folder.Path() / "out";
    std::error_code error;
    if (!fs::create_directory(in, error) || !fs::create_directory(out, error)) {
        Fail("无法为 LibreOffice 的转换建立临时文件夹：" + error.message() + "。");
    }
    // Converted under a plain name of its own: whatever the file is called (a name starting
    // with "-", bytes that are not UTF-8), LibreOffice sees an absolute path it cannot take
    // for an option, and writes nothing beside the user's file (not even a lock file).
    const fs::path copy = in / ("paper" + LowerExtension(path));
    CopyInput(path, copy);
    const char* filter = target == OfficeTarget::Docx ? "docx:MS Word 2007 XML"
                                                      : "xlsx:Calc MS Excel 2007 XML";
    const std::vector<std::string> args = {
        program->string(),
        "-env:UserInstallation=" + FileUrl(folder.Path() / "profile"),
        "--headless", "--invisible", "--nologo", "--nodefault", "--norestore", "--nolockcheck",
        "--convert-to", filter, "--outdir", out.string(), copy.string()};
    const std::chrono::seconds limit = TimeLimit();
    const Ending ending = RunProgram(args, folder.Path() / "log", limit);
    if (ending.stoppedBy != 0) {
        Fail("LibreOffice 转换文件" + Quoted(path) + "时程序被要求停止，已停止转换。");
    }
    if (ending.timedOut) {
        Fail("LibreOffice 转换文件" + Quoted(path) + "超过 " + std::to_string(limit.count()) +
             " 秒仍未完成，已停止转换。");
    }
    if (WIFSIGNALED(ending.status)) {
        Fail("LibreOffice 转换文件" + Quoted(path) + "失败：程序异常终止（信号 " +
             std::to_string(WTERMSIG(ending.status)) + "）。");
    }
    if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) != 0) {
        Fail("LibreOffice 转换文件" + Quoted(path) + "失败（退出状态 " +
             std::to_string(WEXITSTATUS(ending.status)) + "）。");
    }
    return ReadOutput(out / (target == OfficeTarget::Docx ? "paper.docx" : "paper.xlsx"), path,
                      target, maxSize);
}

// ---------------------------------------------------------------------------------------------
// The conversions of the living scopes

/// A file as it stands: the same file unchanged has the same key.
using FileKey = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t, int>;

struct Remembered {
    std::mutex mutex;
    int scopes = 0;
    std::map<FileKey, std::variant<std::vector<char>, std::string>> results;
};

Remembered& Conversions() {
    static Remembered remembered;
    return remembered;
}

std::optional<FileKey> KeyOf(const fs::path& path, OfficeTarget target) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileKey{info.st_dev,
                   info.st_ino,
                   info.st_size,
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
                   static_cast<int>(target)};
}

}  // namespace

std::optional<OfficeTarget> OfficeConversionOf(const std::filesystem::path& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".doc" || ext == ".wps" || ext == ".rtf" || ext == ".odt") return OfficeTarget::Docx;
    if (ext == ".xls" || ext == ".et" || ext == ".ods") return OfficeTarget::Xlsx;
    return std::nullopt;
}

std::optional<std::filesystem::path> FindOfficeProgram() {
    std::string name = "soffice";
    if (const char* chosen = std::getenv("KALNOR_SOFFICE"); chosen != nullptr && *chosen) {
        name = chosen;
    }
    if (name.find('/') != std::string::npos) {
        if (!IsRunnableFile(name)) return std::nullopt;
        std::error_code error;
        const fs::path absolute = fs::absolute(name, error);
        return error ? fs::path(name) : absolute;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry is the current folder; the program is run by an absolute path.
        std::error_code error;
        const fs::path candidate = fs::absolute(fs::path(dir.empty() ? "." : std::string(dir)) / name, error);
        if (!error && IsRunnableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::vector<char> ConvertOfficeFile(const std::filesystem::path& path, OfficeTarget target,
                                    std::uint64_t maxSize) {
    Remembered& remembered = Conversions();
    std::optional<FileKey> key;
    {
        std::lock_guard lock(remembered.mutex);
        if (remembered.scopes > 0) key = KeyOf(path, target);
        if (key) {
            if (const auto it = remembered.results.find(*key); it != remembered.results.end()) {
                if (const auto* bytes = std::get_if<std::vector<char>>(&it->second)) return *bytes;
                Fail(std::get<std::string>(it->second));
            }
        }
    }
    // The conversion itself runs unlocked: another thread's may run at the same time. A stop
    // signal acts once its folder is gone (when `held` ends, after the failure is remembered).
    const HeldStopSignals held;
    try {
        std::vector<char> bytes = Convert(path, target, maxSize);
        if (key) {
            std::lock_guard lock(remembered.mutex);
            if (remembered.scopes > 0) remembered.results.insert_or_assign(*key, bytes);
        }
        return bytes;
    } catch (const OfficeConvertError& failure) {
        if (key) {
            std::lock_guard lock(remembered.mutex);
            if (remembered.scopes > 0) {
                remembered.results.insert_or_assign(*key, std::string(failure.what()));
            }
        }
        throw;
    }
}

OfficeConversionScope::OfficeConversionScope() {
    Remembered& remembered = Conversions();
    std::lock_guard lock(remembered.mutex);
    ++remembered.scopes;
}

OfficeConversionScope::~OfficeConversionScope() {
    Remembered& remembered = Conversions();
    std::lock_guard lock(remembered.mutex);
    if (--remembered.scopes == 0) remembered.results.clear();
}

}  // namespace kalnor
