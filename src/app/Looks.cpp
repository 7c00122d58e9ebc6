/*
 * Turns a look's command number into a Qt style and a palette for the whole application. A table
 * holds the style name and the six base colours of each fixed look; LookIndexFor picks the entry,
 * UseStyle switches the style and MakePalette derives the remaining colours. The system look has
 * no entry: it goes back to the style noted on the first call of ApplyLook and to a palette that
 * sets no colours itself. The current Office 2007 style belongs to the caller, and a newly chosen
 * one is written back to it.
 */
#include "app/Looks.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace kalnor::app {

namespace {

/// The colours of one look.
struct LookColours {
    std::u16string_view name;
    const char* style;
    // The colours are written 0xRRGGBB. QColor takes a QRgb as opaque, so the alpha byte left at
    // zero has no effect.
    QRgb window;
    QRgb base;
    QRgb text;
    QRgb button;
    QRgb highlight;
    QRgb highlightedText;
};

// One entry per look the program can show.
constexpr LookColours kLooks[] = {
    {u"Windows 2000", "Windows", 0xd4d0c8, 0xffffff, 0x000000, 0xd4d0c8, 0x0a246a, 0xffffff},
    {u"Office XP", "Fusion", 0xf7f6f3, 0xffffff, 0x000000, 0xeeede5, 0xb6bdd2, 0x000000},
    {u"Windows XP", "Windows", 0xece9d8, 0xffffff, 0x000000, 0xf4f3ee, 0x316ac5, 0xffffff},
    {u"Office 2003", "Fusion", 0xc3daf9, 0xffffff, 0x000000, 0xddecfe, 0xffd58a, 0x000000},
    {u"Visual Studio 2005", "Fusion", 0xe8e6da, 0xffffff, 0x000000, 0xf3f2ec, 0xc1d2ee, 0x000000},
    {u"Visual Studio 2008", "Fusion", 0xd6dbe9, 0xffffff, 0x000000, 0xe9ecf4, 0x3399ff, 0xffffff},
    {u"Office 2007 蓝色", "Fusion", 0xbfdbff, 0xffffff, 0x15428b, 0xd6e8ff, 0xffd86c, 0x000000},
    {u"Office 2007 黑色", "Fusion", 0x3c3c3c, 0x262626, 0xf0f0f0, 0x505050, 0xffbf4d, 0x000000},
    {u"Office 2007 银色", "Fusion", 0xdde1e7, 0xffffff, 0x3a3a3a, 0xeef0f3, 0x9fb3cc, 0x000000},
    {u"Office 2007 水绿色", "Fusion", 0xc4e4e0, 0xffffff, 0x0c3c44, 0xdff1ee, 0x62a6c2, 0xffffff},
    {u"Windows 7", "Fusion", 0xdce6f4, 0xffffff, 0x000000, 0xf0f0f0, 0x3399ff, 0xffffff},
};

// Positions in kLooks, in the same order. An entry added to the table needs its enumerator at the
// same place, or the looks after it show their neighbour's colours.
enum LookIndex {
    kWindows2000,
    kOfficeXP,
    kWindowsXP,
    kOffice2003,
    kVS2005,
    kVS2008,
    kOffice2007Blue,
    kOffice2007Black,
    kOffice2007Silver,
    kOffice2007Aqua,
    kWindows7,
};

// Maps case by case because the two orders differ: Aqua is 2 and Silver 3 in Office2007Style,
// while silver stands before aqua in kLooks.
int Office2007Index(Office2007Style style) {
    switch (style) {
        case Office2007Style::Blue:
            return kOffice2007Blue;
        case Office2007Style::Black:
            return kOffice2007Black;
        case Office2007Style::Aqua:
            return kOffice2007Aqua;
        case Office2007Style::Silver:
            return kOffice2007Silver;
    }
    return kOffice2007Blue;
}

/// The look `id` shows; an Office 2007 id also becomes the current Office 2007 style.
int LookIndexFor(unsigned id, Office2007Style& office2007Style) {
    // For example, 217 sets the style to Silver and gives index 8; a later 212 has no case, leaves
    // the style alone and gives 8 again.
    switch (id) {
        case 205:
            return kWindows2000;
        case 206:
            return kOfficeXP;
        case 207:
            return kWindowsXP;
        case 208:
            return kOffice2003;
        case 209:
            return kVS2005;
        case 210:
            return kVS2008;
        case 215:
            office2007Style = Office2007Style::Blue;
            break;
        case 216:
            office2007Style = Office2007Style::Black;
            break;
        case 217:
            office2007Style = Office2007Style::Silver;
            break;
        case 218:
            office2007Style = Office2007Style::Aqua;
            break;
        case 219:
            return kWindows7;
        default:
            break;  // no look of its own: Office 2007 in its current style
    }
    return Office2007Index(office2007Style);
}

// A window colour of lightness below 128 counts as dark: 0x3c3c3c has 60, so its alternate rows,
// tooltips and links get lighter shades in place of the fixed light-theme ones.
QPalette MakePalette(const LookColours& look) {
    const QColor window(look.window);
    const QColor button(look.button);
    const QColor text(look.text);
    const QColor base(look.base);
    const bool dark = window.lightness() < 128;
    QPalette palette(button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, dark ? base.lighter(120) : base.darker(105));
    palette.setColor(QPalette::ToolTipBase, dark ? window.lighter(130) : QColor(0xffffe1));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(look.highlight));
    palette.setColor(QPalette::HighlightedText, QColor(look.highlightedText));
    palette.setColor(QPalette::PlaceholderText, dark ? text.darker(150) : QColor(0x808080));
    palette.setColor(QPalette::Link, dark ? QColor(0x8ab4f8) : QColor(0x0000ee));
    const QColor disabled = dark ? QColor(0x808080) : QColor(0x8a8a8a);
    // Set last, because the calls above name no colour group and so write the disabled group as
    // well.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    return palette;
}

}  // namespace

const std::vector<LookMenuItem>& LookMenuItems() {
    static const std::vector<LookMenuItem> items = {
        {205, u"Windows 2000(&2)", false},     {206, u"Office XP(&X)", false},
        {207, u"Windows XP(&W)", false},       {208, u"Office 2003(&3)", false},
        {209, u"Visual Studio 200&5", false},  {210, u"Visual Studio 200&8", false},
        {215, u"蓝色样式(&B)", true},          {216, u"黑色样式(&L)", true},
        {217, u"银色样式(&S)", true},          {218, u"水绿色样式(&A)", true},
        {kSystemLook, u"跟随系统(&Y)", false},
    };
    return items;
}

namespace {

/// The style the program started with, before any look was applied.
const QString& SystemStyleName() {
    // Evaluated once, on the first call, so that call has to come after the QApplication is made
    // and before any setStyle.
    static const QString name =
        QApplication::style() != nullptr ? QApplication::style()->name() : QString();
    return name;
}

// Leaves the present style in place when the name is empty, already in use (in any letter case) or
// unknown to QStyleFactory, which then returns null. QApplication takes ownership of the new
// style.
void UseStyle(const QString& name) {
    if (name.isEmpty()) return;
    QStyle* current = QApplication::style();
    if (current != nullptr && current->name().compare(name, Qt::CaseInsensitive) == 0) return;
    if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(style);
}

}  // namespace

void ApplyLook(unsigned id, Office2007Style& office2007Style) {
    SystemStyleName();  // noted before the first look replaces it
    if (id == kSystemLook) {
        UseStyle(SystemStyleName());
        // A palette with no colour of its own: every colour comes from the desktop's theme
        // (or, without one, from the style), now and whenever the theme changes.
        QPalette desktop = QApplication::style()->standardPalette();
        desktop.setResolveMask(0);
        QApplication::setPalette(desktop);
        return;
    }
    const LookColours& look = kLooks[LookIndexFor(id, office2007Style)];
    UseStyle(QLatin1String(look.style));
    QApplication::setPalette(MakePalette(look));
}

// Takes the style by value: asking for the name of an Office 2007 id changes only this copy, not
// the caller's current style.
std::u16string_view LookName(unsigned id, Office2007Style office2007Style) {
    if (id == kSystemLook) return u"跟随系统";
    return kLooks[LookIndexFor(id, office2007Style)].name;
}

}  // namespace kalnor::app
