// End-to-end runs of the commands on papers: --import, files imported without it, and the
// extras lines each imported question carries through the outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Encode.h"
#include "ShellRun.h"

namespace {

namespace fs = std::filesystem;
using kalnor::test::Quote;
using kalnor::test::ShellRun;
using kalnor::test::Slurp;

const std::string kBin = KALNOR_BIN_DIR;

// Two similar questions, each with its explanation, and a third one.
constexpr const char* kPaper =
    "一、单项选择题\n"
    "1．下列关于光合作用的说法正确的是（　　）\n"
    "A．需要光照　　B．不需要水　　C．产生氧气　　D．消耗氧气\n"
    "【答案】C\n"
    "【解析】光合作用需要光照，产生氧气。\n"
    "2．下列关于光合作用说法正确的是（　　）\n"
    "A．需要光照　　B．不需要水　　C．产生氧气　　D．消耗氧气\n"
    "【答案】C\n"
    "【解析】第二题的解析。\n"
    "3．我国最长的河流是\n"
    "A．长江　　B．黄河\n"
    "【答案】A\n";

constexpr const char* kReport =
    "读入题目3道：单选题3道，多选题0道，判断题0道，填空题0道，简答题0道，未知题型0道。\r\n"
    "答案来自答案表：0道。\r\n";

class ImportCommands : public kalnor::test::TempDirTest {
protected:
    ShellRun Cli(const std::vector<std::string>& args) {
        std::string command = Quote(kBin + "/kalnor-cli");
        for (const auto& arg : args) command += " " + Quote(arg);
        return kalnor::test::RunInFolder(dir, command);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    /// A workbook made with openpyxl from a sheet list (see tests/sources/wb_make.py).
    std::string Workbook(const std::string& name, const std::string& sheets) {
        const std::string path = (dir / name).string();
        const int status = std::system(("/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_make.py") +
                                        " " + Quote(path) + " " + Quote(sheets))
                                           .c_str());
        EXPECT_EQ(status, 0);
        return path;
    }
};

// A bank that already reads in the command's layout passes --import unchanged: the same
// standard output, standard error and exit status, whatever the command.
TEST_F(ImportCommands, BanksOfTheCommandsLayoutPassThroughUnchanged) {
    const std::string choiceSample = SAMPLES_DIR "/choice-bank.txt";
    const std::string plainSample = SAMPLES_DIR "/plain-bank.txt";
    const std::string choiceValid = TEST_DATA_DIR "/choice-valid.txt";
    const std::string plainValid = TEST_DATA_DIR "/plain-valid.txt";
    // Comment lines that look like extras are no extras of a bank that was not imported.
    const std::string commented = Write("commented.txt",
        "1.题一\r\nA.甲\r\nB.乙\r\n答案：A\r\n**解析：不是导入的\r\n\r\n"
        "2.题一\r\nA.甲\r\nB.乙\r\n答案：A\r\n**难度：易\r\n");
    const std::string plainCommented = Write("plain-commented.txt",
        "1.题一甲乙丙\r\n**解析：不是导入的\r\n\r\n2.题一甲乙丙\r\n**难度：易\r\n");
    std::vector<std::string> choiceBanks = {choiceSample, choiceValid, commented};
    std::vector<std::string> plainBanks = {plainSample, plainValid, plainCommented};
#ifdef KALNOR_HAVE_BANKGEN
    // Generated banks, where the benchmark's tools are built.
    const std::string generated = (dir / "generated.txt").string();
    const std::string generatedPlain = (dir / "generated-plain.txt").string();
    ASSERT_EQ(std::system((Quote(kBin + "/kalnor-bankgen") + " --choice 300 --kind realistic --seed 1 --near 0.3 > " +
                           Quote(generated)).c_str()), 0);
    ASSERT_EQ(std::system((Quote(kBin + "/kalnor-bankgen") + " --plain 300 --kind realistic --seed 1 --near 0.3 > " +
                           Quote(generatedPlain)).c_str()), 0);
    choiceBanks.push_back(generated);
    plainBanks.push_back(generatedPlain);
#endif
    const std::string workbook = Workbook("bank.xlsx",
        R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"], ["题一", "A.甲", "B.乙", "A"],
             ["题一", "A.甲", "B.乙", "A"]]}])");

    // Banks in the other encodings, whose cleaned bytes keep their encoding.
    const std::string sampleBytes = Slurp(choiceSample);
    const std::string utf16 = Write("utf16.txt", "\xFF\xFE" + kalnor::test::Encode(sampleBytes, "UTF-16LE"));
    const std::string gb18030 = Write("gb18030.txt", kalnor::test::Encode(sampleBytes, "GB18030"));
    choiceBanks.push_back(utf16);
    choiceBanks.push_back(gb18030);
    std::vector<std::vector<std::string>> runs;
    for (const std::string& bank : choiceBanks) {
        for (const char* command : {"choice-find-similar", "choice-merge-similar",
                                    "choice-format-excel", "choice-format-word", "choice-dedupe"}) {
            runs.push_back({command, bank});
        }
        runs.push_back({"choice-check-new", choiceSample, bank});
        runs.push_back({"--only-similar", "choice-merge-similar", bank});
    }
    for (const std::string& bank : plainBanks) {
        for (const char* command : {"plain-merge-similar", "plain-dedupe", "plain-mark-similar"}) {
            runs.push_back({command, bank});
        }
        runs.push_back({"plain-check-new", plainSample, bank});
    }
    // A workbook with a "$$$" sheet stays a workbook bank.
    runs.push_back({"choice-find-similar", workbook});
    runs.push_back({"choice-check-new", workbook, choiceSample});
    runs.push_back({"--fingerprints", "choice-format-excel", choiceSample});
    for (const auto& args : runs) {
        std::string trace;
        for (const auto& arg : args) trace += arg + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> imported = {"--import"};
        imported.insert(imported.end(), args.begin(), args.end());
        const ShellRun plain = Cli(args);
        EXPECT_NE(plain.status, -1);
        EXPECT_EQ(Cli(imported), plain);
    }
}

// Each command runs on the imported bank as on a text bank; the Word text, the groups and the
// cleaned banks carry each question's extras lines, the Excel lines do not.
TEST_F(ImportCommands, EveryCommandRunsOnThePaperWithItsExtras) {
    const std::string paper = Write("paper.txt", kPaper);
    const std::string first = "下列关于光合作用的说法正确的是（　　）";
    const std::string firstExtras =
        "**题型：单选题\r\n**来源：第2行\r\n**解析：光合作用需要光照，产生氧气。\r\n";
    const std::string secondExtras = "**题型：单选题\r\n**来源：第6行\r\n**解析：第二题的解析。\r\n";
    const std::string thirdExtras = "**题型：单选题\r\n**来源：第10行\r\n";
    struct Case {
        std::string command;
        std::vector<std::string> present;  // in this order
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"choice-format-word",
         {"1." + first + "\r\nA.需要光照  B.不需要水  C.产生氧气  D.消耗氧气\r\n答案：C\r\n" + firstExtras +
              "\r\n2.",
          "答案：C\r\n" + secondExtras + "\r\n3.", "答案：A\r\n" + thirdExtras + "\r\n"},
         {}},
        {"choice-merge-similar",
         {"*** 第1组相似题目开始 ***", "答案：C\r\n" + firstExtras + "\r\n",
          "答案：C\r\n" + secondExtras + "\r\n*** 第1组相似题目结束 ***",
          "答案：A\r\n" + thirdExtras + "\r\n"},
         {}},
        {"choice-format-excel", {"1\t" + first + "\tA.需要光照\t"}, {"**"}},
        {"choice-find-similar", {"1\t" + first + "\tA.需要光照\t"}, {"**"}},
        // The dropped question goes with its explanation; the kept one keeps its own.
        {"choice-dedupe", {"答案：C\r\n" + firstExtras, "答案：A\r\n" + thirdExtras},
         {"第二题的解析", "第6行"}},
        {"plain-merge-similar",
         {"*** 第1组相似题目开始 ***\r\n\r\n1." + first + "\r\nA.需要光照\r\nB.不需要水\r\n",
          "答案：C\r\n" + firstExtras + "\r\n2.", "答案：C\r\n" + secondExtras + "\r\n*** 第1组",
          "答案：A\r\n" + thirdExtras + "\r\n"},
         {}},
        {"plain-dedupe", {"1." + first, "答案：C\r\n" + firstExtras, "答案：A\r\n" + thirdExtras},
         {"第二题的解析", "第6行"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ShellRun run = Cli({"--import", c.command, paper});
        EXPECT_EQ(run.status, 0) << run.err;
        // The file and its import report first, then the command's own messages.
        EXPECT_EQ(run.err.substr(0, run.err.find("\r\n") + 2), "按试卷读入：" + paper + "\r\n");
        EXPECT_EQ(run.err.find(kReport), run.err.find("\r\n") + 2) << run.err;
        EXPECT_NE(run.err.find("：：：OK!!!"), std::string::npos) << run.err;
        std::size_t at = 0;
        for (const std::string& part : c.present) {
            const std::size_t found = run.out.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n--- in ---\n" << run.out;
            if (found != std::string::npos) at = found + part.size();
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(run.out.find(part), std::string::npos) << part << "\n--- in ---\n" << run.out;
        }
    }
}

// The report of a command on a paper names each question's type, place and explanation.
TEST_F(ImportCommands, TheReportCarriesEachQuestionsExtras) {
    const std::string paper = Write("paper.txt", kPaper);
    const std::string report = (dir / "report.json").string();
    const ShellRun run = Cli({"--import", "--report", report, "choice-find-similar", paper});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_NE(json.find("\"source\": \"第2行\", \"explanation\": \"光合作用需要光照，产生氧气。\""),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"source\": \"第6行\", \"explanation\": \"第二题的解析。\""), std::string::npos)
        << json;
    // Without the import stage the same bank's report has no extras.
    const ShellRun bank = Cli({"import", paper, "--output", (dir / "bank.txt").string()});
    ASSERT_EQ(bank.status, 0) << bank.err;
    ASSERT_EQ(Cli({"--report", report, "choice-find-similar", (dir / "bank.txt").string()}).status, 0);
    EXPECT_EQ(Slurp(report).find("explanation"), std::string::npos);
}

// Check-new: the kept new questions go out and onto MASTER with their extras; a dropped one
// takes its extras with it. A paper as MASTER is read, never written.
TEST_F(ImportCommands, CheckNewKeepsTheExtrasOfTheNewQuestionsItKeeps) {
    const std::string paper = Write("paper.txt", kPaper);
    const std::string masterBytes =
        "1.下列关于光合作用的说法正确的是（　　）\r\nA.需要光照\r\nB.不需要水\r\nC.产生氧气\r\nD.消耗氧气\r\n答案：C\r\n";
    const std::string master = Write("master.txt", masterBytes);
    const ShellRun run = Cli({"--import", "choice-check-new", "--append-to", master, master, paper});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("按试卷读入：" + paper + "\r\n" + kReport), 0u) << run.err;
    EXPECT_NE(run.err.find("删除新题第1题（与题库第1题相似）\r\n删除新题第2题（与题库第1题相似）"),
              std::string::npos) << run.err;
    const std::string kept = "3.我国最长的河流是\r\nA.长江\r\nB.黄河\r\n答案：A\r\n**题型：单选题\r\n**来源：第10行\r\n";
    EXPECT_NE(run.out.find(kept), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("解析"), std::string::npos) << run.out;
    const std::string appended = Slurp(master);
    EXPECT_EQ(appended.substr(0, masterBytes.size()), masterBytes);
    EXPECT_NE(appended.find(kept), std::string::npos) << appended;
    EXPECT_EQ(appended.find("解析"), std::string::npos) << appended;

    // The ordinary questions' check reads the paper in their layout.
    const std::string plainMaster = Write("plain-master.txt", "1.我国最长的河流是\r\nA.长江\r\nB.黄河\r\n答案：A\r\n");
    const ShellRun plain = Cli({"--import", "plain-check-new", plainMaster, paper});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("答案：C\r\n**题型：单选题\r\n**来源：第2行\r\n**解析：光合作用需要光照，产生氧气。\r\n"),
              std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("长江"), std::string::npos) << plain.out;

    // The report gives extras only to the side that was imported: MASTER's own comment line
    // is no extra of its question.
    const std::string commented = Write("commented.txt", masterBytes + "**注：题库自己的注释\r\n");
    const std::string json = (dir / "report.json").string();
    const ShellRun reported = Cli({"--import", "--report", json, "choice-check-new", commented, paper});
    EXPECT_EQ(reported.status, 0) << reported.err;
    const std::string report = Slurp(json);
    EXPECT_NE(report.find("第二题的解析"), std::string::npos) << report;
    EXPECT_EQ(report.find("题库自己的注释"), std::string::npos) << report;

    // A paper as MASTER: checked against, but never appended to.
    const ShellRun onto = Cli({"--import", "choice-check-new", "--append-to", paper, paper, master});
    EXPECT_EQ(onto.status, 2);
    EXPECT_NE(onto.err.find("read as a paper"), std::string::npos) << onto.err;
    EXPECT_TRUE(onto.out.empty());
    EXPECT_EQ(Slurp(paper), kPaper);
    const ShellRun against = Cli({"--import", "choice-check-new", paper, master});
    EXPECT_EQ(against.status, 0) << against.err;
    EXPECT_NE(against.err.find("删除新题第1题（与题库第1题相似）"), std::string::npos) << against.err;
}

// Platform tables and workbooks without a "$$$" sheet are papers without --import too; a
// workbook with one stays a workbook bank (the pass-through test above).
TEST_F(ImportCommands, PlatformFilesAreImportedWithoutTheOption) {
    const std::string csv = Write("platform.csv",
        "题干,选项A,选项B,答案,解析\n天空是什么颜色,蓝色,红色,A,常识。\n天空是什么颜色？,蓝色,红色,A,\n");
    const std::string workbook = Workbook("platform.xlsx",
        R"([{"title": "单选题", "rows": [["题干", "选项A", "选项B", "答案", "解析"],
             ["天空是什么颜色", "蓝色", "红色", "A", "常识。"], ["天空是什么颜色？", "蓝色", "红色", "A", ""]]}])");
    for (const std::string& file : {csv, workbook}) {
        SCOPED_TRACE(file);
        const ShellRun merged = Cli({"choice-merge-similar", file});
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.err.find("按试卷读入：" + file + "\r\n读入题目2道：单选题2道，"), 0u) << merged.err;
        EXPECT_NE(merged.out.find("*** 第1组相似题目开始 ***\r\n\r\n1.天空是什么颜色\r\nA.蓝色  B.红色\r\n答案：A\r\n"
                                  "**题型：单选题\r\n**来源：第2行\r\n**解析：常识。\r\n\r\n2."),
                  std::string::npos) << merged.out;
        // The cleaned bank is the imported one, without the dropped question.
        const ShellRun deduped = Cli({"plain-dedupe", file});
        EXPECT_EQ(deduped.status, 0) << deduped.err;
        EXPECT_EQ(deduped.out, "1.天空是什么颜色\r\nA.蓝色\r\nB.红色\r\n答案：A\r\n**题型：单选题\r\n**来源：第2行\r\n"
                               "**解析：常识。\r\n\r\n");
    }
}

// Real Word papers and platform question files go through the commands as they are.
TEST_F(ImportCommands, RealPapersRunThroughTheCommands) {
    struct Case {
        std::string file;
        std::string command;
        int status;           // the JSON file has material lines named by no question
        std::string present;  // in the output
    };
    const std::string papers = TEST_DATA_DIR "/papers/";
    const std::vector<Case> cases = {
        {papers + "xmky-exam_试题模板.docx", "choice-dedupe", 0,
         "答案：B\r\n**题型：单选题\r\n**来源：第1段（第1页）\r\n**难度：极易\r\n**分值：2\r\n**智能阅卷：是\r\n"
         "**解析：我是单选题的解析\r\n"},
        {papers + "examterminator_题库模板.xlsx", "plain-merge-similar", 0,
         "答案：B\r\n**题型：单选题\r\n**来源：第2行\r\n\r\n"},
        {papers + "gaokao-bench_2010-2022_Geography_MCQs.json", "choice-format-word", 1,
         "答案：B\r\n**题型：单选题\r\n**来源：第4行\r\n**材料："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ShellRun run = Cli({c.command, c.file});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find("按试卷读入：" + c.file + "\r\n读入题目"), 0u) << run.err;
        EXPECT_NE(run.out.find(c.present), std::string::npos) << run.out.substr(0, 2000);
    }
}

// A text that the command's parser cannot read is imported without --import only when it is
// laid out as a paper; any other keeps its format error as before.
TEST_F(ImportCommands, TextsLaidOutAsPapersAreImportedWithoutTheOption) {
    const std::string paper = Write("paper.txt", kPaper);
    for (const char* command : {"choice-format-word", "plain-merge-similar"}) {
        SCOPED_TRACE(command);
        const ShellRun run = Cli({command, paper});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("按试卷读入：" + paper + "\r\n" + kReport), 0u) << run.err;
        EXPECT_NE(run.out.find("**解析：第二题的解析。\r\n"), std::string::npos) << run.out;
    }
    struct Case {
        const char* command;
        std::string bank;
    };
    for (const Case& c : {Case{"choice-format-word", TEST_DATA_DIR "/choice-broken-third.txt"},
                          Case{"choice-dedupe", TEST_DATA_DIR "/choice-broken-third.txt"},
                          Case{"plain-merge-similar", TEST_DATA_DIR "/plain-broken-marker.txt"}}) {
        SCOPED_TRACE(c.bank);
        const ShellRun run = Cli({c.command, c.bank});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("按试卷读入"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("格式有错误"), std::string::npos) << run.err;
    }
}

// Lines not understood end a command that would succeed with status 1; the refusals that keep
// papers and platform files from being written.
TEST_F(ImportCommands, UnreadLinesAndRefusals) {
    const std::string unread = Write("unread.txt", std::string("期末试卷\n") + kPaper);
    const ShellRun run = Cli({"--import", "choice-format-word", unread});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("第1行未能识别：期末试卷\r\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("3.我国最长的河流是"), std::string::npos);
    // A choice question the bank can hold only as comment lines is named, and the command
    // does not end with 0.
    const ShellRun broken = Cli({"--import", "choice-find-similar", TEST_DATA_DIR "/choice-broken-third.txt"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("第9行的选择题只写为注释行（答案不是选项字母）：水的化学式是什么？\r\n"),
              std::string::npos) << broken.err;

    const std::string paper = Write("paper.txt", kPaper);
    const std::string bank = Write("bank.txt", "1.题\r\nA.甲\r\nB.乙\r\n答案：A\r\n");
    const std::string csv = Write("kept.csv", "题干,答案\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--import", "--save-workbook", (dir / "out.xlsx").string(), "choice-format-word", paper}, 2,
         "--save-workbook needs a workbook bank"},
        {{"--save-workbook", (dir / "out.xlsx").string(), "choice-format-word", csv}, 2,
         "is read as a paper, not as a workbook bank"},
        {{"--import", "choice-check-new", "--append-to", csv, bank, paper}, 2,
         "is a paper or a platform's file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ShellRun refused = Cli(c.args);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
        EXPECT_TRUE(refused.out.empty());
    }
    EXPECT_EQ(Slurp(csv), "题干,答案\n");
    EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
}

}  // namespace
