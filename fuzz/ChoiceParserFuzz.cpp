// The multiple-choice parser on any text: no crash, no read past the end, and every record
// and error range as the program relies on them.
#include "FuzzInput.h"
#include "questions/ChoiceQuestion.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = fuzz::AsUtf16(data, size);
    MemoryPane info(u"信息");
    ChoiceList list;
    const ParseResult result = ParseChoiceQuestions(text, list, &info);
    std::size_t end = text.find(u'\0');
    if (end == std::u16string::npos) end = text.size();
    if (!result.ok) {
        fuzz::Check(result.errorStart <= result.errorEnd);
        fuzz::Check(result.errorEnd <= end);
    }
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        fuzz::Check(!q->stem.empty());
        fuzz::Check(!q->options[0].empty() && !q->options[1].empty());
        fuzz::Check(q->answer.size() >= 1 && q->answer.size() <= 6);
        for (std::size_t i = 2; i < 6; ++i) {
            fuzz::Check(q->options[i].empty() || !q->options[i - 1].empty());
        }
    }
    ReleaseChoiceList(list);
    return 0;
}
