#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../commands/ScriptedUserInterface.h"

namespace kalnor::app::test {

/// The scripted user interface of the command tests.
using ScriptedUi = ScriptedUserInterface;

inline QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

/// Drops `mime` on `target` at its middle, as a file manager or another program does; true
/// when the drop was taken. The events that follow the drop (a file opened) have run.
inline bool Drop(QWidget* target, QMimeData* mime) {
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();  // the file opens once the drop is over
    return drop.isAccepted();
}

/// What a file manager offers when `file` is dragged: its URL, and its path as text.
inline std::unique_ptr<QMimeData> FileDrag(const QString& file) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(file)});
    mime->setText(file);
    return mime;
}

}  // namespace kalnor::app::test
