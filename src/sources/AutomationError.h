#pragma once

#include <stdexcept>
#include <string>

namespace kalnor {

/// The error every failed spreadsheet operation raises. `what()` is a readable description in
/// UTF-8, shown to the user by the command dispatcher.
class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace kalnor
