#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalnor {

/// One filter line of a file dialog: its text and its pattern ("*.txt").
struct FileFilter {
    std::u16string description;
    std::u16string pattern;
};

/// What the workflows ask of the person in front of the program. The desktop shows dialogs,
/// the command line writes messages to standard error and takes paths from its arguments,
/// tests script the answers. Every message box has the caption "Kalnor".
class UserInterface {
public:
    virtual ~UserInterface() = default;

    /// A message box with a warning icon and an OK button; returns when it is closed.
    virtual void ShowMessage(std::u16string_view text) = 0;

    /// Reading or writing the file at `path` failed: `message` says which ("读文件失败！"),
    /// `reason` why, in the system's words where it gave them. The default shows `message`
    /// alone; the desktop names the file and the reason too.
    virtual void ShowFileError(std::u16string_view message, const std::filesystem::path& path,
                               std::u16string_view reason) {
        static_cast<void>(path);
        static_cast<void>(reason);
        ShowMessage(message);
    }

    /// A message box with OK and Cancel; true for OK.
    virtual bool AskOkCancel(std::u16string_view text) = 0;

    /// The open dialog: `title`, the filters (the first one selected), the file must exist.
    /// Null when cancelled.
    virtual std::optional<std::filesystem::path> ChooseFileToOpen(
        std::u16string_view title, const std::vector<FileFilter>& filters,
        std::u16string_view proposedName) = 0;

    /// The save dialog, asking before an existing file is replaced. Null when cancelled.
    virtual std::optional<std::filesystem::path> ChooseFileToSave(
        std::u16string_view title, const std::vector<FileFilter>& filters,
        std::u16string_view proposedName) = 0;
};

}  // namespace kalnor
