#pragma once

// Papers and platform tables read through the import stage: the report that "信息" shows,
// which files the open commands import rather than read as a bank, and the window that shows
// a place of the paper that the import did not understand.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/UserInterface.h"
#include "papers/ImportReport.h"
#include "papers/PaperReader.h"
#include "sources/TextLines.h"

class QLabel;
class QPlainTextEdit;

namespace kalnor {
class UserInterface;
}

namespace kalnor::app {

/// The filter of the import dialogs: papers and the platforms' tables, the office files that
/// LibreOffice converts among them.
inline constexpr std::u16string_view kPaperFilterText =
    u"试卷和题库表格 (*.txt *.csv *.tsv *.xlsx *.xlsm *.json *.docx *.doc *.wps *.rtf *.odt *.xls "
    u"*.et *.ods)";
inline constexpr std::u16string_view kPaperFilterPattern =
    u"*.txt *.csv *.tsv *.xlsx *.xlsm *.json *.docx *.doc *.wps *.rtf *.odt *.xls *.et *.ods";

/// Follows the import report in "信息" when some places were not understood.
inline constexpr std::u16string_view kUnreadLinesHint =
    u"双击“未能识别”的一行，可以在试卷中查看它所在的位置。\r\n";

/// Whether the open commands import `path` as a paper rather than read it as a bank: a .csv,
/// .tsv, .json, .docx, .doc, .wps, .rtf or .odt file, or a workbook (.xlsx, .xlsm, .xls, .et,
/// .ods) without a "$$$" sheet. A workbook
/// that cannot be read as one is not imported (opening it as a workbook says what is wrong).
/// Reads a workbook's package: call it away from the event thread for a large one.
bool ImportsAsPaper(const std::filesystem::path& path);

/// The filters 另存为 offers for the cleaned Word paper of a dedupe or a check, by the paper's
/// kind.
inline constexpr std::u16string_view kWordFilterText = u"Word 文档 (*.docx)";
inline constexpr std::u16string_view kMacroWordFilterText = u"启用宏的 Word 文档 (*.docm)";

/// A Word paper that a dedupe (of "题库") or a check (its batch) ran on to its end: what
/// 另存为 writes as a Word document while "输出" holds that command's result.
struct CleanedWordPaper {
    std::filesystem::path paper;
    std::shared_ptr<const PaperImport> questions;
    /// Which of `questions` the command dropped.
    std::vector<bool> dropped;
    /// The text generation of "输出" holding the command's result.
    std::uint64_t outputGeneration = 0;
};

/// The cleaned Word paper of a command that ran on `bankText`, the bank written of the
/// questions imported from `paper`, and dropped its `droppedLines`: null unless `paper` is a
/// Word document (.docx).
std::optional<CleanedWordPaper> CleanedWordPaperOf(const std::filesystem::path& paper,
                                                   std::shared_ptr<const PaperImport> questions,
                                                   std::u16string_view bankText,
                                                   const std::vector<LineRange>& droppedLines);

/// The name 另存为 proposes for the cleaned paper: "试卷.去重.docx" beside "试卷.docx".
std::u16string CleanedWordPaperName(const CleanedWordPaper& cleaned);

/// The file filter for the cleaned paper: the paper's own kind of Word document.
FileFilter WordFilterOf(const CleanedWordPaper& cleaned);

/// Writes `cleaned` to `target` (WriteCleanedDocx); says why in a message when it cannot.
bool SaveCleanedWordPaper(UserInterface& ui, const CleanedWordPaper& cleaned,
                          const std::filesystem::path& target);

/// A place of an imported paper that the import did not understand, for the click on its line
/// in "信息".
struct UnreadPlace {
    std::filesystem::path paper;
    PaperPlaceUnit unit = PaperPlaceUnit::Line;
    std::size_t line = 0;
    QString sheet;
    /// The line's text as the import report quotes it.
    QString text;
    /// The whole text of a text paper as it was imported (null for sheets and documents).
    std::shared_ptr<const QString> paperText;
};

/// The window "试卷原文": a read-only view of an imported paper at one place. For a text paper
/// it holds the paper's text scrolled to the place's line, that line selected; for a sheet or
/// a document it names the place (sheet and row, or paragraph) and shows its text.
class CPaperPlaceWindow : public QWidget {
    Q_OBJECT

public:
    explicit CPaperPlaceWindow(QWidget* parent);

    /// Shows `place` (and brings the window forward).
    void ShowPlace(const UnreadPlace& place);

    QLabel* PlaceLabel() const noexcept { return placeLabel_; }
    QPlainTextEdit* TextView() const noexcept { return text_; }

private:
    QLabel* placeLabel_;
    QPlainTextEdit* text_;
    /// The text the view holds, so that a second place of the same paper does not fill it again.
    std::shared_ptr<const QString> shown_;
};

}  // namespace kalnor::app
