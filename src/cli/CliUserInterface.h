#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands/UserInterface.h"
#include "sources/Utf.h"

namespace kalnor {

/// The command line's user interface: message boxes become lines on standard error, and no
/// dialog can be answered (paths come from the arguments).
class CliUserInterface final : public UserInterface {
public:
    /// Writes a message-box text and a line feed to standard error.
    void ShowMessage(std::u16string_view text) override {
        WriteMessage(text);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    bool AskOkCancel(std::u16string_view text) override {
        ShowMessage(text);
        return false;
    }
    std::optional<std::filesystem::path> ChooseFileToOpen(std::u16string_view,
                                                          const std::vector<FileFilter>&,
                                                          std::u16string_view) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> ChooseFileToSave(std::u16string_view,
                                                          const std::vector<FileFilter>&,
                                                          std::u16string_view) override {
        return std::nullopt;
    }

    /// Reading or writing a file failed: the message ("读文件失败！") followed by the file, what
    /// it is to the command when it was named (MASTER, NEW), and the system's reason.
    void ShowFileError(std::u16string_view message, const std::filesystem::path& path,
                       std::u16string_view reason) override {
        std::u16string text(message);
        text += u"文件“";
        text += PathDisplayText(PathToUtf16(path));
        text += u"”";
        for (const auto& [named, role] : roles_) {
            if (named != path) continue;
            text += u"（";
            text += role;
            text += u"）";
            break;
        }
        if (!reason.empty()) {
            text += u"：";
            text += reason;
        }
        ShowMessage(text);
    }

    /// Names what the file at `path` is to the command (MASTER, NEW) in file messages.
    void NameFile(const std::filesystem::path& path, std::u16string role) {
        roles_.emplace_back(path, std::move(role));
    }

    /// Writes a text to standard error as UTF-8, as it stands.
    void WriteMessage(std::u16string_view text) {
        const std::string bytes = Utf16ToUtf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }

private:
    std::vector<std::pair<std::filesystem::path, std::u16string>> roles_;
};

}  // namespace kalnor
