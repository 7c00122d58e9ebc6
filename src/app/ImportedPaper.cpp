#include "app/ImportedPaper.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

#include "papers/CanonicalBank.h"
#include "papers/PaperFile.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XlsxWorkbook.h"

namespace kalnor::app {

namespace {

std::u16string Number(std::size_t n) { return Utf8ToUtf16(std::to_string(n)); }

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

}  // namespace

std::u16string UnreadLineText(const PaperImport& paper, const PaperUnreadLine& line) {
    return PaperPlaceText(paper.unit, line.line, line.sheet) + u"未能识别：" + line.text;
}

std::u16string ImportReportText(const PaperImport& paper, bool plainBank) {
    // The same report as the command line's import prints on standard error.
    constexpr int kTypes = 6;
    std::size_t counts[kTypes] = {};
    std::size_t comments = 0;
    for (const PaperQuestion& q : paper.questions) {
        ++counts[static_cast<int>(q.type)];
        if (!IsBankChoiceQuestion(q)) ++comments;
    }
    std::u16string report = u"读入题目" + Number(paper.questions.size()) + u"道：";
    for (int type = 0; type < kTypes; ++type) {
        if (type > 0) report += u"，";
        report += PaperQuestionTypeName(static_cast<PaperQuestionType>(type));
        report += Number(counts[type]) + u"道";
    }
    report += u"。\r\n答案来自答案表：" + Number(paper.answersFromKey) + u"道。\r\n";
    if (!plainBank && comments > 0) {
        report += u"不能作为选择题写入题库（写为注释行）：" + Number(comments) + u"道。\r\n";
    }
    for (const PaperUnreadLine& line : paper.unread) {
        report += UnreadLineText(paper, line);
        report += u"\r\n";
    }
    return report;
}

bool ImportsAsPaper(const std::filesystem::path& path) {
    switch (PaperFileKindOf(path)) {
        case PaperFileKind::Delimited:
        case PaperFileKind::Word:
        case PaperFileKind::Json:
            return true;
        case PaperFileKind::Workbook:
            break;
        case PaperFileKind::Text:
        case PaperFileKind::Other:
            return false;
    }
    // A workbook with the question sheet is a bank, opened in workbook mode as always.
    try {
        const auto workbook = xlsx::WorkbookModel::Open(path);
        return !workbook->HasSheet(u"$$$");
    } catch (const AutomationError&) {
        return false;
    }
}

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
    if (place.paperText == nullptr) {
        // A sheet or a document: its place and the text the import found there.
        shown_.reset();
        text_->setPlainText(place.text);
        text_->selectAll();
    } else {
        if (shown_ != place.paperText) {
            text_->setPlainText(*place.paperText);
            shown_ = place.paperText;
        }
        QTextDocument* document = text_->document();
        const int block = static_cast<int>(place.line) - 1;
        QTextBlock line = document->findBlockByNumber(block);
        if (!line.isValid()) line = document->lastBlock();
        QTextCursor cursor(line);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        text_->setTextCursor(cursor);
        text_->centerCursor();
    }
    show();
    raise();
    activateWindow();
}

}  // namespace kalnor::app
