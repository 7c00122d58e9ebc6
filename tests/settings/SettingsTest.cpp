/*
 * Pins how text typed into the settings dialog becomes stored settings and how stored settings are
 * shown again. The limit and ratio readers turn any text into a number, with 0 for text that holds
 * none, so refusing bad input falls to the range checks in ApplySettingsDialog. That function
 * takes the fields as raw text, judges ratio and limit first and the marker last, and a refusal at
 * either stage leaves a different state behind. The formatter and the initial fields cover the way
 * back, so what is shown must be readable by the same readers.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <limits>

namespace kalnor {
namespace {

TEST(ReadLimitText, ReadsLikeTheDialog) {
    EXPECT_EQ(ReadLimitText(u""), 0);          // empty field reads 0
    EXPECT_EQ(ReadLimitText(u"6"), 6);
    EXPECT_EQ(ReadLimitText(u"  \t12abc"), 12);  // leading blanks, stops at a non-digit
    EXPECT_EQ(ReadLimitText(u"-3"), -3);
    EXPECT_EQ(ReadLimitText(u"+7"), 7);
    EXPECT_EQ(ReadLimitText(u"abc"), 0);
    EXPECT_EQ(ReadLimitText(u"１２"), 0);  // full-width digits are not digits
    // A huge number saturates instead of wrapping to something small or negative.
    EXPECT_EQ(ReadLimitText(u"99999999999999999999"), std::numeric_limits<std::int32_t>::max());
    // Saturation works at the negative end too: the value stops at the minimum instead of wrapping
    // to a positive limit that would pass the range check.
    EXPECT_EQ(ReadLimitText(u"-99999999999"), std::numeric_limits<std::int32_t>::min());
}

TEST(ReadRatioText, ReadsLikeTheDialog) {
    EXPECT_DOUBLE_EQ(ReadRatioText(u"0.8"), 0.8);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"0.5abc"), 0.5);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"  .25"), 0.25);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"5e-2"), 0.05);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"5e"), 5.0);    // an exponent without digits is not read
    EXPECT_DOUBLE_EQ(ReadRatioText(u"-0.5"), -0.5);
    EXPECT_DOUBLE_EQ(ReadRatioText(u"."), 0.0);
    // Far below the smallest double, so it underflows to 0, which the dialog refuses as a ratio.
    EXPECT_DOUBLE_EQ(ReadRatioText(u"1e-999"), 0.0);
    // Only a value above 1 is required, so infinity and the largest finite double both pass;
    // either is outside the range the dialog accepts.
    EXPECT_TRUE(ReadRatioText(u"1e999") > 1.0);
}

TEST(FormatRatioText, ShowsSixSignificantDigits) {
    EXPECT_EQ(FormatRatioText(0.8), u"0.8");
    // The seventh digit rounds the sixth up, so reading this text back gives 0.123457 and not the
    // original value.
    EXPECT_EQ(FormatRatioText(0.123456789), u"0.123457");
    EXPECT_EQ(FormatRatioText(0.999), u"0.999");
    // Small ratios come out in exponent form, which is why ReadRatioText has to understand
    // exponents.
    EXPECT_EQ(FormatRatioText(0.05), u"5e-02");
    // What the dialog shows reads back as the same value.
    EXPECT_DOUBLE_EQ(ReadRatioText(FormatRatioText(0.001)), 0.001);
}

struct OkCase {
    const char16_t* ratio;
    const char16_t* limit;
    const char16_t* marker;
    SettingsVerdict verdict;
    const char* why;
};

class OkButton : public ::testing::TestWithParam<OkCase> {};

// Each case starts from fresh Settings, so no case depends on what an earlier one stored.
TEST_P(OkButton, AcceptsOrRefuses) {
    const OkCase& c = GetParam();
    Settings settings;
    EXPECT_EQ(ApplySettingsDialog(settings, {c.ratio, c.limit, c.marker, false}), c.verdict)
        << c.why;
}

// The cases sit on both sides of each boundary: a ratio strictly between 0 and 1, a limit of at
// least 1, and a marker with exactly one star and at most 15 characters. The last marker would
// have 14 characters without its two spaces and is still refused, so the length is taken before
// blanks are removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OkButton,
    ::testing::Values(
        OkCase{u"0.8", u"", u"*", SettingsVerdict::ParametersRefused, "empty limit reads 0"},
        OkCase{u"0.8", u"0", u"*", SettingsVerdict::ParametersRefused, "limit 0"},
        OkCase{u"0.8", u"1", u"*", SettingsVerdict::Accepted, "limit 1"},
        OkCase{u"0", u"6", u"*", SettingsVerdict::ParametersRefused, "ratio 0"},
        OkCase{u"1", u"6", u"*", SettingsVerdict::ParametersRefused, "ratio 1"},
        OkCase{u"0.999", u"6", u"*", SettingsVerdict::Accepted, "ratio just below 1"},
        OkCase{u"0.001", u"6", u"*", SettingsVerdict::Accepted, "ratio just above 0"},
        OkCase{u"0.5abc", u"6", u"*", SettingsVerdict::Accepted, "reads 0.5"},
        OkCase{u"abc", u"6", u"*", SettingsVerdict::ParametersRefused, "reads 0"},
        OkCase{u"0.8", u"6", u"", SettingsVerdict::MarkerRefused, "no star"},
        OkCase{u"0.8", u"6", u"**", SettingsVerdict::MarkerRefused, "two stars"},
        OkCase{u"0.8", u"6", u"第*题*", SettingsVerdict::MarkerRefused, "two stars"},
        OkCase{u"0.8", u"6", u"abcdefg*ijklmno", SettingsVerdict::Accepted, "15 characters"},
        OkCase{u"0.8", u"6", u"abcdefg*ijklm  o", SettingsVerdict::MarkerRefused,
               "16 characters, spaces included"}));

TEST(OkButtonStores, MarkerWithoutBlanksAndItsPrefixLength) {
    Settings settings;
    ASSERT_EQ(ApplySettingsDialog(settings, {u"0.75", u"3", u"第 * 题", true}),
              SettingsVerdict::Accepted);
    EXPECT_EQ(settings.PlainMarker, u"第*题");
    // Counted in the stored text: one character stands before the star, where the typed text had
    // two with its blank.
    EXPECT_EQ(settings.PlainMarkerPrefixLength, 1);
    EXPECT_DOUBLE_EQ(settings.SimilarityRatio, 0.75);
    EXPECT_EQ(settings.EditDistanceLimit, 3);
    EXPECT_TRUE(settings.OnlySimilar);
    // Opening the dialog again shows the stored marker.
    EXPECT_EQ(SettingsDialogInitialFields(settings).markerText, u"第*题");
    EXPECT_EQ(SettingsDialogInitialFields(settings).ratioText, u"0.75");
    EXPECT_EQ(SettingsDialogInitialFields(settings).limitText, u"3");
}

// MarkerRefused does not mean that nothing changed: the new ratio, limit and check box are already
// stored. The old marker and its prefix length stay together, so the pair remains consistent.
TEST(OkButtonStores, RatioLimitAndCheckBoxBeforeTheMarkerIsChecked) {
    Settings settings;
    settings.PlainMarker = u"第*题";
    settings.PlainMarkerPrefixLength = 1;
    EXPECT_EQ(ApplySettingsDialog(settings, {u"0.6", u"9", u"**", true}),
              SettingsVerdict::MarkerRefused);
    EXPECT_DOUBLE_EQ(settings.SimilarityRatio, 0.6);
    EXPECT_EQ(settings.EditDistanceLimit, 9);
    EXPECT_TRUE(settings.OnlySimilar);
    EXPECT_EQ(settings.PlainMarker, u"第*题");
    EXPECT_EQ(settings.PlainMarkerPrefixLength, 1);
}

// The limit 9 and the marker would both be accepted by themselves; the ratio 1.5 alone keeps every
// field at its initial value.
TEST(OkButtonStores, NothingWhenTheParametersAreRefused) {
    Settings settings;
    EXPECT_EQ(ApplySettingsDialog(settings, {u"1.5", u"9", u"#*", true}),
              SettingsVerdict::ParametersRefused);
    EXPECT_DOUBLE_EQ(settings.SimilarityRatio, 0.8);
    EXPECT_EQ(settings.EditDistanceLimit, 6);
    EXPECT_FALSE(settings.OnlySimilar);
    EXPECT_EQ(settings.PlainMarker, u"*");
}

TEST(DefaultsButton, FillsTheInitialValues) {
    Settings settings;
    settings.SimilarityRatio = 0.3;
    const SettingsDialogFields fields = SettingsDialogDefaultFields();
    EXPECT_EQ(fields.ratioText, u"0.8");
    EXPECT_EQ(fields.limitText, u"6");
    EXPECT_EQ(fields.markerText, u"*");
    EXPECT_FALSE(fields.onlySimilar);
    // Followed by OK it stores the initial values.
    ASSERT_EQ(ApplySettingsDialog(settings, fields), SettingsVerdict::Accepted);
    EXPECT_DOUBLE_EQ(settings.SimilarityRatio, 0.8);
    EXPECT_EQ(settings.EditDistanceLimit, 6);
    EXPECT_EQ(settings.PlainMarker, u"*");
    // The star is the first character of the default marker, so its prefix is empty.
    EXPECT_EQ(settings.PlainMarkerPrefixLength, 0);
}

}  // namespace
}  // namespace kalnor
