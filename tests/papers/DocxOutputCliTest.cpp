#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ShellRun.h"
#include "papers/DocxReader.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"

namespace kalnor::test {
namespace {

const std::string kCli = Quote(KALNOR_BIN_DIR "/kalnor-cli");
const std::string kPapers = std::string(TEST_DATA_DIR) + "/papers/";

std::string P(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

std::string Paper(const std::string& body) {
    const std::string document =
        "<?xml version=\"1.0\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "<w:sectPr/></w:body></w:document>";
    const std::vector<char> bytes = xlsx::WriteNewPackage({{"word/document.xml", document}});
    return std::string(bytes.begin(), bytes.end());
}

/// The stems the import reads in the Word paper at `path`.
std::vector<std::string> StemsOf(const fs::path& path) {
    std::vector<std::string> out;
    const DocxText text = ReadDocxFile(path);
    EXPECT_TRUE(text.lines) << Utf16ToUtf8(text.problem);
    if (!text.lines) return out;
    for (const PaperQuestion& q : ImportDocxLines(*text.lines).questions) out.push_back(Utf16ToUtf8(q.stem));
    return out;
}

class DocxOutputCli : public TempDirTest {
protected:
    /// Runs `command` inside the test's folder.
    ShellRun In(const std::string& command) { return RunInFolder(dir, "cd " + Quote(dir.string()) + " && " + command); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

const std::string kDuplicated = Paper(
    P("一、单项选择题") + P("1. 水的化学式是") + P("A. H2O B. CO2") + P("答案：A") +
    P("2. 地球绕着什么转") + P("A. 太阳 B. 月亮") + P("答案：A") + P("【解析】地球绕太阳公转。") +
    P("3. 水的化学式是") + P("A. H2O B. CO2") + P("答案：A") + P("【解析】重复的一题。") +
    P("4. 光的速度约为") + P("A. 30万千米每秒 B. 3千米每秒") + P("答案：A"));

TEST_F(DocxOutputCli, DedupeWritesTheWordPaperWithoutTheDroppedQuestions) {
    const fs::path paper = Write("试卷.docx", kDuplicated);
    const ShellRun plain = In(kCli + " choice-dedupe 试卷.docx");
    const ShellRun run = In(kCli + " choice-dedupe --output 去重.docx 试卷.docx");
    // What the command prints stays as it was.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, plain.err);
    EXPECT_EQ(StemsOf(dir / "去重.docx"),
              (std::vector<std::string>{"水的化学式是", "地球绕着什么转", "光的速度约为"}));

    // The ordinary-question dedupe drops the same question; --renumber numbers 1, 2, 3.
    const ShellRun renumbered =
        In(kCli + " plain-dedupe --renumber --output 去重2.docx 试卷.docx");
    EXPECT_EQ(renumbered.status, 0) << renumbered.err;
    EXPECT_NE(renumbered.err.find("重新编号：1道题的题号。"), std::string::npos) << renumbered.err;
    const std::string bank = In(kCli + " import 去重2.docx").out;
    EXPECT_NE(bank.find("3.光的速度约为"), std::string::npos) << bank;
    EXPECT_EQ(bank.find("重复的一题"), std::string::npos) << bank;
}

// A macro-enabled paper is read as the document it is (its macros never run) and cleaned into
// a paper of its own kind.
TEST_F(DocxOutputCli, AMacroEnabledPaperIsCleanedAsADocxIs) {
    Write("试卷.docm", kDuplicated);
    const ShellRun run = In(kCli + " choice-dedupe --output 去重.docm 试卷.docm");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StemsOf(dir / "去重.docm"),
              (std::vector<std::string>{"水的化学式是", "地球绕着什么转", "光的速度约为"}));
}

TEST_F(DocxOutputCli, CheckNewWritesTheKeptNewQuestionsOfAWordPaper) {
    Write("题库.txt", "1.地球绕着什么转\r\nA.太阳\r\nB.月亮\r\n答案：A\r\n");
    Write("新题.docx", kDuplicated);
    const ShellRun plain = In(kCli + " choice-check-new 题库.txt 新题.docx");
    const ShellRun run = In(kCli + " choice-check-new --output 新题去重.docx 题库.txt 新题.docx");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(StemsOf(dir / "新题去重.docx"), (std::vector<std::string>{"水的化学式是", "光的速度约为"}));
}

TEST_F(DocxOutputCli, WritesNoWordPaperAfterAFormatError) {
    // MASTER stops at a format error (a question without its answer): the check does not run
    // to its end, and the paper is not written without questions that were never checked.
    Write("题库.txt", "1.地球绕着什么转\r\nA.太阳\r\nB.月亮\r\n\r\n2.水的化学式是\r\nA.H2O\r\nB.CO2\r\n答案：A\r\n");
    Write("新题.docx", kDuplicated);
    const ShellRun run = In(kCli + " choice-check-new --output 新题去重.docx 题库.txt 新题.docx");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("没有写出 Word 文档“新题去重.docx”"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "新题去重.docx"));
}

TEST_F(DocxOutputCli, RefusesAWordOutputThatIsNoCleanedWordPaper) {
    Write("试卷.docx", kDuplicated);
    Write("宏.docm", kDuplicated);
    Write("题库.txt", "1.地球绕着什么转\r\nA.太阳\r\nB.月亮\r\n答案：A\r\n");
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"choice-format-word --output x.docx 试卷.docx", "only choice-dedupe, plain-dedupe"},
        {"choice-dedupe --output x.docx 题库.txt", "is no Word paper"},
        {"choice-check-new --output x.docx 试卷.docx 题库.txt", "(NEW) is no Word paper"},
        {"choice-dedupe --renumber --output x.txt 试卷.docx", "--renumber needs --output X.docx"},
        {"choice-dedupe --renumber 试卷.docx", "--renumber needs --output X.docx"},
        {"import --output x.docx 试卷.docx", "import writes a text bank"},
        {"choice-dedupe --output 试卷.docx 试卷.docx", "is the same file as"},
        // The cleaned copy keeps the paper's content types: a .docm stays a .docm.
        {"choice-dedupe --output x.docx 宏.docm", "must end in '.docm'"},
        {"choice-dedupe --output x.docm 试卷.docx", "must end in '.docx'"},
    };
    const std::string before = Slurp(dir / "试卷.docx");
    for (const auto& c : cases) {
        const ShellRun run = In(kCli + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << c.args;
        EXPECT_FALSE(fs::exists(dir / "x.docx")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "x.docm")) << c.args;
    }
    EXPECT_EQ(Slurp(dir / "试卷.docx"), before);
}

/// A bank's questions without their numbers and extras lines, to compare two banks the import
/// wrote of different papers.
std::string Questions(const std::string& bank) {
    std::string out;
    std::size_t start = 0;
    while (start < bank.size()) {
        std::size_t end = bank.find('\n', start);
        if (end == std::string::npos) end = bank.size();
        std::string line = bank.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.starts_with("**")) continue;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (digits > 0 && digits < line.size() && line[digits] == '.') line.erase(0, digits + 1);
        out += line + "\n";
    }
    return out;
}

/// The real Word papers, deduped and each checked against a bank of its first choice
/// question: the cleaned papers hold the questions kept, and an office suite opens them.
TEST_F(DocxOutputCli, RealPapersComeBackCleanedAndConvertible) {
    const char* const papers[] = {"ai_learnhub_sample_docx.docx", "xmky-exam_试题模板.docx"};
    const bool haveOffice = std::system("command -v soffice >/dev/null 2>&1") == 0;
    if (!haveOffice) std::fprintf(stderr, "soffice is not installed: the PDF conversion is not checked\n");
    for (const char* name : papers) {
        const fs::path paper = kPapers + name;
        const std::string expected = Slurp(kPapers + std::string(name) + ".expected.txt");
        // The bank: the expected bank's first question.
        const std::string master = expected.substr(0, expected.find("\n\n") + 1);
        Write("master.txt", master);
        fs::copy_file(paper, dir / "paper.docx", fs::copy_options::overwrite_existing);
        const ShellRun run =
            In(kCli + " choice-check-new --output cleaned.docx master.txt paper.docx");
        EXPECT_LE(run.status, 1) << name << "\n" << run.err;
        EXPECT_NE(run.err.find("与题库第1题相似"), std::string::npos) << name << "\n" << run.err;
        const std::vector<std::string> stems = StemsOf(paper);
        const std::vector<std::string> cleaned = StemsOf(dir / "cleaned.docx");
        ASSERT_EQ(cleaned.size() + 1, stems.size()) << name;
        // One question is gone, the others stay in their order.
        bool oneGone = false;
        for (std::size_t i = 0; i < stems.size() && !oneGone; ++i) {
            std::vector<std::string> without = stems;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
            oneGone = without == cleaned;
        }
        EXPECT_TRUE(oneGone) << name;

        // The dedupe: the cleaned paper reads as the questions the dedupe printed.
        const ShellRun deduped = In(kCli + " choice-dedupe --output deduped.docx paper.docx");
        EXPECT_LE(deduped.status, 1) << name << "\n" << deduped.err;
        const ShellRun again = In(kCli + " import deduped.docx");
        EXPECT_EQ(Questions(again.out), Questions(deduped.out)) << name;
        EXPECT_FALSE(Questions(deduped.out).empty()) << name;

        if (!haveOffice) continue;
        for (const std::string written : {"cleaned", "deduped"}) {
            const ShellRun pdf = In("soffice -env:UserInstallation=file://" + (dir / "office").string() +
                                    " --headless --convert-to pdf --outdir " + Quote(dir.string()) + " " +
                                    written + ".docx");
            EXPECT_EQ(pdf.status, 0) << name << "\n" << pdf.err;
            ASSERT_TRUE(fs::exists(dir / (written + ".pdf"))) << name << "\n" << pdf.out << pdf.err;
            EXPECT_GT(fs::file_size(dir / (written + ".pdf")), 1000u) << name;
            fs::remove(dir / (written + ".pdf"));
        }
    }
}

}  // namespace
}  // namespace kalnor::test
