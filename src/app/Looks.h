#pragma once

#include <string_view>
#include <vector>

namespace kalnor::app {

/// The application looks, by the command numbers that choose them.
enum class LookId : unsigned {
    Windows2000 = 205,
    OfficeXP = 206,
    WindowsXP = 207,
    Office2003 = 208,
    VS2005 = 209,
    VS2008 = 210,
    Office2007Blue = 215,
    Office2007Black = 216,
    Office2007Silver = 217,
    Office2007Aqua = 218,
    Windows7 = 219,
    System = 220,  ///< the desktop's own style and palette (dark and high-contrast themes too)
};

/// The look used when none is stored.
inline constexpr unsigned kDefaultLook = 210;
/// The first and last command numbers of the look commands.
inline constexpr unsigned kFirstLookCommand = 205;
inline constexpr unsigned kLastLookCommand = 219;
/// The look "跟随系统": whatever style and palette the desktop gives the program.
inline constexpr unsigned kSystemLook = static_cast<unsigned>(LookId::System);

/// The colour styles of the Office 2007 look.
enum class Office2007Style { Blue = 0, Black = 1, Aqua = 2, Silver = 3 };

/// One item of the "应用程序外观" menu.
struct LookMenuItem {
    unsigned id;
    std::u16string_view text;
    bool inOffice2007Menu;  ///< in the "Office 2007(&7)" submenu
};

/// The look menu's items in menu order (219 and 211–214 have none).
const std::vector<LookMenuItem>& LookMenuItems();

/// Applies look `id` to the whole application at once: its style and palette. Updates
/// `office2007Style` when an Office 2007 style is chosen and uses it for ids without a look.
/// kSystemLook puts back the style the program started with and the desktop's palette, which
/// then follows the desktop when its theme changes.
void ApplyLook(unsigned id, Office2007Style& office2007Style);

/// The name of the look that `id` shows, given the current Office 2007 style (for tests and
/// for the status bar).
std::u16string_view LookName(unsigned id, Office2007Style office2007Style);

}  // namespace kalnor::app
