// The Kalnor desktop program: the question-bank tool with its three panes.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/KalnorApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalnor"));
    QApplication::setOrganizationName(QStringLiteral("Kalnor"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("kalnor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")));

    // The program speaks Chinese; the standard dialogs (files, printing) do too when Qt's own
    // translations are installed.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslator);
    }

    kalnor::app::CKalnorApp kalnor;
    if (!kalnor.InitInstance(QApplication::arguments().mid(1))) return 1;
    const int code = QApplication::exec();
    kalnor.ExitInstance();
    return code;
}
