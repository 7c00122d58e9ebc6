#include "mpi/RankWatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <thread>
#include <vector>

namespace kalnor {
namespace {

// What a rank says on its lines before they close. Anything said means the rank was not lost.
constexpr char kSaysEnd = 'E';         ///< the normal end
constexpr char kSaysAborting = 'A';    ///< it ends the job itself, its message written
constexpr char kSaysTerminated = 'T';  ///< it was asked to terminate (SIGTERM)
constexpr char kSaysTaken = 'K';       ///< rank 0 to a new line: accepted
constexpr char kStopWatching = 'S';    ///< to the watcher, at the normal end

/// How long a rank asked to terminate waits for its lines to settle (a lost rank's line closes
/// before mpirun has even noticed the loss); mpirun kills it a second after asking anyway.
constexpr auto kSettleTime = std::chrono::milliseconds(500);
/// How long a rank waits for a connection to rank 0, then for rank 0's answer, and how long it
/// tries rank 0's addresses in all before it goes unwatched.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 2000;
constexpr auto kConnectTime = std::chrono::seconds(3);

constexpr std::size_t kMaxAddresses = 16;

/// What rank 0 broadcasts: where it listens (IPv4, network order) and the job's token, which
/// keeps a line from landing on another job's rank 0.
struct Listener {
    std::uint32_t ok = 0;
    std::uint32_t count = 0;
    std::uint32_t addresses[kMaxAddresses] = {};
    std::uint64_t token = 0;
    std::uint16_t port = 0;
};

/// A rank's first words on its new line.
struct Hello {
    std::uint64_t token = 0;
    std::int32_t rank = 0;
};

struct WatchState {
    bool multiple = false;       ///< MPI may be called from the watcher
    std::vector<int> lines;      ///< the sockets
    std::vector<int> lineRanks;  ///< the rank at the other end of each
    int wake[2] = {-1, -1};      ///< the signal handler and StopRankWatch to the watcher
    std::thread watcher;
};
WatchState watch;

// For the signal handler: set before it is installed and left alone while it is.
const int* handlerLines = nullptr;
std::size_t handlerLineCount = 0;
int handlerWake = -1;
/// Set once this rank has named a lost rank and is ending the job.
volatile sig_atomic_t endingForLost = 0;

/// Says `what` on every line; async-signal-safe.
void Say(char what) {
    for (std::size_t i = 0; i < handlerLineCount; ++i) {
        const ssize_t ignored = ::send(handlerLines[i], &what, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        static_cast<void>(ignored);
    }
}

void OnTerminate(int) {
    // mpirun is ending the job while this rank ends it for a lost rank: nothing is left to do.
    if (endingForLost) ::_exit(3);
    Say(kSaysTerminated);
    if (handlerWake >= 0) {
        // The watcher ends this rank once its lines have settled.
        const ssize_t ignored = ::write(handlerWake, &kSaysTerminated, 1);
        static_cast<void>(ignored);
        return;
    }
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
}

/// Waits until `fd` is ready for `events`; false on a timeout or an error.
bool WaitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int got = 0;
    do {
        got = ::poll(&p, 1, ms);
    } while (got < 0 && errno == EINTR);
    return got == 1 && (p.revents & events) != 0;
}

/// Reads exactly `bytes` within `ms` (a non-blocking socket).
bool ReadAll(int fd, void* data, std::size_t bytes, int ms) {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
        if (!WaitFor(fd, POLLIN, ms)) return false;
        const ssize_t got = ::recv(fd, p, bytes, 0);
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return false;
        }
        p += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

/// Rank 0's listener and the addresses it can be reached at: the loopback first, so that the
/// ranks on rank 0's own host keep their lines on it, then its other interfaces (a rank on
/// another host is refused at once by its own loopback and goes on to those).
int Listen(Listener& listener) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        ::close(fd);
        return -1;
    }
    listener.port = any.sin_port;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const bool loopback : {true, false}) {
            for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
                if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
                    (i->ifa_flags & IFF_UP) == 0 ||
                    ((i->ifa_flags & IFF_LOOPBACK) != 0) != loopback ||
                    listener.count == kMaxAddresses) {
                    continue;
                }
                listener.addresses[listener.count++] =
                    reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            }
        }
        ::freeifaddrs(interfaces);
    }
    std::random_device random;
    listener.token = (std::uint64_t{random()} << 32) ^ random();
    listener.ok = listener.count > 0 ? 1 : 0;
    return fd;
}

/// A rank's line to rank 0, at the first address that answers; -1 when none does.
int Connect(const Listener& listener, int rank) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTime;
    for (std::uint32_t a = 0; a < listener.count && std::chrono::steady_clock::now() < deadline;
         ++a) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = listener.port;
        to.sin_addr.s_addr = listener.addresses[a];
        int error = 0;
        socklen_t length = sizeof error;
        const Hello hello{listener.token, rank};
        char answer = 0;
        const bool connected =
            (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ||
             (errno == EINPROGRESS && WaitFor(fd, POLLOUT, kConnectMs) &&
              ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)) &&
            ::send(fd, &hello, sizeof hello, MSG_NOSIGNAL) == sizeof hello &&
            ReadAll(fd, &answer, 1, kAnswerMs) && answer == kSaysTaken;
        if (connected) return fd;
        ::close(fd);
    }
    return -1;
}

/// Ends the job for a lost rank: names it on standard error, says so on this rank's own lines
/// (so that this rank is not taken for lost in turn) and aborts.
[[noreturn]] void EndForLost(int lost, bool terminating) {
    char message[160];
    const int length = std::snprintf(
        message, sizeof message, "第%d号进程（rank %d）意外终止，整个作业已停止。\n", lost, lost);
    if (length > 0) {
        const ssize_t ignored = ::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        static_cast<void>(ignored);
    }
    Say(kSaysAborting);
    endingForLost = 1;
    // Once mpirun is ending the job, this rank only has to go; else it ends the job itself.
    if (!terminating && watch.multiple) MPI_Abort(MPI_COMM_WORLD, 3);
    ::_exit(3);
}

/// The watcher of rank 0 (every other rank's line) and of rank 1 (its line to rank 0).
void Watch() {
    const std::size_t n = watch.lines.size();
    std::vector<char> settled(n, 0);  // said something or closed
    std::vector<char> closed(n, 0);
    std::vector<pollfd> fds(n + 1);
    bool terminating = false;
    auto deadline = std::chrono::steady_clock::now();
    while (true) {
        fds[0] = {watch.wake[0], POLLIN, 0};
        for (std::size_t i = 0; i < n; ++i) {
            fds[i + 1] = {closed[i] ? -1 : watch.lines[i], POLLIN, 0};
        }
        int timeout = -1;
        if (terminating) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) {
            char what = 0;
            if (::read(watch.wake[0], &what, 1) == 1) {
                if (what == kStopWatching) return;
                if (!terminating) {
                    terminating = true;
                    deadline = std::chrono::steady_clock::now() + kSettleTime;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (fds[i + 1].revents == 0) continue;
            char words[64];
            const ssize_t got = ::recv(watch.lines[i], words, sizeof words, 0);
            if (got > 0) {
                settled[i] = 1;
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed[i] = 1;
                if (!settled[i]) EndForLost(watch.lineRanks[i], terminating);
            }
        }
        if (terminating) {
            bool allSettled = true;
            for (std::size_t i = 0; i < n; ++i) allSettled = allSettled && settled[i] != 0;
            if (allSettled || std::chrono::steady_clock::now() >= deadline) {
                ::signal(SIGTERM, SIG_DFL);
                ::raise(SIGTERM);
                ::_exit(128 + SIGTERM);
            }
        }
    }
}

}  // namespace

void StartRankWatch(MPI_Comm comm, int threadLevel) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    if (size == 1) return;
    watch.multiple = threadLevel == MPI_THREAD_MULTIPLE;

    Listener listener;
    const int listening = rank == 0 ? Listen(listener) : -1;
    MPI_Bcast(&listener, sizeof listener, MPI_BYTE, 0, comm);
    if (listener.ok == 0) {
        if (listening >= 0) ::close(listening);
        return;
    }
    int mine = -1;
    if (rank != 0) mine = Connect(listener, rank);
    // Rank 0 takes the lines while the others report whether they have one.
    int connected = mine >= 0 ? 1 : 0;
    std::vector<int> reports(rank == 0 ? static_cast<std::size_t>(size) : 0);
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Igather(&connected, 1, MPI_INT, reports.data(), 1, MPI_INT, 0, comm, &request);
    if (rank == 0) {
        std::vector<char> taken(static_cast<std::size_t>(size), 0);
        int done = 0;
        while (true) {
            MPI_Test(&request, &done, MPI_STATUS_IGNORE);
            if (done) break;
            if (!WaitFor(listening, POLLIN, 20)) continue;
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            Hello hello;
            const bool valid = ReadAll(fd, &hello, sizeof hello, kAnswerMs) &&
                               hello.token == listener.token && hello.rank > 0 &&
                               hello.rank < size && !taken[static_cast<std::size_t>(hello.rank)] &&
                               ::send(fd, &kSaysTaken, 1, MSG_NOSIGNAL) == 1;
            if (!valid) {
                ::close(fd);
                continue;
            }
            taken[static_cast<std::size_t>(hello.rank)] = 1;
            watch.lines.push_back(fd);
            watch.lineRanks.push_back(hello.rank);
        }
        ::close(listening);
    } else {
        MPI_Wait(&request, MPI_STATUS_IGNORE);
        if (mine >= 0) {
            watch.lines.push_back(mine);
            watch.lineRanks.push_back(0);
        }
    }
    if (watch.lines.empty()) return;

    handlerLines = watch.lines.data();
    handlerLineCount = watch.lines.size();
    // Rank 0 names a lost rank; rank 1 names a lost rank 0. The others only say they go.
    if (rank <= 1 && ::pipe2(watch.wake, O_CLOEXEC) == 0) {
        try {
            watch.watcher = std::thread(Watch);
            handlerWake = watch.wake[1];
        } catch (const std::exception&) {
            // No thread to be had (a process limit): this rank only says when it goes.
        }
    }
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

void StopRankWatch() {
    if (handlerLineCount == 0) return;
    Say(kSaysEnd);
    if (watch.watcher.joinable()) {
        const ssize_t ignored = ::write(watch.wake[1], &kStopWatching, 1);
        static_cast<void>(ignored);
        watch.watcher.join();
    }
    ::signal(SIGTERM, SIG_DFL);
    handlerLineCount = 0;
    handlerWake = -1;
    for (const int fd : watch.lines) ::close(fd);
    watch.lines.clear();
}

void RankWatchAborting() { Say(kSaysAborting); }

}  // namespace kalnor
