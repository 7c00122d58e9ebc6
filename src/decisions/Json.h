#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalnor {

/// Why a document is not JSON, and where: 1-based line and column (in characters).
struct JsonProblem {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string what;  ///< a phrase in Chinese, for a message
};

/// Checks a whole UTF-8 document (RFC 8259: one value, whitespace around it) without building
/// anything from it: time linear in its size, memory bounded by its longest string and its
/// largest object's member names. Refuses invalid UTF-8, a repeated member name in an object,
/// and nesting deeper than 64. Returns false and fills `problem` when it is not accepted.
/// Throws std::bad_alloc only.
bool CheckJson(std::string_view document, JsonProblem& problem);

/// Where a value starts in a document, to be read from there again.
struct JsonPlace {
    std::size_t offset = 0;     ///< in bytes
    std::size_t line = 1;       ///< 1-based
    std::size_t lineStart = 0;  ///< offset of the line's first byte
    std::size_t column = 1;     ///< 1-based, in characters
};

/// One value as a JsonScanner sees it: its kind and place; a string's text and a number's
/// value are read, arrays and objects only located.
struct JsonItem {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    /// 1-based line and column (in characters) of the value's first character.
    std::size_t line = 0;
    std::size_t column = 0;
    JsonPlace place;
    std::string text;  ///< a string's text (UTF-8)
    double number = 0;
};

/// A member of an object as a JsonScanner reads it.
struct JsonMember {
    std::string name;
    JsonItem value;
};

/// Reads a document that CheckJson accepted, one level at a time, so that nothing larger than
/// one object's members is ever held: a reader with a fixed layout in mind looks at the values
/// it needs and passes over the rest. Every call takes time linear in what it passes over.
class JsonScanner {
public:
    /// `document` must have passed CheckJson and must outlive the scanner.
    explicit JsonScanner(std::string_view document) : text_(document) {}

    /// The document's one value.
    JsonItem Top() const;
    /// The members of the object `object` (Kind::Object), in document order.
    std::vector<JsonMember> Members(const JsonItem& object) const;
    /// Calls each(item) for every item of the array `array` (Kind::Array), in order; stops
    /// early when each returns false.
    void Items(const JsonItem& array, const std::function<bool(const JsonItem&)>& each) const;

private:
    std::string_view text_;
};

/// Appends `text` (UTF-8) as a JSON string with its quotes: quotes, backslashes and control
/// characters escaped, everything else as it stands.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kalnor
