#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/Formatters.h"
#include "format/NumberText.h"

namespace kalnor {

void FormatChoicesForExcel(std::u16string& result, const ChoiceList& list, NumberingMode mode) {
    std::uint64_t counter = 0;
    for (const ChoiceQuestion* q = list.head.next; q != nullptr; q = q->next) {
        if (mode == NumberingMode::RunningIndex) {
            ++counter;
            detail::AppendDecimal(result, counter);
        } else {
            detail::AppendDecimal(result, q->groupNo);
        }
        result += u'\t';
        result += q->stem;
        result += u'\t';
        // Always six option columns, empty ones included.
        for (const std::u16string& option : q->options) {
            result += option;
            result += u'\t';
        }
        result += q->answer;
        result += u"\r\n";
    }
}

namespace {

/// A line of options is kept under this many characters (option B may reach it exactly).
constexpr std::size_t kOptionLineWidth = 35;

}  // namespace

void FormatChoicesForWord(std::u16string& result, const ChoiceList& list, bool onlySimilar) {
    const ChoiceQuestion* prev = &list.head;  // the head's groupNo is 0
    std::uint64_t count = 0;
    std::u16string bannerNo;
    for (const ChoiceQuestion* cur = list.head.next; cur != nullptr; cur = cur->next) {
        if (prev->groupNo < cur->groupNo) {
            bannerNo.clear();
            detail::AppendDecimal(bannerNo, cur->groupNo);
            result += u"*** 第";
            result += bannerNo;
            result += u"组相似题目开始 ***\r\n\r\n";
        }

        if (!onlySimilar || cur->groupNo != 0) {
            ++count;
            detail::AppendDecimal(result, count);
            result += u'.';
            result += cur->stem;
            result += u"\r\n";

            // Options packed onto lines: the next option joins the line while the line
            // stays narrow enough, two spaces apart; otherwise it starts a new line.
            result += cur->options[0];
            std::size_t width = cur->options[0].size();
            for (std::size_t i = 1; i < cur->options.size(); ++i) {
                const std::u16string& option = cur->options[i];
                if (option.empty()) continue;
                const std::size_t n = option.size();
                const bool joins =
                    i == 1 ? width + n <= kOptionLineWidth : width + n < kOptionLineWidth;
                if (joins) {
                    result += u"  ";
                    width += n + 2;
                } else {
                    result += u"\r\n";
                    width = n;
                }
                result += option;
            }
            result += u"\r\n答案：";
            result += cur->answer;
            result += u"\r\n\r\n";
        }

        if (cur->groupNo != 0 && (cur->next == nullptr || cur->next->groupNo != cur->groupNo)) {
            result += u"*** 第";
            result += bannerNo;
            result += u"组相似题目结束 ***\r\n\r\n";
        }
        prev = cur;
    }
}

}  // namespace kalnor
