// Office files read through LibreOffice (.doc .wps .rtf .odt, .xls .et .ods), end to end:
// with a stand-in soffice written by each test for the ways a conversion goes wrong and for
// what the program is given, and with the real one (where it is installed) for the
// conversions themselves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ShellRun.h"

namespace {

namespace fs = std::filesystem;
using kalnor::test::Quote;
using kalnor::test::ShellRun;
using kalnor::test::Slurp;

const std::string kBin = KALNOR_BIN_DIR;
const std::string kPapers = TEST_DATA_DIR "/papers";
const std::string kWordPaper = kPapers + "/xmky-exam_试题模板.docx";

class OfficeFiles : public kalnor::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        tmp = dir / "tmp";
        fs::create_directory(tmp);
    }

    /// kalnor-cli with `env` (sh assignments) before it and TMPDIR pointed at `tmp`.
    ShellRun Cli(const std::vector<std::string>& args, const std::string& env = "") {
        std::string command = "TMPDIR=" + Quote(tmp.string()) + " " + env + " " +
                              Quote(kBin + "/kalnor-cli");
        for (const auto& arg : args) command += " " + Quote(arg);
        return kalnor::test::RunInFolder(dir, command);
    }
    /// The stand-in soffice: a shell script with `body` (a new one each time), its path in
    /// KALNOR_SOFFICE.
    std::string Fake(const std::string& body) {
        const fs::path script = dir / ("fake-soffice-" + std::to_string(++fakes));
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        return "KALNOR_SOFFICE=" + Quote(script.string());
    }
    std::string Copy(const std::string& from, const std::string& name) {
        fs::copy_file(from, dir / name);
        return (dir / name).string();
    }
    /// What the temporary folder holds: nothing once a run has ended.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp)) names.push_back(entry.path().string());
        return names;
    }
    /// A workbook made with openpyxl from a sheet list (see tests/sources/wb_make.py).
    std::string Workbook(const std::string& name, const std::string& sheets) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(std::system(("/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_make.py") + " " +
                               Quote(path) + " " + Quote(sheets)).c_str()), 0);
        return path;
    }
    fs::path tmp;
    int fakes = 0;
};

// A script that "converts" by copying $RESULT to the output folder under the input's name, as
// soffice names its output, after writing down what it was given and how it was started.
constexpr const char* kCopyingFake =
    "log=\"$LOG\"\n"
    "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> \"$log\"; done\n"
    "echo \"stdin=$(readlink /proc/self/fd/0)\" >> \"$log\"\n"
    "echo \"group=$(cut -d' ' -f5 /proc/$$/stat) pid=$$\" >> \"$log\"\n"
    "while [ $# -gt 1 ]; do\n"
    "  if [ \"$1\" = --outdir ]; then out=\"$2\"; fi\n"
    "  shift\n"
    "done\n"
    "name=$(basename \"$1\"); name=${name%.*}\n"
    "cp \"$RESULT\" \"$out/$name.$EXT\"\n";

// The program is run without a shell on a copy of the file in a private temporary folder,
// with its own profile there, standard input from /dev/null and its own process group; what
// it makes is read as a .docx is, and the folder is gone afterwards. A name that starts with
// "-" never reaches it.
TEST_F(OfficeFiles, TheConversionIsReadAsTheDocumentItMakes) {
    const std::string docx = Copy(kWordPaper, "paper.docx");
    const ShellRun direct = Cli({"import", docx});
    ASSERT_EQ(direct.status, 0) << direct.err;

    const std::string doc = Copy(kWordPaper, "-卷一 $(x).DOC");
    const std::string log = (dir / "args").string();
    const ShellRun converted =
        Cli({"--", "import", doc},
            Fake(kCopyingFake) + " LOG=" + Quote(log) + " RESULT=" + Quote(docx) + " EXT=docx");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, direct.out);
    EXPECT_EQ(converted.err, direct.err);
    EXPECT_TRUE(Leftovers().empty());

    std::vector<std::string> args;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    ASSERT_GE(args.size(), 6u) << Slurp(log);
    const std::string folder = tmp.string() + "/kalnor-convert-";
    EXPECT_EQ(args[0].rfind("-env:UserInstallation=file://" + folder, 0), 0u) << args[0];
    EXPECT_EQ(args[0].substr(args[0].size() - 8), "/profile");
    EXPECT_NE(std::find(args.begin(), args.end(), "--headless"), args.end());
    const auto to = std::find(args.begin(), args.end(), "--convert-to");
    ASSERT_NE(to, args.end());
    EXPECT_EQ(to[1], "docx:MS Word 2007 XML");
    // The last argument is the copy, an absolute path in the private folder.
    const std::string input = args[args.size() - 3];
    EXPECT_EQ(input.rfind(folder, 0), 0u) << input;
    EXPECT_EQ(input.substr(input.size() - 10), "/paper.doc");
    EXPECT_EQ(args[args.size() - 2], "stdin=/dev/null");
    const std::string& group = args.back();
    const std::string pid = group.substr(group.find(" pid=") + 5);
    EXPECT_EQ(group.substr(0, group.find(' ')), "group=" + pid);

    // A workbook without a "$$$" sheet is a platform's sheet; with one it is a workbook bank,
    // which is never saved over the old file.
    const std::string sheet = kPapers + "/surveyking_卷王题库导入模板.xlsx";
    const ShellRun sheetDirect = Cli({"import", sheet});
    const std::string et = Copy(sheet, "platform.et");
    const ShellRun sheetConverted =
        Cli({"import", et}, Fake(kCopyingFake) + " LOG=/dev/null RESULT=" + Quote(sheet) + " EXT=xlsx");
    EXPECT_EQ(sheetConverted.status, sheetDirect.status) << sheetConverted.err;
    EXPECT_EQ(sheetConverted.out, sheetDirect.out);
    EXPECT_EQ(sheetConverted.err, sheetDirect.err);
    EXPECT_TRUE(Leftovers().empty());
}

// Each way a conversion fails: the message names the file and what went wrong, the run ends
// as for a file that cannot be read (status 3), nothing is written and no temporary file is
// left.
TEST_F(OfficeFiles, AFailedConversionIsReportedAndLeavesNothing) {
    const std::string doc = Copy(kWordPaper, "paper.doc");
    const std::string xls = Workbook("bank.xls", R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"]]}])");
    const fs::path pidFile = dir / "helper.pid";
    const fs::path noProgram = dir / "no-such-soffice";
    fs::create_directory(dir / "empty-path");
    struct Case {
        const char* what;
        std::string env;
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not on PATH", "KALNOR_SOFFICE= PATH=" + Quote((dir / "empty-path").string()), doc,
         "需要 LibreOffice 才能读取 .doc 文件：sudo apt-get install libreoffice-writer-nogui"},
        {"the named program missing", "KALNOR_SOFFICE=" + Quote(noProgram.string()), xls,
         "需要 LibreOffice 才能读取 .xls 文件：sudo apt-get install libreoffice-calc-nogui"},
        {"non-zero exit", Fake("exit 5"), doc, "LibreOffice 转换文件“" + doc + "”失败（退出状态 5）。"},
        {"crash", Fake("kill -SEGV $$"), doc,
         "LibreOffice 转换文件“" + doc + "”失败：程序异常终止（信号 11）。"},
        {"no file made", Fake("echo 'Error: source file could not be loaded'; exit 0"), xls,
         "LibreOffice 转换文件“" + xls + "”失败：没有得到 .xlsx 文件（文件可能已损坏，或设置了打开密码）。"},
        // A helper it started in its group goes with it.
        {"hang", Fake("sleep 120 & echo $! > " + Quote(pidFile.string()) + "; sleep 60") +
                     " KALNOR_SOFFICE_TIMEOUT=2", doc,
         "LibreOffice 转换文件“" + doc + "”超过 2 秒仍未完成，已停止转换。"},
    };
    const std::string output = (dir / "bank.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool workbook = c.file == xls;
        const ShellRun import = Cli({"import", "--output", output, c.file}, c.env);
        EXPECT_EQ(import.status, 3);
        EXPECT_TRUE(import.out.empty());
        EXPECT_NE(import.err.find(c.message), std::string::npos) << import.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(Leftovers().empty());
        // As a bank of a command: a document is imported, a workbook opened as a bank.
        const std::string command = workbook ? "choice-find-similar" : "choice-format-word";
        const ShellRun run = Cli({"--output", output, command, c.file}, c.env);
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(Leftovers().empty());
    }
    // The helper of the hung program was killed with it.
    const std::string helper = Slurp(pidFile);
    ASSERT_FALSE(helper.empty());
    const std::string stat = Slurp("/proc/" + std::to_string(std::stoi(helper)) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

// Ctrl+C (or a termination request) during a conversion stops LibreOffice and whatever it
// started, removes the temporary folder with its copy of the paper, and then ends the program
// as the signal does.
TEST_F(OfficeFiles, AStopSignalDuringAConversionLeavesNothing) {
    const std::string doc = Copy(kWordPaper, "paper.doc");
    const fs::path pidFile = dir / "helper.pid";
    const fs::path started = dir / "started";
    const std::string fake = Fake("sleep 120 & echo $! > " + Quote(pidFile.string()) + "; touch " +
                                  Quote(started.string()) + "; sleep 60");
    // (A command the shell starts in the background ignores Ctrl+C's SIGINT, which stays
    // ignored: the test sends the two others, which are held the same way.)
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        fs::remove(started);
        // The shell waits for the converting kalnor-cli, signals it, and says how it ended.
        const std::string command =
            "TMPDIR=" + Quote(tmp.string()) + " " + fake + " " + Quote(kBin + "/kalnor-cli") +
            " import " + Quote(doc) + " & cli=$!; i=0; while [ ! -e " + Quote(started.string()) +
            " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; kill -" + signal +
            " $cli; wait $cli; echo \"ended=$?\"";
        const auto begin = std::chrono::steady_clock::now();
        const ShellRun run = kalnor::test::RunInFolder(dir, command);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
        const std::string expected = std::string("ended=") + (signal[0] == 'T' ? "143" : "129");
        EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
        EXPECT_TRUE(Leftovers().empty());
        const std::string helper = Slurp(pidFile);
        ASSERT_FALSE(helper.empty());
        // SIGKILL takes effect when the process next runs: on a busy machine a moment later.
        const fs::path stat = "/proc/" + std::to_string(std::stoi(helper)) + "/stat";
        std::string state = Slurp(stat);
        for (int i = 0; i < 100 && !state.empty() && state.find(") Z ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            state = Slurp(stat);
        }
        EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << state;
    }
}

// `text` without the pages its places name ("第7段（第2页）" -> "第7段").
std::string WithoutPages(const std::string& text) {
    static const std::regex page("（第[0-9]+页）");
    return std::regex_replace(text, page, "");
}

// With the real LibreOffice: an .odt and a .doc that it made from a Word paper read as that
// paper does; an .xls bank with a "$$$" sheet runs in workbook mode as its .xlsx does, and is
// saved as a new .xlsx, never over itself.
TEST_F(OfficeFiles, RealLibreOfficeConversions) {
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "soffice is not installed (libreoffice-writer-nogui, libreoffice-calc-nogui)";
    }
    const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
    const auto convert = [&](const std::string& file, const char* to) {
        const std::string command = "cd " + Quote(dir.string()) + " && soffice " + Quote(profile) +
                                    " --headless --convert-to " + to + " --outdir " +
                                    Quote(dir.string()) + " " + Quote(file) + " > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    const std::string docx = Copy(kWordPaper, "paper.docx");
    const ShellRun direct = Cli({"import", docx});
    ASSERT_EQ(direct.status, 0) << direct.err;
    convert(docx, "odt");
    convert(docx, "doc");
    for (const char* name : {"paper.odt", "paper.doc"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir / name));
        const ShellRun converted = Cli({"import", (dir / name).string()});
        EXPECT_EQ(converted.status, 0) << converted.err;
        // Word saves where its pages broke; LibreOffice's conversion keeps no such marks, so
        // the converted paper's places name no pages.
        EXPECT_EQ(converted.out, WithoutPages(direct.out));
        EXPECT_EQ(converted.err, WithoutPages(direct.err));
        EXPECT_TRUE(Leftovers().empty());
    }

    const std::string xlsx = Workbook("bank.xlsx",
        R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"], ["题一", "A.甲", "B.乙", "A"],
             ["题一", "A.甲", "B.乙", "A"], ["光合作用需要什么条件", "A.光照", "B.黑暗", "A"]]}])");
    const ShellRun bankDirect = Cli({"choice-find-similar", xlsx});
    ASSERT_EQ(bankDirect.status, 0) << bankDirect.err;
    convert(xlsx, "xls");
    const std::string xls = (dir / "bank.xls").string();
    ASSERT_TRUE(fs::exists(xls));
    const std::string xlsBytes = Slurp(xls);
    const std::string saved = (dir / "saved.xlsx").string();
    const ShellRun bank = Cli({"--save-workbook", saved, "choice-find-similar", xls});
    EXPECT_EQ(bank.status, 0) << bank.err;
    EXPECT_EQ(bank.out, bankDirect.out);
    EXPECT_EQ(bank.out, "1\t题一\tA.甲\tB.乙\t\t\t\t\tA\r\n1\t题一\tA.甲\tB.乙\t\t\t\t\tA\r\n"
                        "2\t光合作用需要什么条件\tA.光照\tB.黑暗\t\t\t\t\tA\r\n");
    EXPECT_TRUE(Leftovers().empty());
    // The saved .xlsx holds the similarity column the command wrote.
    int status = -1;
    const std::string cells = kalnor::test::Run(
        "/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_read.py") + " " + Quote(saved), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(cells.find("$$$\tE4\t2"), std::string::npos) << cells;

    // Saved onto the .xls itself: refused before anything runs, the old file as it was.
    const ShellRun onto = Cli({"--save-workbook", xls, "choice-find-similar", xls});
    EXPECT_EQ(onto.status, 2);
    EXPECT_NE(onto.err.find("the old file is never overwritten"), std::string::npos) << onto.err;
    EXPECT_TRUE(onto.out.empty());
    EXPECT_EQ(Slurp(xls), xlsBytes);
}

}  // namespace
