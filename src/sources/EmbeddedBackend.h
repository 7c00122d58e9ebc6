#pragma once

#include <memory>

#include "sources/ExcelBackend.h"

namespace kalnor {

/// The embedded spreadsheet back end: reads and writes .xlsx files itself. Starting it always
/// succeeds; the application starts hidden.
std::shared_ptr<ApplicationObject> CreateEmbeddedApplication();

}  // namespace kalnor
