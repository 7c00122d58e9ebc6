// kalnor-cli's safety around the files it writes, run as a user runs it: outputs that would
// replace an input or each other, appending kept questions to a bank, file messages that name
// the file, a bank's fingerprints for scripts, and a workbook left unsaved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Encode.h"
#include "WorkbookTestSupport.h"
#include "commands/pane/Pane.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ShellRun;

// Runs the real kalnor-cli in a temporary folder and checks what it leaves on disk, what it prints
// and how it ends. A typical test puts small banks in the folder, snapshots it, runs one command
// line after another and compares the snapshots, so a refusal must leave the files as they were.
// The fingerprint test also calls the library's parsers in this process and expects the program to
// print the same values. Exit status tells the outcomes apart: 0 done, 1 a format error in a bank,
// 2 a refused command line, 3 a file that could not be read or written.
constexpr const char* kBank =
    "1. 下列哪个是水果\nA. 苹果\nB. 白菜\n答案：A\n"
    "2. 地球绕着什么转\nA. 太阳\nB. 月亮\n答案：A\n";
// A repeat of the bank's first question, then a question of its own.
constexpr const char* kBatch =
    "1. 下列哪个是水果？\r\nA. 苹果\r\nB. 白菜\r\n答案：A\r\n"
    "2. 水的化学式是什么\r\nA. H2O\r\nB. CO2\r\n答案：A\r\n";
// Byte for byte the second question of kBatch, CR LF included. It stands before a broken question
// where a test needs something that could have been kept.
constexpr const char* kKept = "2. 水的化学式是什么\r\nA. H2O\r\nB. CO2\r\n答案：A\r\n";
// Holds its line break too, so an ends_with check on it demands that this is the last complete
// line of standard error.
constexpr const char* kUnsaved = "（工作簿未保存：用 --save-workbook FILE 保存）\n";

// Row 1 is the header, so question n is on sheet row n+1: the third question is on row 4. The
// cells fill columns A to D, which makes E the first free column, where the tests look for what a
// command wrote.
constexpr const char* kWorkbookRows =
    R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],)"
    R"( ["下列哪个是水果", "A. 苹果", "B. 白菜", "A"],)"
    R"( ["地球绕着什么转", "A. 太阳", "B. 月亮", "A"],)"
    R"( ["下列哪个是水果？", "A. 苹果", "B. 白菜", "A"]]}])";

using test::Encode;

// Each test works inside the base class's temporary folder `dir`. Files() taken before and after a
// run, compared with Changed(), shows whether the run touched anything; Put() makes an input, and
// At() only names a path, which need not exist.
class SafetyCli : public test::TempDirTest {
protected:
    /// Runs kalnor-cli with `args`; `prefix` is shell text put before it ("ulimit -f 4; ").
    ShellRun Cli(const std::vector<std::string>& args, const std::string& prefix = "") {
        // Every argument is quoted by itself, so paths and markers such as 第*题 reach the program
        // whole instead of being expanded by the shell.
        std::string command = Quote(KALNOR_BIN_DIR "/kalnor-cli");
        for (const auto& arg : args) command += " " + Quote(arg);
        // The prefix goes in unquoted, because it has to act on the shell itself: a limit set
        // there is inherited by the kalnor-cli started after it.
        return test::RunInFolder(dir, prefix + command);
    }
    std::string Put(const std::string& name, const std::string& bytes) {
        test::WriteBytes(dir / name, bytes);
        return (dir / name).string();
    }
    std::string At(const std::string& name) const { return (dir / name).string(); }
    /// The names of the files that differ between two Files() snapshots.
    static std::string Changed(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
        // An empty result means the snapshots are equal. If bank.txt was rewritten and d.json
        // deleted, the result is "bank.txt d.json(gone) ", which names the culprits in a failed
        // EXPECT_EQ.
        std::string names;
        for (const auto& [name, bytes] : after) {
            const auto was = before.find(name);
            if (was == before.end() || was->second != bytes) names += name + " ";
        }
        // The first loop walks only the later snapshot and cannot see a file that has disappeared,
        // so the earlier one is walked as well.
        for (const auto& [name, bytes] : before) {
            if (!after.contains(name)) names += name + "(gone) ";
        }
        return names;
    }
    /// Every file of the folder (the run's own stream files aside) and its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name == "out" || name == "err" || name == "status") continue;
            // symlink_status does not follow links, so a link to a folder is still recorded as a
            // link. Real folders are skipped and not descended into: a file made inside one does
            // not show up in the snapshot.
            if (fs::is_directory(entry.symlink_status())) continue;
            // A link is recorded by its target, for example "link to bank.txt". Replacing the link
            // with a regular file of the same bytes therefore counts as a change, and a link to
            // nothing needs no reading.
            files[name] = fs::is_symlink(entry.symlink_status())
                              ? "link to " + fs::read_symlink(entry.path()).string()
                              : test::Slurp(entry.path());
        }
        return files;
    }
};

// Covers the ways two arguments can mean one file: the same path, a symbolic link, a hard link,
// and two spellings of a path.
TEST_F(SafetyCli, AnOutputOntoAnInputOrAnotherOutputIsRefusedBeforeAnythingRuns) {
    const std::string bank = Put("bank.txt", kBank);
    const std::string batch = Put("new.txt", kBatch);
    Put("d.json", "{\"version\": 1}\n");
    test::MakeWorkbook(dir / "bank.xlsx", kWorkbookRows);
    test::MakeWorkbook(dir / "new.xlsx", kWorkbookRows);
    // The target is relative and is resolved from the link's own folder, so it means the bank.txt
    // beside it.
    fs::create_symlink("bank.txt", dir / "link.txt");
    // A hard link has no target to resolve: only the identity of the file on disk shows that
    // hard.txt and bank.txt are one.
    fs::create_hard_link(dir / "bank.txt", dir / "hard.txt");
    struct Case {
        std::vector<std::string> args;
        std::string first, second;  // the two files the message names
    };
    // r.json and s.xlsx do not exist yet, so those clashes must be found from the paths alone. In
    // the last two cases several names lead to bank.txt: appending to MASTER is allowed, so with
    // hard.txt as MASTER the message is about --output and MASTER, while with new.xlsx as MASTER
    // the two outputs clash with each other.
    const Case cases[] = {
        {{"--output", bank, "choice-format-excel", bank}, "--output", "the bank"},
        {{"--output", At("link.txt"), "choice-format-excel", bank}, "link.txt", "bank.txt"},
        {{"--output", At("hard.txt"), "choice-dedupe", bank}, "hard.txt", "bank.txt"},
        {{"--report", At("bank.xlsx"), "choice-find-similar", At("bank.xlsx")}, "--report",
         "the bank"},
        {{"--report", At("new.xlsx"), "choice-check-new", bank, At("new.xlsx")}, "--report",
         "NEW"},
        {{"--output", batch, "choice-check-new", bank, batch}, "--output", "NEW"},
        {{"--output", bank, "choice-check-new", bank, batch}, "--output", "MASTER"},
        {{"--decisions", At("d.json"), "--report", At("d.json"), "choice-find-similar", bank},
         "--report", "the decisions file"},
        {{"--output", At("r.json"), "--report", dir.string() + "/./r.json", "choice-find-similar",
          bank},
         "--output", "--report"},
        {{"--report", At("s.xlsx"), "--save-workbook", At("s.xlsx"), "choice-find-similar",
          At("bank.xlsx")},
         "--report", "--save-workbook"},
        {{"--save-workbook", At("new.xlsx"), "choice-check-new", At("bank.xlsx"), At("new.xlsx")},
         "--save-workbook", "NEW"},
        {{"--append-to", batch, "choice-check-new", bank, batch}, "--append-to", "NEW"},
        {{"--append-to", At("link.txt"), "--output", bank, "choice-check-new", At("hard.txt"),
          batch},
         "--output", "MASTER"},
        {{"--append-to", bank, "--output", At("link.txt"), "choice-check-new", At("new.xlsx"),
          batch},
         "--output", "--append-to"},
    };
    // One snapshot serves all cases, since none may change the folder. If one does, the cases
    // after it fail as well, so the first failure is the one to look at.
    const auto before = Files();
    for (const Case& c : cases) {
        const ShellRun run = Cli(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.first), std::string::npos);
        EXPECT_NE(run.err.find(c.second), std::string::npos);
        EXPECT_NE(run.err.find("is the same file as"), std::string::npos);
        EXPECT_EQ(Changed(before, Files()), "");
    }
}

// The counterpart of the refusals: two options may name an input of the same run, --save-workbook
// the bank it was read from and --append-to the MASTER bank.
TEST_F(SafetyCli, SavingTheWorkbookInPlaceAndAppendingToMasterStayAllowed) {
    test::MakeWorkbook(dir / "bank.xlsx", kWorkbookRows);
    const ShellRun saved =
        Cli({"--save-workbook", At("bank.xlsx"), "choice-find-similar", At("bank.xlsx")});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err.find(kUnsaved), std::string::npos);
    // The column of similarity numbers is in the file now.
    EXPECT_NE(test::ReadWithOpenpyxl(dir / "bank.xlsx").count("$$$\tE2"), 0u);

    const std::string bank = Put("bank.txt", kBank);
    const ShellRun appended =
        Cli({"--append-to", bank, "choice-check-new", bank, Put("new.txt", kBatch)});
    EXPECT_EQ(appended.status, 0) << appended.err;
    // The batch's first question repeats one in the bank and is left out. The other keeps its
    // number 2, although the bank already has a 2, and its CR LF becomes the bank's LF.
    EXPECT_EQ(test::Slurp(bank),
              std::string(kBank) + "2. 水的化学式是什么\nA. H2O\nB. CO2\n答案：A\n");
}

TEST_F(SafetyCli, AReportOntoALinkToNothingIsRefusedAndTheLinksTargetNotMade) {
    const std::string bank = Put("bank.txt", kBank);
    // planted.json is never created, so r.json is a link to nothing. Opening it for writing in the
    // ordinary way would create the target, which the check on planted.json rules out.
    fs::create_symlink("planted.json", dir / "r.json");
    const ShellRun run = Cli({"--report", At("r.json"), "choice-find-similar", bank});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(At("r.json")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("symbolic link to nothing"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "planted.json"));
    // --output is named by the user and still follows its link.
    fs::create_symlink("made.txt", dir / "o.txt");
    EXPECT_EQ(Cli({"--output", At("o.txt"), "choice-format-excel", bank}).status, 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "made.txt"));
}

// The batch differs from the bank in line breaks and, in most cases, in encoding or mark, so bytes
// copied over unconverted would fail the comparison.
TEST_F(SafetyCli, AppendToAddsTheKeptQuestionsInTheBanksOwnEncodingAndLineBreaks) {
    const std::string keptLf = "2. 水的化学式是什么\nA. H2O\nB. CO2\n答案：A\n";
    struct Case {
        const char* encoding;
        std::string mark;
    };
    const Case cases[] = {
        {"UTF-8", ""}, {"UTF-8", "\xEF\xBB\xBF"}, {"UTF-16LE", "\xFF\xFE"},
        {"UTF-16BE", "\xFE\xFF"}, {"GB18030", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + (c.mark.empty() ? "" : " with its mark"));
        const std::string bank = Put("bank.txt", c.mark + Encode(kBank, c.encoding));
        // The batch is UTF-8 with a mark and CR LF, unlike the bank.
        const std::string batch = Put("new.txt", "\xEF\xBB\xBF" + std::string(kBatch));
        // The run without the option has to come first: once the second run has appended the kept
        // question, the bank holds it and the same batch would be compared with a different bank.
        const ShellRun plain = Cli({"choice-check-new", bank, batch});
        const ShellRun run = Cli({"--append-to", bank, "choice-check-new", bank, batch});
        EXPECT_EQ(run, plain);  // standard output, messages and status as without the option
        EXPECT_EQ(run.status, 0) << run.err;
        // Bank and kept question are encoded as one text behind a single mark, so a second mark in
        // the middle, carried over from the batch, would fail here.
        EXPECT_EQ(test::Slurp(bank), c.mark + Encode(kBank + keptLf, c.encoding));
    }
    // A last line without a line break gets one before the kept questions.
    const std::string bankText = std::string(kBank).substr(0, std::string(kBank).size() - 1);
    const std::string bank = Put("bank.txt", bankText);
    const ShellRun run =
        Cli({"--append-to", bank, "choice-check-new", bank, Put("new.txt", kBatch)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::Slurp(bank), bankText + "\n" + keptLf);
}

// The bank holds the sheet's second question with CR LF line breaks. What is appended must equal
// standard output exactly, so rows go in tab-separated as printed.
TEST_F(SafetyCli, AppendToTakesAWorkbooksKeptRowsAsPrinted) {
    test::MakeWorkbook(dir / "new.xlsx", kWorkbookRows);
    const std::string bank = Put("bank.txt", "1. 地球绕着什么转\r\nA. 太阳\r\nB. 月亮\r\n答案：A\r\n");
    const ShellRun run = Cli({"--append-to", bank, "choice-check-new", bank, At("new.xlsx")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::Slurp(bank), "1. 地球绕着什么转\r\nA. 太阳\r\nB. 月亮\r\n答案：A\r\n" + run.out);
    // Needed beside the comparison above, which would also hold if the command had printed and
    // appended nothing.
    EXPECT_NE(run.out.find("下列哪个是水果\tA. 苹果"), std::string::npos) << run.out;
}

// Appending is all or nothing: whatever stops the run, the bank keeps its old bytes.
TEST_F(SafetyCli, AppendToChangesNothingAfterAFormatErrorARefusalOrAFailure) {
    const std::string bank = Put("bank.txt", kBank);
    // A good question comes before the broken one, so there is something that could be appended
    // when the error is met, and it must not be.
    const std::string broken = Put("broken.txt", std::string(kKept) + "3. 题\nA. 甲\n答案：A\n");
    test::MakeWorkbook(dir / "bank.xlsx", kWorkbookRows);
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of standard error
    };
    // In the last case the batch is good and only --output fails, its folder being absent: that
    // failure too must leave the bank without the kept question.
    const Case cases[] = {
        {{"--append-to", bank, "choice-check-new", bank, broken}, 1, "格式有错误"},
        {{"--append-to", bank, "choice-format-excel", bank}, 2, "--append-to needs a check-new"},
        {{"--append-to", At("bank.xlsx"), "choice-check-new", At("bank.xlsx"), broken}, 2,
         "is a workbook"},
        {{"--append-to", At("missing.txt"), "choice-check-new", bank, broken}, 3,
         "读文件失败！文件“" + At("missing.txt") + "”（--append-to）：No such file or directory"},
        {{"--append-to", At("folder"), "choice-check-new", bank, broken}, 3, "它是一个文件夹"},
        {{"--append-to", bank, "--output", At("folder/x/y.txt"), "choice-check-new", bank,
          Put("new.txt", kBatch)},
         3, "写文件失败！文件“" + At("folder/x/y.txt") + "”"},
    };
    // Taken after the table, because building the table writes new.txt, which would otherwise
    // count as a change.
    const auto before = Files();
    for (const Case& c : cases) {
        const ShellRun run = Cli(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos);
        EXPECT_EQ(Changed(before, Files()), "");
    }
    // A bank that cannot be replaced (a file-size limit, as a full disk): the message names
    // it and the system's reason, exit status 3, and the bank stays as it was.
    std::string big;
    // The 60 questions come to 3342 bytes of UTF-8, more than the 2048 that "ulimit -f 4" allows
    // in a shell counting 512-byte blocks, as POSIX sh does. With far fewer questions the write
    // would fit and nothing would fail.
    for (int i = 1; i <= 60; ++i) {
        big += std::to_string(i) + ". 一道相当长的题目" + std::to_string(i) + "\nA. 甲\nB. 乙\n答案：A\n";
    }
    const std::string large = Put("large.txt", big);
    const ShellRun limited = Cli({"--append-to", large, "choice-check-new", large,
                                  At("new.txt")}, "ulimit -f 4; ");
    // Crossing the limit also raises SIGXFSZ, which by default ends the process. Status 3 with the
    // system's own reason shows that the program lived to report the failed write.
    EXPECT_EQ(limited.status, 3) << limited.err;
    EXPECT_NE(limited.err.find("写文件失败！文件“" + large + "”：File too large"),
              std::string::npos)
        << limited.err;
    EXPECT_EQ(test::Slurp(large), big);
}

TEST_F(SafetyCli, FileMessagesNameTheFileWhatItIsAndTheReason) {
    const std::string bank = Put("bank.txt", kBank);
    const std::string missing = At("missing.txt");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The role in brackets, NEW or MASTER, is expected where a command takes two banks; with a
    // single bank the path alone is enough. The whole of standard error is compared, so no other
    // message may appear.
    const Case cases[] = {
        {{"choice-check-new", bank, missing},
         "读文件失败！文件“" + missing + "”（NEW）：No such file or directory\n"},
        {{"choice-check-new", missing, bank},
         "读文件失败！文件“" + missing + "”（MASTER）：No such file or directory\n"},
        {{"choice-format-excel", missing},
         "读文件失败！文件“" + missing + "”：No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const ShellRun run = Cli(c.args);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, c.err);
    }
    const std::string unwritable = At("no/such/folder/out.txt");
    const ShellRun output = Cli({"--output", unwritable, "choice-format-excel", bank});
    EXPECT_EQ(output.status, 3);
    // Only the end is compared, which leaves room for the command's own messages before the failed
    // write.
    EXPECT_TRUE(output.err.ends_with("写文件失败！文件“" + unwritable +
                                     "”：No such file or directory\n"))
        << output.err;
}

TEST_F(SafetyCli, FingerprintsAreTheOnesDecisionsNameWithTheirPlaces) {
    // Text: a comment line moves the questions down a line; positions follow the bank.
    const std::string bank = Put("bank.txt", std::string("** 注释\r\n") + kBank);
    const ShellRun choice = Cli({"--fingerprints", "choice-format-excel", bank});
    ASSERT_EQ(choice.status, 0) << choice.err;
    auto panes = MemoryPaneSet::StandardPanes();
    // Parsed without the comment line that the file has, so equal fingerprints also show that they
    // do not depend on where a question stands.
    const std::u16string text = Utf8ToUtf16(kBank);
    ChoiceList list;
    ASSERT_TRUE(ParseChoiceQuestions(text, list, panes->Find(kInfoPaneTitle)).ok);
    const auto prints = ChoiceFingerprints(list.first());
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(choice.out, "1\t2\t" + prints[0] + "\t下列哪个是水果\n" + "2\t6\t" + prints[1] +
                              "\t地球绕着什么转\n");
    // Standard output only: no command ran.
    EXPECT_EQ(choice.err, "");

    // Ordinary questions, by the command's kind and with the marker given.
    const std::string plainBank = Put("plain.txt", "第1题 说明牛顿第一定律。\n第2题 简述光合作用。\n");
    const ShellRun plain =
        Cli({"--marker", "第*题", "--fingerprints", "plain-dedupe", plainBank});
    ASSERT_EQ(plain.status, 0) << plain.err;
    PlainList plains;
    const std::u16string plainText = Utf8ToUtf16(test::Slurp(plainBank));
    // The marker must be the one given to the program above, or the questions would be split
    // differently and the fingerprints would not be comparable.
    ASSERT_TRUE(ParsePlainQuestions(plainText, plains, u"第*题", 1, panes->Find(kInfoPaneTitle)).ok);
    const auto plainPrints = PlainFingerprints(plains.first());
    ASSERT_EQ(plainPrints.size(), 2u);
    EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')),
              "1\t1\t" + plainPrints[0] + "\t" + PlainExcerpt(*plains.first()));
    EXPECT_NE(plain.out.find("2\t2\t" + plainPrints[1] + "\t"), std::string::npos);

    // A workbook: sheet rows; a keep decision written from the printed fingerprint applies.
    test::MakeWorkbook(dir / "bank.xlsx", kWorkbookRows);
    const ShellRun rows = Cli({"--fingerprints", "choice-dedupe", At("bank.xlsx")});
    ASSERT_EQ(rows.status, 0) << rows.err;
    EXPECT_NE(rows.out.find("3\t4\t"), std::string::npos) << rows.out;
    // "3\t4\t" is the third question on sheet row 4. Skipping those four characters leads to the
    // fingerprint, which is cut out by its fixed length.
    const std::string third = rows.out.substr(rows.out.find("3\t4\t") + 4, kFingerprintDigits);
    Decisions decisions;
    decisions.AddKeep({third, ""});
    ASSERT_EQ(SaveDecisionsFile(dir / "d.json", decisions), "");
    // The fingerprint makes the full round trip: printed by one run, stored in a decisions file,
    // and matched by another run, which marks E4, the row it was printed for.
    const ShellRun kept = Cli({"--decisions", At("d.json"), "--save-workbook", At("kept.xlsx"),
                               "choice-dedupe", At("bank.xlsx")});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("应用了1条判定"), std::string::npos) << kept.err;
    const auto cells = test::ReadWithOpenpyxl(dir / "kept.xlsx");
    ASSERT_TRUE(cells.contains("$$$\tE4"));
    EXPECT_EQ(cells.at("$$$\tE4"), "\"保留\"");

    // The questions before a format error, then the error as the commands report it.
    const std::string broken = Put("broken.txt", std::string(kBank) + "3. 题\nA. 甲\n答案：A\n");
    const ShellRun partial = Cli({"--fingerprints", "choice-format-excel", broken});
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(partial.out, "1\t1\t" + prints[0] + "\t下列哪个是水果\n" +
                               "2\t5\t" + prints[1] + "\t地球绕着什么转\n");
    EXPECT_NE(partial.err.find("格式有错误"), std::string::npos) << partial.err;
}

TEST_F(SafetyCli, FingerprintsRefuseWhatTheyCannotDo) {
    const std::string bank = Put("bank.txt", kBank);
    const std::vector<std::string> refused[] = {
        {"--fingerprints", "choice-check-new", bank, bank},
        {"--fingerprints", "--output", At("o.txt"), "choice-format-excel", bank},
        {"--fingerprints", "--decisions", At("d.json"), "choice-format-excel", bank},
        {"--fingerprints", "--report", At("r.json"), "choice-find-similar", bank},
    };
    for (const auto& args : refused) {
        const ShellRun run = Cli(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--fingerprints"), std::string::npos) << run.err;
        // The options are known to the program, so the message has to be about combining them and
        // not about an unrecognised option.
        EXPECT_EQ(run.err.find("unrecognised"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "o.txt"));
    EXPECT_FALSE(fs::exists(dir / "r.json"));
}

TEST_F(SafetyCli, AWorkbookChangedAndNotSavedIsSaidToBeUnsaved) {
    test::MakeWorkbook(dir / "bank.xlsx", kWorkbookRows);
    // The first and third questions have the same text under different numbers, which gives the
    // plain commands a repeat to find.
    test::MakeWorkbook(dir / "plain.xlsx",
                       R"([{"title": "$$$", "rows": [["题目"], ["1. 说明牛顿第一定律。"],)"
                       R"( ["2. 简述光合作用。"], ["3. 说明牛顿第一定律。"]]}])");
    const std::string workbook = At("bank.xlsx");
    const std::string plainWorkbook = At("plain.xlsx");
    struct Case {
        std::vector<std::string> args;
        bool unsaved;
    };
    // No case saves over bank.xlsx or plain.xlsx, so every run starts from the same workbooks and
    // the order of the cases does not matter.
    const Case cases[] = {
        {{"choice-find-similar", workbook}, true},
        {{"plain-mark-similar", plainWorkbook}, true},
        {{"choice-dedupe", workbook}, true},
        {{"plain-dedupe", plainWorkbook}, true},
        {{"plain-merge-similar", plainWorkbook}, false},
        // Commands that leave the workbook as it was have nothing to save.
        {{"choice-format-excel", workbook}, false},
        {{"choice-merge-similar", workbook}, false},
        {{"choice-check-new", workbook, Put("new.txt", kBatch)}, false},
        {{"--save-workbook", At("saved.xlsx"), "choice-find-similar", workbook}, false},
    };
    for (const Case& c : cases) {
        const ShellRun run = Cli(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 0);
        // The line comes after the command's own messages.
        EXPECT_EQ(run.err.ends_with(kUnsaved), c.unsaved);
        // ends_with alone would miss the line printed earlier among the messages: where false is
        // expected, it may not appear anywhere.
        EXPECT_EQ(run.err.find(kUnsaved) != std::string::npos, c.unsaved);
        // Standard output is the command's alone.
        EXPECT_EQ(run.out.find("工作簿未保存"), std::string::npos);
    }
}

}  // namespace
}  // namespace kalnor
