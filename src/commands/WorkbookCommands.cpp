#include "commands/WorkbookCommands.h"

#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/CommandSummary.h"
#include "commands/DecisionUse.h"
#include "commands/HeldMessages.h"
#include "format/Formatters.h"
#include "similarity/SimilarityEngine.h"
#include "sources/AutomationError.h"
#include "sources/EmbeddedBackend.h"
#include "sources/Utf.h"
#include "sources/XmlText.h"

namespace kalnor {

namespace {

constexpr std::u16string_view kQuestionSheetName = u"$$$";
constexpr std::u16string_view kSimilarColumnHeader = u"相似题目";
constexpr std::u16string_view kMarksWrittenMessage =
    u"\r\n：：：相似题目序号已写入Excel文件最后一列；在输出窗口输出了格式化的可复制到Excel的字符串"
    u"。\r\n";
constexpr std::u16string_view kMergedMessage = u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n";
constexpr std::u16string_view kExcelLinesMessage =
    u"\r\n：：：格式化为可复制到Excel的字符串，并在输出窗口输出。\r\n";
constexpr std::u16string_view kWordTextMessage =
    u"\r\n：：：格式化为可复制到Word的字符串，并在输出窗口输出。\r\n";

/// A path as WorkbookPath holds it: every byte of the file name kept (see PathToUtf16).
std::u16string PathText(const std::filesystem::path& path) { return PathToUtf16(path); }

/// `path` made absolute, or as given when that fails.
std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full;
}

/// The used area of the sheet: its row count R, its column count C, and the used range taken
/// afresh for reading.
struct UsedArea {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    ExcelRange range;
    /// The sheet row of the area's first row (1 when the back end does not tell).
    std::int32_t firstSheetRow = 1;
    /// The dedupe column (its header "去重" in the area's first row; the rightmost such
    /// column), counted from the area's first column; 0 when there is none. It holds the marks
    /// of an earlier dedupe, never question text: every command reads the rows without it.
    std::int32_t dedupeColumn = 0;
};

constexpr std::u16string_view kDedupeColumnHeader = u"去重";

/// The rightmost column of the area's first row whose text is "去重"; 0 when none is.
std::int32_t FindDedupeColumn(const ExcelRange& range, std::int32_t rows, std::int32_t columns) {
    if (rows < 1) return 0;
    for (std::int32_t column = columns; column >= 1; --column) {
        if (CellValueDisplayText(range.Item(1, column)) == kDedupeColumnHeader) return column;
    }
    return 0;
}

UsedArea ReadUsedArea(const ExcelWorksheet& sheet) {
    UsedArea area;
    {
        const ExcelRange used = sheet.UsedRange();
        const ExcelRange rows = used.Rows();
        area.rows = rows.Count();
        area.columns = rows.Columns().Count();
    }
    area.range = sheet.UsedRange();
    area.firstSheetRow = FirstSheetRow(area.range).value_or(1);
    area.dedupeColumn = FindDedupeColumn(area.range, area.rows, area.columns);
    return area;
}

/// The first row of the used area that holds a question (row 1 holds the headings).
constexpr std::int32_t kFirstQuestionRow = 2;

/// Rows 2 to R, columns 1 to C of the used area: each cell's text followed by `separator`,
/// each row followed by "\r\n". Only the stored cells are read. A row may end after its last
/// text: the parsers skip tabs before a line end like any blank, so for the multiple-choice
/// parser, and for an empty separator, the questions and messages are the same either way. The
/// ordinary-question parser keeps a question's inner line ends with the tabs before them, so
/// for it rows are filled up to column C as far as kMaxRowPadding allows. Empty when R is below
/// 2. The dedupe column is left out. Where each row's text starts is noted when a summary or a
/// report is wanted, or `withRowStarts` asks for it.
RowText BuildRowText(const AppState& app, const UsedArea& area, std::u16string_view separator,
                     RowEnd end, bool withRowStarts = false) {
    const bool starts = withRowStarts || app.summary != nullptr || app.onPassResult ||
                        app.onCheckNewResult;
    return ReadRowText(area.range, kFirstQuestionRow, area.rows, area.columns, separator, end,
                       starts, area.dedupeColumn);
}

/// The sheet row of the row text's first line: the used area's second row.
std::int32_t FirstQuestionRow(const UsedArea& area) { return area.range.Row() + 1; }

/// What "信息" gets when a cell's text held U+0000, where the bank ended.
std::u16string ZeroMessage(const RowText& rows) {
    if (rows.zeroRow == 0) return {};
    return u"\r\n！！！第" + Utf8ToUtf16(std::to_string(rows.zeroRow)) + u"行（单元格" +
           Utf8ToUtf16(xlsx::CellName(rows.zeroRow, rows.zeroColumn)) +
           u"）含有空字符，其后的内容没有读入！\r\n";
}

/// When cell A1 is empty, puts " " into it, so that the used area starts at A1. Returns the
/// action that takes that write back (empty when nothing was written).
std::function<void()> MakeA1NotEmpty(const ExcelWorksheet& sheet) {
    ExcelRange cells = sheet.Cells();
    if (!CellValueToText(cells.Item(1, 1)).empty()) return {};
    std::function<void()> undo = KeepCellForUndo(cells, 1, 1);
    cells.PutItem(1, 1, std::u16string_view(u" "));
    return undo;
}

/// Runs `pass`; when the user cancels it, drops the held messages and takes back the A1 write.
template <class Pass>
void RunPass(HeldMessages& held, const std::function<void()>& undoA1, Pass pass) {
    try {
        held.RunPass(pass);
    } catch (const PassCancelled&) {
        if (undoA1) undoA1();
        throw;
    }
}

/// Sums up a parse of the sheet's rows for the summary, when one is wanted; `list` is the
/// parsed list after its pass (null for a command without one).
template <typename Question>
void NoteSheetParse(AppState& app, const UsedArea& area, const std::vector<std::size_t>& rowStarts,
                    std::size_t questions, const ParseResult& parsed, const Question* list,
                    bool compared) {
    if (app.summary == nullptr) return;
    const std::int32_t firstRow = area.firstSheetRow + kFirstQuestionRow - 1;
    const std::size_t errorRow =
        parsed.ok ? 0 : RowOfOffset(rowStarts, firstRow, parsed.errorStart);
    NoteQuestionsRead(*app.summary, CommandSummary::Source::Sheet, questions, parsed, errorRow);
    if (compared) CountSimilarGroups(list, *app.summary);
}

/// Replaces "输出" with the result, then appends the held parser messages, where a zero ended
/// the bank, that no question was read (when `questions` is 0), the OK line (when the bank
/// parsed to its end) and the command's closing line to "信息".
CommandOutcome Finish(AppState& app, std::u16string&& result, HeldMessages& held, bool parsed,
                      const RowText& rows, std::size_t questions, std::u16string_view doneMessage) {
    const bool ok = parsed && rows.zeroRow == 0;
    if (auto* output = app.panes.FindPane(kOutputPaneTitle)) {
        output->TakePaneText(std::move(result));
    }
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) {
        held.Release();
        if (rows.zeroRow != 0) info->AppendToPane(ZeroMessage(rows));
        if (questions == 0) info->AppendToPane(kNoQuestionsLine);
        if (ok) info->AppendToPane(kOkLine);
        info->AppendToPane(doneMessage);
    }
    return ok ? CommandOutcome::Completed : CommandOutcome::FormatError;
}

/// "题库" in workbook mode: the line naming the open workbook (WorkbookPath).
void ShowOpenWorkbookInBank(AppState& app) {
    if (auto* bank = app.panes.FindPane(kBankPaneTitle)) {
        bank->SetPaneText(u"已打开Excel文件：");
        bank->AppendToPane(PathDisplayText(app.workbook.WorkbookPath));
        bank->AppendToPane(u"\r\n\r\n");
    }
}

/// The first steps of 57601: workbook mode, the banner, the back end hidden and an open
/// workbook closed. False when there is no back end (the user has been told).
bool BeginOpen(AppState& app) {
    WorkbookState& wb = app.workbook;
    app.SourceMode = true;
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) info->AppendToPane(kExcelModeBanner);
    if (!wb.ExcelStarted) {
        app.ui.ShowMessage(kNoExcelMessage);
        return false;
    }
    wb.Excel.SetVisible(false);
    if (wb.WorkbookOpen) {
        CloseOpenWorkbook(app);
        // "题库" named the workbook just closed: until another one opens, it names none.
        if (auto* bank = app.panes.FindPane(kBankPaneTitle)) bank->SetPaneText(u"");
    }
    return true;
}

/// The steps of 57601 after a file was chosen into WorkbookPath.
CommandOutcome FinishOpen(AppState& app) {
    WorkbookState& wb = app.workbook;
    wb.Excel.SetVisible(true);
    wb.Excel.SetUserControl(false);
    ExcelWorkbook workbook = wb.Workbooks.Open(wb.WorkbookPath);
    if (workbook.IsEmpty()) return CommandOutcome::Failed;
    wb.Workbook = std::move(workbook);
    wb.Sheets = wb.Workbook.Sheets();
    wb.WorkbookOpen = true;
    ShowOpenWorkbookInBank(app);
    if (app.bankOpened) app.bankOpened(Utf16ToPath(wb.WorkbookPath));
    return CommandOutcome::Completed;
}

/// The workbook's own close without saving; its failures are ignored.
void CloseWorkbookIgnoringFailure(WorkbookState& wb) noexcept {
    try {
        wb.Workbook.Close(false, wb.WorkbookPath, false);
    } catch (const AutomationError&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

void StartExcel(AppState& app) {
    WorkbookState& wb = app.workbook;
    bool started = false;
    try {
        std::shared_ptr<ApplicationObject> application =
            wb.CreateApplication ? wb.CreateApplication() : CreateEmbeddedApplication();
        if (application) {
            wb.Excel.AttachDispatch(std::move(application));
            wb.Workbooks = wb.Excel.Workbooks();
            started = true;
        }
    } catch (const AutomationError&) {
        started = false;
    }
    if (!started) {
        wb.Workbooks.ReleaseDispatch();
        wb.Excel.ReleaseDispatch();
        app.ui.ShowMessage(kExcelStartFailedMessage);
    }
    wb.ExcelStarted = started;
    wb.WorkbookOpen = false;
    app.SourceMode = false;
    wb.WorkbookPath.clear();
}

void QuitExcel(AppState& app) {
    WorkbookState& wb = app.workbook;
    if (wb.WorkbookOpen) {
        wb.Sheets.ReleaseDispatch();
        CloseWorkbookIgnoringFailure(wb);
        wb.Workbook.ReleaseDispatch();
        wb.WorkbookOpen = false;
    }
    if (wb.ExcelStarted) {
        wb.Workbooks.ReleaseDispatch();
        try {
            wb.Excel.Quit();
        } catch (const AutomationError&) {
            // The program is ending either way.
        }
        wb.Excel.ReleaseDispatch();
    }
}

void CloseOpenWorkbook(AppState& app) {
    WorkbookState& wb = app.workbook;
    wb.Sheets.ReleaseDispatch();
    CloseWorkbookIgnoringFailure(wb);
    wb.Workbook.ReleaseDispatch();
    wb.WorkbookOpen = false;
    wb.WorkbookPath.clear();
    wb.Workbooks.Close();
}

void CloseWorkbookAndHideExcel(AppState& app) {
    if (app.workbook.ExcelStarted && app.workbook.WorkbookOpen) {
        CloseOpenWorkbook(app);
        app.workbook.Excel.SetVisible(false);
    }
}

bool MayCloseWorkbook(AppState& app) {
    const WorkbookState& wb = app.workbook;
    if (!wb.ExcelStarted || !wb.WorkbookOpen || !app.mayCloseWorkbook) return true;
    return app.mayCloseWorkbook();
}

CommandOutcome OnCloseWorkbook(AppState& app) {
    if (!MayCloseWorkbook(app)) return CommandOutcome::Cancelled;
    app.SourceMode = false;
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) info->SetPaneText(kTextModeBanner);
    if (auto* bank = app.panes.FindPane(kBankPaneTitle)) bank->SetPaneText(u"");
    if (auto* output = app.panes.FindPane(kOutputPaneTitle)) output->SetPaneText(u"");
    CloseWorkbookAndHideExcel(app);
    return CommandOutcome::Completed;
}

CommandOutcome OnOpenWorkbook(AppState& app) {
    if (!MayCloseWorkbook(app)) return CommandOutcome::Cancelled;
    if (!BeginOpen(app)) return CommandOutcome::Refused;
    const auto path = app.ui.ChooseFileToOpen(u"打开",
                                              {{u"Excel文件(*.xlsx)", u"*.xlsx"},
                                               {u"Excel文件(*.xls)", u"*.xls"},
                                               {u"WPS表格和OpenDocument表格(*.et *.ods)",
                                                u"*.et *.ods"},
                                               {u"所有文件(*.*)", u"*.*"}},
                                              app.workbook.WorkbookPath);
    if (!path) return CommandOutcome::Cancelled;
    app.workbook.WorkbookPath = PathText(*path);
    return FinishOpen(app);
}

CommandOutcome OpenWorkbookAt(AppState& app, const std::filesystem::path& path) {
    if (!MayCloseWorkbook(app)) return CommandOutcome::Cancelled;
    if (!BeginOpen(app)) return CommandOutcome::Refused;
    app.workbook.WorkbookPath = PathText(AbsolutePath(path));
    return FinishOpen(app);
}

void SaveWorkbookAs(AppState& app, WorkbookView& view, const std::filesystem::path& path) {
    view.SaveAs(AbsolutePath(path));
    app.workbook.WorkbookPath = PathText(view.Path());
    ShowOpenWorkbookInBank(app);
    if (app.bankOpened) app.bankOpened(view.Path());
}

std::optional<ExcelWorksheet> FindQuestionSheet(AppState& app) {
    WorkbookState& wb = app.workbook;
    try {
        return wb.Sheets.Item(kQuestionSheetName);
    } catch (const AutomationError&) {
        // Missing, or the workbook is gone: the window's visibility tells which.
    }
    const bool visible = wb.Excel.Visible();
    app.ui.ShowMessage(visible ? kNoQuestionSheetMessage : kClosedByUserMessage);
    return std::nullopt;
}

void WriteGroupNumbersToSheet(std::int32_t firstRow, std::int32_t column, const ChoiceList& list,
                              ExcelRange cells) {
    std::int32_t row = firstRow;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next, ++row) {
        cells.PutItem(row, column, q->groupNo);
    }
}

void WritePlainMarks(ExcelRange cells, std::int32_t firstRow, std::int32_t column,
                     const PlainList& list) {
    std::int32_t row = firstRow;
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next, ++row) {
        cells.PutItem(row, column, q->groupNo);
    }
}

CommandOutcome RunChoiceCommandOnWorkbook(AppState& app, CommandId command) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return CommandOutcome::Refused;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return CommandOutcome::Refused;
    const bool marksSheet = command == CommandId::ChoiceFindSimilar;

    const std::function<void()> undoA1 = marksSheet ? MakeA1NotEmpty(*sheet) : nullptr;
    const UsedArea area = ReadUsedArea(*sheet);
    RowText rows = BuildRowText(app, area, u"\t", RowEnd::LastText);
    std::u16string rowText = std::move(rows.text);

    ChoiceList list;
    HeldMessages held(app.panes.FindPane(kInfoPaneTitle));
    const ParseResult parsed = ParseChoiceQuestions(rowText, list, held.handle());
    const ListDecisions decisions = ListDecisions::ForChoices(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    RunPass(held, undoA1, [&] {
        if (command == CommandId::ChoiceFindSimilar) RunNumberSimilarChoices(list.first(), control);
        if (command == CommandId::ChoiceMergeSimilar) RunGroupSimilarChoices(list.first(), control);
    });
    decisions.Report(held);
    if (app.onPassResult && (marksSheet || command == CommandId::ChoiceMergeSimilar)) {
        app.onPassResult({command, list.first(), nullptr, rowText, FirstQuestionRow(area),
                          control.params, &rows.rowStarts});
    }
    NoteSheetParse(
        app, area, rows.rowStarts, list.size(), parsed, list.first(),
        command == CommandId::ChoiceFindSimilar || command == CommandId::ChoiceMergeSimilar);

    if (marksSheet) {
        ExcelRange cells = sheet->Cells();
        cells.PutItem(1, area.columns + 1, kSimilarColumnHeader);
        WriteGroupNumbersToSheet(2, area.columns + 1, list, std::move(cells));
    }

    // The records view the row text: the result is a text of its own.
    std::u16string result;
    std::u16string_view doneMessage;
    switch (command) {
        case CommandId::ChoiceFindSimilar:
            FormatChoicesForExcel(result, list, NumberingMode::GroupNo);
            doneMessage = kMarksWrittenMessage;
            break;
        case CommandId::ChoiceMergeSimilar:
            FormatChoicesForWord(result, list, app.settings.OnlySimilar);
            doneMessage = kMergedMessage;
            break;
        case CommandId::ChoiceFormatExcel:
            FormatChoicesForExcel(result, list, NumberingMode::RunningIndex);
            doneMessage = kExcelLinesMessage;
            break;
        default:
            FormatChoicesForWord(result, list, false);
            doneMessage = kWordTextMessage;
            break;
    }
    const std::size_t questions = list.size();
    ReleaseChoiceList(list);
    std::u16string().swap(rowText);
    return Finish(app, std::move(result), held, parsed.ok, rows, questions, doneMessage);
}

CommandOutcome MarkPlainOnWorkbook(AppState& app) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return CommandOutcome::Refused;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return CommandOutcome::Refused;

    const std::function<void()> undoA1 = MakeA1NotEmpty(*sheet);
    const UsedArea area = ReadUsedArea(*sheet);
    RowText rows = BuildRowText(app, area, u"", RowEnd::LastText);
    std::u16string rowText = std::move(rows.text);

    PlainList list;
    HeldMessages held(app.panes.FindPane(kInfoPaneTitle));
    const ParseResult parsed =
        ParsePlainQuestions(rowText, list, app.settings.PlainMarker,
                            app.settings.PlainMarkerPrefixLength, held.handle());
    const ListDecisions decisions = ListDecisions::ForPlain(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    RunPass(held, undoA1, [&] { RunMarkSimilarPlain(list.first(), control); });
    decisions.Report(held);
    if (app.onPassResult) {
        app.onPassResult({CommandId::PlainMarkSimilar, nullptr, list.first(), rowText,
                          FirstQuestionRow(area), control.params, &rows.rowStarts});
    }
    NoteSheetParse(app, area, rows.rowStarts, list.size(), parsed, list.first(), true);

    {
        ExcelRange cells = sheet->Cells();
        cells.PutItem(1, area.columns + 1, kSimilarColumnHeader);
        WritePlainMarks(std::move(cells), 2, area.columns + 1, list);
    }
    // The records view the row text: the result is a text of its own.
    std::u16string result;
    FormatPlainMarks(result, list);
    const std::size_t questions = list.size();
    ReleasePlainList(list);
    std::u16string().swap(rowText);
    return Finish(app, std::move(result), held, parsed.ok, rows, questions, kMarksWrittenMessage);
}

CommandOutcome MergePlainOnWorkbook(AppState& app) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return CommandOutcome::Refused;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return CommandOutcome::Refused;

    const UsedArea area = ReadUsedArea(*sheet);
    RowText rows = BuildRowText(app, area, u"\t", RowEnd::LastColumn);
    std::u16string rowText = std::move(rows.text);

    PlainList list;
    HeldMessages held(app.panes.FindPane(kInfoPaneTitle));
    const ParseResult parsed =
        ParsePlainQuestions(rowText, list, app.settings.PlainMarker,
                            app.settings.PlainMarkerPrefixLength, held.handle());
    const ListDecisions decisions = ListDecisions::ForPlain(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    held.RunPass([&] { RunGroupSimilarPlain(list.first(), control); });
    decisions.Report(held);
    if (app.onPassResult) {
        app.onPassResult({CommandId::PlainMergeSimilar, nullptr, list.first(), rowText,
                          FirstQuestionRow(area), control.params, &rows.rowStarts});
    }
    NoteSheetParse(app, area, rows.rowStarts, list.size(), parsed, list.first(), true);

    // The records view the row text: the result is a text of its own.
    std::u16string result;
    FormatPlainGroups(result, list, app.settings.OnlySimilar);
    const std::size_t questions = list.size();
    ReleasePlainList(list);
    std::u16string().swap(rowText);
    return Finish(app, std::move(result), held, parsed.ok, rows, questions, kMergedMessage);
}

namespace {

constexpr std::u16string_view kDedupeWrittenMessage =
    u"\r\n：：：去重结果已写入Excel文件最后一列，并在输出窗口输出。\r\n";

std::u16string RowNumber(std::int64_t row) { return Utf8ToUtf16(std::to_string(row)); }

/// Marks each question (list order) "保留" or "重复：第R行" on its own first row (R: the first
/// row of the question kept in its group); "输出" gets the marks, a line a question, and "信息"
/// (through `held`) a line for each question marked as a repeat. Only a dedupe that read the
/// whole sheet and found questions writes the dedupe column: into the column of an earlier
/// dedupe (whose other marks are emptied), else right of the used area. After a format error
/// "信息" also says from which row on the rows were not checked; nothing is written then and
/// the " " a marking command puts into A1 is taken back.
CommandOutcome FinishDedupeOnWorkbook(AppState& app, const ExcelWorksheet& sheet,
                                      const UsedArea& area,
                                      const std::vector<std::int32_t>& groupNos,
                                      const std::vector<std::size_t>& starts,
                                      const ListDecisions& decisions, HeldMessages& held,
                                      const ParseResult& parsed, const RowText& rows,
                                      const std::function<void()>& undoA1) {
    const std::int32_t firstRow = FirstQuestionRow(area);
    std::vector<std::int64_t> questionRows;
    questionRows.reserve(starts.size());
    for (const std::size_t start : starts) {
        questionRows.push_back(
            static_cast<std::int64_t>(RowOfOffset(rows.rowStarts, firstRow, start)));
    }
    const std::vector<std::int32_t> keptOf =
        ChooseKeptQuestions(groupNos, decisions, &held, {0, u"行", &questionRows});
    std::u16string result;
    std::u16string report;
    std::vector<std::u16string> marks;
    marks.reserve(keptOf.size());
    for (std::size_t i = 0; i < keptOf.size(); ++i) {
        std::u16string mark = u"保留";
        if (keptOf[i] >= 0) {
            const std::int64_t keptRow = questionRows[static_cast<std::size_t>(keptOf[i])];
            mark = u"重复：第" + RowNumber(keptRow) + u"行";
            report += u"第" + RowNumber(questionRows[i]) + u"行重复（与第" + RowNumber(keptRow) +
                      u"行相似）\r\n";
        }
        result += mark;
        result += u"\r\n";
        marks.push_back(std::move(mark));
    }
    const bool complete = parsed.ok && rows.zeroRow == 0;
    if (complete && !marks.empty()) {
        ExcelRange cells = sheet.Cells();
        const std::int32_t column = area.dedupeColumn != 0 ? area.dedupeColumn : area.columns + 1;
        cells.PutItem(1, column, kDedupeColumnHeader);
        if (area.dedupeColumn != 0) {
            // The marks of the earlier dedupe go; rows that hold no question keep none.
            std::size_t next = 0;
            for (std::int32_t row = kFirstQuestionRow; row <= area.rows; ++row) {
                while (next < questionRows.size() && questionRows[next] < row) ++next;
                if (next < questionRows.size() && questionRows[next] == row) continue;
                if (!CellValueDisplayText(cells.Item(row, column)).empty()) {
                    cells.ClearItem(row, column);
                }
            }
        }
        for (std::size_t i = 0; i < marks.size(); ++i) {
            cells.PutItem(static_cast<std::int32_t>(questionRows[i]), column,
                          std::u16string_view(marks[i]));
        }
    } else if (undoA1) {
        undoA1();
    }
    if (!report.empty()) held.AppendToPane(u"\r\n" + report);
    if (!parsed.ok) {
        const auto errorRow =
            static_cast<std::int64_t>(RowOfOffset(rows.rowStarts, firstRow, parsed.errorStart));
        const std::int64_t lastRow = std::int64_t{firstRow} + area.rows - kFirstQuestionRow;
        held.AppendToPane(UncheckedLinesMessage(u"", errorRow, lastRow - errorRow + 1));
    }
    decisions.Report(held);
    return Finish(app, std::move(result), held, parsed.ok, rows, marks.size(),
                  marks.empty() ? kNotDedupedMessage : kDedupeWrittenMessage);
}

}  // namespace

CommandOutcome DedupeChoicesOnWorkbook(AppState& app) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return CommandOutcome::Refused;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return CommandOutcome::Refused;

    const std::function<void()> undoA1 = MakeA1NotEmpty(*sheet);
    const UsedArea area = ReadUsedArea(*sheet);
    RowText rows = BuildRowText(app, area, u"\t", RowEnd::LastText, true);
    std::u16string rowText = std::move(rows.text);

    ChoiceList list;
    HeldMessages held(app.panes.FindPane(kInfoPaneTitle));
    const ParseResult parsed = ParseChoiceQuestions(rowText, list, held.handle());
    const ListDecisions decisions = ListDecisions::ForChoices(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    RunPass(held, undoA1, [&] { RunNumberSimilarChoices(list.first(), control); });

    std::vector<std::int32_t> groupNos;
    std::vector<std::size_t> starts;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        groupNos.push_back(q->groupNo);
        starts.push_back(static_cast<std::size_t>(q->stem.data() - rowText.data()));
    }
    ReleaseChoiceList(list);
    std::u16string().swap(rowText);
    return FinishDedupeOnWorkbook(app, *sheet, area, groupNos, starts, decisions, held, parsed,
                                  rows, undoA1);
}

CommandOutcome DedupePlainOnWorkbook(AppState& app) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return CommandOutcome::Refused;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return CommandOutcome::Refused;

    const std::function<void()> undoA1 = MakeA1NotEmpty(*sheet);
    const UsedArea area = ReadUsedArea(*sheet);
    RowText rows = BuildRowText(app, area, u"", RowEnd::LastText, true);
    std::u16string rowText = std::move(rows.text);

    PlainList list;
    HeldMessages held(app.panes.FindPane(kInfoPaneTitle));
    const ParseResult parsed =
        ParsePlainQuestions(rowText, list, app.settings.PlainMarker,
                            app.settings.PlainMarkerPrefixLength, held.handle());
    const ListDecisions decisions = ListDecisions::ForPlain(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    RunPass(held, undoA1, [&] { RunMarkSimilarPlain(list.first(), control); });

    std::vector<std::int32_t> groupNos;
    std::vector<std::size_t> starts;
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
        groupNos.push_back(q->groupNo);
        starts.push_back(static_cast<std::size_t>(q->text.data() - rowText.data()));
    }
    ReleasePlainList(list);
    std::u16string().swap(rowText);
    return FinishDedupeOnWorkbook(app, *sheet, area, groupNos, starts, decisions, held, parsed,
                                  rows, undoA1);
}

std::optional<RowText> ReadQuestionRowsOf(AppState& app, const std::filesystem::path& path,
                                          std::u16string_view separator,
                                          std::int32_t& firstRow, RowText* tabbed) {
    WorkbookState& wb = app.workbook;
    if (!wb.ExcelStarted) {
        app.ui.ShowMessage(kNoExcelMessage);
        return std::nullopt;
    }
    const std::u16string pathText = PathText(AbsolutePath(path));
    ExcelWorkbook workbook = wb.Workbooks.Open(pathText);
    if (workbook.IsEmpty()) throw AutomationError("打开工作簿失败。");
    // Closed without saving however the reading ends.
    struct Closer {
        ExcelWorkbook& workbook;
        const std::u16string& path;
        ~Closer() {
            try {
                workbook.Close(false, path, false);
            } catch (const AutomationError&) {
            } catch (const std::bad_alloc&) {
            }
        }
    } closer{workbook, pathText};
    std::optional<ExcelWorksheet> sheet;
    try {
        sheet = workbook.Sheets().Item(kQuestionSheetName);
    } catch (const AutomationError&) {
        app.ui.ShowMessage(kNoQuestionSheetMessage);
        return std::nullopt;
    }
    const UsedArea area = ReadUsedArea(*sheet);
    firstRow = FirstQuestionRow(area);
    if (tabbed != nullptr) {
        *tabbed = ReadRowText(area.range, kFirstQuestionRow, area.rows, area.columns, u"\t",
                              RowEnd::LastText, true, area.dedupeColumn);
    }
    return ReadRowText(area.range, kFirstQuestionRow, area.rows, area.columns, separator,
                       RowEnd::LastText, true, area.dedupeColumn);
}

std::optional<RowText> ReadQuestionRows(AppState& app, std::u16string_view separator,
                                        std::int32_t& firstRow) {
    if (!app.workbook.WorkbookOpen) {
        app.ui.ShowMessage(kOpenWorkbookFirstMessage);
        return std::nullopt;
    }
    const std::optional<ExcelWorksheet> sheet = FindQuestionSheet(app);
    if (!sheet) return std::nullopt;
    const UsedArea area = ReadUsedArea(*sheet);
    firstRow = FirstQuestionRow(area);
    return BuildRowText(app, area, separator, RowEnd::LastText, true);
}

}  // namespace kalnor
