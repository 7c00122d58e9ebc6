#pragma once

#include <cstdio>
#include <string>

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

    /// Writes a text to standard error as UTF-8, as it stands.
    void WriteMessage(std::u16string_view text) {
        const std::string bytes = Utf16ToUtf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }
};

}  // namespace kalnor
