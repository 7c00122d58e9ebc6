// kalnor-mpi under mpirun with 1, 2 and 3 ranks against kalnor-cli on the same arguments:
// standard output, standard error, the exit status and the --output file must be the same
// bytes, on generated banks of every kind, with decisions, and when the run ends in a format
// error, a refusal or a failure to read. And a job in which one rank fails (runs out of memory,
// is killed) must end at once with its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "WorkbookTestSupport.h"
#include "commands/pane/Pane.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"
#include "questions/ChoiceQuestion.h"
#include "similarity/SimilarityEngine.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::Slurp;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::string output;  ///< the --output file, when the arguments name "@OUTPUT"
};

/// A run's streams as a test failure shows them.
std::string Show(const RunResult& run) {
    return "status " + std::to_string(run.status) + "\nstderr:\n" + run.err.substr(0, 2000) +
           "\nstdout (" + std::to_string(run.out.size()) + " bytes):\n" + run.out.substr(0, 600);
}

class MpiCli : public test::TempDirTest {
protected:
    /// Runs `program` (a shell prefix and a binary) with `args`; "@OUTPUT" in an argument
    /// stands for a fresh output file, read back into RunResult::output.
    RunResult Start(const std::string& program, const std::vector<std::string>& args) {
        const fs::path output = dir / "output.txt";
        fs::remove(output);
        std::string command = program;
        for (const std::string& arg : args) {
            command += " " + Quote(arg == "@OUTPUT" ? output.string() : arg);
        }
        const test::ShellRun shell = test::RunInFolder(dir, command);
        RunResult run;
        run.status = shell.status;
        run.out = shell.out;
        run.err = shell.err;
        run.output = Slurp(output);
        return run;
    }

    /// mpirun with `ranks` processes on this machine: quiet (mpirun adds no notice of its own
    /// to a non-zero exit status), more ranks than cores allowed, and as root when run so.
    static std::string MpiRun(int ranks) {
        std::string launcher = "mpirun -q --oversubscribe";
        if (::geteuid() == 0) launcher += " --allow-run-as-root";
        return launcher + " -np " + std::to_string(ranks) + " " +
               Quote(KALNOR_BIN_DIR "/kalnor-mpi");
    }

    /// kalnor-cli's run on `args`, then kalnor-mpi's with each number of ranks, each compared
    /// byte for byte. Returns kalnor-cli's run.
    RunResult ExpectSameAsCli(const std::vector<std::string>& args,
                              const std::vector<int>& rankCounts = {1, 2, 3}) {
        const RunResult cli = Start(Quote(KALNOR_BIN_DIR "/kalnor-cli"), args);
        std::string what;
        for (const std::string& arg : args) what += " " + arg;
        for (const int ranks : rankCounts) {
            const RunResult mpi = Start(MpiRun(ranks), args);
            EXPECT_EQ(mpi.status, cli.status) << ranks << " ranks:" << what << "\n" << Show(mpi);
            EXPECT_EQ(mpi.err, cli.err) << ranks << " ranks:" << what;
            EXPECT_TRUE(mpi.out == cli.out)
                << ranks << " ranks:" << what << ": stdout differs (" << mpi.out.size()
                << " against " << cli.out.size() << " bytes)";
            EXPECT_TRUE(mpi.output == cli.output) << ranks << " ranks:" << what << ": --output";
        }
        return cli;
    }

    fs::path Generate(const std::string& kind, const std::string& type, int count) {
        const fs::path bank = dir / (kind + "-" + type + ".txt");
        const std::string command = Quote(KALNOR_BIN_DIR "/kalnor-bankgen") + " --" + type + " " +
                                    std::to_string(count) + " --kind " + kind + " --seed 3 > " +
                                    Quote(bank.string());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return bank;
    }

    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
};

class MpiCliKinds : public MpiCli, public ::testing::WithParamInterface<const char*> {};

// Every command whose pass is shared, on every kind of generated bank.
TEST_P(MpiCliKinds, SimilarityCommandsMatchKalnorCli) {
    const std::string kind = GetParam();
    const std::string choices = Generate(kind, "choice", 1500).string();
    const std::string plains = Generate(kind, "plain", 1500).string();
    const RunResult found = ExpectSameAsCli({"choice-find-similar", choices});
    EXPECT_EQ(found.status, 0) << Show(found);
    const RunResult merged =
        ExpectSameAsCli({"--output", "@OUTPUT", "choice-merge-similar", choices});
    // The bank must hold similar questions, or the comparison proves little.
    EXPECT_NE(merged.out.find("*** 第1组相似题目开始 ***"), std::string::npos) << Show(merged);
    const RunResult plain = ExpectSameAsCli({"--only-similar", "plain-merge-similar", plains});
    EXPECT_NE(plain.out.find("*** 第1组相似题目开始 ***"), std::string::npos) << Show(plain);
}

INSTANTIATE_TEST_SUITE_P(Banks, MpiCliKinds,
                         ::testing::Values("realistic", "mixed", "english", "arithmetic",
                                           "template1", "template2"));

// Other settings, the dedupe commands and the check of a new batch (which take the same
// passes, or run on rank 0 alone).
TEST_F(MpiCli, SettingsDedupeAndCheckNewMatchKalnorCli) {
    const std::string choices = Generate("realistic", "choice", 1200).string();
    const std::string plains = Generate("mixed", "plain", 1200).string();
    ExpectSameAsCli({"--ratio", "0.5", "--limit", "20", "choice-merge-similar", choices});
    ExpectSameAsCli({"--threads", "1", "--ratio", "0.95", "choice-find-similar", choices});
    const RunResult deduped = ExpectSameAsCli({"choice-dedupe", choices});
    EXPECT_NE(deduped.err.find("删除第"), std::string::npos) << Show(deduped);
    ExpectSameAsCli({"plain-dedupe", plains});
    // A new batch of other questions, copies of bank questions and copies of its own.
    const std::string others = Slurp(Generate("mixed", "choice", 300));
    const std::string bankBytes = Slurp(choices);
    const std::size_t half = bankBytes.find("\n\n", bankBytes.size() / 2) + 2;  // a question
    const std::string batch =
        Write("batch.txt", others + "\n" + bankBytes.substr(half) + "\n" + others).string();
    const RunResult checked = ExpectSameAsCli({"choice-check-new", choices, batch});
    EXPECT_NE(checked.err.find("（与题库第"), std::string::npos) << Show(checked);
    EXPECT_NE(checked.err.find("（与新题第"), std::string::npos) << Show(checked);
    ExpectSameAsCli({"plain-check-new", plains, plains});
}

// Decided pairs: the first two questions of every other group are kept apart. A decided
// question must not stand for its identical copies, nor they for it.
TEST_F(MpiCli, DecisionsMatchKalnorCli) {
    const fs::path bankPath = Generate("template1", "choice", 1500);
    std::string bytes = Slurp(bankPath);
    // Exact copies of the first questions at the end, so that decisions fall on copies too.
    bytes += bytes.substr(0, bytes.find("\n", bytes.size() / 20) + 1);
    const std::string bank = Write("bank.txt", bytes).string();

    const std::u16string text = Utf8ToUtf16(bytes);
    auto panes = MemoryPaneSet::StandardPanes();
    ChoiceList list;
    ParseChoiceQuestions(text, list, panes->Find(kInfoPaneTitle));
    const std::vector<std::string> prints = ChoiceFingerprints(list.first());
    PassControl control;
    RunNumberSimilarChoices(list.first(), control);
    std::vector<std::size_t> firstOf(list.size() + 1, list.size());
    std::vector<bool> pairedOff(list.size() + 1, false);
    Decisions decisions;
    std::size_t at = 0;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next, ++at) {
        const auto group = static_cast<std::size_t>(q->groupNo);
        if (firstOf[group] == list.size()) {
            firstOf[group] = at;
        } else if (group % 2 == 0 && !pairedOff[group] && prints[firstOf[group]] != prints[at]) {
            decisions.AddNotSimilar({prints[firstOf[group]], prints[at], "", ""});
            pairedOff[group] = true;
        }
    }
    ASSERT_GT(decisions.notSimilar.size(), 10u);
    ASSERT_EQ(SaveDecisionsFile(dir / "decisions.json", decisions), "");
    const std::string decided = (dir / "decisions.json").string();
    const RunResult found = ExpectSameAsCli({"--decisions", decided, "choice-find-similar", bank});
    EXPECT_NE(found.err.find("应用了"), std::string::npos) << Show(found);
    ExpectSameAsCli({"--decisions", decided, "choice-merge-similar", bank});
    // The bank's first questions as a new batch: each meets its own copy in the bank, and a
    // decision keeps some from their group's first question.
    const std::string head =
        Write("head.txt", bytes.substr(0, bytes.find("\n\n", bytes.size() / 10) + 2)).string();
    ExpectSameAsCli({"--decisions", decided, "choice-check-new", bank, head});
}

// Workbook banks: the rows are read on rank 0 and the pass is shared. The saved workbooks
// (whose bytes hold the time they were saved) must hold the same cells.
TEST_F(MpiCli, WorkbookBanksMatchKalnorCli) {
    const fs::path book = dir / "bank.xlsx";
    test::MakeWorkbook(book, R"([{"title": "$$$", "count": 400}])");
    ASSERT_FALSE(HasFatalFailure());
    for (const char* command : {"choice-merge-similar", "plain-mark-similar"}) {
        const fs::path cliBook = dir / "cli.xlsx";
        const RunResult cli = Start(Quote(KALNOR_BIN_DIR "/kalnor-cli"),
                                    {"--save-workbook", cliBook.string(), command, book.string()});
        ASSERT_EQ(cli.status, 0) << Show(cli);
        const auto expected = test::ReadWithOpenpyxl(cliBook);
        for (const int ranks : {1, 3}) {
            const fs::path mpiBook = dir / "mpi.xlsx";
            const RunResult mpi =
                Start(MpiRun(ranks), {"--save-workbook", mpiBook.string(), command, book.string()});
            EXPECT_EQ(mpi.status, cli.status) << command << " " << ranks << " ranks";
            EXPECT_EQ(mpi.err, cli.err) << command << " " << ranks << " ranks";
            EXPECT_TRUE(mpi.out == cli.out) << command << " " << ranks << " ranks: stdout";
            EXPECT_EQ(test::ReadWithOpenpyxl(mpiBook), expected) << command << " " << ranks;
        }
    }
}

// Runs that end early or badly: a format error (the questions before it are still grouped),
// refused settings, usage errors, a bank that cannot be read, a bank with no question.
TEST_F(MpiCli, ErrorsMatchKalnorCli) {
    const std::string question = "1. 题目一\r\nA. 甲 B. 乙\r\n答案：A\r\n";
    const std::string broken = Write("broken.txt", question + "2. 题目一\r\nA. 甲 B. 乙\r\n" +
                                                       question + "这一行不是题目\r\n" + question)
                                   .string();
    const std::string plainBroken =
        Write("plain.txt", "1. 甲乙丙丁\r\n2. 甲乙丙丁\r\n** 注释\r\n不是题目\r\n3. 甲乙丙丁\r\n")
            .string();
    const RunResult choice = ExpectSameAsCli({"choice-merge-similar", broken});
    EXPECT_EQ(choice.status, 1) << Show(choice);
    const RunResult plain = ExpectSameAsCli({"plain-merge-similar", plainBroken});
    EXPECT_EQ(plain.status, 1) << Show(plain);
    // These end before any pass: one run with several ranks shows that the others are let go.
    const std::vector<int> three = {3};
    EXPECT_EQ(ExpectSameAsCli({"--ratio", "1.5", "choice-merge-similar", broken}, three).status, 2);
    EXPECT_EQ(ExpectSameAsCli({"--limit", "0", "plain-merge-similar", plainBroken}, three).status,
              2);
    EXPECT_EQ(ExpectSameAsCli({"choice-merge-similar"}, three).status, 2);
    EXPECT_EQ(ExpectSameAsCli({"--threads", "0", "choice-find-similar", broken}, three).status, 2);
    EXPECT_EQ(
        ExpectSameAsCli({"choice-find-similar", (dir / "missing.txt").string()}, three).status, 3);
    EXPECT_EQ(ExpectSameAsCli({"choice-find-similar", Write("empty.txt", "").string()}).status, 0);
}

struct RankFault {
    const char* fault;    ///< KALNOR_MPI_TEST_FAULT: what fails on which rank
    const char* command;  ///< run on a generated bank (and a batch for the check commands)
    const char* err;      ///< all of standard error
    const char* why;
};

constexpr char kOutOfMemory[] = "内存不足。\n";

// Each row once failed by hanging (rank 0 out of memory: the other ranks waited in the pass for
// ever), by an uncaught std::bad_alloc (exit status 134, a backtrace on standard error) or by
// ending with nothing on standard error (a rank killed).
const RankFault kRankFaults[] = {
    {"out-of-memory 0", "choice-find-similar", kOutOfMemory,
     "rank 0 fails in its share of the pass, the others in theirs"},
    {"out-of-memory 1", "choice-merge-similar", kOutOfMemory,
     "another rank fails while rank 0 searches its own share"},
    {"out-of-memory 2", "plain-merge-similar", kOutOfMemory, "the last rank, a plain pass"},
    {"out-of-memory 0", "choice-check-new", kOutOfMemory,
     "rank 0 fails in its range of the bank, the others in theirs"},
    {"out-of-memory 2", "plain-check-new", kOutOfMemory, "another rank fails in its range"},
    {"killed 1", "choice-find-similar", "第1号进程（rank 1）意外终止，整个作业已停止。\n",
     "rank 0 names the lost rank"},
    {"killed 2", "choice-check-new", "第2号进程（rank 2）意外终止，整个作业已停止。\n",
     "a rank lost in a check"},
    {"killed 0", "plain-merge-similar", "第0号进程（rank 0）意外终止，整个作业已停止。\n",
     "rank 1 names a lost rank 0"},
};

class MpiRankFaults : public MpiCli, public ::testing::WithParamInterface<RankFault> {};

// The whole job ends promptly: mpirun runs under a time limit, so that a hang fails here (exit
// status 124) rather than blocking. A lack of memory ends it with status 3 (MPI_Abort's error
// code, passed on by mpirun); for a lost rank mpirun passes on that rank's own status (128 + 9
// for SIGKILL) when it sees the loss first, else the 3 of the rank that named it.
TEST_P(MpiRankFaults, EndTheWholeJobWithTheirMessage) {
    const RankFault& row = GetParam();
    const std::string command = row.command;
    const bool plain = command.rfind("plain", 0) == 0;
    // Arithmetic banks give every rank many pairs to send, and the batch gives every rank a long
    // list of matches: more than MPI sends at once, so a rank left waiting to send shows.
    const std::string bank = Generate("arithmetic", plain ? "plain" : "choice", 1500).string();
    std::vector<std::string> args = {row.command, bank};
    if (command.find("check-new") != std::string::npos) {
        args.push_back(Generate("mixed", plain ? "plain" : "choice", 2000).string());
    }
    const std::string launcher =
        "KALNOR_MPI_TEST_FAULT=" + Quote(row.fault) + " timeout -k 10 60 " + MpiRun(3);
    const RunResult run = Start(launcher, args);
    // When a rank is killed, Open MPI's own event library may warn about the closed socket
    // ("[warn] Epoll MOD(1) on fd 25 failed. ..."); that line is mpirun's, not the program's.
    std::string err;
    for (std::size_t at = 0; at < run.err.size();) {
        std::size_t end = run.err.find('\n', at);
        end = end == std::string::npos ? run.err.size() : end + 1;
        const std::string_view line(run.err.data() + at, end - at);
        if (line.rfind("[warn] ", 0) != 0) err += line;
        at = end;
    }
    EXPECT_EQ(err, row.err) << row.why << "\n" << Show(run);
    if (std::string(row.fault).rfind("killed", 0) == 0) {
        EXPECT_TRUE(run.status == 128 + 9 || run.status == 3) << row.why << "\n" << Show(run);
    } else {
        EXPECT_EQ(run.status, 3) << row.why << "\n" << Show(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MpiRankFaults, ::testing::ValuesIn(kRankFaults),
                         [](const ::testing::TestParamInfo<RankFault>& info) {
                             std::string name =
                                 std::string(info.param.fault) + "_" + info.param.command;
                             for (char& c : name) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace kalnor
