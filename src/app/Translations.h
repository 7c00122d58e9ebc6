#pragma once

#include <QTranslator>
#include <memory>

namespace kalnor::app {

/// Qt's own Chinese translation, which puts the standard dialogs (open, save, the question
/// before replacing a file, print, print preview) into Chinese like the rest of the program.
/// Null when Qt's translations are not installed; the dialogs then stay in English.
std::unique_ptr<QTranslator> LoadQtChineseTranslation();

}  // namespace kalnor::app
