#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalnor {

/// One value of a small JSON document: what the decisions file needs, no more. Texts are
/// UTF-8; numbers are kept as doubles.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;
    /// Where the value starts in the document: 1-based line and column (in characters).
    std::size_t line = 0;
    std::size_t column = 0;

    /// The member named `name` of an object, or null.
    const JsonValue* Find(std::string_view name) const noexcept;
};

/// Why a document is not JSON, and where: 1-based line and column (in characters).
struct JsonProblem {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string what;  ///< a phrase in Chinese, for a message
};

/// Parses a whole UTF-8 document (RFC 8259: one value, whitespace around it). Refuses
/// invalid UTF-8, a repeated member name in an object, and nesting deeper than 64.
/// Returns false and fills `problem` when the document is not accepted.
/// Throws std::bad_alloc only.
bool ParseJson(std::string_view document, JsonValue& value, JsonProblem& problem);

/// Appends `text` (UTF-8) as a JSON string with its quotes: quotes, backslashes and control
/// characters escaped, everything else as it stands.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kalnor
