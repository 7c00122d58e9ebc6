#include "app/QtUserInterface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "sources/Utf.h"

namespace kalnor::app {

namespace {

/// While a dialog asks the user something, the arrow replaces a command's busy cursor.
class ArrowCursorWhileAsking {
public:
    ArrowCursorWhileAsking() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursorWhileAsking() { QApplication::restoreOverrideCursor(); }
    ArrowCursorWhileAsking(const ArrowCursorWhileAsking&) = delete;
    ArrowCursorWhileAsking& operator=(const ArrowCursorWhileAsking&) = delete;
};

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

/// Runs a file dialog over `owner`; on acceptance the chosen file's folder becomes the
/// process's current folder, so that the next dialog starts there.
std::optional<std::filesystem::path> RunFileDialog(QFileDialog& dialog) {
    const ArrowCursorWhileAsking arrow;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QFileInfo chosen(files.first());
    QDir::setCurrent(chosen.absolutePath());
    return ToPath(chosen.absoluteFilePath());
}

void PrepareFileDialog(QFileDialog& dialog, std::u16string_view title,
                       const std::vector<FileFilter>& filters, std::u16string_view proposedName) {
    dialog.setWindowTitle(ToQString(title));
    dialog.setDirectory(QDir::currentPath());
    const QStringList nameFilters = NameFiltersFor(filters);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters.first());
    }
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!proposedName.empty()) dialog.selectFile(ToQString(proposedName));
}

}  // namespace

QStringList NameFiltersFor(const std::vector<FileFilter>& filters) {
    QStringList result;
    for (const FileFilter& filter : filters) {
        QString description = ToQString(filter.description);
        const QString pattern = ToQString(filter.pattern);
        if (pattern == QLatin1String("*.*")) {
            const QString suffix = QStringLiteral("(*.*)");
            if (description.endsWith(suffix)) {
                description.chop(suffix.size());
            }
            result << description + QStringLiteral("(*)");
        } else if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
            result << description;
        } else {
            result << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
        }
    }
    return result;
}

QString FileErrorText(std::u16string_view message, const std::filesystem::path& path,
                      std::u16string_view reason) {
    QString text = ToQString(message);
    if (text.endsWith(u'！')) text.chop(1);
    text += u'：' + ToQString(PathDisplayText(PathToUtf16(path)));
    if (!reason.empty()) text += u'：' + ToQString(reason);
    return text;
}

void QtUserInterface::ShowFileError(std::u16string_view message, const std::filesystem::path& path,
                                    std::u16string_view reason) {
    ShowMessage(FileErrorText(message, path, reason).toStdU16String());
}

void QtUserInterface::ShowMessage(std::u16string_view text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), ToQString(text),
                    QMessageBox::Ok, owner_);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    const ArrowCursorWhileAsking arrow;
    box.exec();
}

bool QtUserInterface::AskOkCancel(std::u16string_view text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), ToQString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, owner_);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    const ArrowCursorWhileAsking arrow;
    return box.exec() == QMessageBox::Ok;
}

std::optional<std::filesystem::path> QtUserInterface::ChooseFileToOpen(
    std::u16string_view title, const std::vector<FileFilter>& filters,
    std::u16string_view proposedName) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    PrepareFileDialog(dialog, title, filters, proposedName);
    return RunFileDialog(dialog);
}

std::optional<std::filesystem::path> QtUserInterface::ChooseFileToSave(
    std::u16string_view title, const std::vector<FileFilter>& filters,
    std::u16string_view proposedName) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setDefaultSuffix(QString());
    PrepareFileDialog(dialog, title, filters, proposedName);
    return RunFileDialog(dialog);
}

}  // namespace kalnor::app
