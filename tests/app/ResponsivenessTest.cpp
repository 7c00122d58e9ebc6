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
#include <string>

#include "AppTestSupport.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "commands/Commands.h"
#include "sources/TextFile.h"

namespace kalnor::app::test {
namespace {

/// How a 10 ms timer fared while an action ran: its longest wait and the whole time, in
/// milliseconds, and how often it fired.
struct Waits {
    qint64 longest = 0;
    qint64 total = 0;
    int ticks = 0;
};

Waits Measure(const std::function<void()>& action) {
    QApplication::processEvents();
    QElapsedTimer gap;
    QElapsedTimer whole;
    Waits waits;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        waits.longest = std::max(waits.longest, gap.restart());
        ++waits.ticks;
    });
    ticker.start(10);
    gap.start();
    whole.start();
    action();
    waits.longest = std::max(waits.longest, gap.elapsed());
    waits.total = whole.elapsed();
    return waits;
}

/// The loop answered throughout: the timer fired again and again, and no single wait took a
/// large share of the action. (A share, not a fixed time, so that a slow or busy machine, or a
/// sanitizer build, does not make it fail; a loop held up for the whole step waits ~all of it.)
void ExpectAnswering(const Waits& waits, const std::string& what) {
    EXPECT_GE(waits.ticks, 10) << what << ": " << waits.total << " ms in all";
    EXPECT_LT(waits.longest * 4, waits.total)
        << what << ": longest wait " << waits.longest << " ms of " << waits.total << " ms";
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
    // at each step (nearly all of it in one wait), and now take a few tens of milliseconds
    // between events.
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
    ExpectAnswering(Measure([&] { app->MainFrame()->CommandAction(57600)->trigger(); }),
                    "opening the bank");
    ASSERT_EQ(bank.ReadPaneText(), *text);
    EXPECT_FALSE(bank.View()->document()->isUndoAvailable());

    for (const CommandId command : {CommandId::ChoiceFormatWord, CommandId::ChoiceFormatExcel}) {
        CommandOutcome outcome = CommandOutcome::Failed;
        ExpectAnswering(Measure([&] { outcome = app->MainFrame()->OnQuestionCommand(command); }),
                        "formatting with command " + std::to_string(static_cast<int>(command)));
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
