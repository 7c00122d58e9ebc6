// Decisions files as kalnor-cli reads them: fingerprints computed from the README's description
// of their bytes (by scripts/kalnor-fingerprint, with Python's own SHA-256), the files the
// reader refuses, and the keep decisions the dedupe commands cannot both follow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ShellRun.h"

namespace kalnor {
namespace {

using test::Quote;

// Binary mode keeps carriage returns and byte-order marks as they are. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before a
// command started next reads them. An existing file is overwritten.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

class DecisionsCli : public test::TempDirTest {
protected:
    // The arguments go into a shell command line as they are, so a caller can pass several at once
    // but must quote each path itself, as Put does. Standard error goes to a file in the test's
    // folder and is read back, apart from the output; each call overwrites that file.
    Result Cli(const std::string& arguments) {
        Result r;
        r.out = test::Run(Quote(KALNOR_BIN_DIR "/kalnor-cli") + " " + arguments + " 2>" +
                              Quote((dir / "stderr.txt").string()),
                          r.status);
        r.err = ReadBytes(dir / "stderr.txt");
        return r;
    }
    // Returns the path already quoted for the shell, so the result fits into Cli's arguments but
    // is not a path to open.
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteBytes(dir / name, bytes);
        return Quote((dir / name).string());
    }
    /// The fingerprints scripts/kalnor-fingerprint gives the questions (JSON, see there).
    std::vector<std::string> Prints(const std::string& questions) {
        // The JSON reaches the script on standard input from a file, which spares its many quotes
        // from the shell.
        Put("questions.json", questions);
        int status = 0;
        const std::string out =
            test::Run("/usr/bin/python3 " + Quote(SCRIPTS_DIR "/kalnor-fingerprint") + " < " +
                          Quote((dir / "questions.json").string()),
                      status);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_EQ(status, 0);
        std::vector<std::string> prints;
        std::istringstream lines(out);
        // One fingerprint a line, so prints[i] belongs to the i-th question given. Callers check
        // the size before indexing, as a failed script would leave the list short.
        for (std::string line; std::getline(lines, line);) prints.push_back(line);
        return prints;
    }
};

// The two stems differ only by one character (中), with the same options and answer, so they are
// grouped unless a decision keeps them apart.
const std::string kChoiceBank =
    "1. 下列关于光合作用的说法正确的是\r\nA. 需要光照 B. 不需要水\r\nC. 产生氧气 D. 消耗氧气\r\n"
    "答案：AC\r\n"
    "2. 下列关于光合作用的说法中正确的是\r\nA. 需要光照 B. 不需要水\r\nC. 产生氧气 D. 消耗氧气\r\n"
    "答案：AC\r\n";

TEST_F(DecisionsCli, FingerprintsMadeFromTheDescribedBytesAreApplied) {
    const std::vector<std::string> prints = Prints(
        R"([{"kind": "choice", "stem": "下列关于光合作用的说法正确的是",
             "options": ["A. 需要光照", "B. 不需要水", "C. 产生氧气", "D. 消耗氧气"], "answer": "AC"},
            {"kind": "choice", "stem": "下列关于光合作用的说法中正确的是",
             "options": ["A. 需要光照", "B. 不需要水", "C. 产生氧气", "D. 消耗氧气"], "answer": "AC"},
            {"kind": "plain", "compact": "光合作用需要光照和水分"},
            {"kind": "plain", "compact": "光合作用需要光照与水分"}])");
    ASSERT_EQ(prints.size(), 4u);
    const std::string bank = Put("bank.txt", kChoiceBank);
    // The run without decisions is the baseline that the output with them is compared to.
    const Result before = Cli("choice-merge-similar " + bank);
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string decisions =
        Put("d.json", "{\"version\": 1, \"not_similar\": [{\"a\": \"" + prints[0] +
                          "\", \"b\": \"" + prints[1] + "\"}]}");
    // The count is 1 only if both fingerprints equal those the program computes from the bank: one
    // byte hashed differently on either side and the decision would match nothing.
    const Result after = Cli("--decisions " + decisions + " choice-merge-similar " + bank);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.err.find("：：：应用了1条判定。"), std::string::npos) << after.err;
    EXPECT_NE(after.out, before.out) << "the pair is no longer grouped";

    // The second question has a space inside and both have numbers, while the compact texts given
    // to the script have neither. The match shows that the fingerprint leaves them out.
    const std::string plainBank =
        Put("plain.txt", "1. 光合作用需要光照和水分\r\n2. 光合作用需要 光照与水分\r\n");
    Put("p.json", "{\"version\": 1, \"not_similar\": [{\"a\": \"" + prints[2] + "\", \"b\": \"" +
                      prints[3] + "\"}]}");
    const Result plain = Cli("--decisions " + Quote((dir / "p.json").string()) +
                             " plain-merge-similar " + plainBank);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("：：：应用了1条判定。"), std::string::npos) << plain.err;
}

TEST_F(DecisionsCli, ANotepadFileIsReadAndLinksAreRefused) {
    const std::string bank = Put("bank.txt", kChoiceBank);
    const std::string bom = Put("bom.json", "\xEF\xBB\xBF{\"version\": 1}\r\n");
    const Result read = Cli("--decisions " + bom + " choice-merge-similar " + bank);
    EXPECT_EQ(read.status, 0) << read.err;
    // Neither list of decisions is required: a file with only its version is valid, and the count
    // is reported even when it is 0.
    EXPECT_NE(read.err.find("：：：应用了0条判定。"), std::string::npos) << read.err;

    // The link leads to the file that was just read without fault, so the refusal can only be due
    // to the link itself.
    std::filesystem::create_symlink(dir / "bom.json", dir / "link.json");
    const Result link =
        Cli("--decisions " + Quote((dir / "link.json").string()) + " choice-merge-similar " + bank);
    EXPECT_EQ(link.status, 2);
    EXPECT_NE(link.err.find("判定文件“" + (dir / "link.json").string() +
                            "”无法读取：它是一个符号链接（判定文件不经过链接读写）。"),
              std::string::npos)
        << link.err;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a
    // reader that simply opened the path would hang instead of exiting with 2.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    const Result fifo =
        Cli("--decisions " + Quote((dir / "fifo.json").string()) + " choice-merge-similar " + bank);
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("无法读取：它不是普通文件。"), std::string::npos) << fifo.err;
}

TEST_F(DecisionsCli, TwoKeptQuestionsOfOneGroupAreNamedOnStandardError) {
    const std::vector<std::string> prints =
        Prints(R"([{"kind": "plain", "compact": "光合作用需要光照和水分"},
                   {"kind": "plain", "compact": "光合作用需要光照与水分"},
                   {"kind": "plain", "compact": "光合作用需要光照及水分"}])");
    ASSERT_EQ(prints.size(), 3u);
    const std::string bank = Put("plain.txt",
                                 "1. 光合作用需要光照和水分\r\n2. 光合作用需要光照与水分\r\n"
                                 "3. 光合作用需要光照及水分\r\n");
    // The file names question 3 before question 2, yet question 2 is kept: the order in the list
    // decides, not the order of the decisions.
    const std::string decisions =
        Put("d.json", "{\"version\": 1, \"keep\": [{\"question\": \"" + prints[2] +
                          "\"}, {\"question\": \"" + prints[1] + "\"}]}");
    const Result r = Cli("--decisions " + decisions + " plain-dedupe " + bank);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2. 光合作用需要光照与水分\r\n");
    EXPECT_NE(r.err.find("\r\n第3题和第2题都标为保留，保留了第2题\r\n"), std::string::npos)
        << r.err;
    // The deletion is explained against the kept question 2, not against question 1, which stands
    // first in the group.
    EXPECT_NE(r.err.find("删除第3题（与第2题相似）"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kalnor
