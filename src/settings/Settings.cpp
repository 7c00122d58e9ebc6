/*
 * Converts between the settings and the texts of the dialog that edits them. Numbers are read
 * leniently, so unreadable text becomes 0 rather than an error, and the range check in
 * ApplySettingsDialog then refuses it. That function works in two stages, numbers first and marker
 * second, and each stage stores its values only after its own check passes. In the other
 * direction, SettingsDialogInitialFields formats a Settings object into texts, and the defaults go
 * through the same path from a fresh object.
 */
#include "settings/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kalnor {
namespace {

bool IsLeadingBlank(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// Widens char by char without decoding, so it is correct for ASCII only; the callers here pass
// formatted numbers.
std::u16string FromAscii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

}  // namespace

std::int32_t ReadLimitText(std::u16string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsLeadingBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and clamp, so that a long run of digits saturates instead of
    // wrapping around to a small or negative limit.
    std::int64_t value = 0;
    // One above the largest 32-bit value, so that the magnitude of -2147483648 still fits before
    // the sign is applied.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Once past the cap, further digits are consumed but ignored, so value stays below about
        // 2.2e10. "99999999999" stops growing at 9999999999 and is then clamped to 2147483647.
        if (value <= kCap) value = value * 10 + (text[i] - u'0');
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

double ReadRatioText(std::u16string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsLeadingBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Gather the longest prefix of the form digits [. digits] [e [sign] digits] as ASCII.
    std::string number;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." alone is not.
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
        number.push_back(static_cast<char>(text[i]));
    }
    if (i < text.size() && text[i] == u'.') {
        number.push_back('.');
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
            number.push_back(static_cast<char>(text[i]));
        }
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        // Looks ahead with a second index and appends the exponent only once a digit is found;
        // "0.5e+" therefore reads as 0.5.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            exponent.push_back(static_cast<char>(text[j]));
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j) {
                exponent.push_back(static_cast<char>(text[j]));
            }
            number += exponent;
        }
    }
    double value = 0.0;
    // The sign was held back above because from_chars does not accept a leading plus; it also
    // ignores the locale, so the point is always '.'.
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Like the C library: too large gives infinity, too small gives zero.
        value = number.find("e-") != std::string::npos ? 0.0
                                                       : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::u16string FormatRatioText(double ratio) {
    char buffer[64];
    // %g alone would switch to exponent form only below 0.0001. Zero is excluded and shows as "0".
    if (std::fabs(ratio) < 0.1 && ratio != 0.0) {
        // Exponent form with six significant digits and the mantissa's trailing zeros dropped.
        std::snprintf(buffer, sizeof buffer, "%.5e", ratio);
        std::string text(buffer);
        const auto e = text.find('e');
        // 0.05 prints as "5.00000e-02"; the mantissa shrinks to "5." and then "5", and rejoining
        // the exponent gives "5e-02".
        std::string mantissa = text.substr(0, e);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        return FromAscii((mantissa + text.substr(e)).c_str());
    }
    std::snprintf(buffer, sizeof buffer, "%g", ratio);
    return FromAscii(buffer);
}

SettingsDialogFields SettingsDialogInitialFields(const Settings& settings) {
    SettingsDialogFields fields;
    fields.ratioText = FormatRatioText(settings.SimilarityRatio);
    fields.limitText = FromAscii(std::to_string(settings.EditDistanceLimit).c_str());
    fields.markerText = settings.PlainMarker;
    fields.onlySimilar = settings.OnlySimilar;
    return fields;
}

SettingsDialogFields SettingsDialogDefaultFields() {
    return SettingsDialogInitialFields(Settings{});
}

SettingsVerdict ApplySettingsDialog(Settings& settings, const SettingsDialogFields& fields) {
    const std::int32_t limit = ReadLimitText(fields.limitText);
    const double ratio = ReadRatioText(fields.ratioText);
    // Both bounds are exclusive, so "0" and "1" are refused as ratios. Written as negated
    // comparisons, the test would also refuse a NaN.
    if (limit < 1 || !(ratio > 0.0) || !(ratio < 1.0)) {
        return SettingsVerdict::ParametersRefused;
    }
    settings.SimilarityRatio = ratio;
    settings.EditDistanceLimit = limit;
    settings.OnlySimilar = fields.onlySimilar;

    std::size_t stars = 0;
    for (char16_t c : fields.markerText) {
        if (c == u'*') ++stars;
    }
    // The length is taken before blanks are dropped, so spaces and tabs count towards the 15
    // characters allowed.
    if (stars != 1 || fields.markerText.size() >= 16) {
        return SettingsVerdict::MarkerRefused;
    }
    std::u16string marker;
    std::int32_t prefixLength = 0;
    for (char16_t c : fields.markerText) {
        if (c == u' ' || c == u'\t') continue;
        // Measured in the filtered marker, not the typed text: "a b*c" is stored as "ab*c" with
        // prefix length 2.
        if (c == u'*') prefixLength = static_cast<std::int32_t>(marker.size());
        marker.push_back(c);
    }
    settings.PlainMarker = std::move(marker);
    settings.PlainMarkerPrefixLength = prefixLength;
    return SettingsVerdict::Accepted;
}

std::u16string_view SettingsRefusalMessage(SettingsVerdict verdict) noexcept {
    switch (verdict) {
        case SettingsVerdict::ParametersRefused:
            return kParametersRefusedMessage;
        case SettingsVerdict::MarkerRefused:
            return kMarkerRefusedMessage;
        case SettingsVerdict::Accepted:
            break;
    }
    return {};
}

}  // namespace kalnor
