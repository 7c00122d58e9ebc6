#pragma once

#include <QMdiSubWindow>

class QCloseEvent;

namespace kalnor::app {

class CKalnorView;

/// The tab of one pane. It cannot be closed by the user: its close button, Ctrl+F4 and its
/// system menu leave it open. Its caption is set once, when the pane is named, and never
/// changes after that.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit CChildFrame(QWidget* parent = nullptr);

    /// The pane's view inside this frame.
    CKalnorView* View() const;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace kalnor::app
