#include "app/CommandProgress.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/AppState.h"

namespace kalnor::app {

namespace {
constexpr int kSteps = 1000;
}  // namespace

CommandProgress::CommandProgress(AppState& app, QWidget* window) : app_(app), window_(window) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    timer_.start();
    app_.cancel = &cancel_;
    app_.progress = [this](std::size_t done, std::size_t total) { Report(done, total); };
}

CommandProgress::~CommandProgress() {
    app_.progress = nullptr;
    app_.cancel = nullptr;
    // The dialog is a child of the main window only for its modality; it goes with the command.
    delete dialog_.data();
    if (shown_) QApplication::restoreOverrideCursor();
    QApplication::restoreOverrideCursor();
}

void CommandProgress::Report(std::size_t done, std::size_t total) {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    // Widgets are touched on the user-interface thread only.
    if (QThread::currentThread() != qApp->thread()) return;
    UpdateDialog();
}

void CommandProgress::UpdateDialog() {
    if (dialog_ == nullptr) {
        if (timer_.elapsed() < kShowDelayMs) return;
        dialog_ = new QProgressDialog(QStringLiteral("正在查找相似题目..."), QStringLiteral("取消"),
                                      0, kSteps, window_);
        dialog_->setWindowTitle(QStringLiteral("Kalnor"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] { cancel_.store(true); });
        // The busy cursor would hide that the cancel button can be pressed.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        dialog_->show();
        shown_ = true;
    }
    const std::size_t total = total_.load(std::memory_order_relaxed);
    const std::size_t done = done_.load(std::memory_order_relaxed);
    const int value =
        total == 0
            ? 0
            : static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps);
    dialog_->setValue(std::min(value, kSteps));
    // The dialog is window-modal: the main window takes no input while events are processed.
    QApplication::processEvents();
}

BusyWork::BusyWork(QWidget* window, QString label) : window_(window), label_(std::move(label)) {
    timer_.start();
}

BusyWork::~BusyWork() { delete dialog_.data(); }

void BusyWork::Step(std::size_t done, std::size_t total) {
    if (dialog_ == nullptr && timer_.elapsed() >= CommandProgress::kShowDelayMs) {
        // Not modal: a modal dialog would take input in setValue, and none is taken here.
        dialog_ = new QProgressDialog(label_, QString(), 0, kSteps, window_);
        dialog_->setWindowTitle(QStringLiteral("Kalnor"));
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setCancelButton(nullptr);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->show();
    }
    if (dialog_ != nullptr && total > 0) {
        dialog_->setValue(static_cast<int>(static_cast<double>(std::min(done, total)) /
                                           static_cast<double>(total) * kSteps));
    }
    // Typing or clicking now would act on a half-made text: input waits until the work is over.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool RunInBackground(std::function<void()> step, QWidget* window, const QString& label) {
    // Shared with the step's thread, which may outlive this call after a cancel.
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, step = std::move(step)] {
        std::exception_ptr failure;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->failure = failure;
        shared->done = true;
        shared->finished.notify_all();
    }).detach();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer timer;
    timer.start();
    QPointer<QProgressDialog> dialog;
    bool cancelled = false;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            if (shared->finished.wait_for(lock, std::chrono::milliseconds(15),
                                          [&] { return shared->done; })) {
                break;
            }
        }
        if (dialog == nullptr && timer.elapsed() >= CommandProgress::kShowDelayMs) {
            dialog = new QProgressDialog(label, QStringLiteral("取消"), 0, 0, window);
            dialog->setWindowTitle(QStringLiteral("Kalnor"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            QObject::connect(dialog, &QProgressDialog::canceled,
                             [&cancelled] { cancelled = true; });
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            dialog->show();
        }
        // Until the modal dialog shows, the main window's input waits in the queue.
        QApplication::processEvents(
            dialog != nullptr ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
        if (cancelled) break;
    }
    if (dialog != nullptr) {
        delete dialog.data();
        QApplication::restoreOverrideCursor();
    }
    QApplication::restoreOverrideCursor();
    if (cancelled) return false;
    if (shared->failure) std::rethrow_exception(shared->failure);
    return true;
}

}  // namespace kalnor::app
