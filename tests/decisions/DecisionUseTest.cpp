// The decisions as the commands apply them to a parsed list, and the desktop's decisions of
// the open bank (BankDecisions) as two desktops on one decisions file see them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "commands/AppState.h"
#include "commands/DecisionUse.h"
#include "commands/pane/Pane.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"
#include "questions/PlainQuestion.h"
#include "sources/Utf.h"
#if KALNOR_TEST_DESKTOP
#include <QCoreApplication>

#include "app/ReviewDecisions.h"
#endif

namespace kalnor {
namespace {

namespace fs = std::filesystem;

class DecisionUse : public ::testing::Test {
protected:
    DecisionUse() : panes_(MemoryPaneSet::StandardPanes()), app_(*panes_, ui_) {}

    std::unique_ptr<MemoryPaneSet> panes_;
    ScriptedUserInterface ui_;
    AppState app_;
};

TEST_F(DecisionUse, TwoKeepDecisionsInOneGroupAreNamed) {
    const std::u16string bank = u"1.甲题\r\n2.乙题\r\n3.丙题\r\n4.丁题\r\n5.戊题";
    PlainList list;
    MemoryPane parsed(u"信息");
    ASSERT_TRUE(ParsePlainQuestions(bank, list, u"*", 0, &parsed).ok) << Utf16ToUtf8(parsed.text());
    const std::vector<std::string> prints = PlainFingerprints(list.first());
    ASSERT_EQ(prints.size(), 5u);
    auto decisions = std::make_shared<Decisions>();
    for (const int kept : {1, 2, 4})
        decisions->AddKeep({prints[static_cast<std::size_t>(kept)], ""});
    app_.decisions = decisions;
    const ListDecisions applied = ListDecisions::ForPlain(app_, list);

    // Questions 1-3 are one group, 4-5 another: 2 and 3 are both to be kept, 5 alone.
    const std::vector<std::int32_t> groups{1, 1, 1, 2, 2};
    MemoryPane info(u"信息");
    EXPECT_EQ(ChooseKeptQuestions(groups, applied, &info),
              (std::vector<std::int32_t>{1, -1, 1, 4, -1}));
    EXPECT_EQ(info.ReadPaneText(), u"\r\n第3题和第2题都标为保留，保留了第2题\r\n");

    // A workbook names its rows; without a pane, or without a conflict, nothing is said.
    MemoryPane rows(u"信息");
    ChooseKeptQuestions(groups, applied, &rows, {2, u"行"});
    EXPECT_EQ(rows.ReadPaneText(), u"\r\n第4行和第3行都标为保留，保留了第3行\r\n");
    // Rows that hold no question (an empty row, a comment) shift the later questions' rows:
    // each question is named by its own first row.
    const std::vector<std::int64_t> ownRows{2, 4, 7, 8, 10};
    MemoryPane gaps(u"信息");
    ChooseKeptQuestions(groups, applied, &gaps, {0, u"行", &ownRows});
    EXPECT_EQ(gaps.ReadPaneText(), u"\r\n第7行和第4行都标为保留，保留了第4行\r\n");
    MemoryPane quiet(u"信息");
    EXPECT_EQ(ChooseKeptQuestions({1, 2, 3, 4, 5}, applied, &quiet),
              (std::vector<std::int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(quiet.ReadPaneText(), u"");
}

#if KALNOR_TEST_DESKTOP

/// The event loop a gathered save's timer needs.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "decision_use_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

class TempBank : public DecisionUse {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kalnor-bank-decisions-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        bank_ = dir_ / "bank.txt";
        std::ofstream(bank_) << "1. 题\r\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string SavedText() const {
        std::ifstream in(app::DecisionsFileFor(bank_), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    fs::path bank_;
};

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

TEST_F(TempBank, TwoDesktopsOnOneDecisionsFileLoseNothing) {
    ScriptedUserInterface otherUi;
    auto otherPanes = MemoryPaneSet::StandardPanes();
    AppState otherApp(*otherPanes, otherUi);
    app::BankDecisions one(app_);
    app::BankDecisions two(otherApp);
    one.Open(bank_);
    two.Open(bank_);
    EXPECT_TRUE(one.Change([](Decisions& d) { return d.AddNotSimilar({kA, kB, "甲", "乙"}); }));
    EXPECT_TRUE(two.Change([](Decisions& d) { return d.AddKeep({kC, "丙"}); }));
    // One removes its decision; the other, which has it in force now, does not bring it back.
    EXPECT_EQ(two.Current().notSimilar.size(), 1u);
    EXPECT_TRUE(one.Change([](Decisions& d) { return d.RemoveNotSimilar(kA, kB); }));
    EXPECT_TRUE(two.Change([](Decisions& d) { return d.AddNotSimilar({kA, kC, "", ""}); }));

    Decisions saved;
    ASSERT_EQ(LoadDecisionsFile(one.File(), saved), "");
    ASSERT_EQ(saved.notSimilar.size(), 1u);
    EXPECT_EQ(saved.notSimilar[0].b, kC);
    ASSERT_EQ(saved.keep.size(), 1u);
    EXPECT_EQ(saved.keep[0].question, kC);
    EXPECT_EQ(app_.decisions->keep.size(), 1u) << "the other desktop's decision is in force";
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(otherUi.messages.empty());
}

TEST_F(TempBank, APlantedLinkBesideTheBankIsRefusedAndNeverMade) {
    const fs::path target = dir_ / "target-of-the-link";
    fs::create_symlink(target, app::DecisionsFileFor(bank_));
    app::BankDecisions decisions(app_);
    decisions.Open(bank_);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find(u"符号链接"), std::u16string::npos);
    EXPECT_TRUE(decisions.Broken());
    EXPECT_FALSE(decisions.Change([](Decisions& d) { return d.AddKeep({kA, ""}); }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

TEST_F(TempBank, ALargeFileIsNotRewrittenAtEveryQuickChange) {
    Application();
    // Some 7,000 decisions with their excerpts: over a megabyte.
    Decisions many;
    for (int i = 0; i < 7000; ++i) {
        std::string a = std::to_string(i);
        a.insert(0, 32 - a.size(), '0');
        many.AddNotSimilar({a, kB, "下列关于光合作用的说法正确的是下列关于光合作用", "一道题"});
    }
    ASSERT_EQ(SaveDecisionsFile(app::DecisionsFileFor(bank_), many), "");
    ASSERT_GE(fs::file_size(app::DecisionsFileFor(bank_)), app::BankDecisions::kGatherFromBytes);

    app::BankDecisions decisions(app_);
    decisions.Open(bank_);
    // The first change is saved at once; those right after it wait and go in one save.
    EXPECT_TRUE(decisions.Change([](Decisions& d) { return d.AddKeep({kA, ""}); }));
    EXPECT_FALSE(decisions.SavePending());
    const std::string first = SavedText();
    EXPECT_NE(first.find(kA), std::string::npos);
    EXPECT_TRUE(decisions.Change([](Decisions& d) { return d.AddKeep({kC, ""}); }));
    EXPECT_TRUE(decisions.Change([](Decisions& d) { return d.RemoveKeep(kA); }));
    EXPECT_TRUE(decisions.SavePending());
    EXPECT_EQ(SavedText(), first);
    EXPECT_EQ(app_.decisions->keep.size(), 1u) << "in force before it is saved";
    EXPECT_EQ(app_.decisions->keep[0].question, kC);

    // The gathered save comes when its time is up.
    for (int i = 0; i < 100 && decisions.SavePending(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ::usleep(50 * 1000);
    }
    EXPECT_FALSE(decisions.SavePending());
    Decisions saved;
    ASSERT_EQ(LoadDecisionsFile(app::DecisionsFileFor(bank_), saved), "");
    ASSERT_EQ(saved.keep.size(), 1u);
    EXPECT_EQ(saved.keep[0].question, kC);
    EXPECT_EQ(saved.notSimilar.size(), 7000u);

    // Closing the bank saves what still waits.
    EXPECT_TRUE(decisions.Change([](Decisions& d) { return d.AddKeep({kA, ""}); }));
    EXPECT_TRUE(decisions.Change([](Decisions& d) { return d.RemoveKeep(kC); }));
    decisions.Forget();
    ASSERT_EQ(LoadDecisionsFile(app::DecisionsFileFor(bank_), saved), "");
    ASSERT_EQ(saved.keep.size(), 1u);
    EXPECT_EQ(saved.keep[0].question, kA);
    EXPECT_TRUE(ui_.messages.empty());
}

#endif

}  // namespace
}  // namespace kalnor
