#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>

class QProgressDialog;
class QWidget;

namespace kalnor {
struct AppState;
}

namespace kalnor::app {

/// While one command runs: the busy cursor, and for a long pass a window-modal progress dialog
/// with a cancel button. Installs the progress callback and the cancel flag into the
/// application state for the command's lifetime and removes them again afterwards.
///
/// The callback may be called from worker threads; there it only stores the numbers. On the
/// user-interface thread it shows the dialog once the command has run for about half a second
/// and lets the dialog process its events, so the user can cancel; the main window takes no
/// input meanwhile.
class CommandProgress {
public:
    CommandProgress(AppState& app, QWidget* window);
    ~CommandProgress();
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    /// Whether the progress dialog was shown.
    bool DialogShown() const noexcept { return shown_; }
    /// Requests cancellation, as the dialog's cancel button does.
    void Cancel() noexcept { cancel_.store(true); }

    /// How long a command runs before the progress dialog appears.
    static constexpr int kShowDelayMs = 500;

private:
    void Report(std::size_t done, std::size_t total);
    void UpdateDialog();

    AppState& app_;
    QPointer<QWidget> window_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
    QElapsedTimer timer_;
    QPointer<QProgressDialog> dialog_;
    bool shown_ = false;
};

/// Keeps the user-interface thread answering while it does a long piece of work of its own in
/// small steps (putting a large text into a pane): Step() between two steps lets paint events
/// and timers run, and once the work has gone on for CommandProgress::kShowDelayMs a dialog
/// says `label` and how far the work is. User input waits in the queue meanwhile, so nothing
/// can change what is being worked on; the work cannot be cancelled.
class BusyWork {
public:
    BusyWork(QWidget* window, QString label);
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    /// Called between two steps, `done` of `total` being done.
    void Step(std::size_t done, std::size_t total);

private:
    QPointer<QWidget> window_;
    QString label_;
    QElapsedTimer timer_;
    QPointer<QProgressDialog> dialog_;
};

/// Runs `step` on a thread of its own while the user-interface thread goes on painting and
/// running timers. The main window takes no input meanwhile; once the step has run for
/// CommandProgress::kShowDelayMs, a window-modal dialog says `label` and offers to cancel.
/// Returns true when the step ran to the end (rethrowing the std::bad_alloc it threw), false at
/// once when the user cancelled: the step then runs on unseen and its result is dropped, so it
/// must own everything it touches.
bool RunInBackground(std::function<void()> step, QWidget* window, const QString& label);

}  // namespace kalnor::app
