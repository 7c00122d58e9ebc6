#include "app/KeptPass.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace kalnor::app {

KeptPass::KeptPass(const PassResult& pass, ReportSettings settings)
    : settings_(std::move(settings)),
      plain_(pass.plains != nullptr || pass.command == CommandId::PlainMarkSimilar ||
             pass.command == CommandId::PlainMergeSimilar),
      firstSheetRow_(pass.firstSheetRow),
      text_(pass.bankText) {
    if (pass.rowStarts != nullptr) rowStarts_ = *pass.rowStarts;
    const std::u16string_view from = pass.bankText;
    if (plain_) {
        PlainQuestion* tail = nullptr;
        for (const PlainQuestion* q = pass.plains; q != nullptr; q = q->next) {
            PlainQuestion& copy = plains_.emplace_back();
            copy.text = Rebase(q->text, from);
            copy.compact = Rebase(q->compact, from);
            copy.groupNo = q->groupNo;
            if (tail != nullptr) tail->next = &copy;
            tail = &copy;
        }
        count_ = plains_.size();
        if (pass.carryExtras) NoteQuestionEnds();
        return;
    }
    ChoiceQuestion* tail = nullptr;
    for (const ChoiceQuestion* q = pass.choices; q != nullptr; q = q->next) {
        ChoiceQuestion& copy = choices_.emplace_back();
        copy.stem = Rebase(q->stem, from);
        for (std::size_t i = 0; i < q->options.size(); ++i) {
            copy.options[i] = Rebase(q->options[i], from);
        }
        copy.answer = Rebase(q->answer, from);
        copy.groupNo = q->groupNo;
        if (tail != nullptr) tail->next = &copy;
        tail = &copy;
    }
    count_ = choices_.size();
    if (pass.carryExtras) NoteQuestionEnds();
}

void KeptPass::NoteQuestionEnds() {
    // A workbook's rows hold no extras lines: only a text bank's questions carry them.
    if (firstSheetRow_ != 0) return;
    const std::less<const char16_t*> before;
    const char16_t* const begin = text_.data();
    const char16_t* const end = begin + text_.size();
    auto inText = [&](std::u16string_view view) {
        return !view.empty() && !before(view.data(), begin) && !before(end, view.data() + view.size());
    };
    // (start, end) of each question in the kept text; grouping moved them, the bank order is
    // that of their starts, as the report counts positions.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    auto note = [&](std::initializer_list<std::u16string_view> parts) {
        std::size_t start = text_.size();
        std::size_t stop = 0;
        for (const std::u16string_view part : parts) {
            if (!inText(part)) continue;
            const auto at = static_cast<std::size_t>(part.data() - begin);
            start = std::min(start, at);
            stop = std::max(stop, at + part.size());
        }
        spans.emplace_back(start, stop);
    };
    for (const PlainQuestion& q : plains_) note({q.text});
    for (const ChoiceQuestion& q : choices_) {
        note({q.stem, q.options[0], q.options[1], q.options[2], q.options[3], q.options[4],
              q.options[5], q.answer});
    }
    std::sort(spans.begin(), spans.end());
    ends_.reserve(spans.size());
    for (const auto& span : spans) ends_.push_back(span.second);
}

std::vector<QuestionExtra> KeptPass::ExtrasOf(std::size_t index) const {
    if (index == 0 || index > ends_.size() || ends_[index - 1] == 0) return {};
    return SplitExtras(ExtrasAfter(text_, ends_[index - 1]));
}

std::u16string_view KeptPass::Rebase(std::u16string_view view, std::u16string_view from) {
    if (view.empty()) return {};
    // Compared as addresses of one array only when the view lies inside it.
    const std::less<const char16_t*> before;
    if (!before(view.data(), from.data()) &&
        !before(from.data() + from.size(), view.data() + view.size())) {
        return std::u16string_view(text_).substr(
            static_cast<std::size_t>(view.data() - from.data()), view.size());
    }
    char16_t* const copy = pieces_.Allocate(view.size());
    std::copy(view.begin(), view.end(), copy);
    return std::u16string_view(copy, view.size());
}

namespace {
/// The pairs of a large run are explained on every core, as the pass ran.
constexpr unsigned kEveryCore = 0;
}  // namespace

SimilarityReport KeptPass::Build() const {
    const ReportSource source{text_, firstSheetRow_, &rowStarts_};
    if (plain_) {
        return BuildPlainReport(plains_.empty() ? nullptr : &plains_.front(), source, settings_,
                                kEveryCore);
    }
    return BuildChoiceReport(choices_.empty() ? nullptr : &choices_.front(), source, settings_,
                             kEveryCore);
}

}  // namespace kalnor::app
