#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "commands/UserInterface.h"

namespace kalnor::app::test {

/// A user interface whose answers a test sets beforehand; it records every message box and
/// can look at the program at the moment a message box shows.
class ScriptedUi final : public UserInterface {
public:
    void ShowMessage(std::u16string_view text) override {
        messages.emplace_back(text);
        if (onMessage) onMessage(text);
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
    std::function<void(std::u16string_view)> onMessage;
    bool okCancelAnswer = true;
    std::deque<std::optional<std::filesystem::path>> fileAnswers;
    std::u16string lastTitle, lastProposedName;

private:
    std::optional<std::filesystem::path> Answer(std::u16string_view title,
                                                const std::vector<FileFilter>&,
                                                std::u16string_view proposed) {
        lastTitle = title;
        lastProposedName = proposed;
        if (fileAnswers.empty()) return std::nullopt;
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
};

inline QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kalnor::app::test
