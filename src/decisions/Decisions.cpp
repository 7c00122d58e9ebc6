#include "decisions/Decisions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "decisions/Fingerprint.h"
#include "decisions/Json.h"
#include "sources/AtomicFile.h"
#include "sources/Utf.h"

namespace kalnor {

bool Decisions::AddNotSimilar(NotSimilarDecision decision) {
    for (const auto& d : notSimilar) {
        if ((d.a == decision.a && d.b == decision.b) || (d.a == decision.b && d.b == decision.a)) {
            return false;
        }
    }
    notSimilar.push_back(std::move(decision));
    return true;
}

bool Decisions::AddKeep(KeepDecision decision) {
    for (const auto& d : keep) {
        if (d.question == decision.question) return false;
    }
    keep.push_back(std::move(decision));
    return true;
}

bool Decisions::RemoveNotSimilar(std::string_view a, std::string_view b) {
    for (auto it = notSimilar.begin(); it != notSimilar.end(); ++it) {
        if ((it->a == a && it->b == b) || (it->a == b && it->b == a)) {
            notSimilar.erase(it);
            return true;
        }
    }
    return false;
}

bool Decisions::RemoveKeep(std::string_view question) {
    for (auto it = keep.begin(); it != keep.end(); ++it) {
        if (it->question == question) {
            keep.erase(it);
            return true;
        }
    }
    return false;
}

std::string DecisionsToJson(const Decisions& decisions) {
    std::string out = "{\n  \"version\": 1,\n  \"not_similar\": [";
    const char* separator = "\n";
    for (const auto& d : decisions.notSimilar) {
        out += separator;
        out += "    {\"a\": ";
        AppendJsonString(out, d.a);
        out += ", \"b\": ";
        AppendJsonString(out, d.b);
        out += ", \"a_excerpt\": ";
        AppendJsonString(out, d.aExcerpt);
        out += ", \"b_excerpt\": ";
        AppendJsonString(out, d.bExcerpt);
        out += "}";
        separator = ",\n";
    }
    out += decisions.notSimilar.empty() ? "],\n" : "\n  ],\n";
    out += "  \"keep\": [";
    separator = "\n";
    for (const auto& d : decisions.keep) {
        out += separator;
        out += "    {\"question\": ";
        AppendJsonString(out, d.question);
        out += ", \"excerpt\": ";
        AppendJsonString(out, d.excerpt);
        out += "}";
        separator = ",\n";
    }
    out += decisions.keep.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

namespace {

std::string At(const JsonItem& value, const std::string& what) {
    return "第" + std::to_string(value.line) + "行第" + std::to_string(value.column) + "列：" +
           what;
}

const JsonItem* Find(const std::vector<JsonMember>& members, std::string_view name) noexcept {
    for (const JsonMember& member : members) {
        if (member.name == name) return &member.value;
    }
    return nullptr;
}

/// Checks that an object with `members` has only the members in `known`.
std::string OnlyKnownMembers(const std::vector<JsonMember>& members,
                             std::initializer_list<std::string_view> known) {
    for (const JsonMember& member : members) {
        bool found = false;
        for (const std::string_view k : known) found = found || member.name == k;
        if (!found) return At(member.value, "未知的成员“" + member.name + "”");
    }
    return {};
}

/// Reads a fingerprint member (hex digits in either case, kept in lower case).
std::string ReadFingerprint(const JsonItem& object, const std::vector<JsonMember>& members,
                            const char* name, std::string& out) {
    const JsonItem* value = Find(members, name);
    if (value == nullptr) return At(object, std::string("缺少成员“") + name + "”");
    std::string text = value->kind == JsonItem::Kind::String ? value->text : std::string();
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!IsFingerprint(text)) {
        return At(*value, std::string("“") + name + "”应为" + std::to_string(kFingerprintDigits) +
                              "位十六进制数字的指纹");
    }
    out = std::move(text);
    return {};
}

/// Reads an optional excerpt member.
std::string ReadExcerpt(const std::vector<JsonMember>& members, const char* name,
                        std::string& out) {
    const JsonItem* value = Find(members, name);
    if (value == nullptr) return {};
    if (value->kind != JsonItem::Kind::String) {
        return At(*value, std::string("“") + name + "”应为字符串");
    }
    out = value->text;
    return {};
}

/// Reads the entries of an optional array member: first checks that each is an object, then
/// hands each one's members to `read`, which returns a fault or "".
std::string ReadEntries(
    const JsonScanner& scanner, const std::vector<JsonMember>& top, const char* name,
    const std::function<std::string(const JsonItem&, const std::vector<JsonMember>&)>& read) {
    const JsonItem* array = Find(top, name);
    if (array == nullptr) return {};
    if (array->kind != JsonItem::Kind::Array) {
        return At(*array, std::string("“") + name + "”应为数组");
    }
    std::string fault;
    scanner.Items(*array, [&](const JsonItem& item) {
        if (item.kind != JsonItem::Kind::Object) {
            fault = At(item, std::string("“") + name + "”的每一项应为对象");
        }
        return fault.empty();
    });
    if (!fault.empty()) return fault;
    scanner.Items(*array, [&](const JsonItem& item) {
        fault = read(item, scanner.Members(item));
        return fault.empty();
    });
    return fault;
}

}  // namespace

std::string ReadDecisionsJson(std::string_view document, Decisions& decisions) {
    decisions = Decisions();
    // What Notepad puts before the text of a file saved as UTF-8.
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    JsonProblem problem;
    if (!CheckJson(document, problem)) {
        return "第" + std::to_string(problem.line) + "行第" + std::to_string(problem.column) +
               "列：" + problem.what;
    }
    // The document is JSON: now read as a decisions file, one level at a time, so that what
    // is held stays the size of the decisions, whatever else the document holds.
    const JsonScanner scanner(document);
    const JsonItem topItem = scanner.Top();
    if (topItem.kind != JsonItem::Kind::Object) return At(topItem, "文件应为一个JSON对象");
    const std::vector<JsonMember> top = scanner.Members(topItem);
    if (auto fault = OnlyKnownMembers(top, {"version", "not_similar", "keep"}); !fault.empty()) {
        return fault;
    }
    const JsonItem* version = Find(top, "version");
    if (version == nullptr) return At(topItem, "缺少成员“version”");
    if (version->kind != JsonItem::Kind::Number || version->number != 1) {
        return At(*version, "不支持的版本（应为1）");
    }

    auto fault = ReadEntries(
        scanner, top, "not_similar",
        [&](const JsonItem& entry, const std::vector<JsonMember>& members) -> std::string {
            NotSimilarDecision d;
            for (auto fault : {OnlyKnownMembers(members, {"a", "b", "a_excerpt", "b_excerpt"}),
                               ReadFingerprint(entry, members, "a", d.a),
                               ReadFingerprint(entry, members, "b", d.b),
                               ReadExcerpt(members, "a_excerpt", d.aExcerpt),
                               ReadExcerpt(members, "b_excerpt", d.bExcerpt)}) {
                if (!fault.empty()) return fault;
            }
            decisions.notSimilar.push_back(std::move(d));
            return {};
        });
    if (!fault.empty()) return fault;
    return ReadEntries(
        scanner, top, "keep",
        [&](const JsonItem& entry, const std::vector<JsonMember>& members) -> std::string {
            KeepDecision d;
            for (auto fault : {OnlyKnownMembers(members, {"question", "excerpt"}),
                               ReadFingerprint(entry, members, "question", d.question),
                               ReadExcerpt(members, "excerpt", d.excerpt)}) {
                if (!fault.empty()) return fault;
            }
            decisions.keep.push_back(std::move(d));
            return {};
        });
}

namespace {

constexpr const char* kLinkRefused = "它是一个符号链接（判定文件不经过链接读写）";

std::string TooLarge() {
    return "文件超过" + std::to_string(kMaxDecisionsFileBytes / (1024 * 1024)) + " MB的上限";
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

/// The bytes of the decisions file at `path`, read without following a link. Returns "" when
/// read, else why not as a phrase; `missing` tells a file that is not there.
std::string ReadDecisionsBytes(const std::filesystem::path& path, std::string& bytes,
                               bool& missing) {
    missing = false;
    // Looked at before it is opened, so that a device or a pipe is never opened.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        missing = errno == ENOENT;
        return missing ? std::string("文件不存在") : std::string(std::strerror(errno));
    }
    if (S_ISLNK(named.st_mode)) return kLinkRefused;
    if (!S_ISREG(named.st_mode)) return "它不是普通文件";
    const Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        const int error = errno;
        if (error == ELOOP) return kLinkRefused;
        missing = error == ENOENT;
        return missing ? std::string("文件不存在") : std::string(std::strerror(error));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return "它不是普通文件";
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDecisionsFileBytes) return TooLarge();
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxDecisionsFileBytes) return TooLarge();  // it grew meanwhile
    }
    return {};
}

/// Replaces the decisions file at `path` with `text`: never through a link (a link there is
/// refused, and the new file, made with O_EXCL beside it, is renamed over the name, which
/// replaces whatever the name holds rather than what it points at). The old file's permission
/// bits are kept. Returns "" once saved, else the reason as a phrase.
std::string WriteDecisionsText(const std::filesystem::path& path, std::string_view text) {
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) return kLinkRefused;
    return ReplaceFileAtomically(path, {text}, SaveLinks::Refuse);
}

/// The advisory lock every save of a decisions file holds while it reads and writes the
/// file: an exclusive flock on "FILE.lock" beside it, made if need be and never removed (a
/// lock file that goes away lets two writers lock two different files).
class SaveLock {
public:
    explicit SaveLock(const std::filesystem::path& file) {
        std::filesystem::path lock = file;
        lock += ".lock";
        fd_.fd = ::open(lock.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_.fd < 0) {
            problem_ = "锁文件“" + PathDisplayUtf8(lock) + "”无法打开：" +
                       (errno == ELOOP ? std::string(kLinkRefused) : std::strerror(errno));
            return;
        }
        struct stat info {};
        if (::fstat(fd_.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            problem_ = "锁文件“" + PathDisplayUtf8(lock) + "”不是普通文件";
            return;
        }
        // Another save holds it for a moment; one that never lets go is not waited on forever.
        for (int tries = 0; ::flock(fd_.fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                problem_ = std::strerror(errno);
                return;
            }
            if (tries == 500) {
                problem_ = "判定文件正由另一个程序保存，请稍后再试";
                return;
            }
            ::usleep(20 * 1000);
        }
    }
    /// "" once the lock is held, else why not.
    const std::string& Problem() const noexcept { return problem_; }

private:
    Fd fd_;
    std::string problem_;
};

bool SameNotSimilar(const NotSimilarDecision& x, const NotSimilarDecision& y) noexcept {
    return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
}

/// The entries of `before` that `after` lacks go to `gone`, those `after` added to `made`.
/// The changes the desktop makes keep the order of what stays and add at the end, so one walk
/// over both finds them; any other change still comes out as a correct (if longer) list.
template <typename Entry, typename Same, typename Take>
void Difference(const std::vector<Entry>& before, const std::vector<Entry>& after, Same same,
                Take gone, Take made) {
    std::size_t j = 0;
    for (const Entry& entry : before) {
        if (j < after.size() && same(entry, after[j])) {
            ++j;
        } else {
            gone(entry);
        }
    }
    for (; j < after.size(); ++j) made(after[j]);
}

}  // namespace

std::string LoadDecisionsFile(const std::filesystem::path& path, Decisions& decisions) {
    const std::string name = "判定文件“" + PathDisplayUtf8(path) + "”";
    std::string bytes;
    bool missing = false;
    if (auto reason = ReadDecisionsBytes(path, bytes, missing); !reason.empty()) {
        return name + "无法读取：" + reason + "。";
    }
    const std::string fault = ReadDecisionsJson(bytes, decisions);
    if (!fault.empty()) return name + "格式有误：" + fault + "。";
    return {};
}

std::string SaveDecisionsFile(const std::filesystem::path& path, const Decisions& decisions) {
    const SaveLock lock(path);
    if (!lock.Problem().empty()) return lock.Problem();
    return WriteDecisionsText(path, DecisionsToJson(decisions));
}

void DecisionEdits::NoteAdded(const NotSimilarDecision& d) {
    removed.RemoveNotSimilar(d.a, d.b);
    added.RemoveNotSimilar(d.a, d.b);
    added.AddNotSimilar(d);
}

void DecisionEdits::NoteRemoved(const NotSimilarDecision& d) {
    added.RemoveNotSimilar(d.a, d.b);
    removed.AddNotSimilar(d);
}

void DecisionEdits::NoteAdded(const KeepDecision& d) {
    removed.RemoveKeep(d.question);
    added.RemoveKeep(d.question);
    added.AddKeep(d);
}

void DecisionEdits::NoteRemoved(const KeepDecision& d) {
    added.RemoveKeep(d.question);
    removed.AddKeep(d);
}

void DecisionEdits::Record(const Decisions& before, const Decisions& after) {
    Difference(
        before.notSimilar, after.notSimilar, SameNotSimilar,
        std::function<void(const NotSimilarDecision&)>(
            [this](const NotSimilarDecision& d) { NoteRemoved(d); }),
        std::function<void(const NotSimilarDecision&)>(
            [this](const NotSimilarDecision& d) { NoteAdded(d); }));
    Difference(
        before.keep, after.keep,
        [](const KeepDecision& x, const KeepDecision& y) { return x.question == y.question; },
        std::function<void(const KeepDecision&)>([this](const KeepDecision& d) { NoteRemoved(d); }),
        std::function<void(const KeepDecision&)>([this](const KeepDecision& d) { NoteAdded(d); }));
}

void DecisionEdits::ApplyTo(Decisions& decisions) const {
    for (const auto& d : removed.notSimilar) decisions.RemoveNotSimilar(d.a, d.b);
    for (const auto& d : removed.keep) decisions.RemoveKeep(d.question);
    for (const auto& d : added.notSimilar) decisions.AddNotSimilar(d);
    for (const auto& d : added.keep) decisions.AddKeep(d);
}

std::string SaveDecisionsMerging(const std::filesystem::path& path, const DecisionEdits& edits,
                                 Decisions& merged) {
    const SaveLock lock(path);
    if (!lock.Problem().empty()) return lock.Problem();
    Decisions onDisk;
    std::string bytes;
    bool missing = false;
    if (auto reason = ReadDecisionsBytes(path, bytes, missing); !reason.empty() && !missing) {
        return "判定文件无法读取：" + reason;
    }
    if (!missing) {
        if (auto fault = ReadDecisionsJson(bytes, onDisk); !fault.empty()) {
            return "判定文件格式有误，没有改写它：" + fault;
        }
    }
    bytes = std::string();
    edits.ApplyTo(onDisk);
    if (auto reason = WriteDecisionsText(path, DecisionsToJson(onDisk)); !reason.empty()) {
        return reason;
    }
    merged = std::move(onDisk);
    return {};
}

AppliedDecisions ApplyDecisions(const Decisions& decisions,
                                const std::vector<std::string>& fingerprints) {
    // Each distinct fingerprint is a group of positions: a decision on two fingerprints is
    // one pair of groups, however many copies of each question the list holds.
    std::unordered_map<std::string_view, std::int32_t> groups;
    std::vector<std::int32_t> groupOf(fingerprints.size());
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        groupOf[i] = groups.try_emplace(fingerprints[i], static_cast<std::int32_t>(groups.size()))
                         .first->second;
    }
    const auto find = [&](const std::string& print) -> std::int32_t {
        const auto it = groups.find(print);
        return it == groups.end() ? -1 : it->second;
    };

    AppliedDecisions applied;
    applied.keep.assign(fingerprints.size(), false);
    std::vector<bool> keptGroup(groups.size(), false);
    bool anyPair = false;
    for (const auto& d : decisions.notSimilar) {
        const std::int32_t a = find(d.a);
        const std::int32_t b = find(d.b);
        if (a < 0 || b < 0) continue;
        ++applied.applied;
        applied.notSimilar.AddGroupPair(a, b);
        anyPair = true;
    }
    for (const auto& d : decisions.keep) {
        const std::int32_t q = find(d.question);
        if (q < 0) continue;
        ++applied.applied;
        keptGroup[static_cast<std::size_t>(q)] = true;
    }
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        applied.keep[i] = keptGroup[static_cast<std::size_t>(groupOf[i])];
    }
    if (anyPair) applied.notSimilar.SetGroups(std::move(groupOf));
    applied.notSimilar.Seal();
    return applied;
}

}  // namespace kalnor
