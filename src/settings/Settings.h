#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalnor {

/// The four question settings. They live in memory only and start from these values.
struct Settings {
    double SimilarityRatio = 0.8;          ///< strictly between 0 and 1
    std::int32_t EditDistanceLimit = 6;    ///< 1 or more
    std::u16string PlainMarker = u"*";     ///< exactly one "*", no space or tab, <= 15 chars
    std::int32_t PlainMarkerPrefixLength = 0;  ///< characters of PlainMarker before its "*"
    bool OnlySimilar = false;              ///< merge commands write only grouped questions
};

/// The texts of the settings dialog's four controls.
struct SettingsDialogFields {
    std::u16string ratioText;   ///< edit 1001
    std::u16string limitText;   ///< edit 1002
    std::u16string markerText;  ///< edit 1004
    bool onlySimilar = false;   ///< check box 1006
};

/// What pressing OK did.
enum class SettingsVerdict {
    Accepted,           ///< everything stored; the dialog closes
    ParametersRefused,  ///< nothing stored; the dialog stays open
    MarkerRefused,      ///< ratio, limit and the check box stored; the marker kept; stays open
};

inline constexpr std::u16string_view kParametersRefusedMessage = u"相似度或编辑距离参数不符合要求！";
inline constexpr std::u16string_view kMarkerRefusedMessage =
    u"普通试题标识参数不符合要求：缺少*，或者*太多，或者字符串太长！";

/// Reads a decimal integer: leading blanks, an optional sign, digits up to the first other
/// character; no digits read as 0. Values beyond the 32-bit range are clamped to it.
std::int32_t ReadLimitText(std::u16string_view text) noexcept;

/// Reads a decimal floating-point number: leading blanks, an optional sign, digits with an
/// optional decimal point and exponent; reading stops at the first character that does not
/// fit; no number reads as 0.
double ReadRatioText(std::u16string_view text) noexcept;

/// The ratio as the dialog shows it: six significant digits, trailing zeros dropped
/// ("0.8", "0.123457"); below 0.1 in exponent form ("0.05" shows as "5e-02").
std::u16string FormatRatioText(double ratio);

/// The controls' texts when the dialog opens on the current settings.
SettingsDialogFields SettingsDialogInitialFields(const Settings& settings);

/// The controls' texts after the "缺省" button: "0.8", "6", "*", unchecked. Stores nothing.
SettingsDialogFields SettingsDialogDefaultFields();

/// The OK button: reads and checks the fields and stores what it accepts into `settings`,
/// in the order the dialog does (ratio, limit and check box first, then the marker).
SettingsVerdict ApplySettingsDialog(Settings& settings, const SettingsDialogFields& fields);

/// The refusal text for a verdict (empty for Accepted).
std::u16string_view SettingsRefusalMessage(SettingsVerdict verdict) noexcept;

}  // namespace kalnor
