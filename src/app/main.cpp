// The Kalnor desktop program: the question-bank tool with its three panes.
#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/KalnorApp.h"
#include "app/Translations.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalnor"));
    QApplication::setOrganizationName(QStringLiteral("Kalnor"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("kalnor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")));

    // The program speaks Chinese; the standard dialogs (files, printing) do too when Qt's own
    // translations are installed.
    const std::unique_ptr<QTranslator> qtTranslator = kalnor::app::LoadQtChineseTranslation();
    if (qtTranslator != nullptr) QApplication::installTranslator(qtTranslator.get());

    kalnor::app::CKalnorApp kalnor;
    if (!kalnor.InitInstance(QApplication::arguments().mid(1))) return 1;
    const int code = QApplication::exec();
    kalnor.ExitInstance();
    return code;
}
