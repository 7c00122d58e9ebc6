// The dedupe and check-new workflows as the desktop runs them: "输出" holds only what was
// checked, and "信息" says what was left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ScriptedUserInterface.h"
#include "commands/Commands.h"

namespace kalnor {
namespace {

class CheckNewSafety : public ::testing::Test {
protected:
    CheckNewSafety() : panes_(MemoryPaneSet::StandardPanes()), app_(*panes_, ui_) {
        dir_ = std::filesystem::temp_directory_path() /
               ("kalnor-checknew-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~CheckNewSafety() override { std::filesystem::remove_all(dir_); }

    MemoryPane& bank() { return *panes_->Find(kBankPaneTitle); }
    MemoryPane& info() { return *panes_->Find(kInfoPaneTitle); }
    MemoryPane& output() { return *panes_->Find(kOutputPaneTitle); }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
    std::unique_ptr<MemoryPaneSet> panes_;
    ScriptedUserInterface ui_;
    AppState app_;
};

// The second new question's answer names no option: it and the line after it are left out.
constexpr const char* kBatch =
    "1. 盐的化学式是什么\r\nA. NaCl\r\nB. KCl\r\n答案：A\r\n"
    "2. 天空是什么颜色\r\nA. 蓝\r\nB. 红\r\n答案：E\r\n"
    "3. 草是什么颜色\r\nA. 绿\r\nB. 红\r\n答案：A\r\n";
constexpr std::u16string_view kChecked = u"1. 盐的化学式是什么\r\nA. NaCl\r\nB. KCl\r\n答案：A\r\n";

TEST_F(CheckNewSafety, AFormatErrorKeepsTheUncheckedLinesOutOfTheOutputPane) {
    bank().SetPaneText(u"1. 水的化学式是什么\r\nA. H2O\r\nB. CO2\r\n答案：A\r\n");
    app_.newBatchPath = Write("new.txt", kBatch);
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceCheckNew), CommandOutcome::FormatError);
    EXPECT_EQ(output().text(), kChecked);
    EXPECT_NE(info().text().find(u"！！！新题第5行起的8行未检查，未列入输出。"),
              std::u16string::npos);
    ASSERT_FALSE(app_.droppedLines.empty());
    EXPECT_EQ(app_.droppedLines.back().first, 4u);  // the command line drops the same lines

    bank().SetPaneText(std::u16string(kChecked) + u"2. 天空是什么颜色\r\nA. 蓝\r\nB. 红\r\n答案：E\r\n" +
                       u"3. 草是什么颜色\r\n");
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceDedupe), CommandOutcome::FormatError);
    EXPECT_EQ(output().text(), kChecked);
    EXPECT_NE(info().text().find(u"！！！第5行起的5行未检查，未列入输出。"), std::u16string::npos);
}

// A bank read from a file that ended at a zero: the dedupe says the rest was not read and
// ends as a failure; a bank edited since (another size) is not taken for that file.
TEST_F(CheckNewSafety, ABankCutAtAZeroIsNoCleanedBank) {
    const auto path = Write("bank.txt", std::string("1. 盐的化学式是什么\nA. NaCl\nB. KCl\n答案：A\n") +
                                            std::string(1, '\0') + "2. x\n");
    ASSERT_EQ(OpenTextBank(app_, path), CommandOutcome::Completed);
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceDedupe), CommandOutcome::FormatError);
    EXPECT_NE(info().text().find(u"！！！第5行含有空字符：自空字符起的1行没有读入，未检查，未列入输出。"),
              std::u16string::npos);
    bank().SetPaneText(u"1. 水\r\nA. H2O\r\nB. CO2\r\n答案：A\r\n");
    EXPECT_EQ(RunCommand(app_, CommandId::ChoiceDedupe), CommandOutcome::Completed);
}

}  // namespace
}  // namespace kalnor
