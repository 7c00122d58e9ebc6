#include "app/ToolBarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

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

void Draw(QPainter& p, ToolBarIcon icon) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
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
        case ToolBarIcon::Cut: {
            p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.2));
            p.drawLine(QPointF(4, 1.5), QPointF(10.5, 10));
            p.drawLine(QPointF(12, 1.5), QPointF(5.5, 10));
            p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(4.5, 12), 2.3, 2.3);
            p.drawEllipse(QPointF(11.5, 12), 2.3, 2.3);
            break;
        }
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
            p.drawPoint(QPointF(8, 4.5));
            break;
        }
    }
}

QPixmap Render(ToolBarIcon icon, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.scale(size / 16.0, size / 16.0);
    Draw(painter, icon);
    return pixmap;
}

}  // namespace

QIcon MakeToolBarIcon(ToolBarIcon icon) {
    QIcon result;
    result.addPixmap(Render(icon, 16));
    result.addPixmap(Render(icon, 32));
    return result;
}

}  // namespace kalnor::app
