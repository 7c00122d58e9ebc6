/*
 * Writes ordinary questions as text, either one numbered line each or grouped between banners;
 * each writer runs twice per call, first to measure and then to append, so it must emit the same
 * text both times.
 */
#include <string>

#include "format/FormatSink.h"
#include "format/Formatters.h"

namespace kalnor {
namespace {

template <class Sink>
void WriteMarks(Sink& out, const PlainList& list) {
    for (const PlainQuestion* q = list.anchor.next; q != nullptr; q = q->next) {
        out.PutDecimal(q->groupNo);
        out.Put(u'\t');
        out.Put(q->text);
        out.Put(u"\r\n");
    }
}

template <class Sink>
void WriteGroups(Sink& out, const PlainList& list, bool onlySimilar, const ExtrasCarrier* extras) {
    const PlainQuestion* prev = &list.anchor;  // the anchor's groupNo is 0
    for (const PlainQuestion* cur = list.anchor.next; cur != nullptr; cur = cur->next) {
        // Only a rise in groupNo opens a group, so groups must come in ascending order: 0, 1, 1, 2
        // opens group 1 at the second record and group 2 at the fourth.
        if (prev->groupNo < cur->groupNo) {
            out.Put(u"*** 第");
            out.PutDecimal(cur->groupNo);
            out.Put(u"组相似题目开始 ***\r\n\r\n");
        }
        if (!onlySimilar || cur->groupNo != 0) {
            out.Put(cur->text);
            out.Put(u"\r\n");
            // The question's extras lines (an imported bank's "**解析：…") stay with it.
            if (extras != nullptr) {
                // The lookup key is the address just past the text, not its content, so a copy of
                // the text held elsewhere would give a different key.
                const std::u16string_view block =
                    extras->After(cur->text.data() + cur->text.size());
                if (!block.empty()) {
                    out.Put(block);
                    out.Put(u"\r\n");
                }
            }
            out.Put(u"\r\n");
        }
        // Looking ahead closes a group after its last record, including at the end of the list,
        // where no later record could trigger it.
        if (cur->groupNo != 0 && (cur->next == nullptr || cur->next->groupNo != cur->groupNo)) {
            out.Put(u"*** 第");
            out.PutDecimal(cur->groupNo);
            out.Put(u"组相似题目结束 ***\r\n\r\n");
        }
        prev = cur;
    }
}

}  // namespace

void FormatPlainMarks(std::u16string& result, const PlainList& list) {
    detail::AppendFormatted(result, [&](auto& out) { WriteMarks(out, list); });
}

void FormatPlainGroups(std::u16string& result, const PlainList& list, bool onlySimilar,
                       const ExtrasCarrier* extras) {
    detail::AppendFormatted(result,
                            [&](auto& out) { WriteGroups(out, list, onlySimilar, extras); });
}

}  // namespace kalnor
