// The settings dialog's reading and checking: whatever the fields hold, stored settings keep
// their invariants.
#include "FuzzInput.h"
#include "settings/Settings.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string all = fuzz::AsUtf16(data, size);
    // Three fields separated by U+0001.
    std::u16string fields[3];
    std::size_t field = 0;
    for (char16_t c : all) {
        if (c == u'\x01' && field < 2) ++field;
        else fields[field].push_back(c);
    }
    Settings settings;
    const SettingsVerdict verdict =
        ApplySettingsDialog(settings, {fields[0], fields[1], fields[2], (size & 1) != 0});
    fuzz::Check(settings.SimilarityRatio > 0.0 && settings.SimilarityRatio < 1.0);
    fuzz::Check(settings.EditDistanceLimit >= 1);
    std::size_t stars = 0;
    for (char16_t c : settings.PlainMarker) {
        fuzz::Check(c != u' ' && c != u'\t');
        if (c == u'*') ++stars;
    }
    fuzz::Check(stars == 1 && settings.PlainMarker.size() <= 15);
    fuzz::Check(settings.PlainMarker[settings.PlainMarkerPrefixLength] == u'*');
    if (verdict == SettingsVerdict::Accepted) {
        // What the dialog shows reads back to what is stored.
        const SettingsDialogFields shown = SettingsDialogInitialFields(settings);
        fuzz::Check(ReadLimitText(shown.limitText) == settings.EditDistanceLimit);
    }
    (void)FormatRatioText(ReadRatioText(fields[0]));
    return 0;
}
