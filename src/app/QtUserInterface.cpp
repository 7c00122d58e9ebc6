#include "app/QtUserInterface.h"

#include <sys/statfs.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <array>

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
    // A folder of the kernel's own is not kept for the next dialog (a failed save into /proc,
    // for one, would otherwise start every later dialog there).
    if (!IsSpecialFileSystem(chosen.absolutePath())) QDir::setCurrent(chosen.absolutePath());
    return ToPath(chosen.absoluteFilePath());
}

void PrepareFileDialog(QFileDialog& dialog, std::u16string_view title,
                       const std::vector<FileFilter>& filters, std::u16string_view proposedName) {
    dialog.setWindowTitle(ToQString(title));
    dialog.setDirectory(DialogStartFolder());
    const QStringList nameFilters = NameFiltersFor(filters);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters.first());
    }
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!proposedName.empty()) dialog.selectFile(ToQString(proposedName));
}

}  // namespace

bool IsSpecialFileSystem(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    for (const char* root : {"/proc", "/sys", "/dev"}) {
        const QString top = QString::fromLatin1(root);
        if (path == top || path.startsWith(top + QLatin1Char('/'))) return true;
    }
    struct statfs info {};
    if (statfs(QFile::encodeName(path).constData(), &info) != 0) return false;
    // The magic numbers of <linux/magic.h>, spelled out so that the header is not needed.
    static constexpr std::array<unsigned long, 17> kSpecial = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x1cd1,      // devpts
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0x62656570,  // configfs
        0x6165676c,  // pstore
        0xcafe4a11,  // bpf
        0xde5e81e4,  // efivarfs
        0x65735543,  // fusectl
        0x19800202,  // mqueue
        0x42494e4d,  // binfmt_misc
        0xf97cff8c,  // selinuxfs
        0x50495045,  // pipefs
    };
    const auto type = static_cast<unsigned long>(info.f_type) & 0xffffffffUL;
    return std::find(kSpecial.begin(), kSpecial.end(), type) != kSpecial.end();
}

QString DialogStartFolder() {
    const QString current = QDir::currentPath();
    if (!IsSpecialFileSystem(current)) return current;
    // A file dialog looks into the current folder as soon as it is made, before it is sent
    // anywhere else: leave the kernel's folder first, so that nothing there is ever probed.
    const QString home = QDir::homePath();
    QDir::setCurrent(home);
    return home;
}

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
    // "读文件失败！这不是普通文件（…）。" names the file after "读文件失败" and keeps the rest.
    const QString whole = ToQString(message);
    const qsizetype mark = whole.indexOf(u'！');
    QString text = mark < 0 ? whole : whole.left(mark);
    text += u'：' + ToQString(PathDisplayText(PathToUtf16(path)));
    const QString rest = mark < 0 ? QString() : whole.mid(mark + 1);
    if (!rest.isEmpty()) text += u'：' + rest;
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
    // Messages quote file names and file content: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    const ArrowCursorWhileAsking arrow;
    box.exec();
}

bool QtUserInterface::AskOkCancel(std::u16string_view text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), ToQString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, owner_);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    const ArrowCursorWhileAsking arrow;
    return box.exec() == QMessageBox::Ok;
}

SaveAnswer AskSaveChanges(QWidget* parent, const QString& name) {
    // The question may come in the middle of a command's busy cursor.
    const ArrowCursorWhileAsking arrow;
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption),
                    QStringLiteral("是否保存对“%1”的更改？").arg(name), QMessageBox::NoButton,
                    parent);
    // The name is a file's: never read as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("不保存(&N)"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return SaveAnswer::Save;
    if (box.clickedButton() == discard) return SaveAnswer::Discard;
    return SaveAnswer::Cancel;
}

std::optional<std::filesystem::path> QtUserInterface::ChooseFileToOpen(
    std::u16string_view title, const std::vector<FileFilter>& filters,
    std::u16string_view proposedName) {
    DialogStartFolder();
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    PrepareFileDialog(dialog, title, filters, proposedName);
    return RunFileDialog(dialog);
}

std::optional<std::filesystem::path> QtUserInterface::ChooseFileToSave(
    std::u16string_view title, const std::vector<FileFilter>& filters,
    std::u16string_view proposedName) {
    DialogStartFolder();
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // A name typed without an extension gets the first filter's one ("*.xlsx" gives "xlsx"),
    // before the dialog asks about replacing a file; "*.*" adds none.
    QString suffix;
    if (!filters.empty()) {
        const QString pattern = ToQString(filters.front().pattern);
        if (pattern.startsWith(QLatin1String("*.")) && pattern != QLatin1String("*.*")) {
            suffix = pattern.mid(2);
        }
    }
    dialog.setDefaultSuffix(suffix);
    PrepareFileDialog(dialog, title, filters, proposedName);
    return RunFileDialog(dialog);
}

}  // namespace kalnor::app
