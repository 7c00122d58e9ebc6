// The ordinary-question parser with several markers: no crash, no read past the end, records
// as the passes rely on them (a non-empty compact body without blanks).
#include "FuzzInput.h"
#include "questions/PlainQuestion.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the marker, the rest is the bank.
    struct Marker {
        const char16_t* text;
        std::int32_t prefixLength;
    };
    static const Marker kMarkers[] = {{u"*", 0}, {u"第*题", 1}, {u"*.", 0}, {u"(*)", 1},
                                      {u"Q*:", 1}, {u"**", 0}};
    const Marker& marker = kMarkers[data[0] % (sizeof kMarkers / sizeof kMarkers[0])];
    const std::u16string text = fuzz::AsUtf16(data + 1, size - 1);
    MemoryPane info(u"信息");
    PlainList list;
    const ParseResult result =
        ParsePlainQuestions(text, list, marker.text, marker.prefixLength, &info);
    std::size_t end = text.find(u'\0');
    if (end == std::u16string::npos) end = text.size();
    if (!result.ok) fuzz::Check(result.errorStart <= result.errorEnd && result.errorEnd <= end);
    for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
        fuzz::Check(!q->compact.empty());
        for (char16_t c : q->compact) {
            fuzz::Check(c != u' ' && c != u'\t' && c != u'\r' && c != u'\n');
        }
        fuzz::Check(q->text.size() >= q->compact.size());
    }
    ReleasePlainList(list);
    return 0;
}
