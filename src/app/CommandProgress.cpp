#include "app/CommandProgress.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>
#include <QThread>
#include <algorithm>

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

}  // namespace kalnor::app
