/*
 * Builds the fixed-size about box in its constructor: an icon beside two lines of text, with a
 * confirming button below that closes the dialog as accepted.
 */
#include "app/AboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/Resources.h"

namespace kalnor::app {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // Comes before the icon is loaded, because its ":/" path is looked up among the registered Qt
    // resources.
    InitResources();
    setWindowTitle(QStringLiteral("关于 Kalnor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")).pixmap(40, 40));
    auto* name = new QLabel(QStringLiteral("Kalnor，1.0 版"), this);
    auto* notice = new QLabel(QStringLiteral("由 Kalnor 开发组制作，保留所有权利。"), this);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(notice, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // Taken last, when the layout holds every widget, so the size hint covers them all.
    setFixedSize(sizeHint());
}

}  // namespace kalnor::app
