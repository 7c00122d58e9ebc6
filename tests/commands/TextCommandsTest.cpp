/*
 * Runs the text-mode commands against panes held in memory and checks the outcome, the pane texts,
 * the selection and the message boxes each one leaves. A test usually fills the bank pane, calls
 * RunCommand with the fixture's AppState and compares the panes afterwards. The AppState joins the
 * parts: through it a command reaches the panes by title, the scripted interface, the settings,
 * and the optional cancel flag and background runner. A runner returns true once it has run the
 * step and false for a cancel, after which the step may still run late but must not touch a pane.
 * Many expected texts are spelled out whole, so blank lines and CR LF pairs count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ScriptedUserInterface.h"
#include "commands/Commands.h"
#include "sources/TextFile.h"

namespace kalnor {
namespace {

class TextCommands : public ::testing::Test {
protected:
    // app_ is built from *panes_ and ui_, and members are initialised in declaration order, so
    // app_ has to stay declared after both of them.
    TextCommands() : panes_(MemoryPaneSet::StandardPanes()), app_(*panes_, ui_) {}

    // The three accessors dereference the result of Find unchecked, which holds because panes_ is
    // the standard set that carries these titles.
    MemoryPane& bank() { return *panes_->Find(kBankPaneTitle); }
    // appended() cuts kTextModeBanner.size() units off this text, so it fits only while the pane
    // still begins with the banner; on a shorter text substr would throw.
    MemoryPane& info() { return *panes_->Find(kInfoPaneTitle); }
    MemoryPane& output() { return *panes_->Find(kOutputPaneTitle); }
    /// What the command appended to "信息" after its start-up text.
    std::u16string appended() { return info().text().substr(kTextModeBanner.size()); }

    std::unique_ptr<MemoryPaneSet> panes_;
    ScriptedUserInterface ui_;
    AppState app_;
};

// A near-identical pair that differs in the closing question mark and in one option. The first has
// its options on one line and the second has one per line, so both layouts get parsed.
constexpr std::u16string_view kTwoQuestions =
    u"1. 下列城市中哪一个是中国的首都\r\nA. 北京 B. 上海\r\n答案：A\r\n"
    u"2. 下列城市中哪一个是中国的首都？\r\nA. 北京\r\nB. 天津\r\nC. 上海\r\n答案：A\r\n";

TEST_F(TextCommands, FindSimilarNumbersAndReports) {
    bank().SetPaneText(kTwoQuestions);
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    // The columns are number, stem, six options and answer. Two options leave four empty columns,
    // hence five tabs before the answer, and three options leave four tabs. Both rows carry 1
    // because the number is that of the similarity group.
    EXPECT_EQ(output().text(),
              u"1\t下列城市中哪一个是中国的首都\tA. 北京\tB. 上海\t\t\t\t\tA\r\n"
              u"1\t下列城市中哪一个是中国的首都？\tA. 北京\tB. 天津\tC. 上海\t\t\t\tA\r\n");
    EXPECT_EQ(appended(),
              u"\r\n：：：OK!!!\r\n\r\n：：：在输出窗口输出了格式化的可复制到Excel的字符串。\r\n");
    EXPECT_EQ(bank().text(), kTwoQuestions);  // the bank is never changed
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(TextCommands, MalformedQuestionIsSelectedEchoedAndTheOnesBeforeStillFormatted) {
    // The third question has no answer line: the scan stops at the end of the text, and the
    // range ends one before it. Positions count "\r\n" as two.
    const std::u16string text = std::u16string(kTwoQuestions) + u"3. 第三题\r\nA. 甲\r\nB. 乙\r\n";
    // The selection starts at the stem, behind "3. ". From there the text has 3 + 2 + 4 + 2 + 4 +
    // 2 = 17 units, so an end of size() - 1 selects 16 and leaves out only the final line feed.
    bank().SetPaneText(text);
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceFormatExcel), CommandOutcome::FormatError);
    const std::size_t stem = text.find(u"第三题");
    EXPECT_EQ(bank().selectionStart(), stem);
    EXPECT_EQ(bank().selectionEnd(), text.size() - 1);
    EXPECT_EQ(appended(),
              u"\r\n第三题\r\nA. 甲\r\nB. 乙\r\n"
              u"\r\n！！！文件中题目格式有错误！转换中止！\r\n"
              u"\r\n：：：格式化为可复制到Excel的字符串，并在输出窗口输出。\r\n");
    // Formatting compares nothing, so the two similar questions are numbered 1 and 2 here, where
    // the similarity command gives both 1.
    EXPECT_EQ(output().text(),
              u"1\t下列城市中哪一个是中国的首都\tA. 北京\tB. 上海\t\t\t\t\tA\r\n"
              u"2\t下列城市中哪一个是中国的首都？\tA. 北京\tB. 天津\tC. 上海\t\t\t\tA\r\n");
}

TEST_F(TextCommands, ResultReplacesTheOutputPaneAsANewText) {
    // The result is handed over to "输出" without a copy; the pane must still end up as after
    // SetPaneText: no selection and nothing to undo.
    for (const CommandId command : {CommandId::ChoiceFormatExcel, CommandId::ChoiceFormatWord,
                                    CommandId::ChoiceMergeSimilar}) {
        // The output pane first gets a text, an undoable append and a selection; without these the
        // zero checks below would hold even if the command reset nothing.
        bank().SetPaneText(kTwoQuestions);
        output().SetPaneText(u"old");
        output().AppendToPane(u" result");
        output().SelectInPane(1, 3);
        EXPECT_EQ(RunCommand(app_, command), CommandOutcome::Completed);
        EXPECT_EQ(output().text().find(u"old"), std::u16string::npos);
        EXPECT_NE(output().text().find(u"下列城市中哪一个是中国的首都？"), std::u16string::npos);
        EXPECT_EQ(output().undoSteps(), 0u);
        EXPECT_EQ(output().selectionStart(), 0u);
        EXPECT_EQ(output().selectionEnd(), 0u);
        EXPECT_EQ(bank().text(), kTwoQuestions);
    }
}

// The bank is left as the standard set creates it. Reading no question is reported but is no
// error: the command completes, and the old result still gives way to an empty text.
TEST_F(TextCommands, EmptyBankGivesEmptyOutputAndTheOkLine) {
    output().SetPaneText(u"old result");
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    EXPECT_EQ(output().text(), u"");
    EXPECT_EQ(appended(), u"\r\n！！！没有读到题目。\r\n\r\n：：：OK!!!\r\n"
                          u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n");
}

TEST_F(TextCommands, RunningTwiceAppendsTwiceAndKeepsTheLastResult) {
    bank().SetPaneText(kTwoQuestions);
    RunCommand(app_, CommandId::ChoiceFormatWord);
    const std::u16string first = output().text();
    RunCommand(app_, CommandId::ChoiceFormatWord);
    EXPECT_EQ(output().text(), first);
    const std::u16string once =
        u"\r\n：：：OK!!!\r\n\r\n：：：格式化为可复制到Word的字符串，并在输出窗口输出。\r\n";
    EXPECT_EQ(appended(), once + once);
    // Each run appends two messages, the OK line and the closing line, so two runs make 2 * 2 = 4
    // steps.
    EXPECT_EQ(info().undoSteps(), 4u);  // every message is its own undoable edit
}

// The refusal comes before any pane is written: the old output stays, the info pane holds just its
// banner, and the reason appears in a message box alone.
TEST_F(TextCommands, PlainMarkIsRefusedInTextMode) {
    bank().SetPaneText(u"1.abc\r\n");
    output().SetPaneText(u"keep");
    EXPECT_EQ(RunCommand(app_, CommandId::PlainMarkSimilar), CommandOutcome::Refused);
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{u"此命令仅操作Excel文件！"});
    EXPECT_EQ(output().text(), u"keep");
    EXPECT_EQ(info().text(), kTextModeBanner);
}

// The lines starting with ** are passed over and 1.abcdef is read as a question. The line xyz has
// no question number, so the pass stops there, but the question before it is still written out.
TEST_F(TextCommands, PlainMergeGroupsAndReportsAMarkerError) {
    bank().SetPaneText(u"**a\r\n1.abcdef\r\n**b\r\nxyz");
    EXPECT_EQ(RunCommand(app_, CommandId::PlainMergeSimilar), CommandOutcome::FormatError);
    EXPECT_EQ(output().text(), u"1.abcdef\r\n\r\n");
    EXPECT_EQ(appended(),
              u"\r\nx\r\n\r\n！！！文件中题目格式有错误：无效的普通试题标识。转换中止！\r\n"
              u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n");
    // An invalid marker selects and echoes one character, the x, and not the whole line as a
    // malformed multiple-choice question would.
    const std::size_t x = bank().text().find(u"xyz");
    EXPECT_EQ(bank().selectionStart(), x);
    EXPECT_EQ(bank().selectionEnd(), x + 1);
}

TEST_F(TextCommands, PlainMergeUsesTheStoredMarker) {
    // The stored marker replaces the usual "1." form. Its prefix length is 1 because one
    // character, 第, stands before the asterisk; the two settings have to agree.
    app_.settings.PlainMarker = u"第*题";
    app_.settings.PlainMarkerPrefixLength = 1;
    // With OnlySimilar set, question 2 resembles no other and is missing from the output, while 1
    // and 3 form group 1 and keep their own numbers.
    app_.settings.OnlySimilar = true;
    bank().SetPaneText(u"第1题 甲乙丙丁戊\r\n第2题 完全不同的内容\r\n第3题 甲乙丙丁戊\r\n");
    EXPECT_EQ(RunCommand(app_, CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    EXPECT_EQ(output().text(),
              u"*** 第1组相似题目开始 ***\r\n\r\n第1题 甲乙丙丁戊\r\n\r\n第3题 甲乙丙丁戊\r\n\r\n"
              u"*** 第1组相似题目结束 ***\r\n\r\n");
}

// A missing bank pane is no failure: the command reports Completed and leaves the other two panes
// alone. The local AppState is needed because the fixture's own set has all three panes.
TEST_F(TextCommands, WithoutABankPaneNothingIsWritten) {
    MemoryPaneSet panes;
    panes.AddPane(u"信息", u"x");
    panes.AddPane(u"输出", u"y");
    AppState app(panes, ui_);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFindSimilar), CommandOutcome::Completed);
    EXPECT_EQ(panes.Find(u"信息")->text(), u"x");
    EXPECT_EQ(panes.Find(u"输出")->text(), u"y");
}

// The bank here is well formed, so the FormatError comes from the missing info pane alone. Unlike
// the case without a bank, the old output is cleared.
TEST_F(TextCommands, WithoutAnInfoPaneTheParseFailsAndOutputIsEmptied) {
    MemoryPaneSet panes;
    panes.AddPane(u"题库", std::u16string(kTwoQuestions));
    panes.AddPane(u"输出", u"old");
    AppState app(panes, ui_);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceFormatExcel), CommandOutcome::FormatError);
    EXPECT_EQ(panes.Find(u"输出")->text(), u"");
}

TEST_F(TextCommands, TitlesAreComparedWhole) {
    MemoryPaneSet panes;
    panes.AddPane(u"题库", std::u16string(kTwoQuestions));
    panes.AddPane(u"信息 - 副本", u"");
    panes.AddPane(u"输出", u"");
    // The only candidate begins with the wanted title, so a prefix or substring match would
    // wrongly find it.
    EXPECT_EQ(panes.FindPane(u"信息"), nullptr);
}

TEST_F(TextCommands, CancelledPassSaysSoAndLeavesEveryOtherPaneAsItWas) {
    bank().SetPaneText(std::u16string(kTwoQuestions) + u"3. 坏题\r\n");
    output().SetPaneText(u"previous");
    // The flag is raised before the command starts, so the pass meets it at once. The bank ends in
    // a malformed question, and the selection staying at 0 shows that a cancelled command does not
    // report that error either.
    std::atomic<bool> cancel{true};
    app_.cancel = &cancel;
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceMergeSimilar), CommandOutcome::Cancelled);
    EXPECT_EQ(output().text(), u"previous");
    EXPECT_EQ(info().text(), std::u16string(kTextModeBanner) + u"\r\n已取消\r\n");
    EXPECT_EQ(bank().selectionStart(), 0u);
    EXPECT_EQ(bank().selectionEnd(), 0u);
}

TEST_F(TextCommands, ReadingAndFormattingRunAsBackgroundStepsThatACancelLeavesBehind) {
    const std::u16string text = std::u16string(kTwoQuestions) + u"3. 坏题\r\n";
    const std::u16string cancelled = std::u16string(kTextModeBanner) + u"\r\n已取消\r\n";
    // Each command is cancelled at each of its background steps in turn (the format commands
    // have one, the similarity commands one before and one after their pass).
    struct Case {
        CommandId command;
        std::vector<std::u16string_view> labels;
    };
    // The labels are listed in the order the steps must come, and their number is also the number
    // of steps expected, so a command that gains a step needs a new entry here.
    const Case cases[] = {
        {CommandId::ChoiceFormatWord, {u"正在格式化题目..."}},
        {CommandId::ChoiceFindSimilar, {u"正在读取题目...", u"正在格式化题目..."}},
        {CommandId::ChoiceMergeSimilar, {u"正在读取题目...", u"正在格式化题目..."}},
        {CommandId::PlainMergeSimilar, {u"正在读取题目...", u"正在格式化题目..."}},
    };
    for (const Case& c : cases) {
        for (std::size_t cancelAt = 0; cancelAt < c.labels.size(); ++cancelAt) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.command) << " cancelled at step "
                                            << cancelAt);
            bank().SetPaneText(text);
            info().SetPaneText(kTextModeBanner);
            output().SetPaneText(u"previous");
            std::function<void()> parked;
            std::size_t steps = 0;
            app_.background = [&](std::function<void()> step, std::u16string_view label) {
                // EXPECT_LT does not stop the lambda, so the following check is still needed to
                // keep a surplus step from indexing past the labels.
                EXPECT_LT(steps, c.labels.size());
                if (steps < c.labels.size()) {
                    EXPECT_EQ(label, c.labels[steps]);
                }
                // With cancelAt 1, step 0 runs and returns true, then step 1 is parked and returns
                // false. With cancelAt 0 the first step is parked already.
                if (steps++ < cancelAt) {
                    step();
                    return true;
                }
                // The step moves out and outlives the RunCommand call, so it has to own whatever
                // it reads; a reference to the command's locals would dangle when it is called
                // below.
                parked = std::move(step);
                return false;
            };
            EXPECT_EQ(RunCommand(app_, c.command), CommandOutcome::Cancelled);
            EXPECT_EQ(info().text(), cancelled);
            // The step left behind reads the bank as it was and changes no pane, neither when
            // it ends nor when it is let go of (the report of the bad question included).
            bank().SetPaneText(u"changed meanwhile");
            // Calling an empty std::function throws, so the test has to stop here if no step was
            // parked.
            ASSERT_TRUE(parked);
            parked();
            parked = nullptr;
            EXPECT_EQ(output().text(), u"previous");
            EXPECT_EQ(info().text(), cancelled);
            EXPECT_EQ(bank().selectionEnd(), 0u);
        }
    }

    // Run to their end, the steps give every pane what the command gives without a front end.
    for (const CommandId command :
         {CommandId::ChoiceFormatWord, CommandId::ChoiceFormatExcel, CommandId::ChoiceFindSimilar,
          CommandId::ChoiceMergeSimilar, CommandId::PlainMergeSimilar}) {
        // The arrays are indexed by the bool itself: [1] holds the run with a background runner
        // and [0] the run without.
        std::u16string outputs[2], infos[2];
        std::size_t selections[2] = {};
        for (const bool background : {true, false}) {
            bank().SetPaneText(text);
            info().SetPaneText(kTextModeBanner);
            // The runner left from the loop above refers to variables that have gone out of scope,
            // so it must be replaced before the next command.
            app_.background = nullptr;
            if (background) {
                app_.background = [](std::function<void()> step, std::u16string_view) {
                    step();
                    return true;
                };
            }
            // The multiple-choice commands stop at the bad question; to the ordinary-question
            // parser it is a question like the others.
            const bool choice = command != CommandId::PlainMergeSimilar;
            EXPECT_EQ(RunCommand(app_, command),
                      choice ? CommandOutcome::FormatError : CommandOutcome::Completed);
            outputs[background] = output().text();
            infos[background] = info().text();
            selections[background] = bank().selectionStart();
            EXPECT_EQ(selections[background], choice ? text.find(u"坏题") : 0u);
        }
        EXPECT_EQ(outputs[true], outputs[false]) << static_cast<int>(command);
        // Guards the comparison above, which two empty outputs would also pass.
        EXPECT_FALSE(outputs[true].empty());
        EXPECT_EQ(infos[true], infos[false]) << static_cast<int>(command);
        EXPECT_EQ(selections[false], selections[true]);
    }
}

/// A "题库" pane whose text cannot be had, as when memory runs out while copying it.
class ExhaustedPane final : public Pane {
public:
    // The exception leaves from inside the command, at the point where it reads the bank, so it is
    // RunCommand that has to turn it into an outcome.
    std::u16string ReadPaneText() const override { throw std::bad_alloc(); }
    void SetPaneText(std::u16string_view) override {}
    void AppendToPane(std::u16string_view) override {}
    void SelectInPane(std::size_t, std::size_t) override {}
};

// Hands out the failing bank while exhausted is set and otherwise the panes of the standard set.
// Clearing the flag lets the same AppState go on with a readable bank.
class PanesWithExhaustedBank final : public PaneSet {
public:
    PaneHandle FindPane(std::u16string_view title) override {
        if (title == kBankPaneTitle && exhausted) return &bank;
        return standard->FindPane(title);
    }
    bool exhausted = true;
    ExhaustedPane bank;
    std::unique_ptr<MemoryPaneSet> standard = MemoryPaneSet::StandardPanes();
};

TEST_F(TextCommands, RunningOutOfMemoryIsReportedAndTheProgramGoesOn) {
    PanesWithExhaustedBank panes;
    AppState app(panes, ui_);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceMergeSimilar), CommandOutcome::Failed);
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{u"内存不足。"});
    // The command failed while reading, before it had anything to report, so the info pane still
    // holds only its banner.
    EXPECT_EQ(panes.standard->Find(kInfoPaneTitle)->text(), kTextModeBanner);
    // The next command works as usual.
    panes.exhausted = false;
    // The text goes straight into the standard set's bank, which FindPane returns now that the
    // flag is cleared.
    panes.standard->Find(kBankPaneTitle)->SetPaneText(kTwoQuestions);
    EXPECT_EQ(RunCommand(app, CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    EXPECT_NE(panes.standard->Find(kOutputPaneTitle)->text(), u"");
}

TEST_F(TextCommands, OpenTextFileReadsIntoTheBankAndSaveWritesTheActivePane) {
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kalnor-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "bank.txt", std::ios::binary) << "1. \xE9\xA2\x98\r\n"; }

    // Each file dialog takes one answer off the front of the queue, and an empty queue counts as a
    // cancel, so every open or save below needs its own push.
    ui_.fileAnswers.push_back(dir / "bank.txt");
    // Set beforehand so that the check after the command proves that opening a text file switches
    // the mode off.
    app_.SourceMode = true;
    EXPECT_EQ(OnOpenTextFile(app_), CommandOutcome::Completed);
    EXPECT_FALSE(app_.SourceMode);
    EXPECT_EQ(ui_.lastTitle, u"打开");
    ASSERT_EQ(ui_.lastFilters.size(), 2u);
    EXPECT_EQ(ui_.lastFilters[0].description, u"文本文件(*.txt)");
    // The bytes E9 A2 98 in the file are the UTF-8 form of 题, so this also checks the decoding.
    EXPECT_EQ(bank().text(), u"1. 题\r\n");
    EXPECT_EQ(appended(), u"\r\n***进行文本文件操作！\r\n");

    // A failed open is recorded twice by the scripted interface: the message in messages, and the
    // path with the system's reason in fileErrors.
    ui_.fileAnswers.push_back(dir / "missing.txt");
    EXPECT_EQ(OnOpenTextFile(app_), CommandOutcome::Failed);
    EXPECT_EQ(ui_.messages.back(), u"读文件失败！");
    ASSERT_EQ(ui_.fileErrors.size(), 1u);
    EXPECT_EQ(ui_.fileErrors.back().path, dir / "missing.txt");
    EXPECT_EQ(ui_.fileErrors.back().reason, u"No such file or directory");
    EXPECT_EQ(bank().text(), u"1. 题\r\n");  // kept

    // A folder is no bank: the reason says so.
    ui_.fileAnswers.push_back(dir);
    EXPECT_EQ(OnOpenTextFile(app_), CommandOutcome::Failed);
    EXPECT_EQ(ui_.fileErrors.back().reason, u"它是一个文件夹");

    // Read through the front end's background runner: a cancel keeps "题库" as it was and
    // drops what the step reads, even when the step finishes afterwards.
    { std::ofstream(dir / "other.txt", std::ios::binary) << "2. other\r\n"; }
    std::function<void()> parked;
    app_.background = [&](std::function<void()> step, std::u16string_view) {
        parked = std::move(step);
        return false;
    };
    ui_.fileAnswers.push_back(dir / "other.txt");
    EXPECT_EQ(OnOpenTextFile(app_), CommandOutcome::Cancelled);
    ASSERT_TRUE(parked);
    // The step reads the file only now, after the command has returned Cancelled, and its result
    // must not reach the bank.
    parked();
    EXPECT_EQ(bank().text(), u"1. 题\r\n");
    int ran = 0;
    app_.background = [&](std::function<void()> step, std::u16string_view) {
        ++ran;
        step();
        return true;
    };
    ui_.fileAnswers.push_back(dir / "other.txt");
    EXPECT_EQ(OnOpenTextFile(app_), CommandOutcome::Completed);
    // Opening a file is a single background step.
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(bank().text(), u"2. other\r\n");
    app_.background = nullptr;

    // The chosen name has no extension and the file is read back under exactly that name, so
    // saving must not add one.
    ui_.fileAnswers.push_back(dir / "result");
    EXPECT_EQ(OnSaveTextFile(app_, u"输出", u"结果\r\n"), CommandOutcome::Completed);
    EXPECT_EQ(ui_.lastTitle, u"另存为");
    EXPECT_EQ(ui_.lastProposedName, u"输出");
    EXPECT_EQ(ReadTextFile(dir / "result"), u"结果\r\n");

    // Saving does not create a missing parent folder; it fails and reports the full path that was
    // chosen.
    ui_.fileAnswers.push_back(dir / "no-such-folder" / "x");
    EXPECT_EQ(OnSaveTextFile(app_, u"输出", u"x"), CommandOutcome::Failed);
    EXPECT_EQ(ui_.messages.back(), u"写文件失败！");
    EXPECT_EQ(ui_.fileErrors.back().path, dir / "no-such-folder" / "x");
    EXPECT_EQ(ui_.fileErrors.back().reason, u"No such file or directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalnor
