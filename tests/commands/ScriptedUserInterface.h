#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "commands/UserInterface.h"

namespace kalnor {

/// A user interface whose answers a test sets beforehand; it records every message box and
/// can look at the program at the moment a message box shows.
class ScriptedUserInterface final : public UserInterface {
public:
    void ShowMessage(std::u16string_view text) override {
        messages.emplace_back(text);
        if (onMessage) onMessage(text);
    }
    void ShowFileError(std::u16string_view message, const std::filesystem::path& path,
                       std::u16string_view reason) override {
        fileErrors.push_back({path, std::u16string(reason)});
        ShowMessage(message);
    }
    bool AskOkCancel(std::u16string_view text) override {
        messages.emplace_back(text);
        return okCancelAnswer;
    }
    std::optional<std::filesystem::path> ChooseFileToOpen(std::u16string_view title,
                                                          const std::vector<FileFilter>& filters,
                                                          std::u16string_view proposed) override {
        return Answer(title, filters, proposed);
    }
    std::optional<std::filesystem::path> ChooseFileToSave(std::u16string_view title,
                                                          const std::vector<FileFilter>& filters,
                                                          std::u16string_view proposed) override {
        return Answer(title, filters, proposed);
    }

    std::vector<std::u16string> messages;
    /// The file and the reason of every file error, in order (its message is in `messages`).
    struct FileError {
        std::filesystem::path path;
        std::u16string reason;
    };
    std::vector<FileError> fileErrors;
    /// Called with every message-box text, while the box would be showing.
    std::function<void(std::u16string_view)> onMessage;
    bool okCancelAnswer = true;
    /// Answers of the file dialogs in order; an empty optional cancels.
    std::deque<std::optional<std::filesystem::path>> fileAnswers;
    /// What the last file dialog was shown with.
    std::u16string lastTitle, lastProposedName;
    std::vector<FileFilter> lastFilters;

private:
    std::optional<std::filesystem::path> Answer(std::u16string_view title,
                                                const std::vector<FileFilter>& filters,
                                                std::u16string_view proposed) {
        lastTitle = title;
        lastFilters = filters;
        lastProposedName = proposed;
        if (fileAnswers.empty()) return std::nullopt;
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
};

}  // namespace kalnor
