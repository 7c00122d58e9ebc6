// kalnor-cli on workbook banks, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "WorkbookTestSupport.h"

namespace kalnor {
namespace {

// Runs the kalnor-cli program through a shell on workbooks built inside the test's own folder,
// then checks the exit status, the two output streams and the files left behind. Cli sends
// standard error to stderr.txt, and Stderr reads that file back. Each run overwrites it, so a test
// must look at Stderr before it calls Cli again. Saved workbooks are read back through openpyxl as
// a map from sheet and cell to value, which lets a test compare whole workbooks or single cells.
class CliWorkbookTest : public test::TempDirTest {
protected:
    std::string Cli(const std::string& arguments, int& status) {
        return test::Run(test::Quote(KALNOR_BIN_DIR "/kalnor-cli") + " " + arguments + " 2>" +
                             test::Quote((dir / "stderr.txt").string()),
                         status);
    }
    std::string Stderr() { return test::ReadBytes(dir / "stderr.txt"); }
};

TEST_F(CliWorkbookTest, FindSimilarSavesTheNumberedWorkbook) {
    // The two questions differ only by a final question mark, so they form one group. The second
    // sheet is there to show that saving carries over sheets the command does not work on.
    test::MakeWorkbook(
        dir / "bank.xlsx",
        R"([{"title": "$$$", "rows": [["题号", "题干", "A", "B", "答案"],)"
        R"( [1, "下列哪个是水果", "A苹果", "B白菜", "A"],)"
        R"( [2, "下列哪个是水果？", "A苹果", "B白菜", "A"]]}, {"title": "其他", "rows": [[1]]}])");
    const std::string input = test::ReadBytes(dir / "bank.xlsx");
    int status = 0;
    const std::string out = Cli("choice-find-similar " + test::Quote((dir / "bank.xlsx").string()) +
                                    " --save-workbook " + test::Quote((dir / "out.xlsx").string()),
                                status);
    EXPECT_EQ(status, 0) << Stderr();
    // The first field is the group number, not the question's own number: the second question is 2
    // in the bank but prints 1 here. The four empty fields before the answer are option places
    // these two-option questions leave unused.
    EXPECT_EQ(out,
              "1\t下列哪个是水果\tA苹果\tB白菜\t\t\t\t\tA\r\n"
              "1\t下列哪个是水果？\tA苹果\tB白菜\t\t\t\t\tA\r\n");
    EXPECT_NE(Stderr().find("：：：OK!!!"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(dir / "bank.xlsx"), input);  // the bank itself is never written
    // The expected result is the bank itself plus three cells, so a lost or altered cell on either
    // sheet fails the comparison. The bank fills columns A to E, which puts the new column in F.
    auto expected = test::ReadWithOpenpyxl(dir / "bank.xlsx");
    expected["$$$\tF1"] = "\"相似题目\"";
    expected["$$$\tF2"] = "1";
    expected["$$$\tF3"] = "1";
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "out.xlsx"), expected);
}

TEST_F(CliWorkbookTest, ExitStatusesOnWorkbookBanks) {
    test::MakeWorkbook(dir / "nosheet.xlsx", R"([{"title": "Sheet1", "rows": [["x"]]}])");
    test::WriteBytes(dir / "legacy.dat",
                     std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    // A header alone is enough for plain-mark-similar to succeed, as the last case shows. The
    // failures with the folder and the pipe as targets therefore come from the target and not from
    // this bank.
    test::MakeWorkbook(dir / "ok.xlsx", R"([{"title": "$$$", "rows": [["h"]]}])");
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const std::string folder = test::Quote((dir / "folder").string());
    std::filesystem::create_directory(dir / "folder");
    ::mkfifo((dir / "pipe.xlsx").c_str(), 0644);
    const Case cases[] = {
        {"choice-format-word " + test::Quote((dir / "nosheet.xlsx").string()), 2,
         "Excel文件中找不到名为\"$$$\"的工作表！"},
        {"32773 " + test::Quote((dir / "legacy.dat").string()), 3, "Excel 97-2003"},
        {"plain-mark-similar " + test::Quote((dir / "ok.xlsx").string()) + " --save-workbook " +
             folder,
         3, "无法保存工作簿"},
        // Writing the saved workbook into a named pipe would make the reader wait for nothing.
        {"plain-mark-similar " + test::Quote((dir / "ok.xlsx").string()) + " --save-workbook " +
             test::Quote((dir / "pipe.xlsx").string()),
         3, "：它是一个命名管道，不是普通文件。"},
        // A named pipe given as the bank is refused at once instead of waiting for a writer.
        {"32773 " + test::Quote((dir / "pipe.xlsx").string()), 3, "不是普通文件"},
        {"plain-mark-similar " + test::Quote((dir / "ok.xlsx").string()), 0, "：：：OK!!!"},
    };
    // The message is looked up right after its own run, while stderr.txt still holds that run's
    // text.
    for (const Case& c : cases) {
        int status = 0;
        Cli(c.arguments, status);
        EXPECT_EQ(status, c.status) << c.arguments << "\n" << Stderr();
        EXPECT_NE(Stderr().find(c.message), std::string::npos) << c.arguments << "\n" << Stderr();
    }
}

TEST_F(CliWorkbookTest, SavingThroughALinkReplacesTheFileItPointsAt) {
    test::MakeWorkbook(dir / "bank.xlsx", R"([{"title": "$$$", "rows": [["h"], ["1. 题"]]}])");
    std::filesystem::create_directory(dir / "real");
    // The old content is no workbook, so reading a cell from this file at the end succeeds only if
    // the save replaced it.
    test::WriteBytes(dir / "real" / "out.xlsx", "old");
    // A relative link target is resolved from the folder that holds the link, so this points at
    // real/out.xlsx inside the test folder, whatever the working directory is.
    std::filesystem::create_symlink("real/out.xlsx", dir / "link.xlsx");
    int status = 0;
    Cli("plain-mark-similar " + test::Quote((dir / "bank.xlsx").string()) + " --save-workbook " +
            test::Quote((dir / "link.xlsx").string()),
        status);
    EXPECT_EQ(status, 0) << Stderr();
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the old target untouched.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xlsx"));
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "real" / "out.xlsx").at("$$$\tA1"), "\"h\"");
}

TEST_F(CliWorkbookTest, BanksWithGbkNamesAreReadAndSavedUnderTheirOwnNames) {
    // 题库 and 结果 in GBK, as names unpacked from a Windows archive are.
    const std::string bank = "\xCC\xE2\xBF\xE2";
    const std::string result = "\xBD\xE1\xB9\xFB";
    // These name bytes are not valid UTF-8. They must pass unchanged through the shell and the
    // program's argument handling, or the bank is not found.
    test::MakeWorkbook(dir / (bank + ".xlsx"),
                       R"([{"title": "$$$", "rows": [["题号", "题干", "A", "B", "答案"],)"
                       R"( [1, "下列哪个是水果", "A苹果", "B白菜", "A"],)"
                       R"( [2, "下列哪个是水果？", "A苹果", "B白菜", "A"]]}])");
    std::filesystem::copy_file(SOURCES_TEST_DIR "/../data/choice-valid.txt", dir / (bank + ".txt"));
    struct Case {
        std::string arguments;
        std::string written;
    };
    const Case cases[] = {
        {"choice-find-similar " + test::Quote((dir / (bank + ".xlsx")).string()) +
             " --save-workbook " + test::Quote((dir / (result + ".xlsx")).string()),
         result + ".xlsx"},
        {"choice-find-similar " + test::Quote((dir / (bank + ".txt")).string()) + " --output " +
             test::Quote((dir / (result + ".txt")).string()),
         result + ".txt"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string out = Cli(c.arguments, status);
        EXPECT_EQ(status, 0) << c.arguments << "\n" << Stderr();
        // Standard output carries the result even when --output also names a file for it.
        EXPECT_NE(out, "") << c.arguments;
        // The lookup uses the exact bytes given on the command line, so a result saved under a
        // converted name would be missing here.
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.written)) << c.arguments;
    }
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / (result + ".xlsx")).at("$$$\tF1"), "\"相似题目\"");
}

TEST_F(CliWorkbookTest, AFormattedCellInTheFarCornerReadsOnlyTheStoredCells) {
    // The used area is the whole sheet, 1,048,576 rows by 16,384 columns, for a few questions.
    test::MakeWorkbook(dir / "far.xlsx", R"([{"title": "$$$", "styled": ["XFD1048576"], "rows": [)"
                                         R"(["题号", "题干", "A", "B", "答案"],)"
                                         R"( [1, "下列哪个是水果", "A苹果", "B白菜", "A"],)"
                                         R"( [2, "下列哪个是水果？", "A苹果", "B白菜", "A"]]}])");
    // The styled corner cell holds no value, yet it stretches the used area to about 17 billion
    // cells (1,048,576 × 16,384). Walking that area instead of the stored cells would not finish
    // in reasonable time.
    const std::string bank = test::Quote((dir / "far.xlsx").string());
    int status = 0;
    EXPECT_EQ(Cli("choice-format-excel " + bank, status),
              "1\t下列哪个是水果\tA苹果\tB白菜\t\t\t\t\tA\r\n"
              "2\t下列哪个是水果？\tA苹果\tB白菜\t\t\t\t\tA\r\n");
    EXPECT_EQ(status, 0) << Stderr();
    // Here a row's stored cells are joined as they stand, without the empty option places that
    // choice-format-excel adds above.
    EXPECT_EQ(Cli("plain-merge-similar " + bank, status),
              "*** 第1组相似题目开始 ***\r\n\r\n"
              "1\t下列哪个是水果\tA苹果\tB白菜\tA\r\n\r\n"
              "2\t下列哪个是水果？\tA苹果\tB白菜\tA\r\n\r\n"
              "*** 第1组相似题目结束 ***\r\n\r\n");
    EXPECT_EQ(status, 0) << Stderr();
    for (const char* command : {"choice-merge-similar", "choice-format-word"}) {
        EXPECT_NE(Cli(std::string(command) + " " + bank, status).find("下列哪个是水果？"),
                  std::string::npos);
        EXPECT_EQ(status, 0) << command << "\n" << Stderr();
    }
    // The number column would be column XFE, beyond the sheet.
    for (const char* command : {"choice-find-similar", "plain-mark-similar"}) {
        // The new column goes after the used area, not after the last filled column. With five
        // filled columns and no styled corner it would be F; here the area already ends at XFD,
        // the last column a sheet can have.
        Cli(std::string(command) + " " + bank + " --save-workbook " +
                test::Quote((dir / "out.xlsx").string()),
            status);
        EXPECT_EQ(status, 3) << command;
        EXPECT_NE(Stderr().find("单元格XFE1超出工作表范围（最大XFD1048576）。"), std::string::npos)
            << command << "\n"
            << Stderr();
    }
}

TEST_F(CliWorkbookTest, AZeroInACellIsAFormatError) {
    test::HandMade m;
    // XML does not allow a character reference to zero, so the sheet is written by hand. The zero
    // sits in the middle of A2, with text after it and a further row below, to show where reading
    // stops.
    m.sheet = test::SheetXml(
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>序号</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>1 题目&#0;其后</t></is></c></row>)"
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>2 不会读到</t></is></c></row>)");
    test::MakeHandMade(dir / "zero.xlsx", m);
    int status = 0;
    // The text before the zero is still printed, while the rest of A2 and the whole of row 3 are
    // absent.
    EXPECT_EQ(Cli("plain-merge-similar " + test::Quote((dir / "zero.xlsx").string()), status),
              "1 题目\r\n\r\n");
    // Status 1 marks a bank that was opened but not read to its end, unlike the 2 and 3 that
    // ExitStatusesOnWorkbookBanks expects for a missing sheet or an unusable file.
    EXPECT_EQ(status, 1);
    EXPECT_NE(Stderr().find("！！！第2行（单元格A2）含有空字符，其后的内容没有读入！"),
              std::string::npos)
        << Stderr();
    EXPECT_EQ(Stderr().find("OK!!!"), std::string::npos) << Stderr();
}

}  // namespace
}  // namespace kalnor
