// Until the spreadsheet back end is in place no workbook can be open, so every workbook
// routine takes its "no workbook" path.
#include "commands/WorkbookCommands.h"

namespace kalnor {

void StartExcel(AppState& app) {
    app.workbook = WorkbookState{};
    app.SourceMode = false;
}
void QuitExcel(AppState&) {}
void CloseOpenWorkbook(AppState& app) {
    app.workbook.WorkbookOpen = false;
    app.workbook.WorkbookPath.clear();
}
void CloseWorkbookAndHideExcel(AppState& app) {
    if (app.workbook.ExcelStarted && app.workbook.WorkbookOpen) CloseOpenWorkbook(app);
}
CommandOutcome OnCloseWorkbook(AppState& app) {
    app.SourceMode = false;
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) info->SetPaneText(kTextModeBanner);
    if (auto* bank = app.panes.FindPane(kBankPaneTitle)) bank->SetPaneText(u"");
    if (auto* output = app.panes.FindPane(kOutputPaneTitle)) output->SetPaneText(u"");
    CloseWorkbookAndHideExcel(app);
    return CommandOutcome::Completed;
}
CommandOutcome OnOpenWorkbook(AppState& app) {
    app.SourceMode = true;
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) info->AppendToPane(u"\r\n***进行Excel文件操作！\r\n");
    app.ui.ShowMessage(u"无法打开Excel程序!\r\n您可以打开文本文件。");
    return CommandOutcome::Refused;
}
CommandOutcome OpenWorkbookAt(AppState& app, const std::filesystem::path&) { return OnOpenWorkbook(app); }
CommandOutcome RunChoiceCommandOnWorkbook(AppState& app, CommandId) {
    app.ui.ShowMessage(kOpenWorkbookFirstMessage);
    return CommandOutcome::Refused;
}
CommandOutcome MarkPlainOnWorkbook(AppState& app) {
    app.ui.ShowMessage(kOpenWorkbookFirstMessage);
    return CommandOutcome::Refused;
}
CommandOutcome MergePlainOnWorkbook(AppState& app) {
    app.ui.ShowMessage(kOpenWorkbookFirstMessage);
    return CommandOutcome::Refused;
}

}  // namespace kalnor
