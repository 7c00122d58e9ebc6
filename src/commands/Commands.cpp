/*
 * Runs a question command from its number to its outcome. RunCommand clears what the previous
 * command left, Route picks the text or the workbook workflow by app.SourceMode, and the
 * exceptions that may end a workflow come back here to be reported and turned into a
 * CommandOutcome. The pass settings and the "信息" wording that the workflows share are built here
 * too.
 */
#include "commands/Commands.h"

#include <new>
#include <string>

#include "commands/WorkbookCommands.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"

namespace kalnor {

// Leaves params.notSimilar unset: a workflow with decisions sets it afterwards, and the decisions
// it points into must outlive the pass.
PassControl MakePassControl(const AppState& app) {
    PassControl control;
    control.params.ratio = app.settings.SimilarityRatio;
    control.params.limit = app.settings.EditDistanceLimit;
    control.threads = app.threads;
    control.progress = app.progress;
    control.cancel = app.cancel;
    return control;
}

// `first` counts from 1: side "新题", first 5 and count 3 give "新题第5行起的3行未检查".
std::u16string UncheckedLinesMessage(std::u16string_view side, std::int64_t first,
                                     std::int64_t count) {
    return u"\r\n！！！" + std::u16string(side) + u"第" + Utf8ToUtf16(std::to_string(first)) +
           u"行起的" + Utf8ToUtf16(std::to_string(count)) + u"行未检查，未列入输出。\r\n";
}

std::u16string ZeroCutMessage(std::u16string_view side, std::int64_t line, std::int64_t count) {
    return u"\r\n！！！" + std::u16string(side) + u"第" + Utf8ToUtf16(std::to_string(line)) +
           u"行含有空字符：自空字符起的" + Utf8ToUtf16(std::to_string(count)) +
           u"行没有读入，未检查，未列入输出。\r\n";
}

// The gap leaves out 32775 and 32776, which no CommandId has. A new command needs its number here
// as well as a case in Route.
bool IsQuestionCommand(int number) noexcept {
    return (number >= 32771 && number <= 32774) || (number >= 32777 && number <= 32782);
}

namespace {

/// Each handler reads SourceMode once, when the command arrives, and does nothing else.
CommandOutcome Route(AppState& app, CommandId command) {
    const bool workbookMode = app.SourceMode;
    switch (command) {
        case CommandId::ChoiceFindSimilar:
        case CommandId::ChoiceMergeSimilar:
        case CommandId::ChoiceFormatExcel:
        case CommandId::ChoiceFormatWord:
            return workbookMode ? RunChoiceCommandOnWorkbook(app, command)
                                : RunChoiceCommandOnText(app, command);
        case CommandId::PlainMarkSimilar:
            if (!workbookMode) {
                app.ui.ShowMessage(kOnlyWorkbookMessage);
                return CommandOutcome::Refused;
            }
            return MarkPlainOnWorkbook(app);
        case CommandId::PlainMergeSimilar:
            return workbookMode ? MergePlainOnWorkbook(app) : MergePlainOnText(app);
        case CommandId::ChoiceDedupe:
            return workbookMode ? DedupeChoicesOnWorkbook(app) : DedupeChoicesOnText(app);
        case CommandId::PlainDedupe:
            return workbookMode ? DedupePlainOnWorkbook(app) : DedupePlainOnText(app);
        // Not split by mode here: CheckNewAgainstBank reads SourceMode itself to choose the bank.
        case CommandId::ChoiceCheckNew:
        case CommandId::PlainCheckNew:
            return CheckNewAgainstBank(app, command);
    }
    // Reached only by a value that is no enumerator, such as a cast number.
    return CommandOutcome::Refused;
}

}  // namespace

CommandOutcome RunCommand(AppState& app, CommandId command) {
    // Cleared before routing, so that a command that is refused, cancelled or drops nothing does
    // not show the previous command's lines.
    app.droppedLines.clear();
    // Exceptions of other types pass on to the caller.
    try {
        return Route(app, command);
    } catch (const PassCancelled&) {
        // Only "信息" tells of it; every other pane and the workbook are as they were.
        if (PaneHandle info = app.panes.FindPane(kInfoPaneTitle))
            info->AppendToPane(kCancelledLine);
        return CommandOutcome::Cancelled;
    } catch (const std::bad_alloc&) {
        app.ui.ShowMessage(kOutOfMemoryMessage);
        return CommandOutcome::Failed;
    } catch (const AutomationError& error) {
        app.ui.ShowMessage(Utf8ToUtf16(error.what()));
        return CommandOutcome::Failed;
    }
}

}  // namespace kalnor
