#pragma once

#include <QIcon>

namespace kalnor::app {

/// The toolbar's pictures, drawn by the program so that they show without an icon theme.
enum class ToolBarIcon { OpenText, OpenWorkbook, Save, Cut, Copy, Paste, Print, About };

/// The picture of a toolbar button (16 × 16, with a sharper double-size version).
QIcon MakeToolBarIcon(ToolBarIcon icon);

}  // namespace kalnor::app
