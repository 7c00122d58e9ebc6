#pragma once

#include <QPointer>
#include <QWidget>

#include "commands/UserInterface.h"

namespace kalnor::app {

/// The desktop's answers to the workflows: message boxes captioned "Kalnor" with a warning
/// icon, and the file dialogs. Every dialog is owned by the main window.
class QtUserInterface final : public UserInterface {
public:
    /// Dialogs are shown over `owner` (may be set later, once the main window exists).
    explicit QtUserInterface(QWidget* owner = nullptr) : owner_(owner) {}

    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowMessage(std::u16string_view text) override;
    /// The message box of FileErrorText.
    void ShowFileError(std::u16string_view message, const std::filesystem::path& path,
                       std::u16string_view reason) override;
    bool AskOkCancel(std::u16string_view text) override;

    /// The open dialog: starts in the current folder with `proposedName` in the name field;
    /// the chosen file must exist and its folder becomes the current folder.
    std::optional<std::filesystem::path> ChooseFileToOpen(
        std::u16string_view title, const std::vector<FileFilter>& filters,
        std::u16string_view proposedName) override;

    /// The save dialog: starts in the current folder with `proposedName` in the name field,
    /// adds the first filter's extension to a name without any "." (none for "*.*"), asks
    /// before replacing a file; the chosen folder becomes current.
    std::optional<std::filesystem::path> ChooseFileToSave(
        std::u16string_view title, const std::vector<FileFilter>& filters,
        std::u16string_view proposedName) override;

private:
    QPointer<QWidget> owner_;
};

/// The name filters of a file dialog. A pattern "*.*" means every file, so it is offered as
/// "*": on Linux many files have no extension (panes saved under their own title, for one).
QStringList NameFiltersFor(const std::vector<FileFilter>& filters);

/// The text of a failed read or write: the message up to its first "！", the file, then what
/// the message says after that "！" and the reason, when there are, each after a "：", as in
/// "写文件失败：/home/a/输出：Permission denied".
QString FileErrorText(std::u16string_view message, const std::filesystem::path& path,
                      std::u16string_view reason);

/// Whether `folder` lies on a file system of the kernel's own (processes, devices, control
/// groups and the like): listing such a folder can take the file dialog's type detection
/// forever, so no dialog starts there. Decided by the mount point's name and by the file
/// system's type as statfs gives it.
bool IsSpecialFileSystem(const QString& folder);

/// The folder the next file dialog starts in: the current folder, or the home folder when the
/// current one lies on a special file system (the process then moves to the home folder, so
/// that a dialog made afterwards never looks into the special one).
QString DialogStartFolder();

/// What the user answers when a file with unsaved changes is about to be closed.
enum class SaveAnswer { Save, Discard, Cancel };

/// The message box "是否保存对“NAME”的更改？" with "保存", "不保存" and "取消" over `parent`
/// (the name shown as plain text); Escape or closing the box is "取消".
SaveAnswer AskSaveChanges(QWidget* parent, const QString& name);

/// The caption of every message box.
inline constexpr const char* kMessageCaption = "Kalnor";

}  // namespace kalnor::app
