/*
 * Loads Qt's qtbase catalogue into a translator the caller owns and must keep alive while
 * installed.
 */
#include "app/Translations.h"

#include <QLibraryInfo>
#include <QLocale>

namespace kalnor::app {

std::unique_ptr<QTranslator> LoadQtChineseTranslation() {
    auto translator = std::make_unique<QTranslator>();
    // Tries names from specific to general, such as qtbase_zh_CN before qtbase_zh.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    return translator;
}

}  // namespace kalnor::app
