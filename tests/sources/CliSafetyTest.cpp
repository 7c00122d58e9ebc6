// kalnor-cli's dedupe and check-new on banks a teacher may really have: a batch with a format
// error or a zero character, a workbook with rows that hold no question or a saved dedupe
// column, and banks that hold no question. Standard output must hold only what was checked.
#include <gtest/gtest.h>

#include "WorkbookTestSupport.h"

namespace kalnor {
namespace {

constexpr const char* kBank =
    "1. 水的化学式是什么\nA. H2O\nB. CO2\n答案：A\n"
    "2. 地球绕着什么转\nA. 太阳\nB. 月亮\n答案：A\n";

class CliSafetyTest : public test::TempDirTest {
protected:
    std::string Cli(const std::string& arguments, int& status) {
        return test::Run(test::Quote(KALNOR_BIN_DIR "/kalnor-cli") + " " + arguments + " 2>" +
                             test::Quote((dir / "stderr.txt").string()),
                         status);
    }
    std::string Stderr() { return test::ReadBytes(dir / "stderr.txt"); }
    std::string Path(const std::string& name) { return test::Quote((dir / name).string()); }
    bool InStderr(const std::string& text) { return Stderr().find(text) != std::string::npos; }
};

// The third question's answer names no option: the parse stops there. Nothing from that line
// on was checked, so nothing from it reaches standard output, and standard error says so.
TEST_F(CliSafetyTest, AFormatErrorLeavesTheUncheckedRestOutOfStandardOutput) {
    const std::string checked =
        "1. 盐的化学式是什么\nA. NaCl\nB. KCl\n答案：A\n"
        "\n"
        "2. 水的化学式是什么\nA. H2O\nB. CO2\n答案：A\n";
    const std::string rest =
        "3. 天空是什么颜色\nA. 蓝\nB. 红\n答案：E\n"
        "4. 草是什么颜色\nA. 绿\nB. 红\n答案：A\n";
    test::WriteBytes(dir / "bank.txt", kBank);
    test::WriteBytes(dir / "new.txt", checked + rest);
    struct Case {
        std::string arguments;
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        // The second new question is the bank's first: dropped; the first is kept.
        {"choice-check-new " + Path("bank.txt") + " " + Path("new.txt"),
         "1. 盐的化学式是什么\nA. NaCl\nB. KCl\n答案：A\n\n", "！！！新题第10行起的8行未检查，未列入输出。"},
        // The same file as a bank to clean: its two questions differ, both stay.
        {"choice-dedupe " + Path("new.txt"), checked, "！！！第10行起的8行未检查，未列入输出。"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string out = Cli(c.arguments, status);
        EXPECT_EQ(status, 1) << c.arguments << "\n" << Stderr();
        EXPECT_EQ(out, c.out) << c.arguments;
        EXPECT_TRUE(InStderr(c.message)) << c.arguments << "\n" << Stderr();
        EXPECT_FALSE(InStderr("OK!!!")) << c.arguments;
    }
    // The README's recipe appends nothing: the check did not end with status 0.
    int status = 0;
    Cli("choice-check-new " + Path("bank.txt") + " " + Path("new.txt") + " > " + Path("kept.txt") +
            " && cat " + Path("kept.txt") + " >> " + Path("bank.txt"),
        status);
    EXPECT_EQ(test::ReadBytes(dir / "bank.txt"), kBank);
}

// A text ends at its first zero character; what follows it was neither parsed nor checked and
// must not be printed as kept, whatever the encoding. The exit status is 1.
TEST_F(CliSafetyTest, WhatFollowsAZeroCharacterIsNeverPrintedAsKept) {
    const std::string before = "1. 盐的化学式是什么\nA. NaCl\nB. KCl\n答案：A\n";
    const std::string after =
        "2. 天空是什么颜色\nA. 蓝\nB. 红\n答案：A\n3. 水的化学式是什么\nA. H2O\nB. CO2\n答案：A\n";
    // The same text in UTF-16 little-endian with its mark.
    const auto utf16 = [](const std::string& utf8) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            char32_t code = c;
            std::size_t n = 1;
            if (c >= 0xE0) {
                code = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
                n = 3;
            } else if (c >= 0xC0) {
                code = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
                n = 2;
            }
            out += static_cast<char>(code & 0xFF);
            out += static_cast<char>(code >> 8);
            i += n;
        }
        return out;
    };
    test::WriteBytes(dir / "bank.txt", kBank);
    struct Case {
        std::string bytes;
        std::string printed;  // the bytes standard output holds
    };
    const Case files[] = {
        {before + std::string(1, '\0') + after, before},
        {"\xFF\xFE" + utf16(before) + std::string(2, '\0') + utf16(after),
         "\xFF\xFE" + utf16(before)},
    };
    for (const Case& file : files) {
        test::WriteBytes(dir / "new.txt", file.bytes);
        for (const std::string& command : {"choice-check-new " + Path("bank.txt") + " ",
                                          std::string("choice-dedupe ")}) {
            int status = 0;
            const std::string out = Cli(command + Path("new.txt"), status);
            EXPECT_EQ(status, 1) << command << "\n" << Stderr();
            EXPECT_EQ(out, file.printed) << command;
            EXPECT_TRUE(InStderr("第5行含有空字符：自空字符起的8行没有读入，未检查，未列入输出。"))
                << command << "\n" << Stderr();
            EXPECT_FALSE(InStderr("OK!!!")) << command;
        }
    }
}

// The "去重" column of a saved dedupe is ours: the next dedupe replaces it (marks on rows that
// no longer hold a question go) instead of adding another, no command reads it as question
// text, and a dedupe that fails writes none.
TEST_F(CliSafetyTest, TheDedupeColumnIsReplacedAndNeverReadAsQuestionText) {
    test::MakeWorkbook(dir / "plain.xlsx",
                       R"([{"title": "$$$", "rows": [["题目"], ["1. 水的化学式是什么"],)"
                       R"( [null], ["2. 水的化学式是什么"], ["3. 地球绕着什么转"]]}])");
    const std::string plain = Path("plain.xlsx");
    int status = 0;
    const std::string first = Cli("plain-dedupe " + plain + " --save-workbook " + plain, status);
    ASSERT_EQ(status, 0) << Stderr();
    const std::string firstErr = Stderr();
    const auto cells = test::ReadWithOpenpyxl(dir / "plain.xlsx");
    const std::string second = Cli("plain-dedupe " + plain + " --save-workbook " + plain, status);
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_EQ(second, first);
    EXPECT_EQ(Stderr(), firstErr);
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "plain.xlsx"), cells);
    EXPECT_EQ(cells.count("$$$\tC1"), 0u);

    // A multiple-choice bank: after a saved dedupe every command reads the same questions.
    test::MakeWorkbook(dir / "choice.xlsx",
                       R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],)"
                       R"( ["下列哪个是水果", "A苹果", "B白菜", "A"],)"
                       R"( ["下列哪个是水果？", "A苹果", "B白菜", "A"],)"
                       R"( ["地球绕着什么转", "A太阳", "B月亮", "A"]]}])");
    const std::string choice = Path("choice.xlsx");
    const std::string word = Cli("choice-format-word " + choice, status);
    ASSERT_EQ(status, 0) << Stderr();
    Cli("choice-dedupe " + choice + " --save-workbook " + choice, status);
    ASSERT_EQ(status, 0) << Stderr();
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "choice.xlsx").at("$$$\tE1"), "\"去重\"");
    EXPECT_EQ(Cli("choice-format-word " + choice, status), word);
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_EQ(Cli("choice-dedupe " + choice, status), "保留\r\n重复：第2行\r\n保留\r\n");
    EXPECT_EQ(status, 0) << Stderr();

    // An earlier column is replaced: its mark on the row that now holds no question goes.
    test::MakeWorkbook(dir / "stale.xlsx",
                       R"([{"title": "$$$", "rows": [["题目", "去重", "备注"],)"
                       R"( ["1. 水的化学式是什么", "保留"], [null, "重复：第9行"],)"
                       R"( ["2. 水的化学式是什么"]]}])");
    Cli("plain-dedupe " + Path("stale.xlsx") + " --save-workbook " + Path("stale.xlsx"), status);
    EXPECT_EQ(status, 0) << Stderr();
    const auto stale = test::ReadWithOpenpyxl(dir / "stale.xlsx");
    EXPECT_EQ(stale.at("$$$\tB2"), "\"保留\"");
    EXPECT_EQ(stale.count("$$$\tB3"), 0u);
    EXPECT_EQ(stale.at("$$$\tB4"), "\"重复：第2行\"");
    EXPECT_EQ(stale.count("$$$\tD1"), 0u);

    // A dedupe that stops at a format error writes no column (and leaves A1 as it was).
    test::MakeWorkbook(dir / "broken.xlsx",
                       R"([{"title": "$$$", "rows": [[null, "题干"],)"
                       R"( [null, "下列哪个是水果", "A苹果", "B白菜", "A"],)"
                       R"( [null, "地球绕着什么转", "A太阳", "B月亮", "E"]]}])");
    const auto before = test::ReadWithOpenpyxl(dir / "broken.xlsx");
    Cli("choice-dedupe " + Path("broken.xlsx") + " --save-workbook " + Path("out.xlsx"), status);
    EXPECT_EQ(status, 1) << Stderr();
    EXPECT_TRUE(InStderr("！！！第3行起的1行未检查，未列入输出。")) << Stderr();
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "out.xlsx"), before);
}

// Marks and the rows named on standard error go on each question's own first row: rows above
// that hold no question (an empty row, a comment, a question over two rows) shift nothing.
TEST_F(CliSafetyTest, WorkbookRowsAreEachQuestionsOwnFirstRow) {
    test::MakeWorkbook(dir / "bank.xlsx",
                       R"([{"title": "$$$", "rows": [["题目"], ["1. 盐的化学式是什么"],)"
                       R"( ["其溶液呈中性"], ["** 注释"], [null], ["2. 水的化学式是什么"],)"
                       R"( [null], ["3. 水的化学式是什么"]]}])");
    int status = 0;
    const std::string out = Cli("plain-dedupe " + Path("bank.xlsx") + " --save-workbook " +
                                    Path("bank.xlsx"),
                                status);
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_EQ(out, "保留\r\n保留\r\n重复：第6行\r\n");
    EXPECT_TRUE(InStderr("第8行重复（与第6行相似）")) << Stderr();
    const auto cells = test::ReadWithOpenpyxl(dir / "bank.xlsx");
    EXPECT_EQ(cells.at("$$$\tB2"), "\"保留\"");
    EXPECT_EQ(cells.at("$$$\tB6"), "\"保留\"");
    EXPECT_EQ(cells.at("$$$\tB8"), "\"重复：第6行\"");
    for (const char* empty : {"$$$\tB3", "$$$\tB4", "$$$\tB5", "$$$\tB7"}) {
        EXPECT_EQ(cells.count(empty), 0u) << empty;
    }

    // check-new names the bank's question by its own row too.
    test::WriteBytes(dir / "new.txt", "1. 水的化学式是什么\n");
    Cli("plain-check-new " + Path("bank.xlsx") + " " + Path("new.txt"), status);
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_TRUE(InStderr("删除新题第1题（与题库第6行相似）")) << Stderr();
}

// A CR LF inside a cell is not a row of its own in a report; a workbook NEW of ordinary
// questions prints its kept rows with a tab after each cell, as the README promises.
TEST_F(CliSafetyTest, ReportRowsAndKeptRowsOfWorkbooksWithCellsOfSeveralLines) {
    test::MakeWorkbook(dir / "bank.xlsx",
                       R"([{"title": "$$$", "rows": [["题目"], ["1. 光合作用需要\r\n什么条件"],)"
                       R"( ["2. 水的化学式是什么"], ["3. 水的化学式是什么"]]}])");
    int status = 0;
    Cli("plain-mark-similar " + Path("bank.xlsx") + " --report " + Path("report.json"), status);
    EXPECT_EQ(status, 0) << Stderr();
    const std::string report = test::ReadBytes(dir / "report.json");
    EXPECT_NE(report.find("\"row\": 3"), std::string::npos) << report;
    EXPECT_NE(report.find("\"row\": 4"), std::string::npos) << report;
    EXPECT_EQ(report.find("\"row\": 5"), std::string::npos) << report;

    test::MakeWorkbook(dir / "new.xlsx",
                       R"([{"title": "$$$", "rows": [["题目", "科目"],)"
                       R"( ["1. 地球绕着什么转", "地理"], ["2. 水的化学式是什么", "化学"]]}])");
    const std::string out =
        Cli("plain-check-new " + Path("bank.xlsx") + " " + Path("new.xlsx"), status);
    EXPECT_EQ(status, 0) << Stderr();
    EXPECT_EQ(out, "1. 地球绕着什么转\t地理\t\r\n");
    EXPECT_TRUE(InStderr("删除新题第3行（与题库第3行相似）")) << Stderr();
}

// A bank that yields no question is said to, for every kind of command; standard output of
// the original commands stays as it was, and a dedupe does not claim to have cleaned it.
TEST_F(CliSafetyTest, ABankWithoutQuestionsIsSaidToHoldNone) {
    test::WriteBytes(dir / "empty.txt", "");
    test::WriteBytes(dir / "comments.txt", "** 只有注释\r\n");
    // "1. 题" in UTF-16 little-endian without a mark: read as 8-bit text, it holds no question.
    test::WriteBytes(dir / "nomark.txt", std::string("1\0.\0 \0\x98\x98", 8));
    test::MakeWorkbook(dir / "empty.xlsx", R"([{"title": "$$$", "rows": [["题目"]]}])");
    for (const char* file : {"empty.txt", "comments.txt", "nomark.txt", "empty.xlsx"}) {
        for (const char* command : {"choice-format-word", "plain-merge-similar", "plain-dedupe"}) {
            int status = 0;
            const std::string out = Cli(std::string(command) + " " + Path(file), status);
            // Read as 8-bit text, the UTF-16 file ends at its second byte, a zero: a dedupe
            // of it did not read the whole file, which is a failure of its own.
            const bool cut = std::string(command) == "plain-dedupe" &&
                             std::string(file) == "nomark.txt";
            EXPECT_EQ(status, cut ? 1 : 0) << command << " " << file << "\n" << Stderr();
            EXPECT_TRUE(InStderr("！！！没有读到题目。")) << command << " " << file << "\n"
                                                           << Stderr();
            EXPECT_EQ(InStderr("：：：OK!!!"), !cut) << command << " " << file;
            if (std::string(command) == "plain-dedupe") {
                EXPECT_TRUE(InStderr("：：：题库没有去重。")) << file << "\n" << Stderr();
                EXPECT_FALSE(InStderr("已去重")) << file;
            }
            if (std::string(command) == "choice-format-word") {
                EXPECT_EQ(out, "") << file;
            }
        }
    }
    test::WriteBytes(dir / "new.txt", "1. 水的化学式是什么\n");
    int status = 0;
    EXPECT_EQ(Cli("plain-check-new " + Path("comments.txt") + " " + Path("new.txt"), status),
              "1. 水的化学式是什么\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(InStderr("！！！题库没有读到题目。")) << Stderr();
}

}  // namespace
}  // namespace kalnor
