#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kalnor {

/// A cell holding an error value such as "#N/A" or "#DIV/0!", with the cell's position in the
/// sheet (1-based) for the description of a failed conversion.
struct CellError {
    std::u16string text;
    std::int32_t row = 0;
    std::int32_t column = 0;
};

/// A date or time: days since 1899-12-30 with the time of day as the fraction, the way the
/// automation interface hands dates over.
struct CellDate {
    double serial = 0;
};

/// What reading a cell gives: nothing, a number, a string, a boolean, an error value or a date.
/// Writing a cell takes a string or a number.
using CellValue = std::variant<std::monostate, double, std::u16string, bool, CellError, CellDate>;

/// The standard conversion of a cell value to text: "" for an empty cell; a number in plain
/// decimal form with at most 15 significant digits ("1", "0.3", "0" for -0), in exponent form
/// beyond that range ("1E+20"); "TRUE"/"FALSE"; a date as "2024/1/5", with " 8:30:00" when it
/// has a time of day, a time alone as "8:30:00". Throws AutomationError for an error value.
std::u16string CellValueToText(const CellValue& value);

/// A number as CellValueToText writes it. Never throws.
std::string NumberText(double value);

/// The text of a cell for display: like CellValueToText, but an error value gives its own text
/// ("#N/A") instead of throwing.
std::u16string CellValueDisplayText(const CellValue& value);

}  // namespace kalnor
