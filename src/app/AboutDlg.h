#pragma once

#include <QDialog>

namespace kalnor::app {

/// The About box "关于 Kalnor": the application icon, "Kalnor，1.0 版", the maker's notice and
/// the button "确定".
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kalnor::app
