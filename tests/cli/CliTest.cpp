// End-to-end runs of the built kalnor-cli: standard output, standard error and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ShellRun.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace {

namespace fs = std::filesystem;

// An address-space limit cannot be combined with the shadow memory of these sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kAddressSpaceLimitWorks = false;
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

using CliRun = kalnor::test::ShellRun;
using kalnor::test::Quote;
using kalnor::test::Slurp;

class Cli : public kalnor::test::TempDirTest {
protected:
    /// Runs kalnor-cli with `args`; `prefix` is shell text put before the program (ulimit).
    CliRun RunCli(const std::vector<std::string>& args, const std::string& prefix = "") {
        return RunCliInto(args, "", prefix);
    }
    /// Runs kalnor-cli with `args` through sh, its standard output going to `stdoutTail`
    /// ("> FILE", "| head -c 9"; by default a file that is read back); `prefix` is shell text
    /// put before the program. The status is the program's own, 128 + N when signal N ended it.
    CliRun RunCliInto(const std::vector<std::string>& args, const std::string& stdoutTail,
                      const std::string& prefix = "") {
        std::string command = Quote(KALNOR_BIN_DIR "/kalnor-cli");
        for (const auto& arg : args) command += " " + Quote(arg);
        return kalnor::test::RunInFolder(dir, prefix + command, stdoutTail);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
};

const std::string kSample = SAMPLES_DIR "/choice-bank.txt";

TEST_F(Cli, MergeSimilarPrintsTheGroupedText) {
    const CliRun run = RunCli({"choice-merge-similar", kSample});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "*** 第1组相似题目开始 ***\r\n\r\n"
              "1.下列关于光合作用的说法正确的是\r\n"
              "A. 需要光照  B. 不需要水  C. 产生氧气  D. 消耗氧气\r\n答案：AC\r\n\r\n"
              "2.下列关于光合作用说法正确的是\r\n"
              "A. 产生氧气  B. 需要光照  C. 消耗氧气  D. 不需要水\r\n答案：BA\r\n\r\n"
              "3.下列关于光合作用的说法中正确的是\r\n"
              "A. 需要光照  B. 不需要水  C. 产生氧气  D. 消耗氧气\r\n答案：AC\r\n\r\n"
              "*** 第1组相似题目结束 ***\r\n\r\n"
              "*** 第2组相似题目开始 ***\r\n\r\n"
              "4.我国最长的河流是哪一条\r\nA. 长江  B. 黄河  C. 珠江  D. 淮河\r\n答案：A\r\n\r\n"
              "5.我国最长的河流是哪一条？\r\nA. 黄河  B. 长江  C. 淮河  D. 珠江\r\n答案：B\r\n\r\n"
              "*** 第2组相似题目结束 ***\r\n\r\n");
    EXPECT_EQ(run.err, "\r\n：：：OK!!!\r\n\r\n：：：相似题目已归并，并在输出窗口输出。\r\n");
}

TEST_F(Cli, FindSimilarByNumberGivesTheSimilarityColumn) {
    const CliRun run = RunCli({"32771", kSample});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> firstColumns;
    for (std::size_t at = 0; at < run.out.size();) {
        firstColumns.push_back(run.out.substr(at, run.out.find('\t', at) - at));
        at = run.out.find("\r\n", at) + 2;
    }
    EXPECT_EQ(firstColumns, (std::vector<std::string>{"1", "2", "1", "2", "1"}));
    // The settings options act like the dialog: with another marker the bank's first line
    // is no ordinary question.
    const CliRun marked = RunCli({"--marker", "第 * 题", "plain-merge-similar",
                                  SAMPLES_DIR "/plain-bank.txt"});
    EXPECT_EQ(marked.status, 1);
    EXPECT_EQ(marked.err.substr(0, 3), "\r\n1");
}

TEST_F(Cli, MalformedBankExitsOneAndStillPrintsTheQuestionsBeforeIt) {
    const auto bank = Write("bad.txt", "1. 题一\r\nA. 甲\r\nB. 乙\r\n答案：A\r\n2. 题二\r\nA. 甲\r\n答案：A\r\n");
    const CliRun run = RunCli({"choice-format-excel", bank.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1\t题一\tA. 甲\tB. 乙\t\t\t\t\tA\r\n");
    EXPECT_EQ(run.err,
              "\r\n题二\r\nA. 甲\r\n\r\n！！！文件中题目格式有错误！转换中止！\r\n"
              "\r\n：：：格式化为可复制到Excel的字符串，并在输出窗口输出。\r\n");
}

TEST_F(Cli, RefusalsAndFailuresHaveTheirExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        const char* why;
    };
    const std::string missing = (dir / "missing.txt").string();
    const std::vector<Case> cases = {
        {{"choice-format-word", missing}, 3,
         "读文件失败！文件“" + missing + "”：No such file or directory\n", "unreadable bank"},
        {{"choice-format-word", dir.string()}, 3,
         "读文件失败！文件“" + dir.string() + "”：它是一个文件夹\n", "a folder is no bank"},
        {{"plain-mark-similar", kSample}, 2, "此命令仅操作Excel文件！\n", "text mode"},
        {{"--ratio", "1", "32771", kSample}, 2, "相似度或编辑距离参数不符合要求！\n",
         "ratio refused"},
        {{"--limit", "abc", "32771", kSample}, 2, "相似度或编辑距离参数不符合要求！\n",
         "limit reads 0"},
        {{"--marker", "**", "32778", kSample}, 2,
         "普通试题标识参数不符合要求：缺少*，或者*太多，或者字符串太长！\n", "marker refused"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.why;
        EXPECT_EQ(run.err, c.err) << c.why;
        EXPECT_EQ(run.out, "") << c.why;
    }
}

TEST_F(Cli, UsageErrorsExitTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"32771"}, {"no-such-command", kSample}, {"--bogus", "32771", kSample},
             {"--threads", "0", "32771", kSample}, {"32771", kSample, "extra"}}) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("kalnor-cli --help"), std::string::npos);
    }
    EXPECT_EQ(RunCli({"--help"}).status, 0);
    EXPECT_EQ(RunCli({"--version"}).out, "kalnor-cli 1.0.0\n");
}

TEST_F(Cli, EveryCommandRunsOnTheSampleBanks) {
    // Under the sanitizers this is also the leak check of a whole run of each command.
    struct Case {
        const char* command;
        const char* bank;
        int status;
    };
    for (const Case& c : {Case{"choice-find-similar", "choice-bank.txt", 0},
                          Case{"choice-merge-similar", "choice-bank.txt", 0},
                          Case{"choice-format-excel", "choice-bank.txt", 0},
                          Case{"choice-format-word", "choice-bank.txt", 0},
                          Case{"plain-mark-similar", "plain-bank.txt", 2},
                          Case{"plain-merge-similar", "plain-bank.txt", 0}}) {
        const CliRun run = RunCli({"--only-similar", c.command, SAMPLES_DIR "/" + std::string(c.bank)});
        EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.err;
        EXPECT_EQ(run.out.empty(), c.status != 0) << c.command;
    }
}

TEST_F(Cli, ProgressGoesToStandardErrorOnlyWhenAskedFor) {
    const CliRun plain = RunCli({"choice-merge-similar", kSample});
    const CliRun withProgress = RunCli({"--progress", "--threads", "1", "choice-merge-similar", kSample});
    EXPECT_EQ(withProgress.status, 0);
    EXPECT_EQ(withProgress.out, plain.out);
    EXPECT_EQ(withProgress.err.rfind("kalnor-cli: progress ", 0), 0u);
    EXPECT_NE(withProgress.err.find("kalnor-cli: progress 5/5\n"), std::string::npos);
    EXPECT_EQ(withProgress.err.substr(withProgress.err.size() - plain.err.size()), plain.err);
}

TEST_F(Cli, OutputSavesTheResultPane) {
    const fs::path output = dir / "result.txt";
    const CliRun run = RunCli({"--output", output.string(), "plain-merge-similar",
                            SAMPLES_DIR "/plain-bank.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(kalnor::ReadTextFile(output), kalnor::Utf8ToUtf16(run.out));
    EXPECT_EQ(Slurp(output).substr(0, 2), "\xFF\xFE");
}

TEST_F(Cli, LongBanksComeOutWholeFromEveryEncoding) {
    // Longer than the pieces a bank is read in and a result is written in, with stems that mix
    // ASCII, Chinese and a character outside the Basic Multilingual Plane.
    std::string bank, excel, word;
    for (int i = 1; i <= 6000; ++i) {
        const std::string n = std::to_string(i);
        const std::string stem = "第" + n + "题 mixed \xF0\xA0\x80\x80文字 text";
        bank += n + ". " + stem + "\r\nA. 甲\r\nB. 乙\r\n答案：B\r\n";
        excel += n + "\t" + stem + "\tA. 甲\tB. 乙\t\t\t\t\tB\r\n";
        word += n + "." + stem + "\r\nA. 甲  B. 乙\r\n答案：B\r\n\r\n";
    }
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : kalnor::Utf8ToUtf16(bank)) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"utf8.txt", bank},
                                      {"marked.txt", "\xEF\xBB\xBF" + bank},
                                      {"utf16.txt", utf16}}) {
        const fs::path path = Write(name, bytes);
        const CliRun toExcel = RunCli({"choice-format-excel", path.string()});
        EXPECT_EQ(toExcel.status, 0) << name;
        EXPECT_TRUE(toExcel.out == excel) << name;  // not printed: half a megabyte
        const CliRun toWord = RunCli({"choice-format-word", path.string()});
        EXPECT_EQ(toWord.status, 0) << name;
        EXPECT_TRUE(toWord.out == word) << name;
    }
}

TEST_F(Cli, FailedSaveKeepsTheOldFileAndSaysSo) {
    // A file-size limit makes the write fail partway, as a full disk would.
    const fs::path output = dir / "result.txt";
    const std::string old(8192, 'x');
    Write("result.txt", old);
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "1. 一道相当长的题目" + std::to_string(i) + "\r\nA. 甲\r\nB. 乙\r\n答案：A\r\n";
    const auto bank = Write("big.txt", big);
    const CliRun run = RunCli({"--output", output.string(), "choice-format-excel", bank.string()},
                           "ulimit -f 4; trap '' XFSZ; ");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("写文件失败！\n"), std::string::npos);
    EXPECT_EQ(Slurp(output), old);
}


/// A bank of `count` questions whose formatted text runs to about 100 bytes a question.
std::string LongBank(int count) {
    std::string bank;
    for (int i = 1; i <= count; ++i) {
        bank += std::to_string(i) + ". 第" + std::to_string(i) + "题：下列说法中正确的是哪一项\r\n" +
                "A. 甲\r\nB. 乙\r\n答案：A\r\n";
    }
    return bank;
}

TEST_F(Cli, FilesAreWrittenOnlyForACommandThatRanToItsEndOrToAFormatError) {
    const std::string old = "an earlier result";
    const auto bad = Write("bad.txt", "1. 题一\r\nA. 甲\r\nB. 乙\r\n答案：A\r\n2. 题二\r\n");
    const std::string missing = (dir / "missing.txt").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        bool written;
        const char* why;
    };
    const Case cases[] = {
        {{"plain-mark-similar", kSample}, 2, false, "refused in text mode"},
        {{"--ratio", "1", "choice-format-word", kSample}, 2, false, "settings refused"},
        {{"choice-format-word", missing}, 3, false, "bank not read"},
        {{"choice-format-excel", bad.string()}, 1, true, "format error"},
        {{"choice-format-word", kSample}, 0, true, "completed"},
    };
    const fs::path output = dir / "prev.txt";
    for (const Case& c : cases) {
        Write("prev.txt", old);
        std::vector<std::string> args = {"--output", output.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << c.why << "\n" << run.err;
        if (c.written) {
            EXPECT_EQ(kalnor::ReadTextFile(output), kalnor::Utf8ToUtf16(run.out)) << c.why;
        } else {
            EXPECT_EQ(Slurp(output), old) << c.why;
        }
    }
}

TEST_F(Cli, AFailingStandardOutputIsReportedAfterTheFilesAreSaved) {
    // Over a megabyte of result, far more than a pipe holds.
    const auto bank = Write("bank.txt", LongBank(12000));
    const CliRun whole = RunCli({"choice-format-word", bank.string()});
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.out.size(), 1000000u);
    const fs::path output = dir / "result.txt";
    const std::string old = "an earlier result";
    struct Case {
        bool withOutput;
        std::string stdoutTail;
        std::string prefix;
        const char* why;
    };
    const Case cases[] = {
        {true, "> /dev/full", "", "a full device"},
        {true, "| head -c 100 > /dev/null", "", "a reader that stops early"},
        {false, "> " + Quote((dir / "out").string()), "ulimit -f 8; ", "a file-size limit"},
        {true, "> /dev/null", "ulimit -f 8; ", "a file-size limit on the saved result"},
    };
    for (const Case& c : cases) {
        Write("result.txt", old);
        std::vector<std::string> args = {"choice-format-word", bank.string()};
        if (c.withOutput) args.insert(args.begin(), {"--output", output.string()});
        const CliRun run = RunCliInto(args, c.stdoutTail, c.prefix);
        EXPECT_EQ(run.status, 3) << c.why;
        // Standard output's failure, or the saved result's, which names the file.
        const std::string lastLine =
            run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_TRUE(lastLine == "写文件失败！\n" ||
                    lastLine == "写文件失败！文件“" + output.string() + "”：File too large\n")
            << c.why << "\n" << run.err;
        if (c.withOutput && c.prefix.empty()) {
            EXPECT_TRUE(kalnor::ReadTextFile(output) == kalnor::Utf8ToUtf16(whole.out)) << c.why;
        } else {
            EXPECT_EQ(Slurp(output), old) << c.why;
        }
    }
    // Only what did not fit was lost: the limited standard output holds the text's start.
    const CliRun limited = RunCliInto({"choice-format-word", bank.string()},
                                      "> " + Quote((dir / "out").string()), "ulimit -f 8; ");
    EXPECT_EQ(limited.out, whole.out.substr(0, 8 * 512));
}

TEST_F(Cli, AWorkbookIsSavedBeforeAReaderThatStopsEarlyAndNotAfterARefusal) {
    const auto makeWorkbook = [&](const fs::path& path, const std::string& sheetsJson) {
        const std::string command = "/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_make.py") +
                                    " " + Quote(path.string()) + " " + Quote(sheetsJson);
        ASSERT_EQ(std::system(command.c_str()), 0) << "is python3-openpyxl installed?";
    };
    makeWorkbook(dir / "bank.xlsx", R"([{"title": "$$$", "count": 3000}])");
    makeWorkbook(dir / "nosheet.xlsx", R"([{"title": "Sheet1", "rows": [["x"]]}])");
    const fs::path saved = dir / "saved.xlsx";

    const CliRun piped = RunCliInto({"--save-workbook", saved.string(), "choice-find-similar",
                                     (dir / "bank.xlsx").string()},
                                    "| head -c 100 > /dev/null");
    EXPECT_EQ(piped.status, 3) << piped.err;
    EXPECT_NE(piped.err.find("写文件失败！\n"), std::string::npos) << piped.err;
    EXPECT_EQ(Slurp(saved).substr(0, 4), "PK\x03\x04");

    Write("saved.xlsx", "an earlier workbook");
    const CliRun refused = RunCli({"--save-workbook", saved.string(), "choice-format-word",
                                   (dir / "nosheet.xlsx").string()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(Slurp(saved), "an earlier workbook");
}

TEST_F(Cli, APipeOrAFileOverTwoGibibytesIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
    const fs::path big = Write("big.txt", "1. 题\r\n");
    fs::resize_file(big, 2200ull << 20);  // sparse: nothing but its size reaches the disk
    const std::string notAFile = "读文件失败！这不是普通文件（管道、设备等不能作为题库读取）。";
    const struct {
        fs::path bank;
        std::string err;
    } cases[] = {
        {dir / "pipe", notAFile + "文件“" + (dir / "pipe").string() + "”\n"},
        {dir / "pipe.xlsx", notAFile + "文件“" + (dir / "pipe.xlsx").string() + "”\n"},
        {big, "读文件失败！文件超过了2 GiB的上限，文本文件须小于2 GiB。文件“" + big.string() +
                  "”\n"},
    };
    for (const auto& c : cases) {
        // A bank that made the program wait would end in timeout's status 124.
        const CliRun run = RunCli({"choice-format-word", c.bank.string()}, "timeout 20 ");
        EXPECT_EQ(run.status, 3) << c.bank;
        EXPECT_EQ(run.err, c.err) << c.bank;
        EXPECT_EQ(run.out, "") << c.bank;
    }
}

/// A bank of `count` questions with stems of sixteen characters drawn from four hundred.
std::string VariedBank(int count) {
    std::string bank;
    std::uint32_t state = 12345;
    for (int i = 1; i <= count; ++i) {
        std::u16string stem;
        for (int c = 0; c < 16; ++c) {
            state = state * 1103515245u + 12345u;
            stem.push_back(static_cast<char16_t>(0x4E00 + (state >> 16) % 400));
        }
        bank += std::to_string(i) + ". " + kalnor::Utf16ToUtf8(stem) +
                "\r\nA. 甲\r\nB. 乙\r\n答案：A\r\n";
    }
    return bank;
}

TEST_F(Cli, RunningOutOfMemoryIsReportedOnEveryPath) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits need a build without sanitizers";
    // A bank bigger than the whole address space it may use: reading it runs out.
    std::string big;
    while (big.size() < (std::size_t{48} << 20)) big += LongBank(5000);
    const auto bigBank = Write("big.txt", big);
    big = std::string();
    const CliRun reading =
        RunCli({"choice-format-word", bigBank.string()}, "ulimit -v 40960; ");
    EXPECT_EQ(reading.status, 3);
    EXPECT_EQ(reading.err, "内存不足。\n");
    EXPECT_EQ(reading.out, "");

    // Limits from below what the program needs to start up to some way above what the whole
    // command needs: memory runs out while reading, parsing, indexing, comparing or
    // formatting, and every run either completes or reports the lack of memory with exit
    // status 3, leaving no result file.
    const auto bank = Write("bank.txt", VariedBank(20000));
    const CliRun whole = RunCli({"choice-merge-similar", bank.string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The lowest limit tried is the first at which the program gets as far as telling that a
    // bank is missing: below it the loader or the C++ runtime itself (which must be able to
    // raise an exception) cannot start, and where that lies moves with the program's size.
    int lowest = 12;
    for (; lowest < 64; lowest += 2) {
        const CliRun probe =
            RunCli({"--threads", "1", "--output", (dir / "result.txt").string(),
                    "choice-merge-similar", (dir / "none.txt").string()},
                   "ulimit -v " + std::to_string(lowest * 1024) + "; ");
        if (probe.status == 3) break;
    }
    int completed = 0, refused = 0;
    for (const char* threads : {"1", "2"}) {
        int completedHere = 0;
        for (int megabytes = lowest; megabytes <= 512 && completedHere < 4; megabytes += 2) {
            const CliRun run =
                RunCli({"--threads", threads, "--output", (dir / "result.txt").string(),
                        "choice-merge-similar", bank.string()},
                       "ulimit -v " + std::to_string(megabytes * 1024) + "; ");
            const std::string where = std::to_string(megabytes) + " MB, threads " + threads;
            if (run.status == 0) {
                ++completed, ++completedHere;
                EXPECT_TRUE(run.out == whole.out) << where;
                EXPECT_EQ(run.err, whole.err) << where;
            } else {
                ++refused;
                EXPECT_EQ(run.status, 3) << where << "\n" << run.err;
                EXPECT_EQ(run.err.substr(run.err.size() - std::min<std::size_t>(run.err.size(), 16)),
                          "内存不足。\n")
                    << where << "\n" << run.err;
                EXPECT_EQ(run.out, "") << where;
                EXPECT_FALSE(fs::exists(dir / "result.txt")) << where;
            }
            fs::remove(dir / "result.txt");
        }
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
