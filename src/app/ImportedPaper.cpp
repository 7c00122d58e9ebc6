/*
 * Serves papers that go through the import: it writes a Word paper out again without its dropped
 * questions, and shows the user a place in a paper. CleanedWordPaperOf gathers the path, the
 * questions and the dropped ones; the file name, the filter and the save all work from that
 * record. ImportsAsPaper stands apart and decides whether a file takes the import route at all.
 * The place window is kept when closed and remembers which paper text it holds.
 */
#include "app/ImportedPaper.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

#include "commands/UserInterface.h"
#include "papers/CanonicalBank.h"
#include "papers/DocxCleaner.h"
#include "papers/PaperFile.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XlsxWorkbook.h"

namespace kalnor::app {

namespace {


// The length is passed along because a view need not end in a zero; the QString makes its own copy
// of the characters.
QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

}  // namespace

std::optional<CleanedWordPaper> CleanedWordPaperOf(const std::filesystem::path& paper,
                                                   std::shared_ptr<const PaperImport> questions,
                                                   std::u16string_view bankText,
                                                   const std::vector<LineRange>& droppedLines) {
    // Ruling out null here is what lets SaveCleanedWordPaper dereference `questions` without a
    // check.
    if (questions == nullptr || PaperFileKindOf(paper) != PaperFileKind::Word) return std::nullopt;
    CleanedWordPaper cleaned;
    cleaned.paper = paper;
    // Must run before the move below, which leaves `questions` null.
    cleaned.dropped = DroppedQuestionsOfBank(bankText, droppedLines, questions->questions.size());
    cleaned.questions = std::move(questions);
    return cleaned;
}

std::u16string CleanedWordPaperName(const CleanedWordPaper& cleaned) {
    std::filesystem::path name = cleaned.paper;
    // Taken from the untouched path, as the next line strips it from the copy: "exam.docx" becomes
    // "exam.去重.docx" in the same folder.
    const std::u16string extension = PathToUtf16(cleaned.paper.extension());
    name.replace_extension();
    return PathToUtf16(name) + u".去重" + extension;
}

FileFilter WordFilterOf(const CleanedWordPaper& cleaned) {
    if (SameWordKind(cleaned.paper, u"x.docm")) return {std::u16string(kMacroWordFilterText), u"*.docm"};
    return {std::u16string(kWordFilterText), u"*.docx"};
}

bool SaveCleanedWordPaper(UserInterface& ui, const CleanedWordPaper& cleaned,
                          const std::filesystem::path& target) {
    // Tested before anything is written. On both failures the user has already been told when
    // false is returned, so a caller need not report it again.
    if (!SameWordKind(cleaned.paper, target)) {
        ui.ShowMessage(u"去重后的 Word 试卷要保存为与原试卷相同类型的文件（" +
                       PathToUtf16(cleaned.paper.extension()) + u"）。");
        return false;
    }
    const DocxPaperWrite written =
        WriteCleanedDocx(cleaned.paper, target, *cleaned.questions, cleaned.dropped, false);
    if (written.problem.empty()) return true;
    ui.ShowMessage(written.problem);
    return false;
}

bool ImportsAsPaper(const std::filesystem::path& path) {
    switch (PaperFileKindOf(path)) {
        case PaperFileKind::Delimited:
        case PaperFileKind::Word:
        case PaperFileKind::Json:
        case PaperFileKind::Other:
            return true;
        case PaperFileKind::Workbook:
            break;
        case PaperFileKind::Text:
            return false;
    }
    // A workbook with the question sheet is a bank, opened in workbook mode as always.
    try {
        // The file name cannot tell a bank from a paper here, so the workbook is opened to look
        // for the sheet. One that fails with an AutomationError counts as no paper; other
        // exceptions pass through to the caller.
        const auto workbook = xlsx::WorkbookModel::Open(path);
        return !workbook->HasSheet(u"$$$");
    } catch (const AutomationError&) {
        return false;
    }
}

// Qt::Window gives it a frame of its own despite the parent, which still owns and deletes it.
CPaperPlaceWindow::CPaperPlaceWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("paperPlaceWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    placeLabel_ = new QLabel(this);
    placeLabel_->setTextFormat(Qt::PlainText);
    placeLabel_->setWordWrap(true);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // The text stays selectable and copyable; only changing it is refused.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(placeLabel_);
    layout->addWidget(text_, 1);
    resize(720, 480);
}

void CPaperPlaceWindow::ShowPlace(const UnreadPlace& place) {
    const QString name = QFileInfo(ToQString(PathToUtf16(place.paper))).fileName();
    const std::u16string sheet = place.sheet.toStdU16String();
    const QString where = ToQString(PaperPlaceText(place.unit, place.line, sheet));
    setWindowTitle(QStringLiteral("试卷原文 - %1").arg(name));
    placeLabel_->setText(QStringLiteral("%1 %2（只读）").arg(name, where));
    // Without a full text the pane gets just the snippet. `shown_` is reset because otherwise a
    // later place in the earlier paper would seem to be loaded already, and the snippet would
    // stay.
    if (place.paperText == nullptr) {
        // A sheet or a document: its place and the text the import found there.
        shown_.reset();
        text_->setPlainText(place.text);
        text_->selectAll();
    } else {
        // Another place in the same paper skips the reload and only moves the cursor.
        if (shown_ != place.paperText) {
            text_->setPlainText(*place.paperText);
            shown_ = place.paperText;
        }
        QTextDocument* document = text_->document();
        const int block = static_cast<int>(place.line) - 1;
        QTextBlock line = document->findBlockByNumber(block);
        if (!line.isValid()) line = document->lastBlock();
        QTextCursor cursor(line);
        // The anchor stays at the start of the block, so the whole line ends up selected.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        text_->setTextCursor(cursor);
        text_->centerCursor();
    }
    show();
    raise();
    activateWindow();
}

}  // namespace kalnor::app
