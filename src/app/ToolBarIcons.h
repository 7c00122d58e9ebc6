#pragma once

#include <QIcon>
#include <QPalette>

namespace kalnor::app {

/// The toolbar's pictures, drawn by the program so that they show without an icon theme.
/// Command1 to Command6 stand for the six question commands in the order of the "命令" menu.
enum class ToolBarIcon {
    OpenText,
    OpenWorkbook,
    Save,
    Cut,
    Copy,
    Paste,
    Print,
    About,
    Command1,
    Command2,
    Command3,
    Command4,
    Command5,
    Command6,
    Settings,
};

/// The picture of a toolbar button (16 × 16, with a sharper double-size version). The parts
/// drawn as plain lines take the palette's text colour, so that every picture stands out from
/// the toolbar in light, dark and high-contrast looks alike.
QIcon MakeToolBarIcon(ToolBarIcon icon, const QPalette& palette);

}  // namespace kalnor::app
