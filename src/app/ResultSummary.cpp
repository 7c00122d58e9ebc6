/*
 * Words a command's summary for the user, as a short status line or as a longer help line. Both
 * check for a format error first and take its place from the same helper, so they name the same
 * line or row.
 */
#include "app/ResultSummary.h"

namespace kalnor::app {

namespace {

/// Where a malformed question starts: the bank's line, or the row of the "$$$" sheet.
QString ErrorPlace(const CommandSummary& summary) {
    return summary.source == CommandSummary::Source::Sheet
               ? QStringLiteral("“$$$”表第 %1 行").arg(summary.errorLine)
               : QStringLiteral("题库第 %1 行").arg(summary.errorLine);
}

}  // namespace

QString ResultSummaryText(const CommandSummary& summary) {
    if (summary.formatError) {
        return QStringLiteral("第 %1 题格式错误（%2）")
            .arg(summary.errorQuestion)
            .arg(ErrorPlace(summary));
    }
    const QString questions = QStringLiteral("%1 题").arg(summary.questions);
    // Without this return, a command that compared nothing would go on to the group count, and a
    // zero there would read as "没有相似题目".
    if (!summary.compared) return questions;
    if (summary.similarGroups == 0) return questions + QStringLiteral("，没有相似题目");
    return questions + QStringLiteral("，%1 组相似").arg(summary.similarGroups);
}

QString FormatErrorHelpText(const CommandSummary& summary) {
    if (!summary.formatError) return {};
    QString text = QStringLiteral("\r\n***上一个命令发现格式错误：第 %1 题，从%2开始")
                       .arg(summary.errorQuestion)
                       .arg(ErrorPlace(summary));
    // A sheet error, such as row 8, skips this note and goes straight to the closing "。".
    if (summary.source == CommandSummary::Source::Text) {
        text += QStringLiteral("（已在“题库”窗口中选中）");
    }
    return text + QStringLiteral("。\r\n");
}

}  // namespace kalnor::app
