/*
 * Decides from a file name how a bank file is opened, and keeps the recent-files list in
 * QSettings. Adding or removing a path reads the list, edits the copy and stores it whole, so
 * nothing is held in memory between calls.
 */
#include "app/BankFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace kalnor::app {

namespace {

const QString kRecentFilesKey = QStringLiteral("RecentFiles");

void StoreRecentFiles(const QStringList& files) {
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    store.setValue(kRecentFilesKey, files);
}

}  // namespace

BankFileKind KindOfBankFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    // Only what follows the last dot counts: "a.xls.csv" is no workbook, and a name without a dot
    // falls through both loops to Text.
    for (const char* workbook : {"xlsx", "xlsm", "xls", "et", "ods"}) {
        if (suffix.compare(QLatin1String(workbook), Qt::CaseInsensitive) == 0) {
            return BankFileKind::Workbook;
        }
    }
    for (const char* paper : {"csv", "tsv", "json", "docx", "doc", "wps", "rtf", "odt"}) {
        if (suffix.compare(QLatin1String(paper), Qt::CaseInsensitive) == 0) {
            return BankFileKind::Paper;
        }
    }
    return BankFileKind::Text;
}

QStringList RecentFiles() {
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    QStringList files = store.value(kRecentFilesKey).toStringList();
    files.removeAll(QString());
    if (files.size() > kMaxRecentFiles) files.resize(kMaxRecentFiles);
    return files;
}

void AddRecentFile(const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    // Removing first moves a reopened file to the top instead of listing it twice; a ninth path
    // pushes out the oldest.
    files.removeAll(absolute);
    files.prepend(absolute);
    if (files.size() > kMaxRecentFiles) files.resize(kMaxRecentFiles);
    StoreRecentFiles(files);
}

void RemoveRecentFile(const QString& path) {
    // The match is exact and `path` is not made absolute here, so pass an entry as RecentFiles
    // returned it.
    QStringList files = RecentFiles();
    files.removeAll(path);
    StoreRecentFiles(files);
}

void ClearRecentFiles() { StoreRecentFiles({}); }

}  // namespace kalnor::app
