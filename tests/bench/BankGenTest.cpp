// Runs the built kalnor-bankgen: its help, the values it refuses, and a bank it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellRun.h"
#include "commands/pane/Pane.h"
#include "questions/ChoiceQuestion.h"
#include "sources/TextFile.h"

namespace {

namespace fs = std::filesystem;

using BankGenRun = kalnor::test::ShellRun;
using kalnor::test::Quote;

// Runs the program through the shell, with each argument quoted so that a value such as "-0.1"
// arrives as one unchanged word. The working folder carries the process id, so test processes
// running at the same time do not share it. Calls within one process use the same name in turn,
// which works because each call removes the folder before it returns.
BankGenRun RunBankGen(const std::vector<std::string>& args) {
    const fs::path dir =
        fs::temp_directory_path() / ("kalnor-bankgen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string command = Quote(KALNOR_BIN_DIR "/kalnor-bankgen");
    for (const auto& arg : args) command += " " + Quote(arg);
    BankGenRun run = kalnor::test::RunInFolder(dir, command);
    fs::remove_all(dir);
    return run;
}

struct RefusedCase {
    std::vector<std::string> args;
    const char* said;  // part of the message on standard error
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase. Without it a failing case would be shown as raw bytes instead of its reason.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.why; }

class BankGenRefuses : public ::testing::TestWithParam<RefusedCase> {};

// The message is matched as a substring, so the text around the expected part may change without
// breaking a case.
TEST_P(BankGenRefuses, WithAMessageAndExitStatus2) {
    const RefusedCase& c = GetParam();
    const BankGenRun run = RunBankGen(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty()) << "no bank is written";
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
}

// Cases are named by position: the "-5" case is Case0 and "abc" is Case1. Inserting a row
// renumbers those after it, so new rows at the end keep the existing names. The reasons can't
// serve as names, since they contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, BankGenRefuses,
    ::testing::Values(
        RefusedCase{{"--choice", "-5"}, "--choice wants a number of questions", "a negative count"},
        RefusedCase{{"--choice", "abc"}, "not 'abc'", "a count that is no number"},
        RefusedCase{{"--plain", "12x"}, "not '12x'", "digits followed by letters"},
        RefusedCase{
            {"--choice", "99999999999999999999"}, "from 0 to 10000000", "a count past 64 bits"},
        RefusedCase{{"--choice", "20000000"}, "from 0 to 10000000", "more than the memory holds"},
        RefusedCase{{"--choice", "10", "--near", "2"},
                    "--near wants a share from 0 to 1",
                    "a share above 1"},
        RefusedCase{{"--choice", "10", "--near", "-0.1"}, "not '-0.1'", "a negative share"},
        RefusedCase{{"--choice", "10", "--near", "nan"}, "not 'nan'", "a share that is no number"},
        RefusedCase{
            {"--choice", "10", "--seed", "-1"}, "--seed wants a whole number", "a negative seed"},
        RefusedCase{
            {"--choice", "10", "--kind", "poetry"}, "unknown kind 'poetry'", "an unknown kind"},
        RefusedCase{{"--choice", "10", "--plain", "10"}, "only one of", "two counts"},
        RefusedCase{{"--choice", "10", "--layout", "word"}, "unknown layout 'word'",
                    "an unknown layout"},
        RefusedCase{{"--plain", "10", "--layout", "paper"}, "give --choice N",
                    "a paper of ordinary questions"},
        RefusedCase{{"--choice", "1000000", "--layout", "paper-bank"}, "at most 999999",
                    "a paper past six-digit question numbers"},
        RefusedCase{{"--choice"}, "--choice needs a value", "a missing value"},
        RefusedCase{{"--colour", "red"}, "unknown option '--colour'", "an unknown option"},
        RefusedCase{{}, "give --choice N or --plain N", "no count at all"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BankGen, HelpGoesToStandardOutput) {
    const BankGenRun run = RunBankGen({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty());
    for (const char* option :
         {"--choice N", "--plain N", "--kind KIND", "--seed S", "--near SHARE", "--layout LAYOUT",
          "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(BankGen, WritesTheAskedNumberOfQuestions) {
    const BankGenRun run = RunBankGen({"--choice", "25", "--seed", "7", "--near", "0.5"});
    // Stops here on failure, because output from a failed run would only give misleading parse
    // errors below.
    ASSERT_EQ(run.status, 0) << run.err;
    // Read back as the program reads a bank: exactly 25 well-formed questions.
    const std::u16string text = kalnor::DecodeTextFileBytes(run.out);
    kalnor::MemoryPane info(u"信息");
    kalnor::ChoiceList list;
    const kalnor::ParseResult parsed = kalnor::ParseChoiceQuestions(text, list, &info);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(list.size(), 25u);
    // The checks above are EXPECT and not ASSERT, so this release is reached even when the parse
    // or the count is wrong. It has to come after the last use of the list.
    kalnor::ReleaseChoiceList(list);

    // Zero is a valid count, the lower end of the accepted range: it succeeds with empty output,
    // whereas giving no count at all is refused with status 2.
    const BankGenRun none = RunBankGen({"--plain", "0"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.empty());
}

}  // namespace
