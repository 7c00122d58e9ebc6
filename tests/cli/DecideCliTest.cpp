// kalnor-cli with decisions and the dedupe commands, run as a user runs it.
#include <gtest/gtest.h>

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
#include "sources/Utf.h"

namespace kalnor {
namespace {

using test::Quote;

using test::Encode;

/// The fingerprints of the multiple-choice questions of a bank, in bank order.
std::vector<std::string> ChoicePrints(const std::string& bank) {
    const std::u16string text = Utf8ToUtf16(bank);
    auto panes = MemoryPaneSet::StandardPanes();
    ChoiceList list;
    // The helper returns a value, so it cannot use a fatal ASSERT; a parse error is recorded as a
    // test failure and the fingerprints gathered so far are still returned.
    EXPECT_TRUE(ParseChoiceQuestions(text, list, panes->Find(kInfoPaneTitle)).ok);
    return ChoiceFingerprints(list.first());
}

// Same idea for ordinary questions. Tests take fingerprints from here instead of spelling them
// out, so the bank text given must be the one the command will read, or the decisions built on
// them will not match.
std::vector<std::string> PlainPrints(const std::string& bank) {
    const std::u16string text = Utf8ToUtf16(bank);
    auto panes = MemoryPaneSet::StandardPanes();
    PlainList list;
    EXPECT_TRUE(ParsePlainQuestions(text, list, u"*", 0, panes->Find(kInfoPaneTitle)).ok);
    return PlainFingerprints(list.first());
}

// Outcome of one program run: exit status, standard output and standard error, kept apart so that
// tests can compare each exactly.
struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

class DecideCli : public test::TempDirTest {
protected:
    // The arguments are pasted into a shell command as they stand, so callers must quote paths
    // themselves; Put and PutDecisions return text that already is. Standard error goes through a
    // file in the test's folder, which the next run overwrites, so it is read back before
    // returning.
    Result Cli(const std::string& arguments) {
        Result r;
        r.out = test::Run(test::Quote(KALNOR_BIN_DIR "/kalnor-cli") + " " + arguments + " 2>" +
                              test::Quote((dir / "stderr.txt").string()),
                          r.status);
        r.err = test::ReadBytes(dir / "stderr.txt");
        return r;
    }
    // Returns the shell-quoted path, ready to be joined into the arguments of Cli. Using a name
    // again replaces the earlier file.
    std::string Put(const std::string& name, const std::string& bytes) {
        test::WriteBytes(dir / name, bytes);
        return Quote((dir / name).string());
    }
    // Returns the whole option, to be put in front of the command. There is one decisions.json for
    // a test, so a second call changes what an option string from the first call refers to.
    std::string PutDecisions(const Decisions& decisions) {
        EXPECT_EQ(SaveDecisionsFile(dir / "decisions.json", decisions), "");
        return "--decisions " + Quote((dir / "decisions.json").string());
    }
};

/// The first column of choice-find-similar's lines (the similarity number) by stem.
std::map<std::string, std::string> NumbersByStem(const std::string& out) {
    // Expects lines of the form number, tab, stem, tab, further columns, CR LF. For "1\tstem\tA"
    // the first tab is at 1, so the number is "1" and the stem is what lies between the two tabs.
    // Of two lines with the same stem the later one wins.
    std::map<std::string, std::string> numbers;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t tab = out.find('\t', at);
        const std::size_t stemEnd = out.find('\t', tab + 1);
        numbers[out.substr(tab + 1, stemEnd - tab - 1)] = out.substr(at, tab - at);
        at = out.find("\r\n", at) + 2;
    }
    return numbers;
}

// The question texts carry no number, so that a test can place them anywhere in a bank by putting
// "1. " or "7、" in front. This one and the next differ by a single character in the stem, which
// makes them similar but not equal.
const std::string kPhotoA =
    "下列关于光合作用的说法正确的是\r\nA. 需要光照 B. 不需要水\r\n答案：A\r\n";
const std::string kPhotoB =
    "下列关于光合作用的说法中正确的是\r\nA. 需要光照 B. 不需要水\r\n答案：A\r\n";
const std::string kRiver = "我国最长的河流是哪一条\r\nA. 长江 B. 黄河\r\n答案：A\r\n";
// The two stems repeat the first lines of the questions above and serve as keys into
// NumbersByStem; a change to one must be made in the other.
const std::string kPhotoAStem = "下列关于光合作用的说法正确的是";
const std::string kPhotoBStem = "下列关于光合作用的说法中正确的是";

TEST_F(DecideCli, DecisionFollowsItsQuestionsAndDiesWithAnEdit) {
    const std::string bank = "1. " + kPhotoA + "2. " + kRiver + "3. " + kPhotoB;
    const auto prints = ChoicePrints(bank);
    Decisions decisions;
    // Positions 0 and 2 are the two photosynthesis questions; the river question between them is
    // not part of the decision.
    decisions.AddNotSimilar({prints[0], prints[2], "甲", "乙"});
    const std::string option = PutDecisions(decisions);

    const Result plain = Cli("choice-find-similar " + Put("bank.txt", bank));
    // The starting point: without the option both questions share a similarity number. If they did
    // not, the difference expected below would prove nothing about the decision.
    EXPECT_EQ(NumbersByStem(plain.out)[kPhotoAStem], NumbersByStem(plain.out)[kPhotoBStem]);

    // Both questions moved and renumbered, the third edited: the decision still holds.
    const std::string moved = "7、" + kPhotoB +
                              "8、我国最长的河流是哪条\r\nA. 长江 B. 黄河\r\n答案：A\r\n" + "9、" +
                              kPhotoA;
    const Result kept = Cli(option + " choice-find-similar " + Put("moved.txt", moved));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(NumbersByStem(kept.out)[kPhotoAStem], NumbersByStem(kept.out)[kPhotoBStem]);
    EXPECT_EQ(kept.err,
              "\r\n：：：应用了1条判定。\r\n\r\n：：：OK!!!\r\n"
              "\r\n：：：在输出窗口输出了格式化的可复制到Excel的字符串。\r\n");

    // One of the two edited (an option changed): its old decision no longer applies.
    const std::string edited = "1. " + kPhotoA.substr(0, kPhotoA.find("B. ")) +
                               "B. 不需要水分\r\n答案：A\r\n2. " + kRiver + "3. " + kPhotoB;
    // The edited question keeps its stem and option A; the text is cut at "B. " and given a longer
    // option B. That is enough to change its fingerprint, while the two questions remain similar
    // and so fall back into one group.
    const Result lost = Cli(option + " choice-find-similar " + Put("edited.txt", edited));
    EXPECT_EQ(NumbersByStem(lost.out)[kPhotoAStem], NumbersByStem(lost.out)[kPhotoBStem]);
    EXPECT_NE(lost.err.find("应用了0条判定"), std::string::npos) << lost.err;
}

TEST_F(DecideCli, NotSimilarSplitsExactlyOneGroup) {
    const std::string sample = test::ReadBytes(SAMPLES_DIR "/choice-bank.txt");
    const auto prints = ChoicePrints(sample);
    const Result before = Cli("choice-find-similar " + Quote(SAMPLES_DIR "/choice-bank.txt"));
    // Questions 1, 3 and 5 are one group, 2 and 4 another.
    std::vector<std::string> numbers;
    // Collects the text before the first tab of each line; the step moves past the CR LF to the
    // next line's start.
    for (std::size_t at = 0; at < before.out.size(); at = before.out.find("\r\n", at) + 2) {
        numbers.push_back(before.out.substr(at, before.out.find('\t', at) - at));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "1", "2", "1"}));

    Decisions decisions;
    // The decision names questions 1 and 3. Question 5 has no decision against either of them and
    // is expected to stay with question 1.
    decisions.AddNotSimilar({prints[0], prints[2], "", ""});
    const Result after = Cli(PutDecisions(decisions) + " choice-find-similar " +
                             Quote(SAMPLES_DIR "/choice-bank.txt"));
    numbers.clear();
    for (std::size_t at = 0; at < after.out.size(); at = after.out.find("\r\n", at) + 2) {
        numbers.push_back(after.out.substr(at, after.out.find('\t', at) - at));
    }
    // Question 3 leaves the first group and stands alone; nothing else moves.
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "2", "1"}));

    // The grouping command and the ordinary questions apply decisions the same way.
    const std::string plainBank = "1. 光合作用需要光照和水分\r\n2. 光合作用需要光照与水分\r\n";
    const auto plainPrints = PlainPrints(plainBank);
    Decisions plainDecisions;
    // The pair is given in reverse bank order on purpose of coverage: which question is named
    // first must not matter.
    plainDecisions.AddNotSimilar({plainPrints[1], plainPrints[0], "", ""});
    const std::string plainFile = Put("plain.txt", plainBank);
    // The heading "第1组" appears when at least one group was found. This run without decisions
    // shows that the two questions do form a group, so its absence in the next run is due to the
    // decision.
    EXPECT_NE(Cli("plain-merge-similar " + plainFile).out.find("第1组"), std::string::npos);
    EXPECT_EQ(
        Cli(PutDecisions(plainDecisions) + " plain-merge-similar " + plainFile).out.find("第1组"),
        std::string::npos);
}

// A bank with a comment between questions, LF-only lines inside CR LF ones, trailing blanks
// and no line break at its end; questions 3 and 4 repeat 1 and 2.
const std::string kDedupeBank = "** 第一单元\r\n1. " + kPhotoA +
                                "\r\n2. 我国最长的河流是哪一条\nA. 长江\nB. 黄河\n答案：A  \n" +
                                "** 第二单元\r\n3. " + kPhotoB +
                                "4.我国最长的河流是哪一条？\r\nA. 长江 B. 黄河\r\n答案：A\r\n" +
                                "5. 全新的一题\r\nA. 甲 B. 乙\r\n答案：B";
// Questions 3 and 4 are gone with all their lines, while the "** 第二单元" line before them stays.
// Question 5 keeps its number, as nothing is renumbered, and the text still ends without a line
// break.
const std::string kDedupedBank = "** 第一单元\r\n1. " + kPhotoA +
                                 "\r\n2. 我国最长的河流是哪一条\nA. 长江\nB. 黄河\n答案：A  \n" +
                                 "** 第二单元\r\n5. 全新的一题\r\nA. 甲 B. 乙\r\n答案：B";

// One way to store the bank: the byte-order mark to put in front, empty for none, and the encoding
// name handed to Encode.
struct EncodingCase {
    const char* mark;
    const char* encoding;
};

TEST_F(DecideCli, DedupeKeepsEveryOtherLineByteForByte) {
    for (const EncodingCase& c : {EncodingCase{"", "UTF-8"}, EncodingCase{"\xEF\xBB\xBF", "UTF-8"},
                                  EncodingCase{"", "GB18030"}, EncodingCase{"\xFF\xFE", "UTF-16LE"},
                                  EncodingCase{"\xFE\xFF", "UTF-16BE"}}) {
        // The mark is added by hand to the input here and to the expected output below, so a mark
        // that is lost or doubled fails the comparison.
        const Result r =
            Cli("choice-dedupe " + Put("bank.txt", c.mark + Encode(kDedupeBank, c.encoding)));
        EXPECT_EQ(r.status, 0) << c.encoding << r.err;
        EXPECT_EQ(r.out, c.mark + Encode(kDedupedBank, c.encoding)) << c.mark << c.encoding;
        // The messages are compared as UTF-8 in every round: the bank's encoding governs the
        // result text but not standard error.
        EXPECT_EQ(r.err,
                  "\r\n删除第3题（与第1题相似）\r\n删除第4题（与第2题相似）\r\n\r\n：：：OK!!!\r\n"
                  "\r\n：：：相似题目已去重，去重后的题库在输出窗口输出。\r\n")
            << c.encoding;
    }
}

TEST_F(DecideCli, DedupeKeepsTheQuestionDecidedOn) {
    const auto prints = ChoicePrints(kDedupeBank);
    Decisions decisions;
    // Position 2 is question 3, which would otherwise be dropped as a repeat of question 1.
    decisions.AddKeep({prints[2], "3"});
    const Result r =
        Cli(PutDecisions(decisions) + " choice-dedupe " + Put("bank.txt", kDedupeBank));
    EXPECT_EQ(r.status, 0) << r.err;
    // The decided question 3 stays in place of question 1; the other group keeps its first.
    EXPECT_EQ(r.out,
              "** 第一单元\r\n\r\n2. 我国最长的河流是哪一条\nA. 长江\nB. 黄河\n答案：A  \n"
              "** 第二单元\r\n3. " +
                  kPhotoB + "5. 全新的一题\r\nA. 甲 B. 乙\r\n答案：B");
    // Deletions are listed in bank order, and question 1 is now reported against question 3, the
    // one that was kept. The decision is counted as applied once.
    EXPECT_EQ(r.err,
              "\r\n删除第1题（与第3题相似）\r\n删除第4题（与第2题相似）\r\n"
              "\r\n：：：应用了1条判定。\r\n\r\n：：：OK!!!\r\n"
              "\r\n：：：相似题目已去重，去重后的题库在输出窗口输出。\r\n");
}

TEST_F(DecideCli, PlainDedupeDropsRepeatsOfOrdinaryQuestions) {
    // Questions 1 and 3 differ only in their number and in a full-width against an ASCII question
    // mark. Both have an indented second line, which has to stay or go together with its question.
    const std::string bank =
        "1. 光合作用需要哪些条件？\r\n   请写出两条。\r\n** 注\r\n2. 细胞由什么构成？\r\n"
        "3. 光合作用需要哪些条件?\r\n   请写出两条。\r\n";
    const Result r = Cli("plain-dedupe " + Put("plain.txt", bank));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1. 光合作用需要哪些条件？\r\n   请写出两条。\r\n** 注\r\n2. 细胞由什么构成？\r\n");
    EXPECT_NE(r.err.find("\r\n删除第3题（与第1题相似）\r\n"), std::string::npos) << r.err;
}

TEST_F(DecideCli, BadDecisionsFileIsRefusedBeforeAnythingRuns) {
    const std::string bank = Put("bank.txt", kDedupeBank);
    const std::string missing = (dir / "none.json").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The fingerprint "12" is too short. Its opening quote is the 38th character of the line,
    // which is the column the expected message names.
    test::WriteBytes(dir / "bad.json", "{\"version\": 1, \"keep\": [{\"question\": \"12\"}]}");
    const Case cases[] = {
        {"--decisions " + Quote(missing) + " choice-dedupe " + bank,
         "判定文件“" + missing + "”无法读取：文件不存在。\n"},
        {"--decisions " + Quote((dir / "bad.json").string()) + " choice-merge-similar " + bank,
         "判定文件“" + (dir / "bad.json").string() +
             "”格式有误：第1行第38列：“question”应为32位十六进制数字的指纹。\n"},
    };
    // The whole of standard error is compared, so any message from the command itself would fail
    // the test; the bank is a good one, which leaves the decisions file as the sole reason for
    // status 2.
    for (const Case& c : cases) {
        const Result r = Cli(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(r.err, c.message) << c.arguments;
    }
}

TEST_F(DecideCli, WorkbookDedupeMarksRowsAndDeletesNothing) {
    test::MakeWorkbook(dir / "bank.xlsx",
                       R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],)"
                       R"( ["下列哪个是水果", "A苹果", "B白菜", "A"],)"
                       R"( ["地球绕着什么转", "A太阳", "B月亮", "A"],)"
                       R"( ["下列哪个是水果？", "A苹果", "B白菜", "A"]]}])");
    // A worksheet row counts as its cells joined by tabs, so this line has the fingerprint of row
    // 4. Row 2 has the same stem without the question mark and therefore a different one.
    const auto prints = ChoicePrints("下列哪个是水果？\tA苹果\tB白菜\tA\r\n");
    Decisions decisions;
    // Keeping row 4 reverses the usual choice of the first question in a group, so row 2 becomes
    // the repeat.
    decisions.AddKeep({prints[0], ""});
    const Result r =
        Cli(PutDecisions(decisions) + " choice-dedupe " + Quote((dir / "bank.xlsx").string()) +
            " --save-workbook " + Quote((dir / "out.xlsx").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    // One line for each question row, starting at row 2 because row 1 holds the headings.
    EXPECT_EQ(r.out, "重复：第4行\r\n保留\r\n保留\r\n");
    EXPECT_NE(r.err.find("第2行重复（与第4行相似）"), std::string::npos) << r.err;
    // The expectation starts from the input workbook's own cells and adds column E, the first one
    // free after the four in use. A row that was removed or another cell that changed would
    // therefore show up as a difference.
    auto expected = test::ReadWithOpenpyxl(dir / "bank.xlsx");
    expected["$$$\tE1"] = "\"去重\"";
    expected["$$$\tE2"] = "\"重复：第4行\"";
    expected["$$$\tE3"] = "\"保留\"";
    expected["$$$\tE4"] = "\"保留\"";
    EXPECT_EQ(test::ReadWithOpenpyxl(dir / "out.xlsx"), expected);
}

// The bank for the checks of new questions: question 1 is the photosynthesis one, question 2 the
// river. The earth question below is in neither.
const std::string kCheckBank = "1. " + kPhotoA + "2. " + kRiver;
const std::string kEarth = "地球绕着什么转\r\nA. 太阳 B. 月亮\r\n答案：A\r\n";
// A reworded copy of a bank question, a new question, and a repeat of that new question.
const std::string kCheckBatch =
    "** 新题\r\n1. " + kPhotoB + "2. " + kEarth + "3. 地球绕着什么转？\nA. 太阳 B. 月亮\n答案：A\n";

TEST_F(DecideCli, CheckNewKeepsOnlyQuestionsNotYetInTheBank) {
    const std::string bank = Put("bank.txt", kCheckBank);
    // The bank stays UTF-8 while the batch changes encoding, which shows that the output follows
    // the batch and that the two files need not agree.
    for (const char* encoding : {"UTF-8", "GB18030"}) {
        const std::string batch = Put("new.txt", Encode(kCheckBatch, encoding));
        const Result r = Cli("choice-check-new " + bank + " " + batch);
        EXPECT_EQ(r.status, 0) << r.err;
        // Question 1 goes because of the bank, question 3 because of question 2 of the same batch.
        // The comment line and the number 2 are left as they were.
        EXPECT_EQ(r.out, Encode("** 新题\r\n2. " + kEarth, encoding)) << encoding;
        EXPECT_EQ(
            r.err,
            "\r\n删除新题第1题（与题库第1题相似）\r\n删除新题第3题（与新题第2题相似）\r\n"
            "\r\n：：：OK!!!\r\n\r\n：：：新题已对照题库检查，保留的新题在输出窗口输出。\r\n");
    }

    // A decision that the bank's question and the reworded one are different keeps it.
    Decisions decisions;
    // One fingerprint comes from the bank and the other from the batch, so a decision can link
    // questions in different files.
    decisions.AddNotSimilar({ChoicePrints(kCheckBank)[0], ChoicePrints(kCheckBatch)[0], "", ""});
    // Writes the batch again as UTF-8, since the loop above left it in GB18030.
    const Result decided = Cli(PutDecisions(decisions) + " choice-check-new " + bank + " " +
                               Put("new.txt", kCheckBatch));
    // Question 3 is still dropped: the decision frees question 1 alone.
    EXPECT_EQ(decided.out, "** 新题\r\n1. " + kPhotoB + "2. " + kEarth);

    // The bank may be a workbook: its rows are named.
    test::MakeWorkbook(dir / "bank.xlsx",
                       R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],)"
                       R"( ["我国最长的河流是哪一条", "A. 长江", "B. 黄河", "A"],)"
                       R"( ["地球绕着什么转呢", "A. 太阳", "B. 月亮", "A"]]}])");
    const Result workbook = Cli("choice-check-new " + Quote((dir / "bank.xlsx").string()) + " " +
                                Put("new.txt", kCheckBatch));
    EXPECT_EQ(workbook.status, 0) << workbook.err;
    // This bank has no photosynthesis question, so question 1 stays. Its row 3 resembles the earth
    // question, which removes both 2 and 3; question 3 is now reported against the bank, as
    // question 2 was not kept.
    EXPECT_EQ(workbook.out, "** 新题\r\n1. " + kPhotoB);
    EXPECT_NE(
        workbook.err.find("删除新题第2题（与题库第3行相似）\r\n删除新题第3题（与题库第3行相似）"),
        std::string::npos)
        << workbook.err;

    // The numbers 7 and 1 differ and so do the question marks, yet the first question counts as
    // already in the bank; question 8 keeps its number.
    const Result plain =
        Cli("plain-check-new " + Put("pbank.txt", "1. 光合作用需要哪些条件？\r\n") + " " +
            Put("pnew.txt", "7. 光合作用需要哪些条件?\r\n8. 细胞由什么构成？\r\n"));
    EXPECT_EQ(plain.out, "8. 细胞由什么构成？\r\n");
    EXPECT_EQ(Cli("choice-check-new " + bank).status, 2);  // NEW missing

    // Format errors in both files: the bank's report comes first, then the batch's (the batch
    // is parsed first, to be checked while the bank is read; its report waits).
    const Result broken = Cli("choice-check-new " + Put("bad.txt", "1. " + kRiver + "2. 坏题\r\n") +
                              " " + Put("badnew.txt", "1. 新的坏题\r\n答案\r\n"));
    EXPECT_EQ(broken.status, 1);
    const std::size_t bankReport = broken.err.find("坏题");
    // The shorter text searched for above is also the tail of this one. Were the batch's report
    // first, the shorter text would be found inside it, 6 bytes after its start, and the order
    // check below would fail as it should.
    const std::size_t batchReport = broken.err.find("新的坏题");
    ASSERT_NE(bankReport, std::string::npos) << broken.err;
    ASSERT_NE(batchReport, std::string::npos) << broken.err;
    EXPECT_LT(bankReport, batchReport) << broken.err;
}

// A workbook batch: its kept rows go out as the workbook commands read them, one line a row,
// and the dropped ones are named by their rows; the workbook itself is not changed.
TEST_F(DecideCli, CheckNewTakesAWorkbookBatch) {
    test::MakeWorkbook(dir / "new.xlsx",
                       R"([{"title": "$$$", "rows": [["题干", "A", "B", "答案"],)"
                       R"( [")" + kPhotoBStem + R"(", "A. 需要光照", "B. 不需要水", "A"],)"
                       R"( ["地球绕着什么转", "A. 太阳", "B. 月亮", "A"],)"
                       R"( ["地球绕着什么转？", "A. 太阳", "B. 月亮", "A"]]}])");
    // Taken before the run, to be compared byte for byte with the file afterwards.
    const std::string before = test::ReadBytes(dir / "new.xlsx");
    const Result r = Cli("choice-check-new " + Put("bank.txt", kCheckBank) + " " +
                         Quote((dir / "new.xlsx").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    // Row 3 alone survives. Its cells are joined by tabs, with one more tab after the answer
    // before the CR LF.
    EXPECT_EQ(r.out, "地球绕着什么转\tA. 太阳\tB. 月亮\tA\t\r\n");
    EXPECT_NE(r.err.find("删除新题第2行（与题库第1题相似）\r\n删除新题第4行（与新题第3行相似）"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::ReadBytes(dir / "new.xlsx"), before);

    // A workbook without a sheet titled "$$$" is refused with status 2 and yields no output.
    test::MakeWorkbook(dir / "other.xlsx", R"([{"title": "Sheet1", "rows": [["x"]]}])");
    const Result noSheet = Cli("choice-check-new " + Put("bank.txt", kCheckBank) + " " +
                               Quote((dir / "other.xlsx").string()));
    EXPECT_EQ(noSheet.status, 2);
    EXPECT_EQ(noSheet.out, "");
}

// The report's groups: each led by what the dropped new questions matched, a bank question or
// a kept new one, every question placed in its own file.
TEST_F(DecideCli, CheckNewReportGroupsTheMatchesUnderWhatTheyMatched) {
    const std::string files =
        Put("bank.txt", kCheckBank) + " " + Put("new.txt", kCheckBatch);
    // The same command without the report option is the reference: asking for a report must change
    // neither standard output nor standard error.
    const Result plainRun = Cli("choice-check-new " + files);
    const Result r =
        Cli("--report " + Quote((dir / "r.json").string()) + " choice-check-new " + files);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plainRun.out);
    EXPECT_EQ(r.err, plainRun.err);
    int status = 0;
    // Python reads the report independently of the program's own code and prints a line for each
    // group member: leader on the left of the arrow, dropped question on the right. The script is
    // quoted as a single shell argument, with the report's path as its argv[1].
    const std::string summary = test::Run(
        "/usr/bin/python3 -c " +
            Quote("import json, sys\n"
                  "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                  "print(r['command'], r['questions'])\n"
                  "for g in r['groups']:\n"
                  "    l = g['leader']\n"
                  "    for m in g['members']:\n"
                  "        print(g['group'], l['source'], l['index'], l['line'], '<-',\n"
                  "              m['source'], m['index'], m['line'], m['kind'])\n") +
            " " + Quote((dir / "r.json").string()),
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(summary,
              "choice-check-new 5\n"
              "1 bank 1 1 <- new 1 2 reworded\n"
              "2 new 2 5 <- new 3 8 reworded\n");
}

}  // namespace
}  // namespace kalnor
