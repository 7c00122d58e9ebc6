/*
 * Keeps what a finished pass found, so that its similarity report can be built afterwards. The
 * constructor copies the question list and points its text views at text_ or at pieces_, and Build
 * hands the list with its settings to the report builder for its kind.
 */
#include "app/KeptPass.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace kalnor::app {

// A plain pass over a bank without questions has a null list, so the command must also be asked to
// tell its kind.
KeptPass::KeptPass(const PassResult& pass, ReportSettings settings)
    : settings_(std::move(settings)),
      plain_(pass.plains != nullptr || pass.command == CommandId::PlainMarkSimilar ||
             pass.command == CommandId::PlainMergeSimilar),
      carryExtras_(pass.carryExtras),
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
            // The links point at elements of plains_, so that container must not move its elements
            // as it grows; the same goes for choices_ below.
            if (tail != nullptr) tail->next = &copy;
            tail = &copy;
        }
        count_ = plains_.size();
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
}

std::u16string_view KeptPass::Rebase(std::u16string_view view, std::u16string_view from) {
    if (view.empty()) return {};
    // Compared as addresses of one array only when the view lies inside it.
    const std::less<const char16_t*> before;
    // std::less orders pointers into different arrays, which the built-in operator leaves
    // unspecified. A view of 5 units starting 10 into the old text becomes units 10 to 14 of
    // text_; one that lies even partly outside is copied into pieces_.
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

// An empty list goes to the builder as a null head. Nothing kept is changed, so the report can be
// built again.
SimilarityReport KeptPass::Build() const {
    const ReportSource source{text_, firstSheetRow_, &rowStarts_, carryExtras_};
    if (plain_) {
        return BuildPlainReport(plains_.empty() ? nullptr : &plains_.front(), source, settings_,
                                kEveryCore);
    }
    return BuildChoiceReport(choices_.empty() ? nullptr : &choices_.front(), source, settings_,
                             kEveryCore);
}

}  // namespace kalnor::app
