#include "decisions/Decisions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

std::string At(const JsonValue& value, const std::string& what) {
    return "第" + std::to_string(value.line) + "行第" + std::to_string(value.column) + "列：" +
           what;
}

/// Checks that `object` has only the members in `known`.
std::string OnlyKnownMembers(const JsonValue& object,
                             std::initializer_list<std::string_view> known) {
    for (const auto& [name, value] : object.members) {
        bool found = false;
        for (const std::string_view k : known) found = found || name == k;
        if (!found) return At(value, "未知的成员“" + name + "”");
    }
    return {};
}

/// Reads a fingerprint member (hex digits in either case, kept in lower case).
std::string ReadFingerprint(const JsonValue& object, const char* name, std::string& out) {
    const JsonValue* value = object.Find(name);
    if (value == nullptr) return At(object, std::string("缺少成员“") + name + "”");
    std::string text = value->kind == JsonValue::Kind::String ? value->text : std::string();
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
std::string ReadExcerpt(const JsonValue& object, const char* name, std::string& out) {
    const JsonValue* value = object.Find(name);
    if (value == nullptr) return {};
    if (value->kind != JsonValue::Kind::String) {
        return At(*value, std::string("“") + name + "”应为字符串");
    }
    out = value->text;
    return {};
}

/// The entries of an optional array member, each checked to be an object.
std::string ReadEntries(const JsonValue& top, const char* name,
                        std::vector<const JsonValue*>& entries) {
    const JsonValue* array = top.Find(name);
    if (array == nullptr) return {};
    if (array->kind != JsonValue::Kind::Array) {
        return At(*array, std::string("“") + name + "”应为数组");
    }
    for (const JsonValue& item : array->items) {
        if (item.kind != JsonValue::Kind::Object) {
            return At(item, std::string("“") + name + "”的每一项应为对象");
        }
        entries.push_back(&item);
    }
    return {};
}

}  // namespace

std::string ReadDecisionsJson(std::string_view document, Decisions& decisions) {
    decisions = Decisions();
    JsonValue top;
    JsonProblem problem;
    if (!ParseJson(document, top, problem)) {
        return "第" + std::to_string(problem.line) + "行第" + std::to_string(problem.column) +
               "列：" + problem.what;
    }
    if (top.kind != JsonValue::Kind::Object) return At(top, "文件应为一个JSON对象");
    if (auto fault = OnlyKnownMembers(top, {"version", "not_similar", "keep"}); !fault.empty()) {
        return fault;
    }
    const JsonValue* version = top.Find("version");
    if (version == nullptr) return At(top, "缺少成员“version”");
    if (version->kind != JsonValue::Kind::Number || version->number != 1) {
        return At(*version, "不支持的版本（应为1）");
    }

    std::vector<const JsonValue*> entries;
    if (auto fault = ReadEntries(top, "not_similar", entries); !fault.empty()) return fault;
    for (const JsonValue* entry : entries) {
        NotSimilarDecision d;
        for (auto fault : {OnlyKnownMembers(*entry, {"a", "b", "a_excerpt", "b_excerpt"}),
                           ReadFingerprint(*entry, "a", d.a), ReadFingerprint(*entry, "b", d.b),
                           ReadExcerpt(*entry, "a_excerpt", d.aExcerpt),
                           ReadExcerpt(*entry, "b_excerpt", d.bExcerpt)}) {
            if (!fault.empty()) return fault;
        }
        decisions.notSimilar.push_back(std::move(d));
    }
    entries.clear();
    if (auto fault = ReadEntries(top, "keep", entries); !fault.empty()) return fault;
    for (const JsonValue* entry : entries) {
        KeepDecision d;
        for (auto fault : {OnlyKnownMembers(*entry, {"question", "excerpt"}),
                           ReadFingerprint(*entry, "question", d.question),
                           ReadExcerpt(*entry, "excerpt", d.excerpt)}) {
            if (!fault.empty()) return fault;
        }
        decisions.keep.push_back(std::move(d));
    }
    return {};
}

std::string LoadDecisionsFile(const std::filesystem::path& path, Decisions& decisions) {
    const std::string name = "判定文件“" + PathDisplayUtf8(path) + "”";
    // Opened without waiting, so that a pipe with no writer is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return name + "无法读取：" +
               (error == ENOENT ? std::string("文件不存在") : std::string(std::strerror(error))) +
               "。";
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return name + "无法读取：它不是普通文件。";
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return name + "无法读取：" + std::strerror(errno) + "。";
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string fault = ReadDecisionsJson(bytes, decisions);
    if (!fault.empty()) return name + "格式有误：" + fault + "。";
    return {};
}

std::string SaveDecisionsFile(const std::filesystem::path& path, const Decisions& decisions) {
    const std::string text = DecisionsToJson(decisions);
    return ReplaceFileAtomically(path, {text});
}

AppliedDecisions ApplyDecisions(const Decisions& decisions,
                                const std::vector<std::string>& fingerprints) {
    std::unordered_map<std::string_view, std::vector<std::int32_t>> positions;
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        positions[fingerprints[i]].push_back(static_cast<std::int32_t>(i));
    }
    const auto find = [&](const std::string& print) -> const std::vector<std::int32_t>* {
        const auto it = positions.find(print);
        return it == positions.end() ? nullptr : &it->second;
    };

    AppliedDecisions applied;
    applied.keep.assign(fingerprints.size(), false);
    for (const auto& d : decisions.notSimilar) {
        const auto* as = find(d.a);
        const auto* bs = find(d.b);
        if (as == nullptr || bs == nullptr) continue;
        ++applied.applied;
        for (const std::int32_t a : *as) {
            for (const std::int32_t b : *bs) {
                if (a != b) applied.notSimilar.Add(a, b);
            }
        }
    }
    for (const auto& d : decisions.keep) {
        const auto* qs = find(d.question);
        if (qs == nullptr) continue;
        ++applied.applied;
        for (const std::int32_t q : *qs) applied.keep[static_cast<std::size_t>(q)] = true;
    }
    applied.notSimilar.Seal();
    return applied;
}

}  // namespace kalnor
