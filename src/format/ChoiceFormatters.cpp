#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/FormatSink.h"
#include "format/Formatters.h"

namespace kalnor {
namespace {

/// A line of options is kept under this many characters (option B may reach it exactly).
constexpr std::size_t kOptionLineWidth = 35;

// The writers below take a ChoiceQuestion or a ChoiceQuestionText: both have the parts
// stem, options and answer, as strings or as views into the bank.

/// One Excel-pasteable line: number, stem, options A..F, answer, "\r\n".
template <class Sink, class Integer, class Question>
void WriteExcelLine(Sink& out, Integer number, const Question& q) {
    out.PutDecimal(number);
    out.Put(u'\t');
    out.Put(q.stem);
    out.Put(u'\t');
    // Always six option columns, empty ones included.
    for (const auto& option : q.options) {
        out.Put(option);
        out.Put(u'\t');
    }
    out.Put(q.answer);
    out.Put(u"\r\n");
}

/// One Word-pasteable block: the numbered stem, the options packed onto lines, the answer.
template <class Sink, class Question>
void WriteWordBlock(Sink& out, std::uint64_t number, const Question& q,
                    const ExtrasCarrier* extras) {
    out.PutDecimal(number);
    out.Put(u'.');
    out.Put(q.stem);
    out.Put(u"\r\n");

    // Options packed onto lines: the next option joins the line while the line stays narrow
    // enough, two spaces apart; otherwise it starts a new line.
    out.Put(q.options[0]);
    std::size_t width = q.options[0].size();
    for (std::size_t i = 1; i < q.options.size(); ++i) {
        const std::u16string_view option = q.options[i];
        if (option.empty()) continue;
        const std::size_t n = option.size();
        const bool joins = i == 1 ? width + n <= kOptionLineWidth : width + n < kOptionLineWidth;
        if (joins) {
            out.Put(u"  ");
            width += n + 2;
        } else {
            out.Put(u"\r\n");
            width = n;
        }
        out.Put(option);
    }
    out.Put(u"\r\n答案：");
    out.Put(q.answer);
    out.Put(u"\r\n");
    // The question's extras lines (an imported bank's "**解析：…") stay with it.
    if (extras != nullptr) {
        const std::u16string_view block = extras->After(q.answer.data() + q.answer.size());
        if (!block.empty()) {
            out.Put(block);
            out.Put(u"\r\n");
        }
    }
    out.Put(u"\r\n");
}

template <class Sink>
void WriteExcelLines(Sink& out, const ChoiceList& list, NumberingMode mode) {
    std::uint64_t counter = 0;
    for (const ChoiceQuestion* q = list.head.next; q != nullptr; q = q->next) {
        if (mode == NumberingMode::RunningIndex) {
            WriteExcelLine(out, ++counter, *q);
        } else {
            WriteExcelLine(out, q->groupNo, *q);
        }
    }
}

template <class Sink>
void WriteWordBlocks(Sink& out, const ChoiceList& list, bool onlySimilar,
                     const ExtrasCarrier* extras) {
    const ChoiceQuestion* prev = &list.head;  // the head's groupNo is 0
    std::uint64_t count = 0;
    std::optional<std::int32_t> bannerNo;  // the number of the last group started, if any
    for (const ChoiceQuestion* cur = list.head.next; cur != nullptr; cur = cur->next) {
        if (prev->groupNo < cur->groupNo) {
            bannerNo = cur->groupNo;
            out.Put(u"*** 第");
            out.PutDecimal(*bannerNo);
            out.Put(u"组相似题目开始 ***\r\n\r\n");
        }
        if (!onlySimilar || cur->groupNo != 0) WriteWordBlock(out, ++count, *cur, extras);
        if (cur->groupNo != 0 && (cur->next == nullptr || cur->next->groupNo != cur->groupNo)) {
            // The end line repeats the number of the last start line.
            out.Put(u"*** 第");
            if (bannerNo) out.PutDecimal(*bannerNo);
            out.Put(u"组相似题目结束 ***\r\n\r\n");
        }
        prev = cur;
    }
}

}  // namespace

void FormatChoicesForExcel(std::u16string& result, const ChoiceList& list, NumberingMode mode) {
    detail::AppendFormatted(result, [&](auto& out) { WriteExcelLines(out, list, mode); });
}

void FormatChoicesForWord(std::u16string& result, const ChoiceList& list, bool onlySimilar,
                          const ExtrasCarrier* extras) {
    detail::AppendFormatted(result,
                            [&](auto& out) { WriteWordBlocks(out, list, onlySimilar, extras); });
}

void FormatChoiceTextsForExcel(std::u16string& result,
                               const std::deque<ChoiceQuestionText>& questions) {
    detail::AppendFormatted(result, [&](auto& out) {
        std::uint64_t counter = 0;
        for (const ChoiceQuestionText& q : questions) WriteExcelLine(out, ++counter, q);
    });
}

void FormatChoiceTextsForWord(std::u16string& result,
                              const std::deque<ChoiceQuestionText>& questions,
                              const ExtrasCarrier* extras) {
    detail::AppendFormatted(result, [&](auto& out) {
        std::uint64_t count = 0;
        for (const ChoiceQuestionText& q : questions) WriteWordBlock(out, ++count, q, extras);
    });
}

}  // namespace kalnor
