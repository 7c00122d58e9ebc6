// Opens a workbook or a text bank in the desktop as a user would, paints what shows, and says
// how long each step took; run it under /usr/bin/time -v to see the memory as well.
//
//   QT_QPA_PLATFORM=offscreen app_probe workbook FILE.xlsx [PICTURE.png]
//   QT_QPA_PLATFORM=offscreen app_probe bank FILE.txt [PICTURE.png]
//   QT_QPA_PLATFORM=offscreen app_probe cancel FILE.txt [SECONDS]
//   QT_QPA_PLATFORM=offscreen app_probe freeze FILE.txt
//   QT_QPA_PLATFORM=offscreen app_probe review FILE.txt [PICTURE.png]
//   QT_QPA_PLATFORM=offscreen app_probe import PAPER
//
// "workbook" opens FILE through the open-workbook command and paints the workbook window, then
// scrolls its table to the far corner and opens the sort-column list. "bank" starts the program
// with FILE (as `kalnor FILE` does), paints "题库", scrolls to its end and paints again.
// "cancel" starts with FILE while a 10 ms timer measures the longest wait of the event loop,
// then runs 32772 at ratio 0.3 and limit 40, presses the progress dialog's cancel button
// SECONDS (default 3) after the dialog shows, and says how long the command took to return.
// "review" starts with FILE and runs 32772 three times: without the desktop's hook on the pass,
// with a hook that makes the report inside the command, and with the desktop's own hook (which
// keeps the pass), saying how long each hook took; then it makes the report of the kept pass
// (as opening the review window does first) and opens the review window (with the decisions
// file beside FILE, if there is one), decides the first pair not similar there, undoes that
// from the list, and shows the decisions again.
// "freeze" opens FILE through the open-text-file command (twice), then runs the two format
// commands (Word, then Excel), each while a 10 ms timer measures the longest wait of the event
// loop. "import" imports PAPER through 文件 > 导入试卷 (a paper or a platform's table), then
// runs the grouping command on the bank it made, each while the timer measures the longest
// wait of the event loop. With PROBE_GAPS set in the environment, "cancel" prints every wait of the
// event loop over 300 ms with the time it ended.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "../commands/ScriptedUserInterface.h"
#include "app/ChildFrame.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/LongTextView.h"
#include "app/MainFrame.h"
#include "app/ReviewWindow.h"
#include "app/WorkbookWindow.h"
#include "commands/Commands.h"
#include "report/SimilarityReport.h"

namespace {

using kalnor::ScriptedUserInterface;
using kalnor::app::CKalnorApp;

QElapsedTimer clock_;

void Step(const char* what) {
    std::printf("%-44s %8lld ms\n", what, static_cast<long long>(clock_.restart()));
    std::fflush(stdout);
}

void Save(const QPixmap& picture, const QString& path) {
    if (!path.isEmpty() && !picture.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

int ProbeWorkbook(const QString& file, const QString& picture) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    app.InitInstance();
    QApplication::processEvents();
    Step("start");
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(file).toStdString()));
    app.MainFrame()->CommandAction(57601)->trigger();
    QApplication::processEvents();
    Step("open the workbook, show its window");
    kalnor::app::CWorkbookWindow& window = *app.WorkbookWindow();
    window.resize(760, 420);
    const QPixmap shown = window.grab();
    Step("paint the workbook window");
    std::printf("  table %d x %d, sort-column list %d entries\n", window.Model()->rowCount(),
                window.Model()->columnCount(), window.SortColumn()->count());
    window.Table()->scrollToBottom();
    window.Table()->horizontalScrollBar()->setValue(
        window.Table()->horizontalScrollBar()->maximum());
    const QPixmap corner = window.grab();
    Step("scroll to the far corner, paint");
    window.SortColumn()->showPopup();
    QApplication::processEvents();
    window.SortColumn()->hidePopup();
    Step("open and close the sort-column list");
    for (const std::u16string& message : ui.messages) {
        std::printf("  message: %s\n", QString::fromStdU16String(message).toUtf8().constData());
    }
    Save(shown, picture);
    if (!picture.isEmpty())
        Save(corner,
             QString(picture).replace(QStringLiteral(".png"), QStringLiteral("-corner.png")));
    app.ExitInstance();
    return 0;
}

int ProbeBank(const QString& file, const QString& picture) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    app.InitInstance({file});
    Step("start with the bank (read it into the pane)");
    kalnor::app::CKalnorDoc& bank = *app.FindDocument(kalnor::kBankPaneTitle);
    app.MainFrame()->MdiArea()->setActiveSubWindow(bank.Frame());
    app.MainFrame()->resize(900, 640);
    QApplication::processEvents();
    Step("show the pane");
    kalnor::app::CKalnorView& view = *bank.View();
    const QPixmap top = app.MainFrame()->grab();
    Step("paint");
    std::printf("  long-line view: %s\n", view.ShowsLongLines() ? "yes" : "no");
    QTextCursor end = view.CurrentCursor();
    end.setPosition(view.TextDocument()->characterCount() - 1);
    view.SetCurrentCursor(end);
    const QPixmap bottom = app.MainFrame()->grab();
    Step("caret to the end, paint");
    app.MainFrame()->resize(700, 640);
    QApplication::processEvents();
    const QPixmap narrower = app.MainFrame()->grab();
    Step("narrow the window, paint");
    const std::u16string text = bank.ReadPaneText();
    Step("read the pane's text");
    std::printf("  %zu UTF-16 code units\n", text.size());
    for (const std::u16string& message : ui.messages) {
        std::printf("  message: %s\n", QString::fromStdU16String(message).toUtf8().constData());
    }
    Save(top, picture);
    if (!picture.isEmpty())
        Save(bottom, QString(picture).replace(QStringLiteral(".png"), QStringLiteral("-end.png")));
    app.ExitInstance();
    return 0;
}

int ProbeCancel(const QString& file, double seconds) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer ticker;
    QElapsedTimer since;
    since.start();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 waited = gap.restart();
        if (waited > 300 && std::getenv("PROBE_GAPS") != nullptr)
            std::printf("  gap %lld ms ending at %lld ms\n", static_cast<long long>(waited),
                        static_cast<long long>(since.elapsed()));
        longest = std::max(longest, waited);
    });
    ticker.start(10);
    gap.start();
    app.InitInstance({file});
    longest = std::max(longest, gap.restart());
    Step("start with the bank (read it into the pane)");
    std::printf("  longest wait of the event loop meanwhile: %lld ms\n",
                static_cast<long long>(longest));
    app.State().settings.SimilarityRatio = 0.3;
    app.State().settings.EditDistanceLimit = 40;
    QElapsedTimer sinceClick;
    QElapsedTimer dialogShown;
    longest = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = app.MainFrame()->findChild<QProgressDialog*>();
        if (dialog == nullptr || sinceClick.isValid()) return;
        if (!dialogShown.isValid()) {
            dialogShown.start();
            std::printf("  progress dialog shown, value %d\n", dialog->value());
        }
        if (dialogShown.elapsed() >= static_cast<qint64>(seconds * 1000)) {
            std::printf("  value when cancelling %d of %d\n", dialog->value(), dialog->maximum());
            sinceClick.start();
            dialog->findChild<QPushButton*>()->click();
        }
    });
    poll.start(20);
    Step("set up");
    const auto outcome = app.MainFrame()->OnQuestionCommand(kalnor::CommandId::ChoiceMergeSimilar);
    std::printf("  outcome %s; cancel took %lld ms; longest wait of the event loop %lld ms\n",
                outcome == kalnor::CommandOutcome::Cancelled ? "cancelled" : "not cancelled",
                sinceClick.isValid() ? static_cast<long long>(sinceClick.elapsed()) : -1LL,
                static_cast<long long>(longest));
    Step("run the command");
    app.ExitInstance();
    return 0;
}

/// Times steps run from the event thread and the longest the event loop waited during each,
/// seen by a timer that should fire every 10 ms.
class EventLoopWatch {
public:
    EventLoopWatch() {
        QObject::connect(&ticker_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, gap_.restart()); });
        ticker_.start(10);
    }
    void Measure(const char* what, const std::function<void()>& action) {
        QApplication::processEvents();
        longest_ = 0;
        gap_.start();
        clock_.restart();
        action();
        longest_ = std::max(longest_, gap_.restart());
        Step(what);
        std::printf("  longest wait of the event loop: %lld ms\n", static_cast<long long>(longest_));
    }

private:
    QElapsedTimer gap_;
    qint64 longest_ = 0;
    QTimer ticker_;
};

int ProbeFreeze(const QString& file) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    app.InitInstance();
    QApplication::processEvents();
    Step("start");
    EventLoopWatch watch;
    const auto measured = [&](const char* what, const std::function<void()>& action) {
        watch.Measure(what, action);
    };
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(file).toStdString()));
    measured("open the bank (57600)", [&] { app.MainFrame()->CommandAction(57600)->trigger(); });
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(file).toStdString()));
    measured("open it again over itself",
             [&] { app.MainFrame()->CommandAction(57600)->trigger(); });
    measured("format for Word (32774)",
             [&] { app.MainFrame()->OnQuestionCommand(kalnor::CommandId::ChoiceFormatWord); });
    measured("format for Excel (32773)",
             [&] { app.MainFrame()->OnQuestionCommand(kalnor::CommandId::ChoiceFormatExcel); });
    std::printf("  output: %zu UTF-16 code units\n",
                app.FindDocument(kalnor::kOutputPaneTitle)->ReadPaneText().size());
    for (const std::u16string& message : ui.messages) {
        std::printf("  message: %s\n", QString::fromStdU16String(message).toUtf8().constData());
    }
    app.ExitInstance();
    return 0;
}

int ProbeImport(const QString& file) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    app.InitInstance();
    QApplication::processEvents();
    Step("start");
    EventLoopWatch watch;
    const auto measured = [&](const char* what, const std::function<void()>& action) {
        watch.Measure(what, action);
    };
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(file).toStdString()));
    measured("import the paper (导入试卷)", [&] {
        app.MainFrame()
            ->CommandAction(static_cast<int>(kalnor::app::MenuCommand::ImportPaper))
            ->trigger();
    });
    std::printf("  bank: %zu UTF-16 code units\n",
                app.FindDocument(kalnor::kBankPaneTitle)->ReadPaneText().size());
    measured("group similar questions (32772)",
             [&] { app.MainFrame()->OnQuestionCommand(kalnor::CommandId::ChoiceMergeSimilar); });
    for (const std::u16string& message : ui.messages) {
        std::printf("  message: %s\n", QString::fromStdU16String(message).toUtf8().constData());
    }
    app.ExitInstance();
    return 0;
}

int ProbeReview(const QString& file, const QString& picture) {
    ScriptedUserInterface ui;
    CKalnorApp app(&ui);
    app.InitInstance({file});
    QApplication::processEvents();
    Step("start with the bank (read it into the pane)");
    kalnor::app::CMainFrame& frame = *app.MainFrame();
    auto hook = std::move(app.State().onPassResult);
    app.State().onPassResult = nullptr;
    frame.OnQuestionCommand(kalnor::CommandId::ChoiceMergeSimilar);
    Step("32772 without the desktop's hook");
    // The report made inside the command, from the pass's own list, as soon as it is found.
    app.State().onPassResult = [](const kalnor::PassResult& pass) {
        QElapsedTimer inside;
        inside.start();
        kalnor::ReportSettings settings;
        settings.ratio = pass.params.ratio;
        settings.limit = pass.params.limit;
        const kalnor::SimilarityReport report =
            kalnor::BuildChoiceReport(pass.choices, {pass.bankText, pass.firstSheetRow}, settings);
        std::printf("  the hook making the report (%zu groups) took %lld ms\n",
                    report.groups.size(), static_cast<long long>(inside.elapsed()));
    };
    frame.OnQuestionCommand(kalnor::CommandId::ChoiceMergeSimilar);
    Step("32772 making the report in the pass");
    app.State().onPassResult = [&hook](const kalnor::PassResult& pass) {
        QElapsedTimer inside;
        inside.start();
        hook(pass);
        std::printf("  the desktop's hook took %lld ms\n",
                    static_cast<long long>(inside.elapsed()));
    };
    frame.OnQuestionCommand(kalnor::CommandId::ChoiceMergeSimilar);
    Step("32772 keeping the pass for a review");
    app.Review()->MakeReport();
    Step("make the report of the kept pass");
    frame.CommandAction(static_cast<int>(kalnor::app::MenuCommand::ReviewSimilar))->trigger();
    kalnor::app::CReviewWindow* window = app.Review()->Window();
    if (window == nullptr) return 1;
    window->resize(960, 620);
    QApplication::processEvents();
    Step("open the review window on it");
    const auto& report = app.Review()->Report();
    std::size_t members = 0;
    if (report != nullptr) {
        for (const auto& group : report->groups) members += group.members.size();
    }
    std::printf("  %zu questions, %zu groups, %zu members in the report, %d decisions listed\n",
                report != nullptr ? report->questions : 0,
                report != nullptr ? report->groups.size() : 0, members,
                window->DecisionList()->count());
    Save(window->grab(), picture);
    clock_.restart();
    // A decision made and undone in the window; each is saved to the decisions file (merged
    // into it as it stands) and then shown.
    if (window->ItemFor(0, 0) != nullptr) {
        window->Tree()->setCurrentItem(window->ItemFor(0, 0));
        window->NotSimilarButton()->click();
        QApplication::processEvents();
        Step("decide the first pair not similar");
        app.Review()->DecisionsOfBank().SaveNow();
        Step("save the decisions file (if gathered)");
        window->DecisionList()->setCurrentRow(window->DecisionList()->count() - 1);
        window->UndoButton()->click();
        QApplication::processEvents();
        Step("undo it from the list");
        app.Review()->DecisionsOfBank().SaveNow();
        Step("save the decisions file (if gathered)");
    }
    // The window's own share of showing a change: the decisions listed and marked again.
    window->SetDecisions(app.Review()->DecisionsOfBank().Current(), QStringLiteral("x"));
    QApplication::processEvents();
    Step("show the decisions again in the window");
    app.ExitInstance();
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 ||
        (args[1] != QStringLiteral("workbook") && args[1] != QStringLiteral("bank") &&
         args[1] != QStringLiteral("cancel") && args[1] != QStringLiteral("freeze") &&
         args[1] != QStringLiteral("review") && args[1] != QStringLiteral("import"))) {
        std::fprintf(stderr,
                     "usage: app_probe workbook FILE.xlsx [PICTURE.png]\n"
                     "       app_probe bank FILE.txt [PICTURE.png]\n"
                     "       app_probe cancel FILE.txt [SECONDS]\n"
                     "       app_probe freeze FILE.txt\n"
                     "       app_probe review FILE.txt [PICTURE.png]\n"
                     "       app_probe import PAPER\n");
        return 2;
    }
    const QString picture = args.size() > 3 ? args[3] : QString();
    clock_.start();
    if (args[1] == QStringLiteral("freeze")) return ProbeFreeze(args[2]);
    if (args[1] == QStringLiteral("review")) return ProbeReview(args[2], picture);
    if (args[1] == QStringLiteral("import")) return ProbeImport(args[2]);
    if (args[1] == QStringLiteral("cancel"))
        return ProbeCancel(args[2], args.size() > 3 ? args[3].toDouble() : 3.0);
    return args[1] == QStringLiteral("workbook") ? ProbeWorkbook(args[2], picture)
                                                 : ProbeBank(args[2], picture);
}
