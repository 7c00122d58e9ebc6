#pragma once

#include <QString>

#include "commands/CommandSummary.h"

namespace kalnor::app {

/// The status-bar line after a question command: "10 题，2 组相似", "10 题，没有相似题目",
/// "10 题" (a command without a similarity pass), or on a format error
/// "第 7 题格式错误（题库第 23 行）" / "第 7 题格式错误（“$$$”表第 8 行）".
QString ResultSummaryText(const CommandSummary& summary);

/// Where the format error of `summary` is, as the help command adds it to "信息" (one line with
/// its line breaks). Empty when `summary` has no format error.
QString FormatErrorHelpText(const CommandSummary& summary);

}  // namespace kalnor::app
