// A bank of many megabytes going into "题库" and being formatted into "输出" keeps the event
// loop answering: a 10 ms timer on the interface thread never waits long, and the panes end up
// with the texts they always got.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "commands/Commands.h"
#include "sources/TextFile.h"

namespace kalnor::app::test {
namespace {

/// The longest wait, in milliseconds, of a 10 ms timer while `action` runs.
qint64 LongestWait(const std::function<void()>& action) {
    QApplication::processEvents();
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest = std::max(longest, gap.restart()); });
    ticker.start(10);
    gap.start();
    action();
    return std::max(longest, gap.elapsed());
}

/// What the command gives on the bank without a front end (every step where it is called).
std::u16string OutputWithoutFrontEnd(std::u16string bank, CommandId command) {
    auto panes = MemoryPaneSet::StandardPanes();
    panes->Find(kBankPaneTitle)->SetPaneText(bank);
    ScriptedUi ui;
    AppState state(*panes, ui);
    EXPECT_EQ(RunCommand(state, command), CommandOutcome::Completed);
    return panes->Find(kOutputPaneTitle)->text();
}

#ifdef KALNOR_BANKGEN
TEST(Responsiveness, ALargeBankOpensAndFormatsWhileTheEventLoopAnswers) {
    // 40,000 questions, about 9 MB: the panes used to hold the loop up for most of a second
    // at each step, and now take a few tens of milliseconds between events.
    constexpr qint64 kLongestWaitMs = 250;
    QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bank.txt"));
    QProcess generator;
    generator.setStandardOutputFile(file);
    generator.start(QStringLiteral(KALNOR_BANKGEN),
                    {QStringLiteral("--choice"), QStringLiteral("40000"), QStringLiteral("--kind"),
                     QStringLiteral("realistic")});
    ASSERT_TRUE(generator.waitForFinished(60'000));
    ASSERT_EQ(generator.exitCode(), 0);
    const std::filesystem::path path(QFile::encodeName(file).toStdString());
    const auto text = ReadTextFile(path);
    ASSERT_TRUE(text);

    ScriptedUi ui;
    auto app = std::make_unique<CKalnorApp>(&ui);
    ASSERT_TRUE(app->InitInstance());
    CKalnorDoc& bank = *app->FindDocument(kBankPaneTitle);
    CKalnorDoc& output = *app->FindDocument(kOutputPaneTitle);

    ui.fileAnswers.push_back(path);
    EXPECT_LT(LongestWait([&] { app->MainFrame()->CommandAction(57600)->trigger(); }),
              kLongestWaitMs)
        << "opening the bank";
    ASSERT_EQ(bank.ReadPaneText(), *text);
    EXPECT_FALSE(bank.View()->document()->isUndoAvailable());

    for (const CommandId command : {CommandId::ChoiceFormatWord, CommandId::ChoiceFormatExcel}) {
        CommandOutcome outcome = CommandOutcome::Failed;
        EXPECT_LT(LongestWait([&] { outcome = app->MainFrame()->OnQuestionCommand(command); }),
                  kLongestWaitMs)
            << "formatting with command " << static_cast<int>(command);
        EXPECT_EQ(outcome, CommandOutcome::Completed);
        EXPECT_EQ(output.ReadPaneText(), OutputWithoutFrontEnd(*text, command))
            << "command " << static_cast<int>(command);
    }
    EXPECT_TRUE(ui.messages.empty());
    app->ExitInstance();
}
#endif

}  // namespace
}  // namespace kalnor::app::test
