#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace kalnor::app {

// A pane's text as the commands see it uses "\r\n" between lines and counts positions in UTF-16
// code units with "\r\n" as two. The text view keeps its text as blocks: its raw text holds one
// paragraph separator (U+2029) between two lines. These functions convert whole strings at once,
// so banks of many megabytes stay fast.

/// The view's raw text (paragraph separators between lines) as pane text ("\r\n" line breaks).
std::u16string RawToPaneText(const QString& raw);

/// Pane text as the text to hand to the view: every "\r\n", lone "\r" and lone "\n" becomes
/// one "\n" (one line break in the view).
QString PaneToViewText(std::u16string_view text);

/// The view position (in the raw text) of pane position `position`. A pane position counts
/// "\r\n" as two; a position between the CR and the LF of a line break maps to the end of
/// that line; a position past the end maps to the end.
int PanePositionToView(const QString& raw, std::size_t position);

}  // namespace kalnor::app
