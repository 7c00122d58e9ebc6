/*
 * Paints the toolbar's icons with QPainter at run time. MakeToolBarIcon asks Render for two sizes
 * of a picture, and Render scales the painter so that Draw and its helpers can use one grid of 16
 * by 16 units whatever the pixel size. The helpers leave their pen and brush set on the shared
 * painter, so a figure must choose its own again before its next shape. Later shapes cover earlier
 * ones, which makes the drawing order part of each picture.
 */
#include "app/ToolBarIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTransform>

namespace kalnor::app {

namespace {

void DrawPage(QPainter& p, QRectF r, QColor fill) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 0.8));
    p.setBrush(fill);
    p.drawRect(r);
}

void DrawLines(QPainter& p, QRectF r, QColor colour) {
    p.setPen(QPen(colour, 1.0));
    for (double y = r.top() + 2.5; y < r.bottom() - 1; y += 2.5) {
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    }
}

/// A rounded tile in `fill` with a white figure on it (the question commands).
void DrawNumberedTile(QPainter& p, QColor fill, int number) {
    p.setPen(QPen(fill.darker(140), 0.8));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
    QFont font = p.font();
    // A pixel size follows the painter's scale and not the screen's resolution: the digit is 11
    // pixels high in the small icon and 22 in the large one, so it keeps its proportion to the
    // tile.
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QString::number(number));
}

/// A gear in `ink` (the settings dialog).
void DrawGear(QPainter& p, QColor ink) {
    QPainterPath teeth;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth; ++i) {
        QTransform turn;
        // The calls apply to a point in reverse order: the tooth is first turned about the origin,
        // then moved to the centre of the grid. Swapping them would swing the teeth around the
        // grid's corner.
        turn.translate(8, 8);
        turn.rotate(360.0 * i / kTeeth);
        // Each tooth reaches from 3.8 to 7.2 units from the centre, so it overlaps the body of
        // radius 5.2 and sticks out by 2. With eight teeth the steps are 45 degrees.
        teeth.addPolygon(turn.map(QPolygonF(QRectF(-1.6, -7.2, 3.2, 3.4))));
    }
    QPainterPath gear;
    gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
    // United and not just added: under the path's default odd-even filling, the places where teeth
    // and body overlap would come out as gaps.
    gear = gear.united(teeth);
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 8), 2.2, 2.2);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The hole is cut out of the shape, not painted over, so the toolbar's own ground shows
    // through it.
    p.drawPath(gear.subtracted(hole));
}

void Draw(QPainter& p, ToolBarIcon icon, const QPalette& palette) {
    p.setRenderHint(QPainter::Antialiasing);
    // Line art in the text colour: dark on light looks, light on dark ones.
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    // Lightness runs from 0 to 255, so this splits at the middle. It selects the brighter red for
    // the scissors' handles.
    const bool darkLook = palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
    switch (icon) {
        // The back of the folder, then the page, then the front from y 8.5 down, which hides the
        // page's lower edge at 9.5 and makes it look tucked in.
        case ToolBarIcon::OpenText: {
            p.setPen(QPen(QColor(0x8a, 0x6d, 0x1e), 0.8));
            p.setBrush(QColor(0xf4, 0xcf, 0x5d));
            p.drawRect(QRectF(1.5, 4.5, 13, 9.5));
            DrawPage(p, QRectF(4.5, 1.5, 8, 8), Qt::white);
            DrawLines(p, QRectF(4.5, 1.5, 8, 8), QColor(0x30, 0x60, 0xb0));
            p.setPen(QPen(QColor(0x8a, 0x6d, 0x1e), 0.8));
            p.setBrush(QColor(0xfb, 0xe0, 0x8a));
            p.drawRect(QRectF(1.5, 8.5, 13, 5.5));
            break;
        }
        case ToolBarIcon::OpenWorkbook: {
            DrawPage(p, QRectF(1.5, 1.5, 13, 13), Qt::white);
            p.setPen(QPen(QColor(0x1e, 0x7b, 0x45), 1.0));
            for (double x : {5.5, 9.5}) p.drawLine(QPointF(x, 1.5), QPointF(x, 14.5));
            for (double y : {5.0, 8.5, 12.0}) p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            // Filled after the grid lines so that the header band covers the tops of the column
            // lines.
            p.fillRect(QRectF(1.5, 1.5, 13, 3.5), QColor(0x1e, 0x7b, 0x45));
            break;
        }
        case ToolBarIcon::Save: {
            p.setPen(QPen(QColor(0x1d, 0x3c, 0x6e), 0.8));
            p.setBrush(QColor(0x3a, 0x6e, 0xc0));
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 1.5, 8, 5));
            p.setBrush(QColor(0xd0, 0xd8, 0xe8));
            p.drawRect(QRectF(4, 9, 8, 5.5));
            break;
        }
        // The blades cross at x 8, a little above y 7, and each ends near the ring on the opposite
        // side.
        case ToolBarIcon::Cut: {
            p.setPen(QPen(ink, 1.3));
            p.drawLine(QPointF(4, 1.5), QPointF(10.5, 10));
            p.drawLine(QPointF(12, 1.5), QPointF(5.5, 10));
            p.setPen(QPen(darkLook ? QColor(0xff, 0x70, 0x70) : QColor(0xc0, 0x20, 0x20), 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(4.5, 12), 2.3, 2.3);
            p.drawEllipse(QPointF(11.5, 12), 2.3, 2.3);
            break;
        }
        // The front page lies 5 units right of and 3 below the back one, and its white fill hides
        // the lines beneath.
        case ToolBarIcon::Copy: {
            DrawPage(p, QRectF(1.5, 1.5, 8, 10), Qt::white);
            DrawLines(p, QRectF(1.5, 1.5, 8, 10), QColor(0x80, 0x80, 0x80));
            DrawPage(p, QRectF(6.5, 4.5, 8, 10), Qt::white);
            DrawLines(p, QRectF(6.5, 4.5, 8, 10), QColor(0x30, 0x60, 0xb0));
            break;
        }
        case ToolBarIcon::Paste: {
            p.setPen(QPen(QColor(0x6b, 0x4a, 0x1f), 0.8));
            p.setBrush(QColor(0xc8, 0x96, 0x50));
            p.drawRect(QRectF(1.5, 2.5, 10, 12));
            p.setBrush(QColor(0x90, 0x90, 0x90));
            p.drawRect(QRectF(4, 1.5, 5, 2.5));
            DrawPage(p, QRectF(7.5, 6.5, 7, 8), Qt::white);
            DrawLines(p, QRectF(7.5, 6.5, 7, 8), QColor(0x30, 0x60, 0xb0));
            break;
        }
        case ToolBarIcon::Print: {
            DrawPage(p, QRectF(4.5, 1.5, 7, 5), Qt::white);
            p.setPen(QPen(QColor(0x40, 0x40, 0x40), 0.8));
            p.setBrush(QColor(0xb0, 0xb0, 0xb0));
            p.drawRect(QRectF(1.5, 6, 13, 6));
            // Drawn after the printer's body, so this sheet seems to come out of it, while the
            // upper sheet disappears behind it.
            DrawPage(p, QRectF(4.5, 10, 7, 4.5), Qt::white);
            p.fillRect(QRectF(12, 7.5, 1.5, 1.5), QColor(0x20, 0xa0, 0x20));
            break;
        }
        case ToolBarIcon::About: {
            p.setPen(QPen(QColor(0x1d, 0x3c, 0x6e), 0.8));
            p.setBrush(QColor(0x3a, 0x6e, 0xc0));
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 7.2), QPointF(8, 11.5));
            // A point takes the shape of the pen's cap, so the round cap makes this a dot 1.8
            // units wide.
            p.drawPoint(QPointF(8, 4.5));
            break;
        }
        // The number shown is the enumerator's distance from Command1 plus one, here and in the
        // green group, so the command enumerators must stay consecutive and in order.
        case ToolBarIcon::Command1:
        case ToolBarIcon::Command2:
        case ToolBarIcon::Command3:
        case ToolBarIcon::Command4:
            // The multiple-choice commands in blue.
            DrawNumberedTile(p, QColor(0x2a, 0x62, 0xc4),
                             static_cast<int>(icon) - static_cast<int>(ToolBarIcon::Command1) + 1);
            break;
        case ToolBarIcon::Command5:
        case ToolBarIcon::Command6:
            // The ordinary-question commands in green.
            DrawNumberedTile(p, QColor(0x23, 0x80, 0x4a),
                             static_cast<int>(icon) - static_cast<int>(ToolBarIcon::Command1) + 1);
            break;
        case ToolBarIcon::Settings:
            DrawGear(p, ink);
            break;
    }
}

QPixmap Render(ToolBarIcon icon, int size, const QPalette& palette) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, so it must be cleared before the figure is drawn over
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Maps the 16-unit grid onto the pixmap: factor 1 at 16 pixels, 2 at 32.
    painter.scale(size / 16.0, size / 16.0);
    Draw(painter, icon, palette);
    return pixmap;
}

}  // namespace

// The larger picture is drawn afresh, not enlarged, so it stays sharp on dense screens. The
// palette's colours are fixed into the pixels here; after a palette change the icon has to be made
// again.
QIcon MakeToolBarIcon(ToolBarIcon icon, const QPalette& palette) {
    QIcon result;
    result.addPixmap(Render(icon, 16, palette));
    result.addPixmap(Render(icon, 32, palette));
    return result;
}

}  // namespace kalnor::app
