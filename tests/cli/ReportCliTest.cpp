// kalnor-cli --report: the report files of the similarity commands, and the command's own
// output, which must not change by a byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GeneratedBanks.h"
#include "ShellRun.h"
#include "sources/Utf.h"

namespace {

namespace fs = std::filesystem;

using CliRun = kalnor::test::ShellRun;
using kalnor::test::Quote;
using kalnor::test::Slurp;

class CliReport : public kalnor::test::TempDirTest {
protected:
    CliRun RunCli(const std::vector<std::string>& args) {
        std::string command = Quote(KALNOR_BIN_DIR "/kalnor-cli");
        for (const auto& arg : args) command += " " + Quote(arg);
        return kalnor::test::RunInFolder(dir, command);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    /// Output of a python3 script run on `file`.
    std::string Python(const std::string& script, const fs::path& file) {
        const fs::path out = dir / "python.out";
        const std::string command = "/usr/bin/python3 -c " + Quote(script) + " " +
                                    Quote(file.string()) + " > " + Quote(out.string());
        EXPECT_EQ(std::system(command.c_str()), 0) << script;
        return Slurp(out);
    }
    /// One line per member of a JSON report: group, leader's place, member's place, kind and
    /// (for multiple-choice questions) the answer flag.
    std::string Members(const fs::path& report) {
        return Python(
            "import json, sys\n"
            "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
            "for g in r['groups']:\n"
            "    for m in g['members']:\n"
            "        place = 'row' if 'row' in m else 'line'\n"
            "        print(g['group'], g['leader'][place], m[place], m['kind'],\n"
            "              m.get('answer_conflict', '-'))\n",
            report);
    }
};

const std::string kSample = SAMPLES_DIR "/choice-bank.txt";

TEST_F(CliReport, TheSampleBankGivesThisJsonAndTheSameOutput) {
    const fs::path report = dir / "report.json";
    const CliRun with = RunCli({"--report", report.string(), "choice-merge-similar", kSample});
    EXPECT_EQ(with, RunCli({"choice-merge-similar", kSample}));
    EXPECT_EQ(with.status, 0);
    // Group 1: question 5 has the options in another order with the answer moved along, so no
    // conflict; question 3 differs by one character of the stem. Group 2: one "？" more.
    EXPECT_EQ(Slurp(report), R"({
  "command": "choice-merge-similar",
  "settings": {"ratio": 0.8, "limit": 6, "marker": "*", "only_similar": false},
  "questions": 5,
  "groups": [
    {
      "group": 1,
      "leader": {"index": 1, "line": 1, "stem": "下列关于光合作用的说法正确的是", "options": {"A": "A. 需要光照", "B": "B. 不需要水", "C": "C. 产生氧气", "D": "D. 消耗氧气"}, "answer": "AC"},
      "members": [
        {"index": 5, "line": 21, "stem": "下列关于光合作用说法正确的是", "options": {"A": "A. 产生氧气", "B": "B. 需要光照", "C": "C. 消耗氧气", "D": "D. 不需要水"}, "answer": "BA", "distance": 1, "length": 15, "similarity": 0.9333333333333333, "rule": "limit", "kind": "reworded", "answer_conflict": false, "option_pairs": [{"member": "A", "leader": "C", "distance": 1}, {"member": "B", "leader": "A", "distance": 1}, {"member": "C", "leader": "D", "distance": 1}, {"member": "D", "leader": "B", "distance": 1}]},
        {"index": 3, "line": 11, "stem": "下列关于光合作用的说法中正确的是", "options": {"A": "A. 需要光照", "B": "B. 不需要水", "C": "C. 产生氧气", "D": "D. 消耗氧气"}, "answer": "AC", "distance": 1, "length": 16, "similarity": 0.9375, "rule": "limit", "kind": "reworded", "answer_conflict": false, "option_pairs": [{"member": "A", "leader": "A", "distance": 0}, {"member": "B", "leader": "B", "distance": 0}, {"member": "C", "leader": "C", "distance": 0}, {"member": "D", "leader": "D", "distance": 0}]}
      ]
    },
    {
      "group": 2,
      "leader": {"index": 2, "line": 5, "stem": "我国最长的河流是哪一条", "options": {"A": "A. 长江", "B": "B. 黄河", "C": "C. 珠江", "D": "D. 淮河"}, "answer": "A"},
      "members": [
        {"index": 4, "line": 15, "stem": "我国最长的河流是哪一条？", "options": {"A": "A. 黄河", "B": "B. 长江", "C": "C. 淮河", "D": "D. 珠江"}, "answer": "B", "distance": 1, "length": 12, "similarity": 0.9166666666666666, "rule": "limit", "kind": "reworded", "answer_conflict": false, "option_pairs": [{"member": "A", "leader": "B", "distance": 1}, {"member": "B", "leader": "A", "distance": 1}, {"member": "C", "leader": "D", "distance": 1}, {"member": "D", "leader": "C", "distance": 1}]}
      ]
    }
  ]
}
)");
    // Numbering keeps the bank's order: the members come in it.
    const CliRun numbered = RunCli({"--report", report.string(), "choice-find-similar", kSample});
    EXPECT_EQ(numbered.status, 0);
    EXPECT_EQ(Members(report),
              "1 1 11 reworded False\n1 1 21 reworded False\n"
              "2 5 15 reworded False\n");
}

/// The similarity numbers of choice-find-similar's output (its first column), by bank
/// position: the groups of two or more as sets of positions, by number.
std::map<int, std::vector<int>> GroupsOfOutput(const std::string& out) {
    std::map<int, std::vector<int>> groups;
    int position = 0;
    for (std::size_t at = 0; at < out.size(); at = out.find("\r\n", at) + 2) {
        groups[std::stoi(out.substr(at, out.find('\t', at) - at))].push_back(++position);
    }
    std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
    return groups;
}

TEST_F(CliReport, OutputIsTheSameOnEveryGeneratedBankAndTheReportHoldsItsGroups) {
    const std::vector<std::vector<std::string>> settings = {
        {}, {"--ratio", "0.5", "--limit", "2"}, {"--ratio", "0.999", "--limit", "1000"}};
    const std::string members =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for g in r['groups']:\n"
        "    print(g['group'], g['leader']['index'], *[m['index'] for m in g['members']])\n";
    for (const kalnor::testing::Shape& shape : kalnor::testing::GeneratedShapes()) {
        SCOPED_TRACE(shape.name);
        const auto bank = kalnor::testing::GeneratedBank(shape);
        const fs::path choices =
            Write("choice.txt", kalnor::Utf16ToUtf8(kalnor::testing::ChoiceBankText(bank)));
        const fs::path plains =
            Write("plain.txt", kalnor::Utf16ToUtf8(kalnor::testing::PlainBankText(bank)));
        for (const auto& extra : settings) {
            for (const auto& [command, path] : {std::pair{"choice-find-similar", choices},
                                                std::pair{"choice-merge-similar", choices},
                                                std::pair{"plain-merge-similar", plains}}) {
                std::vector<std::string> args = extra;
                args.insert(args.end(), {command, path.string()});
                const CliRun without = RunCli(args);
                ASSERT_EQ(without.status, 0) << command << without.err;
                const fs::path report = dir / "report.json";
                args.insert(args.begin(), {"--report", report.string()});
                ASSERT_EQ(RunCli(args), without) << command;
                if (std::string(command) != "choice-find-similar") continue;
                // The report's groups are the output's similarity numbers.
                std::map<int, std::vector<int>> reported;
                std::istringstream lines(Python(members, report));
                for (std::string line; std::getline(lines, line);) {
                    std::istringstream fields(line);
                    int number = 0;
                    fields >> number;
                    for (int index = 0; fields >> index;) reported[number].push_back(index);
                    std::sort(reported[number].begin(), reported[number].end());
                }
                EXPECT_EQ(reported, GroupsOfOutput(without.out));
            }
        }
    }
}

TEST_F(CliReport, RefusalsAndAFailedWrite) {
    // An unknown extension or a command without a pass is refused before anything runs: the
    // bank is not even looked at.
    const CliRun unknown =
        RunCli({"--report", (dir / "r.txt").string(), "choice-merge-similar", "no-such-bank"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("--report FILE must end in .json, .html or .xlsx"),
              std::string::npos)
        << unknown.err;
    const CliRun format =
        RunCli({"--report", (dir / "r.json").string(), "choice-format-word", kSample});
    EXPECT_EQ(format.status, 2);
    EXPECT_NE(format.err.find("--report needs a similarity command"), std::string::npos);
    // A command that is refused writes no report.
    const CliRun refused = RunCli({"--report", (dir / "r.json").string(), "plain-mark-similar",
                                   SAMPLES_DIR "/plain-bank.txt"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(fs::exists(dir / "r.json"));
    // A report that cannot be written: exit 3 and the message after the command's own, whose
    // output is still printed whole.
    const CliRun plain = RunCli({"choice-merge-similar", kSample});
    for (const char* name : {"missing/r.json", "missing/r.html", "missing/r.xlsx"}) {
        const CliRun failed =
            RunCli({"--report", (dir / name).string(), "choice-merge-similar", kSample});
        EXPECT_EQ(failed.status, 3) << name;
        EXPECT_EQ(failed.out, plain.out) << name;
        EXPECT_EQ(failed.err, plain.err + "写文件失败！文件“" + (dir / name).string() +
                                  "”：No such file or directory\n")
            << name;
    }
    // A bank with a format error still gets its report, of the questions before the error.
    const fs::path broken = Write("broken.txt", Slurp(kSample) + "6. 题\nA. 甲\n答案：A\n");
    const CliRun partial = RunCli(
        {"--report", (dir / "partial.json").string(), "choice-find-similar", broken.string()});
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(Members(dir / "partial.json"),
              "1 1 11 reworded False\n1 1 21 reworded False\n2 5 15 reworded False\n");
}

TEST_F(CliReport, AWorkbookBankIsReportedByRowInEveryFormat) {
    // Row 2 leads; row 3 moves the options and the answer along, row 4 moves the options but
    // keeps the letter, row 5 adds a question mark, row 6 replaces two options, and row 7 is
    // another question.
    const std::string sheet = R"([{"title": "$$$", "rows": [
        ["题号", "题干", "A", "B", "C", "D", "答案"],
        [1, "我国最长的河流是哪一条", "A. 长江", "B. 黄河", "C. 珠江", "D. 淮河", "A"],
        [2, "我国最长的河流是哪一条", "A. 黄河", "B. 长江", "C. 淮河", "D. 珠江", "B"],
        [3, "我国最长的河流是哪一条", "A. 黄河", "B. 长江", "C. 淮河", "D. 珠江", "A"],
        [4, "我国最长的河流是哪一条？", "A. 长江", "B. 黄河", "C. 珠江", "D. 淮河", "A"],
        [5, "我国最长的河流是哪一条", "A. 长江", "B. 黄河", "C. 渭河", "D. 汉江", "A"],
        [6, "下列属于哺乳动物的是", "A. 鲸鱼", "B. 鲨鱼", "C. 海豚", "D. 带鱼", "AC"]]}])";
    const fs::path bank = dir / "bank.xlsx";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_make.py") + " " +
                           Quote(bank.string()) + " " + Quote(sheet))
                              .c_str()),
              0);
    const CliRun plain = RunCli({"choice-merge-similar", bank.string()});
    for (const char* name : {"r.json", "r.html", "r.xlsx"}) {
        EXPECT_EQ(
            RunCli({"--report", (dir / name).string(), "choice-merge-similar", bank.string()}),
            plain)
            << name;
    }
    // Merging moves each later member right behind the first question: the report lists the
    // members in that order, as the output does.
    EXPECT_EQ(Members(dir / "r.json"),
              "1 2 6 other-options False\n1 2 5 reworded False\n1 2 4 reordered True\n"
              "1 2 3 reordered False\n");

    const std::string html = Slurp(dir / "r.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos) << "nothing is fetched";
    EXPECT_NE(html.find("<tr><th>答案冲突</th><td>1</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("相似题（第3题，工作表第4行）"), std::string::npos);
    EXPECT_NE(
        html.find("<td>我国最长的河流是哪一条</td><td>我国最长的河流是哪一条<ins>？</ins></td>"),
        std::string::npos);
    EXPECT_NE(html.find("<tr><th>选项 C</th><td><del>C. 珠江</del></td><td class=\"muted\">"
                        "（无对应选项）</td></tr>"),
              std::string::npos);

    const std::string cells = Python(
        "import openpyxl, sys\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(ws.title, ws.auto_filter.ref)\n"
        "for row in ws.iter_rows(values_only=True):\n"
        "    print(*row, sep='|')\n",
        dir / "r.xlsx");
    EXPECT_EQ(
        cells,
        "相似题目 A1:I5\n"
        "组号|首题行号|相似题行号|首题题干|相似题题干|类别|答案冲突|相似度|规则\n"
        "1|2|6|我国最长的河流是哪一条|我国最长的河流是哪一条|other-options|False|1|identical\n"
        "1|2|5|我国最长的河流是哪一条|我国最长的河流是哪一条？|reworded|False|"
        "0.9166666666666666|limit\n"
        "1|2|4|我国最长的河流是哪一条|我国最长的河流是哪一条|reordered|True|1|identical\n"
        "1|2|3|我国最长的河流是哪一条|我国最长的河流是哪一条|reordered|False|1|identical\n");

    // Marking ordinary questions joins each row's cells into one body (number, stem, options,
    // answer): rows 3 and 4, with the options of row 2 moved, are too far from it as one text
    // and lead a group of their own.
    const CliRun marked =
        RunCli({"--report", (dir / "marks.json").string(), "plain-mark-similar", bank.string()});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(Members(dir / "marks.json"),
              "1 2 5 reworded -\n1 2 6 reworded -\n2 3 4 reworded -\n");
}

}  // namespace
