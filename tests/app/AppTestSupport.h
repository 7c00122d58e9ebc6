#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "../commands/ScriptedUserInterface.h"

namespace kalnor::app::test {

/// The scripted user interface of the command tests.
using ScriptedUi = ScriptedUserInterface;

inline QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kalnor::app::test
