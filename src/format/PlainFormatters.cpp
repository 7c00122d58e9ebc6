#include <string>

#include "format/Formatters.h"
#include "format/NumberText.h"

namespace kalnor {

void FormatPlainMarks(std::u16string& result, const PlainList& list) {
    for (const PlainQuestion* q = list.anchor.next; q != nullptr; q = q->next) {
        detail::AppendDecimal(result, q->groupNo);
        result += u'\t';
        result += q->text;
        result += u"\r\n";
    }
}

void FormatPlainGroups(std::u16string& result, const PlainList& list, bool onlySimilar) {
    const PlainQuestion* prev = &list.anchor;  // the anchor's groupNo is 0
    for (const PlainQuestion* cur = list.anchor.next; cur != nullptr; cur = cur->next) {
        if (prev->groupNo < cur->groupNo) {
            result += u"*** 第";
            detail::AppendDecimal(result, cur->groupNo);
            result += u"组相似题目开始 ***\r\n\r\n";
        }
        if (!onlySimilar || cur->groupNo != 0) {
            result += cur->text;
            result += u"\r\n\r\n";
        }
        if (cur->groupNo != 0 && (cur->next == nullptr || cur->next->groupNo != cur->groupNo)) {
            result += u"*** 第";
            detail::AppendDecimal(result, cur->groupNo);
            result += u"组相似题目结束 ***\r\n\r\n";
        }
        prev = cur;
    }
}

}  // namespace kalnor
