/*
 * Runs kalnor-cli import as a separate process on papers written to a temporary folder or kept
 * under TEST_DATA_DIR, and checks the exit status, the bank on standard output and the report on
 * standard error. Across the tests, status 0 means nothing was left out, 1 that a line was not
 * understood or a choice question missed the bank, 2 that the command line was refused, and 3 that
 * a file could not be read or written. Write makes the input, RunInFolder runs the command in the
 * same folder, and Slurp reads files back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ShellRun.h"

namespace kalnor::test {
namespace {

// Quoted because the tests join it into command strings, where further arguments follow after a
// space.
const std::string kCli = Quote(KALNOR_BIN_DIR "/kalnor-cli");

class ImportCli : public TempDirTest {
protected:
    // Binary mode keeps the line ends as given, which matters because expected places count lines.
    // A second call with the same name replaces the file; the loop over exit statuses relies on
    // that.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a command can open the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(ImportCli, PrintsTheBankAndReportsWhatItRead) {
    const fs::path paper = Write("paper.txt",
        "一、单项选择题（每小题3分，共30分）\n"
        "1．下列关于光合作用的说法正确的是（　　）\n"
        "A．需要光照　　B．不需要水　　C．产生氧气　　D．消耗氧气\n"
        "【解析】光合作用需要光照，产生氧气。\n"
        "2、1886年创作的是\n"
        "A、甲 B、乙\n"
        "三、判断题\n"
        "3. 水是湿的。\n"
        "（第二行）\n"
        "参考答案\n"
        "1．C　2．A　3．√\n");
    const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(paper.string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "1.下列关于光合作用的说法正确的是（　　）\r\nA.需要光照\r\nB.不需要水\r\nC.产生氧气\r\n"
              "D.消耗氧气\r\n答案：C\r\n**题型：单选题\r\n**来源：第2行\r\n**答案来源：答案表\r\n"
              "**解析：光合作用需要光照，产生氧气。\r\n\r\n"
              "2.\u20601886年创作的是\r\nA.甲\r\nB.乙\r\n答案：A\r\n**题型：单选题\r\n**来源：第5行\r\n"
              "**答案来源：答案表\r\n\r\n"
              "3.水是湿的。（第二行）\r\nA.正确\r\nB.错误\r\n答案：A\r\n**题型：判断题\r\n**来源：第8行\r\n"
              "**答案来源：答案表\r\n");
    // The counts go to standard error, so redirected standard output holds nothing but the bank.
    EXPECT_EQ(run.err,
              "读入题目3道：单选题2道，多选题0道，判断题1道，填空题0道，简答题0道，未知题型0道。\r\n"
              "答案来自答案表：3道。\r\n");

    // The imported bank is one the commands read; --output saves it as a pane is saved.
    const fs::path bank = dir / "bank.txt";
    const ShellRun saved = RunInFolder(dir, kCli + " import --output " + Quote(bank.string()) + " " + Quote(paper.string()));
    // With --output the bank is still printed as well as saved.
    EXPECT_EQ(saved.out, run.out);
    // FF FE is the byte order mark of UTF-16 little endian, the encoding of the saved file.
    EXPECT_EQ(Slurp(bank).substr(0, 2), "\xFF\xFE");
    const ShellRun similar = RunInFolder(dir, kCli + " choice-find-similar " + Quote(bank.string()));
    EXPECT_EQ(similar.status, 0) << similar.err;
    EXPECT_NE(similar.out.find("水是湿的。（第二行）\tA.正确\tB.错误"), std::string::npos) << similar.out;
}

TEST_F(ImportCli, WritesALongBankOutWholeAndSaysWhenItCannot) {
    // A bank of many pieces goes to standard output as it is written; it is the bank --output
    // writes whole, question for question, and a failed write is reported.
    std::string text = "一、单项选择题\n";
    for (int n = 1; n <= 3000; ++n) {
        text += std::to_string(n) + "．第" + std::to_string(n) + "题的题干（　　）\nA．甲　　B．乙\n答案：" +
                (n % 2 == 0 ? "A" : "B") + "\n";
    }
    const fs::path paper = Write("long.txt", text);
    const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(paper.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    const ShellRun saved = RunInFolder(dir, kCli + " import --output " + Quote((dir / "bank.txt").string()) + " " +
                                                Quote(paper.string()));
    EXPECT_EQ(run.out, saved.out);
    EXPECT_NE(run.out.find("\r\n\r\n3000.第3000题的题干（　　）\r\nA.甲\r\nB.乙\r\n答案：A\r\n"), std::string::npos);
    // Looks into the middle of the bank, through the blank line up to the number 1502, so a piece
    // lost or repeated between two questions would show.
    EXPECT_NE(run.out.find("\r\n\r\n1501.第1501题的题干（　　）\r\nA.甲\r\nB.乙\r\n答案：B\r\n**题型：单选题\r\n**来源：第4502行\r\n\r\n1502."),
              std::string::npos);

    // Writes to /dev/full fail with no space left on the device, which gives a failed write
    // without filling a disk.
    const ShellRun full = RunInFolder(dir, kCli + " import " + Quote(paper.string()), "> /dev/full");
    EXPECT_EQ(full.status, 3);
    EXPECT_NE(full.err.find("写文件失败！"), std::string::npos) << full.err;
}

TEST_F(ImportCli, ExitsWithOneOnlyWhenSomethingIsLeftOutOfTheBank) {
    // A fill-in question goes out as comment lines and is left out of nothing; a choice
    // question without an answer is left out of the bank, with every line understood.
    const struct {
        const char* paper;
        int status;
    } cases[] = {
        {"1.题\nA.a B.b\n答案：B\n", 0},
        {"1.题\nA.a B.b\n答案：B\n2.首都是____\n答案：北京\n", 0},
        {"1.题\nA.a B.b\n答案：B\n2.没有答案的题\nA.a B.b\n", 1},
        {"1.首都是____\n答案：北京\n2.没有答案的题\nA.a B.b\n", 1},
    };
    for (const auto& c : cases) {
        const fs::path paper = Write("paper.txt", c.paper);
        const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(paper.string()));
        EXPECT_EQ(run.status, c.status) << c.paper << run.err;
        // Saving to a file must not change the status: the same paper is imported again with
        // --output.
        const ShellRun saved = RunInFolder(dir, kCli + " import --output " + Quote((dir / "bank.txt").string()) + " " +
                                                    Quote(paper.string()));
        EXPECT_EQ(saved.status, c.status) << c.paper << saved.err;
    }
}

TEST_F(ImportCli, ListsLinesNotUnderstoodAndRefusesWhatOtherCommandsRefuse) {
    const fs::path paper = Write("paper.txt", "期末试卷\n1.题\nA.a B.b\n答案：B\nC.多余\n");
    const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(paper.string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("第1行未能识别：期末试卷\r\n第5行未能识别：C.多余\r\n"), std::string::npos) << run.err;
    // Status 1 does not hold back the bank: the question that was understood is still printed.
    EXPECT_NE(run.out.find("1.题\r\nA.a\r\nB.b\r\n答案：B\r\n"), std::string::npos);

    // Status 2 covers no input file, two input files, and an option that import does not take.
    EXPECT_EQ(RunInFolder(dir, kCli + " import").status, 2);
    EXPECT_EQ(RunInFolder(dir, kCli + " import a b").status, 2);
    EXPECT_EQ(RunInFolder(dir, kCli + " --ratio 0.5 import " + Quote(paper.string())).status, 2);
    // Naming the paper itself as the output is refused, and the check after it proves the paper
    // was left byte for byte as it was.
    const ShellRun onto = RunInFolder(dir, kCli + " import --output " + Quote(paper.string()) + " " + Quote(paper.string()));
    EXPECT_EQ(onto.status, 2);
    EXPECT_EQ(Slurp(paper), "期末试卷\n1.题\nA.a B.b\n答案：B\nC.多余\n");
    const ShellRun missing = RunInFolder(dir, kCli + " import " + Quote((dir / "none.txt").string()));
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("读文件失败！"), std::string::npos) << missing.err;
    // A .doc is read only through LibreOffice, never as text: without it, the run says what to
    // install.
    const fs::path document = Write("paper.doc", std::string("\xD0\xCF\x11\xE0", 4) + "rest");
    // The variable is set for this one command and names a path that does not exist in the test
    // folder, so the result is the same whether or not the machine has LibreOffice.
    const ShellRun book = RunInFolder(dir, "KALNOR_SOFFICE=" + Quote((dir / "no-soffice").string()) +
                                               " " + kCli + " import " + Quote(document.string()));
    EXPECT_EQ(book.status, 3);
    EXPECT_TRUE(book.out.empty());
    EXPECT_NE(book.err.find("需要 LibreOffice 才能读取 .doc 文件"), std::string::npos) << book.err;
    // A damaged workbook and a JSON file without question items cannot be read.
    const fs::path workbook = Write("paper.xlsx", std::string("PK\x03\x04", 4) + "rest");
    const fs::path json = Write("paper.json", "{\"name\": [1, 2]}");
    for (const fs::path& bad : {workbook, json}) {
        const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(bad.string()));
        EXPECT_EQ(run.status, 3) << bad;
        EXPECT_TRUE(run.out.empty()) << bad;
        EXPECT_NE(run.err.find(bad.string()), std::string::npos) << run.err;
    }
    EXPECT_NE(RunInFolder(dir, kCli + " --help").out.find("kalnor-cli import FILE [--output BANK.txt]"), std::string::npos);
}

TEST_F(ImportCli, ReadsPlatformSpreadsheetsAndQuestionFiles) {
    const std::string data = TEST_DATA_DIR "/papers/";
    const ShellRun book = RunInFolder(dir, kCli + " import " + Quote(data + "surveyking_卷王题库导入模板.xlsx"));
    // Status 1 comes from the one row reported below, row 4 of the sheet; the five questions are
    // imported all the same.
    EXPECT_EQ(book.status, 1);
    EXPECT_NE(book.out.find("1.中华四大名著都有哪些，下列正确的是\r\nA.东游记\r\nB.西游记\r\nC.南游记\r\nD.北游记\r\n"
                            "答案：B\r\n**题型：单选题\r\n**来源：工作表“单选题”第2行\r\n**解析：题目比较简单，自行分析\r\n"
                            "**分值：2\r\n**标签：简单 语文\r\n"),
              std::string::npos) << book.out;
    EXPECT_NE(book.err.find("读入题目5道：单选题1道，多选题1道，判断题1道，填空题1道，简答题1道，未知题型0道。"),
              std::string::npos) << book.err;
    EXPECT_NE(book.err.find("工作表“单选题”第4行未能识别：å\r\n"), std::string::npos) << book.err;

    const fs::path csv = Write("单选题.csv", "题干,A,B,答案\n\"甲,乙\",1,2,B\n");
    const ShellRun table = RunInFolder(dir, kCli + " import " + Quote(csv.string()));
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "1.甲,乙\r\nA.1\r\nB.2\r\n答案：B\r\n**题型：单选题\r\n**来源：第2行\r\n");

    // Options given as a plain list get their letters by position: x becomes A and y becomes B,
    // which is what the answer A refers to.
    const fs::path json = Write("items.json", "[{\"question\": \"题\", \"options\": [\"x\", \"y\"], \"answer\": \"A\"}]");
    const ShellRun items = RunInFolder(dir, kCli + " import " + Quote(json.string()));
    EXPECT_EQ(items.status, 0) << items.err;
    EXPECT_EQ(items.out, "1.题\r\nA.x\r\nB.y\r\n答案：A\r\n**题型：单选题\r\n**来源：第1行\r\n");
}

TEST_F(ImportCli, ReadsAWordPaperAndRefusesABrokenOne) {
    const std::string papers = std::string(TEST_DATA_DIR) + "/papers/";
    const ShellRun run = RunInFolder(dir, kCli + " import " + Quote(papers + "ai_learnhub_sample_docx.docx"));
    EXPECT_EQ(run.status, 0) << run.err;
    // Places count paragraphs; the paper marks its answers in red.
    EXPECT_NE(run.out.find("D.全量预训练\r\n答案：C\r\n**题型：单选题\r\n**来源：第2段\r\n**答案来源：红色标记\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("读入题目10道：单选题5道，多选题2道，判断题3道"), std::string::npos) << run.err;

    // The limit applies to the unpacked size, and the refusal comes before any part of a bank is
    // printed.
    const ShellRun bomb = RunInFolder(dir, kCli + " import " + Quote(papers + "broken_docx_zip_bomb.docx"));
    EXPECT_EQ(bomb.status, 3);
    EXPECT_TRUE(bomb.out.empty());
    EXPECT_NE(bomb.err.find("解压后超过 256 MB"), std::string::npos) << bomb.err;
}

}  // namespace
}  // namespace kalnor::test
