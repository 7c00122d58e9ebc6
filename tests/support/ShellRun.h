#pragma once

// Helpers of the tests that run the programs as a user does: a fresh folder for each test,
// quoting for sh, a command run through sh with its streams and exit status read back.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace kalnor::test {

namespace fs = std::filesystem;

/// A fresh folder for one test, removed afterwards (made writable first: some tests take
/// the write right away).
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kalnor-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

/// A word for sh: in single quotes, each single quote written as '\''.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

/// Runs a command line; returns its standard output and sets `status` to its exit status.
inline std::string Run(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

/// The bytes of a file; empty when it cannot be read.
inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// What a program run through sh left: its exit status and its two streams.
struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const ShellRun&) const = default;
};

/// Runs `command` (sh text) through sh with no standard input, its standard error and exit
/// status kept in files of `folder`; its standard output goes to `stdoutTail` ("| head -c 9"),
/// by default to a file of the folder that is read back. The status is the program's own,
/// 128 + N when signal N ended it.
inline ShellRun RunInFolder(const fs::path& folder, const std::string& command,
                            std::string stdoutTail = "") {
    const fs::path out = folder / "out";
    fs::remove(out);
    if (stdoutTail.empty()) {
        stdoutTail = "> " + Quote(out.string());
    }
    const std::string script = "{ " + command + " 2> " + Quote((folder / "err").string()) +
                               " < /dev/null; echo $? > " + Quote((folder / "status").string()) +
                               "; } " + stdoutTail;
    const int ignored = std::system(("sh -c " + Quote(script)).c_str());
    static_cast<void>(ignored);  // the status file holds the program's status
    const std::string status = Slurp(folder / "status");
    return {status.empty() ? -1 : std::stoi(status), Slurp(out), Slurp(folder / "err")};
}

}  // namespace kalnor::test
