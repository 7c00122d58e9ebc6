/*
 * Turns a cell's value into the text the program works with or shows. CellValueDisplayText picks
 * the form by the type the variant holds, sending numbers through NumberText and dates through
 * DateText, which splits the serial into a day and seconds and has CivilFromDays work out the
 * calendar date. CellValueToText adds one rule in front: an error value throws.
 */
#include "sources/CellValue.h"

#include <charconv>
#include <cmath>

#include "sources/AutomationError.h"
#include "sources/XmlText.h"

namespace kalnor {

namespace {

/// Year, month, day of a day count since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) noexcept {
    // Counts from 1 March of year 0, so a leap day is the last day of its counted year. Serial
    // 45296 arrives as 19727 and becomes 739195: era 5, year 2023, day 310, which gives 5 January.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so 2023 becomes 2024 in that
    // example.
    if (m <= 2) ++y;
}

std::string DateText(double serial) {
    // The limit also keeps the later cast to a whole day count in range.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6) return NumberText(serial);
    double days = std::floor(serial);
    long long seconds = std::llround((serial - days) * 86400.0);
    // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which must become
    // 0:00:00 of the next day, not 24:00:00.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    std::string time = std::to_string(seconds / 3600) + ":";
    const long long minutes = seconds / 60 % 60;
    const long long secs = seconds % 60;
    time += (minutes < 10 ? "0" : "") + std::to_string(minutes) + ":";
    time += (secs < 10 ? "0" : "") + std::to_string(secs);
    if (days == 0) return time;
    long long y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // 25569 is the serial of 1970-01-01, the day CivilFromDays counts from.
    CivilFromDays(static_cast<long long>(days) - 25569, y, m, d);
    std::string text = std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d);
    if (seconds != 0) text += " " + time;
    return text;
}

}  // namespace

std::string NumberText(double value) {
    if (value == 0) return "0";  // also -0
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buffer[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

std::u16string CellValueToText(const CellValue& value) {
    if (const auto* error = std::get_if<CellError>(&value)) {
        std::string where;
        // The position is named only when both numbers are set; 0 means unknown.
        if (error->row > 0 && error->column > 0) {
            where = "单元格 " + xlsx::CellName(error->row, error->column) + " ";
        }
        throw AutomationError(where + "的值是错误值 " + xlsx::ToUtf8(error->text) +
                              "，无法转换为文本。");
    }
    return CellValueDisplayText(value);
}

std::u16string CellValueDisplayText(const CellValue& value) {
    struct Visitor {
        std::u16string operator()(std::monostate) const { return {}; }
        std::u16string operator()(double number) const { return xlsx::ToUtf16(NumberText(number)); }
        std::u16string operator()(const std::u16string& text) const { return text; }
        std::u16string operator()(bool flag) const { return flag ? u"TRUE" : u"FALSE"; }
        std::u16string operator()(const CellError& error) const { return error.text; }
        std::u16string operator()(const CellDate& date) const {
            return xlsx::ToUtf16(DateText(date.serial));
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace kalnor
