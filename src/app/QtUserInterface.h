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
    /// adds no extension, asks before replacing a file; the chosen folder becomes current.
    std::optional<std::filesystem::path> ChooseFileToSave(
        std::u16string_view title, const std::vector<FileFilter>& filters,
        std::u16string_view proposedName) override;

private:
    QPointer<QWidget> owner_;
};

/// The name filters of a file dialog. A pattern "*.*" means every file, so it is offered as
/// "*": on Linux many files have no extension (panes saved under their own title, for one).
QStringList NameFiltersFor(const std::vector<FileFilter>& filters);

/// The text of a failed read or write: the message without its closing "！", the file, and the
/// reason when there is one, as in "写文件失败：/home/a/输出：Permission denied".
QString FileErrorText(std::u16string_view message, const std::filesystem::path& path,
                      std::u16string_view reason);

/// The caption of every message box.
inline constexpr const char* kMessageCaption = "Kalnor";

}  // namespace kalnor::app
