#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/CommandSummary.h"
#include "commands/Commands.h"
#include "commands/DecisionUse.h"
#include "commands/HeldMessages.h"
#include "commands/WorkbookCommands.h"
#include "decisions/Fingerprint.h"
#include "format/Formatters.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "questions/QuestionExtras.h"
#include "similarity/SimilarityEngine.h"
#include "sources/TextFile.h"
#include "sources/TextLines.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

enum class ChoiceStep { None, Number, Group };
enum class ChoiceFormat { ExcelRunning, ExcelGroupNo, Word };

struct ChoiceCommandRow {
    ChoiceStep step;
    ChoiceFormat format;
    std::u16string_view doneMessage;
};

ChoiceCommandRow TextRow(CommandId command) {
    switch (command) {
        case CommandId::ChoiceFindSimilar:
            return {ChoiceStep::Number, ChoiceFormat::ExcelGroupNo,
                    u"\r\n：：：在输出窗口输出了格式化的可复制到Excel的字符串。\r\n"};
        case CommandId::ChoiceMergeSimilar:
            return {ChoiceStep::Group, ChoiceFormat::Word,
                    u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n"};
        case CommandId::ChoiceFormatExcel:
            return {ChoiceStep::None, ChoiceFormat::ExcelRunning,
                    u"\r\n：：：格式化为可复制到Excel的字符串，并在输出窗口输出。\r\n"};
        case CommandId::ChoiceFormatWord:
        default:
            return {ChoiceStep::None, ChoiceFormat::Word,
                    u"\r\n：：：格式化为可复制到Word的字符串，并在输出窗口输出。\r\n"};
    }
}

/// Replaces "输出" with the result, then appends the held messages, `emptyLine` (that no
/// question was read; may be empty), the OK line (when the bank parsed) and the command's
/// closing line to "信息".
void Finish(AppState& app, std::u16string&& result, HeldMessages& held, bool ok,
            std::u16string_view emptyLine, std::u16string_view doneMessage) {
    if (auto* output = app.panes.FindPane(kOutputPaneTitle)) {
        output->TakePaneText(std::move(result));
    }
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) {
        held.Release();
        if (!emptyLine.empty()) info->AppendToPane(emptyLine);
        if (ok) info->AppendToPane(kOkLine);
        info->AppendToPane(doneMessage);
    }
}

/// The bank line where the malformed question of a failed parse starts (0 after a success).
std::size_t ErrorLine(std::u16string_view text, const ParseResult& parsed) noexcept {
    return parsed.ok ? 0 : LineOfOffset(text, parsed.errorStart);
}

CommandOutcome OutcomeOf(bool ok) {
    return ok ? CommandOutcome::Completed : CommandOutcome::FormatError;
}

/// "信息"'s line for a bank of `questions` questions: kNoQuestionsLine for none, else nothing.
std::u16string_view EmptyLine(std::size_t questions) noexcept {
    return questions == 0 ? kNoQuestionsLine : std::u16string_view();
}

/// The two format commands: no pass, so no question is in a group, and the questions go from
/// the bank text straight into the result without records. Parsing and formatting run as one
/// background step (app.background): a bank of many megabytes takes seconds.
CommandOutcome FormatChoicesOnText(AppState& app, Pane& bank, const ChoiceCommandRow& row) {
    // Everything the step touches is its own: after a cancel it may run on unseen.
    struct Work {
        explicit Work(PaneHandle info) : held(info) {}
        std::u16string storage;
        std::u16string_view text;
        HeldMessages held;
        ParseResult parsed;
        std::size_t questions = 0;
        std::size_t errorLine = 0;
        std::u16string result;
    };
    auto work = std::make_shared<Work>(app.panes.FindPane(kInfoPaneTitle));
    // In the background the step reads a snapshot of the bank: a cancelled step runs on while
    // the pane may change.
    std::function<std::u16string()> snapshot;
    if (app.background) {
        snapshot = bank.SnapshotPaneText();
    } else {
        work->text = bank.ViewPaneText(work->storage);
    }
    const bool wantLine = app.summary != nullptr;
    auto step = [work, snapshot = std::move(snapshot), format = row.format, wantLine,
                 carry = app.carryExtras] {
        if (snapshot) {
            work->storage = snapshot();
            work->text = work->storage;
        }
        std::deque<ChoiceQuestionText> questions;
        work->parsed = ParseChoiceQuestionTexts(work->text, questions, work->held.handle());
        work->questions = questions.size();
        if (wantLine) work->errorLine = ErrorLine(work->text, work->parsed);
        if (format == ChoiceFormat::ExcelRunning) {
            FormatChoiceTextsForExcel(work->result, questions);
        } else {
            ExtrasCarrier extras;
            if (carry) extras.Add(work->text);
            FormatChoiceTextsForWord(work->result, questions, &extras);
        }
    };
    if (!app.background) {
        step();
    } else if (!app.background(step, u"正在格式化题目...")) {
        work->held.Drop();      // the step may run on: what it held never reaches "信息"
        throw PassCancelled{};  // "信息" says so; no pane changes
    }
    const ParseResult parsed = work->parsed;
    if (!parsed.ok) bank.SelectInPane(parsed.errorStart, parsed.errorEnd);
    if (app.summary != nullptr) {
        NoteQuestionsRead(*app.summary, CommandSummary::Source::Text, work->questions, parsed,
                          work->errorLine);
    }
    // The questions viewed the bank text; they are gone before any pane changes.
    Finish(app, std::move(work->result), work->held, parsed.ok, EmptyLine(work->questions),
           row.doneMessage);
    return OutcomeOf(parsed.ok);
}

/// Runs `step` away from the front end's event thread when it has a way to (app.background),
/// else here. A cancel throws PassCancelled with `held` dropped: the step may run on, and what
/// it held must not reach "信息".
template <class Step>
void RunStep(AppState& app, HeldMessages& held, std::u16string_view label, Step&& step) {
    if (!app.background) {
        step();
    } else if (!app.background(std::forward<Step>(step), label)) {
        held.Drop();
        throw PassCancelled{};
    }
}

/// What a similarity workflow on the text bank reads, parses and writes. It is shared with its
/// background steps, which own it after a cancel.
template <class List>
struct TextWork {
    explicit TextWork(PaneHandle info) : held(info) {}
    std::u16string storage;
    std::u16string_view text;
    List list;
    HeldMessages held;
    ParseResult parsed;
    std::size_t errorLine = 0;
    std::u16string result;
};

/// Takes the bank's text for `work`: a view now, or (with background steps) a snapshot that
/// the first step reads, as the pane may change while a cancelled step runs on.
template <class Work>
std::function<void()> TakeBankText(AppState& app, Pane& bank, const std::shared_ptr<Work>& work) {
    if (!app.background) {
        work->text = bank.ViewPaneText(work->storage);
        return [] {};
    }
    return [work, snapshot = bank.SnapshotPaneText()] {
        work->storage = snapshot();
        work->text = work->storage;
    };
}

}  // namespace

CommandOutcome RunChoiceCommandOnText(AppState& app, CommandId command) {
    const ChoiceCommandRow row = TextRow(command);
    PaneHandle bank = app.panes.FindPane(kBankPaneTitle);
    if (bank == nullptr) return CommandOutcome::Completed;
    if (row.step == ChoiceStep::None) return FormatChoicesOnText(app, *bank, row);

    // The records view the bank text, which therefore stays as it is until they are gone.
    // Reading and parsing, then formatting, are background steps; the pass reports progress.
    auto work = std::make_shared<TextWork<ChoiceList>>(app.panes.FindPane(kInfoPaneTitle));
    const bool wantLine = app.summary != nullptr;
    RunStep(app, work->held, u"正在读取题目...",
            [work, take = TakeBankText(app, *bank, work), wantLine] {
                take();
                work->parsed = ParseChoiceQuestions(work->text, work->list, work->held.handle());
                if (wantLine) work->errorLine = ErrorLine(work->text, work->parsed);
            });
    ChoiceList& list = work->list;
    const ParseResult parsed = work->parsed;
    const ListDecisions decisions = ListDecisions::ForChoices(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    work->held.RunPass([&] {
        if (row.step == ChoiceStep::Number) RunNumberSimilarChoices(list.first(), control);
        if (row.step == ChoiceStep::Group) RunGroupSimilarChoices(list.first(), control);
    });
    decisions.Report(work->held);
    if (app.onPassResult) {
        app.onPassResult({command, list.first(), nullptr, work->text, 0, control.params, nullptr,
                          app.carryExtras});
    }
    const bool onlySimilar = command == CommandId::ChoiceMergeSimilar && app.settings.OnlySimilar;
    RunStep(app, work->held, u"正在格式化题目...",
            [work, format = row.format, onlySimilar, carry = app.carryExtras] {
        ExtrasCarrier extras;
        if (carry) extras.Add(work->text);
        switch (format) {
            case ChoiceFormat::ExcelRunning:
                FormatChoicesForExcel(work->result, work->list, NumberingMode::RunningIndex);
                break;
            case ChoiceFormat::ExcelGroupNo:
                FormatChoicesForExcel(work->result, work->list, NumberingMode::GroupNo);
                break;
            case ChoiceFormat::Word:
                // Only the merge command leaves out the questions without a partner; the plain
                // Word format numbers nothing, so it always writes every question.
                FormatChoicesForWord(work->result, work->list, onlySimilar, &extras);
                break;
        }
    });
    // The steps are over (a user can cancel each of them): from here on the panes change.
    if (!parsed.ok) bank->SelectInPane(parsed.errorStart, parsed.errorEnd);
    if (app.summary != nullptr) {
        NoteQuestionsRead(*app.summary, CommandSummary::Source::Text, list.size(), parsed,
                          work->errorLine);
        CountSimilarGroups(list.first(), *app.summary);
    }
    const std::size_t questions = list.size();
    ReleaseChoiceList(list);
    Finish(app, std::move(work->result), work->held, parsed.ok, EmptyLine(questions),
           row.doneMessage);
    return OutcomeOf(parsed.ok);
}

CommandOutcome MergePlainOnText(AppState& app) {
    PaneHandle bank = app.panes.FindPane(kBankPaneTitle);
    if (bank == nullptr) return CommandOutcome::Completed;

    // The records view the bank text, which therefore stays as it is until they are gone.
    // Reading and parsing, then formatting, are background steps; the pass reports progress.
    auto work = std::make_shared<TextWork<PlainList>>(app.panes.FindPane(kInfoPaneTitle));
    const bool wantLine = app.summary != nullptr;
    RunStep(app, work->held, u"正在读取题目...",
            [work, take = TakeBankText(app, *bank, work), wantLine,
             marker = app.settings.PlainMarker, prefix = app.settings.PlainMarkerPrefixLength] {
                take();
                work->parsed = ParsePlainQuestions(work->text, work->list, marker, prefix,
                                                   work->held.handle());
                if (wantLine) work->errorLine = ErrorLine(work->text, work->parsed);
            });
    PlainList& list = work->list;
    const ParseResult parsed = work->parsed;
    const ListDecisions decisions = ListDecisions::ForPlain(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    work->held.RunPass([&] { RunGroupSimilarPlain(list.first(), control); });
    decisions.Report(work->held);
    if (app.onPassResult) {
        app.onPassResult({CommandId::PlainMergeSimilar, nullptr, list.first(), work->text, 0,
                          control.params, nullptr, app.carryExtras});
    }
    RunStep(app, work->held, u"正在格式化题目...",
            [work, onlySimilar = app.settings.OnlySimilar, carry = app.carryExtras] {
                ExtrasCarrier extras;
                if (carry) extras.Add(work->text);
                FormatPlainGroups(work->result, work->list, onlySimilar, &extras);
            });
    if (!parsed.ok) bank->SelectInPane(parsed.errorStart, parsed.errorEnd);
    if (app.summary != nullptr) {
        NoteQuestionsRead(*app.summary, CommandSummary::Source::Text, list.size(), parsed,
                          work->errorLine);
        CountSimilarGroups(list.first(), *app.summary);
    }
    const std::size_t questions = list.size();
    ReleasePlainList(list);
    Finish(app, std::move(work->result), work->held, parsed.ok, EmptyLine(questions),
           u"\r\n：：：相似题目已归并，并在输出窗口输出。\r\n");
    return OutcomeOf(parsed.ok);
}

namespace {

constexpr std::u16string_view kDedupedMessage =
    u"\r\n：：：相似题目已去重，去重后的题库在输出窗口输出。\r\n";

std::u16string Number(std::int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

/// Where a question stands in the bank text: from its first to its last character.
struct QuestionSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// The lines of a text as RemoveLines counts them: each line break ends one, and a last line
/// without a break counts when it is not empty.
std::size_t LineCount(std::u16string_view text) noexcept {
    LineFinder lines(text);
    const std::size_t breaks = lines.LineOf(text.size());
    const bool open = !text.empty() && text.back() != u'\n' && text.back() != u'\r';
    return breaks + (open ? 1 : 0);
}

/// After a format error of `text` (a dedupe's bank, a check-new's batch): the lines from the
/// malformed question on were not checked, so they join `dropped` (to the file's end, whatever
/// follows a zero that cut the text included) and "信息" says which they are. A question that
/// ends on the error's line goes with it: a line is either printed whole or not at all.
/// `fileLines`: the lines of the whole file; `side` and the line numbers name them.
/// The first part alone: adds the lines from the error of a failed parse on to `dropped` and
/// returns the first of them (0-based).
std::size_t DropFromError(std::u16string_view text, const ParseResult& parsed,
                          std::vector<LineRange>& dropped) {
    const std::size_t first = LineOfOffset(text, parsed.errorStart) - 1;
    constexpr std::size_t kToTheEnd = static_cast<std::size_t>(-1);
    if (!dropped.empty() && dropped.back().end > first) {
        dropped.back().end = kToTheEnd;
    } else {
        dropped.push_back({first, kToTheEnd});
    }
    return first;
}

void DropUnchecked(std::u16string_view text, const ParseResult& parsed, std::size_t fileLines,
                   std::u16string_view side, std::vector<LineRange>& dropped, HeldMessages& held) {
    if (parsed.ok) return;
    const std::size_t first = DropFromError(text, parsed, dropped);
    const std::size_t count = fileLines > first ? fileLines - first : 0;
    held.AppendToPane(UncheckedLinesMessage(side, static_cast<std::int64_t>(first) + 1,
                                            static_cast<std::int64_t>(count)));
}

/// Where the file read into "题库" ended at a zero, while the bank still has the size it had.
std::optional<ZeroCut> BankCut(const AppState& app, std::u16string_view bankText) {
    if (app.SourceMode || !app.bankZeroCut || app.bankZeroCut->textSize != bankText.size()) {
        return std::nullopt;
    }
    return app.bankZeroCut->cut;
}

/// Tells "信息" (through `held`) what a zero that cut a text left unread.
void ReportZeroCut(const ZeroCut& cut, std::u16string_view side, HeldMessages& held) {
    const std::size_t count = cut.lines > cut.line ? cut.lines - cut.line : 1;
    held.AppendToPane(ZeroCutMessage(side, static_cast<std::int64_t>(cut.line) + 1,
                                     static_cast<std::int64_t>(count)));
}

/// What the dedupe commands share once the bank is parsed and numbered: the questions'
/// group numbers and spans, in bank order. "输出" gets only what was checked: after a format
/// error the lines from the error on are left out too; a bank whose file ended at a zero is
/// said to be incomplete (the command line prints the file's bytes only up to the zero).
CommandOutcome FinishDedupeOnText(AppState& app, Pane& bank, std::u16string_view text,
                                  const std::vector<std::int32_t>& groupNos,
                                  const std::vector<QuestionSpan>& spans,
                                  const ListDecisions& decisions, HeldMessages& held,
                                  const ParseResult& parsed) {
    const std::optional<ZeroCut> cut = BankCut(app, text);
    const std::vector<std::int32_t> keptOf = ChooseKeptQuestions(groupNos, decisions, &held);
    std::vector<LineRange> dropped;
    LineFinder lines(text);
    std::u16string report;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::size_t first = lines.LineOf(spans[i].begin);
        const std::size_t last = lines.LineOf(spans[i].end);
        if (keptOf[i] < 0) continue;
        dropped.push_back({first, last + 1});
        report += u"删除第" + Number(static_cast<std::int64_t>(i) + 1) + u"题（与第" +
                  Number(std::int64_t{keptOf[i]} + 1) + u"题相似）\r\n";
    }
    if (!report.empty()) held.AppendToPane(u"\r\n" + report);
    DropUnchecked(text, parsed, cut ? cut->lines : LineCount(text), u"", dropped, held);
    if (cut) ReportZeroCut(*cut, u"", held);
    decisions.Report(held);
    if (!parsed.ok) bank.SelectInPane(parsed.errorStart, parsed.errorEnd);
    std::u16string result = RemoveLines(text, dropped);
    app.droppedLines = std::move(dropped);
    const bool ok = parsed.ok && !cut;
    Finish(app, std::move(result), held, ok, EmptyLine(spans.size()),
           spans.empty() ? kNotDedupedMessage : kDedupedMessage);
    return OutcomeOf(ok);
}

}  // namespace

CommandOutcome DedupeChoicesOnText(AppState& app) {
    PaneHandle bank = app.panes.FindPane(kBankPaneTitle);
    if (bank == nullptr) return CommandOutcome::Completed;
    // Reading and parsing is a background step, as for the similarity commands.
    auto work = std::make_shared<TextWork<ChoiceList>>(app.panes.FindPane(kInfoPaneTitle));
    RunStep(app, work->held, u"正在读取题目...", [work, take = TakeBankText(app, *bank, work)] {
        take();
        work->parsed = ParseChoiceQuestions(work->text, work->list, work->held.handle());
    });
    const std::u16string_view text = work->text;
    ChoiceList& list = work->list;
    const ListDecisions decisions = ListDecisions::ForChoices(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    work->held.RunPass([&] { RunNumberSimilarChoices(list.first(), control); });

    std::vector<std::int32_t> groupNos;
    std::vector<QuestionSpan> spans;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        groupNos.push_back(q->groupNo);
        // A question runs from its stem to its answer, which is never empty, and on over the
        // extras lines an imported question carries.
        const auto end =
            static_cast<std::size_t>(q->answer.data() - text.data()) + q->answer.size();
        spans.push_back({static_cast<std::size_t>(q->stem.data() - text.data()),
                         app.carryExtras ? ExtrasEnd(text, end) : end});
    }
    ReleaseChoiceList(list);
    return FinishDedupeOnText(app, *bank, text, groupNos, spans, decisions, work->held,
                              work->parsed);
}

CommandOutcome DedupePlainOnText(AppState& app) {
    PaneHandle bank = app.panes.FindPane(kBankPaneTitle);
    if (bank == nullptr) return CommandOutcome::Completed;
    auto work = std::make_shared<TextWork<PlainList>>(app.panes.FindPane(kInfoPaneTitle));
    RunStep(app, work->held, u"正在读取题目...",
            [work, take = TakeBankText(app, *bank, work), marker = app.settings.PlainMarker,
             prefix = app.settings.PlainMarkerPrefixLength] {
                take();
                work->parsed = ParsePlainQuestions(work->text, work->list, marker, prefix,
                                                   work->held.handle());
            });
    const std::u16string_view text = work->text;
    PlainList& list = work->list;
    const ListDecisions decisions = ListDecisions::ForPlain(app, list);
    PassControl control = MakePassControl(app);
    control.params.notSimilar = decisions.notSimilar();
    work->held.RunPass([&] { RunMarkSimilarPlain(list.first(), control); });

    std::vector<std::int32_t> groupNos;
    std::vector<QuestionSpan> spans;
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
        groupNos.push_back(q->groupNo);
        const auto begin = static_cast<std::size_t>(q->text.data() - text.data());
        const std::size_t end = begin + q->text.size();
        spans.push_back({begin, app.carryExtras ? ExtrasEnd(text, end) : end});
    }
    ReleasePlainList(list);
    return FinishDedupeOnText(app, *bank, text, groupNos, spans, decisions, work->held,
                              work->parsed);
}

namespace {

constexpr std::u16string_view kCheckedMessage =
    u"\r\n：：：新题已对照题库检查，保留的新题在输出窗口输出。\r\n";

/// How ordinary questions are recognised (the settings' marker), as a check's parse needs it.
struct PlainSettings {
    std::u16string marker;
    std::int32_t prefixLength = 0;
};

/// The questions of one side of a check (the bank or the new batch), parsed.
struct CheckSide {
    ChoiceList choices;
    PlainList plains;
    std::vector<const ChoiceQuestion*> choiceList;
    std::vector<const PlainQuestion*> plainList;
    std::vector<QuestionSpan> spans;
    ParseResult parsed;

    /// `eachChoice` or `eachPlain`, when given, sees every question as soon as it is parsed.
    void Parse(const PlainSettings& plain, bool choice, std::u16string_view text, PaneHandle info,
               const std::function<void(const ChoiceQuestion*)>& eachChoice = {},
               const std::function<void(const PlainQuestion*)>& eachPlain = {}) {
        if (choice) {
            parsed = ParseChoiceQuestions(text, choices, info, eachChoice);
            for (const ChoiceQuestion* q = choices.first(); q != nullptr; q = q->next) {
                choiceList.push_back(q);
                spans.push_back(
                    {static_cast<std::size_t>(q->stem.data() - text.data()),
                     static_cast<std::size_t>(q->answer.data() - text.data()) + q->answer.size()});
            }
        } else {
            parsed = ParsePlainQuestions(text, plains, plain.marker, plain.prefixLength, info,
                                         eachPlain);
            for (const PlainQuestion* q = plains.first(); q != nullptr; q = q->next) {
                plainList.push_back(q);
                const auto begin = static_cast<std::size_t>(q->text.data() - text.data());
                spans.push_back({begin, begin + q->text.size()});
            }
        }
    }
    std::vector<std::string> Fingerprints(bool choice) const {
        return choice ? ChoiceFingerprints(choices.first()) : PlainFingerprints(plains.first());
    }
    std::size_t size() const noexcept { return spans.size(); }
};

}  // namespace

namespace {

/// Where the text of the file at `path`, which ReadTextFile found to end at a zero, ends:
/// the file's bytes are read again for the lines that follow the zero (a rare file). None when
/// the file cannot be read again.
std::optional<ZeroCut> ZeroCutOfFile(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    return FindZeroCut(*bytes);
}

/// Whether a file is a workbook: named .xlsx or .xlsm (in any case), or starting as a zip
/// package does.
bool IsWorkbookFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".xlsx" || extension == ".xlsm") return true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;  // a pipe is never read here
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 &&
           magic[3] == 4;
}

}  // namespace

CommandOutcome CheckNewAgainstBank(AppState& app, CommandId command) {
    const bool choice = command == CommandId::ChoiceCheckNew;
    // The new batch first: nothing else happens when it cannot be had.
    std::filesystem::path newPath = app.newBatchPath;
    if (newPath.empty()) {
        const auto chosen = app.ui.ChooseFileToOpen(u"打开新题",
                                                    {{u"文本文件(*.txt)", u"*.txt"},
                                                     {u"Excel文件(*.xlsx)", u"*.xlsx"},
                                                     {u"所有文件(*.*)", u"*.*"}},
                                                    u"");
        if (!chosen) return CommandOutcome::Cancelled;
        newPath = *chosen;
    }
    // A workbook batch is read as the workbook commands read a bank: the rows of its "$$$"
    // sheet below the header, one line a row.
    // The ordinary questions are read without separators, as the workbook commands read them;
    // the kept rows go out with a tab after each cell, read a second time for that.
    std::optional<RowText> newRows;
    RowText tabbedRows;
    std::int32_t newFirstRow = 0;
    if (!app.newBatchText && IsWorkbookFile(newPath)) {
        newRows = ReadQuestionRowsOf(app, newPath, choice ? u"\t" : u"", newFirstRow,
                                     choice ? nullptr : &tabbedRows);
        if (!newRows) return CommandOutcome::Refused;
    }
    // What the background steps read and parse is theirs: after a cancel they may run on.
    struct Work {
        explicit Work(PaneHandle info) : held(info), batchHeld(held.handle()) {}
        std::optional<std::u16string> newText;
        TextFileProblem problem;
        std::optional<ZeroCut> newCut;  // where a text NEW ended at a zero
        std::u16string storage;
        std::u16string_view bankText;
        CheckSide bank, batch;
        HeldMessages held;
        HeldMessages batchHeld;  // the batch's messages, to follow the bank's
    };
    auto work = std::make_shared<Work>(app.panes.FindPane(kInfoPaneTitle));
    HeldMessages& held = work->held;
    if (newRows) {
        work->newText = std::move(newRows->text);
    } else if (app.newBatchText) {
        work->newText = *app.newBatchText;  // a batch the import stage read from a paper
    } else {
        RunStep(app, held, u"正在读取文件...", [work, newPath] {
            bool zero = false;
            work->newText = ReadTextFile(newPath, &work->problem, &zero);
            if (work->newText && zero) work->newCut = ZeroCutOfFile(newPath);
        });
    }
    if (!work->newText) {
        const TextFileProblem& problem = work->problem;
        using Kind = TextFileProblem::Kind;
        if (problem.kind == Kind::NotRegularFile || problem.kind == Kind::TooLarge) {
            app.ui.ShowFileError(problem.kind == Kind::NotRegularFile ? kNotRegularFileMessage
                                                                      : kFileTooLargeMessage,
                                 newPath, u"");
        } else {
            app.ui.ShowFileError(kReadFileFailedMessage, newPath, Utf8ToUtf16(problem.reason));
        }
        return CommandOutcome::Failed;
    }
    const std::u16string& newText = *work->newText;

    // The bank: "题库", or the rows of the "$$$" sheet.
    PaneHandle bankPane = app.panes.FindPane(kBankPaneTitle);
    std::function<std::u16string()> snapshot;
    std::int32_t firstRow = 0;
    std::optional<RowText> rows;
    if (app.SourceMode) {
        rows = ReadQuestionRows(app, choice ? u"\t" : u"", firstRow);
        if (!rows) return CommandOutcome::Refused;
        // The step owns the rows' text: after a cancel it may run on past this function.
        work->storage = std::move(rows->text);
        work->bankText = work->storage;
    } else if (bankPane != nullptr) {
        // A background step reads a snapshot: the pane may change while a cancelled one runs on.
        if (app.background) {
            snapshot = bankPane->SnapshotPaneText();
        } else {
            work->bankText = bankPane->ViewPaneText(work->storage);
        }
    }

    // On the command line, without decisions (which need both sides' fingerprints first), the
    // batch is parsed first and checked against the bank while the bank is parsed. The desktop
    // parses both in a background step and then runs the check, which reports progress.
    const bool whileReading = !app.background && !app.decisions;
    const PlainSettings plainSettings{app.settings.PlainMarker,
                                      app.settings.PlainMarkerPrefixLength};
    RunStep(app, held, u"正在读取题目...",
            [work, snapshot = std::move(snapshot), choice, whileReading, plainSettings] {
                if (snapshot) {
                    work->storage = snapshot();
                    work->bankText = work->storage;
                }
                if (whileReading) {
                    work->batch.Parse(plainSettings, choice, *work->newText,
                                      work->batchHeld.handle());
                    return;
                }
                work->bank.Parse(plainSettings, choice, work->bankText, work->held.handle());
                work->batch.Parse(plainSettings, choice, *work->newText, work->held.handle());
            });
    CheckSide& bank = work->bank;
    CheckSide& batch = work->batch;
    const std::u16string_view bankText = work->bankText;
    std::vector<std::int32_t> matches;
    PassControl control = MakePassControl(app);
    std::optional<AppliedDecisions> applied;
    if (whileReading) {
        try {
            held.RunPass([&] {
                matches =
                    choice ? CheckNewChoicesWhileReading(
                                 batch.choiceList,
                                 [&](const std::function<void(const ChoiceQuestion*)>& take) {
                                     bank.Parse(plainSettings, choice, bankText, held.handle(),
                                                take);
                                 },
                                 control)
                           : CheckNewPlainWhileReading(
                                 batch.plainList,
                                 [&](const std::function<void(const PlainQuestion*)>& take) {
                                     bank.Parse(plainSettings, choice, bankText, held.handle(), {},
                                                take);
                                 },
                                 control);
            });
        } catch (const PassCancelled&) {
            work->batchHeld.Drop();
            throw;
        }
        work->batchHeld.Release();
    } else {
        if (app.decisions) {
            std::vector<std::string> prints = bank.Fingerprints(choice);
            const auto more = batch.Fingerprints(choice);
            prints.insert(prints.end(), more.begin(), more.end());
            applied = ApplyDecisions(*app.decisions, prints);
            if (!applied->notSimilar.empty()) control.params.notSimilar = &applied->notSimilar;
        }
        held.RunPass([&] {
            matches = choice ? CheckNewChoices(bank.choiceList, batch.choiceList, control)
                             : CheckNewPlain(bank.plainList, batch.plainList, control);
        });
    }
    if (app.onCheckNewResult) {
        app.onCheckNewResult({command, &bank.choiceList, &bank.plainList, &batch.choiceList,
                              &batch.plainList, bankText, rows ? firstRow : 0, newText,
                              newFirstRow, &matches, control.params,
                              rows ? &rows->rowStarts : nullptr,
                              newRows ? &newRows->rowStarts : nullptr,
                              app.carryExtras || app.carryBatchExtras});
    }
    // An imported batch's question goes, kept or dropped, with the extras lines it carries.
    if (app.carryBatchExtras) {
        for (QuestionSpan& span : batch.spans) span.end = ExtrasEnd(newText, span.end);
    }

    std::vector<LineRange> dropped;
    LineFinder lines(newText);
    std::u16string report;
    const auto bankSize = static_cast<std::int64_t>(bank.size());
    // A new question by its number in a text file, or by its sheet row in a workbook.
    auto NewQuestionName = [&](std::size_t k) -> std::u16string {
        if (!newRows) return u"新题第" + Number(static_cast<std::int64_t>(k) + 1) + u"题";
        const std::vector<std::size_t>& starts = newRows->rowStarts;
        const auto row = std::upper_bound(starts.begin(), starts.end(), batch.spans[k].begin) -
                         starts.begin();
        return u"新题第" + Number(newFirstRow + std::max<std::int64_t>(row - 1, 0)) + u"行";
    };
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const std::size_t first = lines.LineOf(batch.spans[i].begin);
        const std::size_t last = lines.LineOf(batch.spans[i].end);
        if (matches[i] < 0) continue;
        dropped.push_back({first, last + 1});
        report += u"删除" + NewQuestionName(i) + u"（与";
        if (matches[i] < bankSize) {
            // A workbook's question by its own first row: rows above may hold none.
            report += rows ? u"题库第" +
                                 Number(static_cast<std::int64_t>(RowOfOffset(
                                     rows->rowStarts, firstRow,
                                     bank.spans[static_cast<std::size_t>(matches[i])].begin))) +
                                 u"行"
                           : u"题库第" + Number(std::int64_t{matches[i]} + 1) + u"题";
        } else {
            report += NewQuestionName(static_cast<std::size_t>(matches[i] - bankSize));
        }
        report += u"相似）\r\n";
    }
    if (!report.empty()) held.AppendToPane(u"\r\n" + report);
    // Only what was checked goes out: after a format error of NEW, its lines from the error on
    // stay out too (a workbook's are named by their rows).
    if (!batch.parsed.ok && newRows) {
        const std::vector<std::size_t>& starts = newRows->rowStarts;
        const auto errorRow = static_cast<std::int64_t>(
            RowOfOffset(starts, newFirstRow, batch.parsed.errorStart));
        const std::int64_t lastRow =
            newFirstRow + static_cast<std::int64_t>(starts.empty() ? 0 : starts.size() - 1);
        DropFromError(newText, batch.parsed, dropped);
        held.AppendToPane(UncheckedLinesMessage(
            u"新题", errorRow, std::max<std::int64_t>(lastRow - errorRow + 1, 1)));
    } else {
        DropUnchecked(newText, batch.parsed,
                      work->newCut ? work->newCut->lines : LineCount(newText), u"新题", dropped,
                      held);
    }
    if (work->newCut) ReportZeroCut(*work->newCut, u"新题", held);
    const std::optional<ZeroCut> bankCut = BankCut(app, bankText);
    if (bankCut) ReportZeroCut(*bankCut, u"题库", held);
    if (applied) {
        held.AppendToPane(u"\r\n：：：应用了" +
                          Number(static_cast<std::int64_t>(applied->applied)) + u"条判定。\r\n");
    }
    if (!bank.parsed.ok && !app.SourceMode && bankPane != nullptr) {
        bankPane->SelectInPane(bank.parsed.errorStart, bank.parsed.errorEnd);
    }
    const bool ok = bank.parsed.ok && batch.parsed.ok && (!rows || rows->zeroRow == 0) &&
                    (!newRows || newRows->zeroRow == 0) && !work->newCut && !bankCut;
    // A workbook's ordinary questions were read without separators; the rows printed have a
    // tab after each cell. Both texts have the same lines, the separators holding no breaks.
    const bool tabbed = newRows && !choice;
    std::u16string result = RemoveLines(tabbed ? tabbedRows.text : newText, dropped);
    app.droppedLines = std::move(dropped);
    std::u16string empty;
    if (bank.size() == 0) empty += u"\r\n！！！题库没有读到题目。\r\n";
    if (batch.size() == 0) empty += u"\r\n！！！新题没有读到题目。\r\n";
    Finish(app, std::move(result), held, ok, empty, kCheckedMessage);
    return OutcomeOf(ok);
}

CommandOutcome OpenTextFileAt(AppState& app, const std::filesystem::path& path) {
    try {
        // The step owns what it reads into: after a cancel it may outlive this call.
        struct Read {
            std::optional<std::u16string> text;
            TextFileProblem problem;
            std::optional<ZeroCut> cut;
        };
        auto read = std::make_shared<Read>();
        auto step = [read, path] {
            bool zero = false;
            read->text = ReadTextFile(path, &read->problem, &zero);
            if (read->text && zero) read->cut = ZeroCutOfFile(path);
        };
        if (!app.background) {
            step();
        } else if (!app.background(step, u"正在读取文件...")) {
            // Cancelled: "题库" keeps its text.
            return CommandOutcome::Cancelled;
        }
        if (!read->text) {
            // A pipe or a file too large has its own message, which already says why.
            using Kind = TextFileProblem::Kind;
            const Kind kind = read->problem.kind;
            if (kind == Kind::NotRegularFile || kind == Kind::TooLarge) {
                app.ui.ShowFileError(
                    kind == Kind::NotRegularFile ? kNotRegularFileMessage : kFileTooLargeMessage,
                    path, u"");
            } else {
                app.ui.ShowFileError(kReadFileFailedMessage, path,
                                     Utf8ToUtf16(read->problem.reason));
            }
            return CommandOutcome::Failed;
        }
        app.bankZeroCut.reset();
        if (read->cut) app.bankZeroCut = AppState::BankZeroCut{*read->cut, read->text->size()};
        if (auto* bank = app.panes.FindPane(kBankPaneTitle)) {
            bank->TakePaneText(std::move(*read->text));
        }
    } catch (const std::bad_alloc&) {
        app.ui.ShowMessage(kOutOfMemoryMessage);
        return CommandOutcome::Failed;
    }
    if (app.bankOpened) app.bankOpened(path);
    return CommandOutcome::Completed;
}

namespace {

/// The first steps of opening a text file, before any dialog: text mode, the banner in
/// "信息", and an open workbook closed without saving. False, with nothing changed, when the
/// open workbook may not be closed.
bool EnterTextMode(AppState& app) {
    if (!MayCloseWorkbook(app)) return false;
    app.SourceMode = false;
    if (auto* info = app.panes.FindPane(kInfoPaneTitle)) {
        info->AppendToPane(u"\r\n***进行文本文件操作！\r\n");
    }
    CloseWorkbookAndHideExcel(app);
    return true;
}

}  // namespace

CommandOutcome OnOpenTextFile(AppState& app) {
    if (!EnterTextMode(app)) return CommandOutcome::Cancelled;
    const auto path = app.ui.ChooseFileToOpen(
        u"打开", {{u"文本文件(*.txt)", u"*.txt"}, {u"所有文件(*.*)", u"*.*"}}, u"");
    if (!path) return CommandOutcome::Cancelled;
    return OpenTextFileAt(app, *path);
}

CommandOutcome OpenTextBank(AppState& app, const std::filesystem::path& path) {
    if (!EnterTextMode(app)) return CommandOutcome::Cancelled;
    return OpenTextFileAt(app, path);
}

CommandOutcome OpenImportedBank(AppState& app, std::u16string&& text) {
    if (!EnterTextMode(app)) return CommandOutcome::Cancelled;
    app.bankZeroCut.reset();
    if (auto* bank = app.panes.FindPane(kBankPaneTitle)) bank->TakePaneText(std::move(text));
    app.carryExtras = true;
    return CommandOutcome::Completed;
}

CommandOutcome SavePaneTextAt(AppState& app, const std::filesystem::path& path,
                              std::u16string_view paneText) {
    std::string reason;
    if (!WriteTextFile(path, paneText, &reason)) {
        app.ui.ShowFileError(kWriteFileFailedMessage, path, Utf8ToUtf16(reason));
        return CommandOutcome::Failed;
    }
    return CommandOutcome::Completed;
}

CommandOutcome OnSaveTextFile(AppState& app, std::u16string_view paneTitle,
                              std::u16string_view paneText) {
    const auto path = app.ui.ChooseFileToSave(u"另存为", {{u"所有文件(*.*)", u"*.*"}}, paneTitle);
    if (!path) return CommandOutcome::Cancelled;
    return SavePaneTextAt(app, *path, paneText);
}

}  // namespace kalnor
