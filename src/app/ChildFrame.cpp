#include "app/ChildFrame.h"

#include <QCloseEvent>

#include "app/KalnorView.h"

namespace kalnor::app {

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    // The frame lives as long as the program; closing it must never destroy the pane.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CKalnorView* CChildFrame::View() const { return qobject_cast<CKalnorView*>(widget()); }

void CChildFrame::closeEvent(QCloseEvent* event) {
    // Every command finds its pane by title, so the three panes stay open for the whole run.
    event->ignore();
}

}  // namespace kalnor::app
