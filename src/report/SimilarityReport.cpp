/*
 * Builds a SimilarityReport, either from a linked list of questions that carry group numbers or
 * from a bank, a batch of new questions and an array of matches. Both paths gather the pairs to
 * show, order them by leader or group, work out positions in the source text, and then fill in a
 * leader and its members, each member explained against that leader. Positions are pointer
 * differences, so a question's views have to point into the bankText of the source passed with it,
 * and that text must stay alive during the call. Overloads for ChoiceQuestion and PlainQuestion
 * let the same templates serve both types.
 */
#include "report/SimilarityReport.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include "questions/QuestionExtras.h"
#include "report/ReportParts.h"
#include "similarity/EditDistance.h"

namespace kalnor {

// The share of the compared length left unchanged: distance 3 over length 20 gives 0.85. A length
// of zero or a negative distance gives 0.0, which also keeps the division defined.
double ReportMember::Similarity() const noexcept {
    if (decision.length <= 0 || decision.distance < 0) return 0.0;
    return 1.0 - static_cast<double>(decision.distance) / static_cast<double>(decision.length);
}

// The first 来源 line wins and later ones are ignored. The view points into `question`, so it must
// not outlive it; an empty result means no such line or one without text.
std::u16string_view PaperPlaceOf(const ReportQuestion& question) noexcept {
    for (const ReportExtra& extra : question.extras) {
        if (extra.tag == u"来源") return extra.text;
    }
    return {};
}

// Reworded leaves the switch by `break` so that a value outside the enum still returns a name.
// With no `default`, compilers can warn when a new kind is not handled here.
std::string_view KindName(MatchKind kind) noexcept {
    switch (kind) {
        case MatchKind::Identical:
            return "identical";
        case MatchKind::Formatting:
            return "formatting";
        case MatchKind::Reordered:
            return "reordered";
        case MatchKind::OtherOptions:
            return "other-options";
        case MatchKind::Reworded:
            break;
    }
    return "reworded";
}

// None gives an empty name, as does a value outside the enum.
std::string_view RuleName(MatchRule rule) noexcept {
    switch (rule) {
        case MatchRule::Identical:
            return "identical";
        case MatchRule::Limit:
            return "limit";
        case MatchRule::Ratio:
            return "ratio";
        case MatchRule::None:
            break;
    }
    return "";
}

namespace {

// Marks a question whose text lies outside the bank. As the largest value it sorts behind every
// real offset, so it does not disturb a forward scan.
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

/// Where a text that views the bank starts in it.
std::size_t OffsetIn(std::u16string_view bank, std::u16string_view part) {
    // The built-in comparison of pointers into different arrays has no specified result;
    // std::less_equal gives a total order, which this range test needs.
    const std::less_equal<const char16_t*> notAfter;
    // The end of the bank counts as inside, so an empty part sitting right behind the last
    // character still gets an offset, equal to the bank's size.
    if (part.data() == nullptr || !notAfter(bank.data(), part.data()) ||
        !notAfter(part.data(), bank.data() + bank.size())) {
        return kNowhere;
    }
    return static_cast<std::size_t>(part.data() - bank.data());
}

// A question starts where its first part does: the stem here, the whole text in the overload
// below. Sharing one name lets the templates call either.
std::size_t StartOf(const ChoiceQuestion& q, std::u16string_view bank) {
    return OffsetIn(bank, q.stem);
}
std::size_t StartOf(const PlainQuestion& q, std::u16string_view bank) {
    return OffsetIn(bank, q.text);
}

/// The place of each of the sorted `offsets`: the 1-based line of a text bank (CR LF, CR or LF
/// ends a line), or the sheet row of a workbook bank (each row of the text ends with CR LF).
std::vector<std::int32_t> PlacesOf(const std::vector<std::size_t>& offsets,
                                   const ReportSource& source) {
    // Filled in step with `offsets`, one place for each. An offset of kNowhere gets 0, which is no
    // line number, as lines count from 1.
    std::vector<std::int32_t> places;
    places.reserve(offsets.size());
    const std::u16string_view text = source.bankText;
    const bool rows = source.firstSheetRow > 0;
    if (rows && source.rowStarts != nullptr && !source.rowStarts->empty()) {
        const std::vector<std::size_t>& starts = *source.rowStarts;
        for (const std::size_t offset : offsets) {
            if (offset == kNowhere) {
                places.push_back(0);
                continue;
            }
            // The row is the last one starting at or before the offset, so `starts` must ascend.
            // With starts {0, 10, 25}, firstSheetRow 2 and offset 12, upper_bound stops at 25, the
            // index is 1 and the row is 3.
            const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
            // An offset before the first start is put in the first row instead of giving an index
            // of -1.
            const auto index = after == starts.begin() ? 0 : (after - starts.begin()) - 1;
            places.push_back(source.firstSheetRow + static_cast<std::int32_t>(index));
        }
        return places;
    }
    // Without row starts the ends are counted by hand. `place` and `at` carry over from one offset
    // to the next, so the text is read once at most; this is why the offsets must be sorted.
    std::int32_t place = rows ? source.firstSheetRow : 1;
    std::size_t at = 0;
    for (const std::size_t offset : offsets) {
        if (offset == kNowhere) {
            places.push_back(0);
            continue;
        }
        // Every line end is at or below U+000D, so one comparison passes over the rest.
        const std::size_t end = std::min(offset, text.size());
        for (; at < end; ++at) {
            const char16_t c = text[at];
            if (c > u'\r' || (c != u'\r' && c != u'\n')) continue;
            // Looks ahead as far as the text goes, not just to `end`, so a CR LF is recognised
            // even when the offset falls between its two characters.
            const bool crlf = c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
            if (crlf || !rows) ++place;
            // Steps over the LF as well; otherwise a text bank would count the pair as two lines.
            if (crlf) ++at;
        }
        places.push_back(place);
    }
    return places;
}

void FillQuestion(ReportQuestion& out, const ChoiceQuestion& q) {
    out.stem = q.stem;
    for (const std::u16string_view option : q.options) {
        // The first empty slot ends the list, so unused slots add no blank options.
        if (option.empty()) break;
        out.options.emplace_back(option);
    }
    out.answer = q.answer;
}

// An ordinary question has just a body, which goes into the stem; options and answer are left as
// they were.
void FillQuestion(ReportQuestion& out, const PlainQuestion& q) { out.stem = PlainBody(q); }

/// Where a question's last part ends in the text it views: the answer of a multiple-choice
/// question (the last part the parser reads), the whole text of an ordinary one.
std::u16string_view LastPart(const ChoiceQuestion& q) {
    if (!q.answer.empty()) return q.answer;
    // Counts down from the size and reads at i - 1, so the unsigned index does not wrap below zero
    // when there are no options.
    for (std::size_t i = q.options.size(); i > 0; --i) {
        if (!q.options[i - 1].empty()) return q.options[i - 1];
    }
    return q.stem;
}
std::u16string_view LastPart(const PlainQuestion& q) { return q.text; }

/// Copies the extras lines that follow `q` in `source.bankText`, when the source carries them.
template <class Question>
void FillExtras(ReportQuestion& out, const Question& q, const ReportSource& source) {
    if (!source.carryExtras) return;
    const std::u16string_view last = LastPart(q);
    const std::size_t start = OffsetIn(source.bankText, last);
    // OffsetIn checks where the part begins, not where it ends, so the end is tested too before it
    // is used as an offset into the bank.
    if (start == kNowhere || start + last.size() > source.bankText.size()) return;
    const std::u16string_view block = ExtrasAfter(source.bankText, start + last.size());
    for (const QuestionExtra& extra : SplitExtras(block)) {
        // Tag and text are copied into strings of their own, so the report's extras do not depend
        // on the bank text.
        out.extras.push_back({std::u16string(extra.tag), std::u16string(extra.text)});
    }
}

// `table` is working space handed in by the caller, so that one table can serve a whole run of
// pairs.
void Explain(ReportMember& member, const ChoiceQuestion& leader, const ChoiceQuestion& q,
             const ReportSettings& settings, EditDistanceTable& table) {
    // The stems' decision is what the report shows; PairOptions pairs all the options.
    member.decision = ExplainTexts(leader.stem, q.stem, settings.ratio, settings.limit);
    member.kind = ClassifyChoicePair(leader, q);
    // Has to come before the conflict check, which takes these pairs as input.
    member.optionPairs = PairOptions(leader, q, settings.ratio, table);
    member.answerConflict = AnswerConflict(leader, q, member.optionPairs);
}

// Ordinary questions have no options to pair, so optionPairs and answerConflict keep their initial
// values. The unused table keeps the signature the same as above, as the templates call both
// overloads alike.
void Explain(ReportMember& member, const PlainQuestion& leader, const PlainQuestion& q,
             const ReportSettings& settings, EditDistanceTable& /*table*/) {
    member.decision = ExplainPlainMatch(leader, q, settings.ratio, settings.limit);
    member.kind = ClassifyPlainPair(leader, q);
}

template <class Question>
SimilarityReport Build(const Question* first, const ReportSource& source,
                       const ReportSettings& settings, ReportQuestionType type, unsigned threads) {
    SimilarityReport report;
    report.settings = settings;
    report.type = type;
    report.sheetRows = source.firstSheetRow > 0;
    report.carryExtras = source.carryExtras;

    // Every question's start in the bank (its bank position follows from it) and the size of
    // every group, in one walk of the list.
    std::vector<std::size_t> starts;
    // Indexed by group number, so slot 0 stays unused; a groupNo of 0 or less means the question
    // is in no group.
    std::vector<std::int32_t> sizes;
    for (const Question* q = first; q != nullptr; q = q->next) {
        starts.push_back(StartOf(*q, source.bankText));
        if (q->groupNo > 0) {
            const auto g = static_cast<std::size_t>(q->groupNo);
            // Group numbers may turn up in any order: meeting number 4 first grows the vector to
            // five slots, the new ones at zero.
            if (sizes.size() <= g) sizes.resize(g + 1, 0);
            ++sizes[g];
        }
    }
    // Counts the whole list, including questions that end up in no shown group.
    report.questions = starts.size();
    // A numbering pass leaves the list in bank order; grouping moves questions.
    if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());

    // The questions of groups of two or more, by group and then in list order: the first of
    // each group is the question that claimed the others.
    std::vector<std::pair<std::int32_t, const Question*>> grouped;
    for (const Question* q = first; q != nullptr; q = q->next) {
        // Groups of one have nothing to compare and are dropped here. The index is in range
        // because the first walk sized the vector for each positive number.
        if (q->groupNo > 0 && sizes[static_cast<std::size_t>(q->groupNo)] > 1) {
            grouped.emplace_back(q->groupNo, q);
        }
    }
    // Stability matters: an unstable sort could put another question first in its group and so
    // make it the leader.
    std::stable_sort(grouped.begin(), grouped.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::size_t> offsets;
    offsets.reserve(grouped.size());
    for (const auto& [number, q] : grouped) offsets.push_back(StartOf(*q, source.bankText));
    // PlacesOf needs ascending offsets, while `offsets` must stay parallel to `grouped`, hence a
    // sorted copy.
    std::vector<std::size_t> sortedOffsets = offsets;
    std::sort(sortedOffsets.begin(), sortedOffsets.end());
    const std::vector<std::int32_t> places = PlacesOf(sortedOffsets, source);
    // Finds both numbers by binary search: with starts {0, 40, 95}, offset 40 gives index 2. It
    // reads the shared vectors without changing them, so several parts can call it at once.
    auto describe = [&](ReportQuestion& out, const Question& q, std::size_t offset) {
        const auto position = std::lower_bound(starts.begin(), starts.end(), offset);
        out.index = static_cast<std::size_t>(position - starts.begin()) + 1;
        // The offset is certain to be found, as sortedOffsets holds the same values as `offsets`.
        // Equal offsets share one place.
        const auto at = std::lower_bound(sortedOffsets.begin(), sortedOffsets.end(), offset);
        out.place = places[static_cast<std::size_t>(at - sortedOffsets.begin())];
        FillQuestion(out, q);
        FillExtras(out, q, source);
    };

    // The groups are explained in parts, each a run of whole groups of about the same number
    // of questions, on as many threads as the pass used.
    std::vector<std::size_t> groupStarts;
    std::vector<std::size_t> weights;
    // Notes where each run of equal group numbers begins and how long it is: numbers 2, 2, 5, 5, 5
    // give starts 0 and 2 with weights 2 and 3.
    for (std::size_t i = 0; i < grouped.size(); ++i) {
        if (i == 0 || grouped[i].first != grouped[i - 1].first) {
            groupStarts.push_back(i);
            weights.push_back(0);
        }
        ++weights.back();
    }
    // A closing entry, so that groupStarts[g + 1] is the end of group g for the last group too.
    groupStarts.push_back(grouped.size());
    // The code below relies on at least one part, even with no groups, since parts[0] is read
    // unconditionally.
    const std::size_t partCount = report_parts::PartCount(threads, grouped.size());
    const std::vector<std::size_t> cuts = report_parts::Boundaries(weights, partCount);
    std::vector<std::vector<ReportGroup>> parts(partCount);
    // Part k writes to parts[k] alone and has its own edit distance table, so no lock is needed.
    // The parts must have finished when RunParts returns, because their results are moved out
    // right after.
    report_parts::RunParts(partCount, [&](std::size_t k) {
        EditDistanceTable table;
        std::vector<ReportGroup>& groups = parts[k];
        groups.reserve(cuts[k + 1] - cuts[k]);
        for (std::size_t g = cuts[k]; g < cuts[k + 1]; ++g) {
            std::size_t i = groupStarts[g];
            ReportGroup& group = groups.emplace_back();
            group.number = grouped[i].first;
            const Question& leader = *grouped[i].second;
            describe(group.leader, leader, offsets[i]);
            // The group's span less its leader: a group from 2 to 5 has two members.
            group.members.reserve(groupStarts[g + 1] - i - 1);
            for (++i; i < groupStarts[g + 1]; ++i) {
                ReportMember& member = group.members.emplace_back();
                describe(member.question, *grouped[i].second, offsets[i]);
                Explain(member, leader, *grouped[i].second, settings, table);
            }
        }
    });
    // Joining the parts in order of k keeps the groups in ascending number, whatever the number of
    // threads.
    report.groups = std::move(parts[0]);
    report.groups.reserve(groupStarts.size() - 1);
    for (std::size_t k = 1; k < partCount; ++k) {
        std::move(parts[k].begin(), parts[k].end(), std::back_inserter(report.groups));
    }
    return report;
}

// matches[k] is the leader of batch[k], or negative for none. Leaders are numbered across both
// sides: with a bank of 100, 7 is bank[7] and 103 is batch[3]. `matches` must not be longer than
// `batch`.
template <class Question>
SimilarityReport BuildCheckNew(const std::vector<const Question*>& bank,
                               const ReportSource& bankSource,
                               const std::vector<const Question*>& batch,
                               const ReportSource& newSource,
                               const std::vector<std::int32_t>& matches,
                               const ReportSettings& settings, ReportQuestionType type) {
    SimilarityReport report;
    report.settings = settings;
    report.type = type;
    // The two sides have separate flags, since one may be a workbook and the other a text file.
    report.sheetRows = bankSource.firstSheetRow > 0;
    report.newSheetRows = newSource.firstSheetRow > 0;
    report.carryExtras = bankSource.carryExtras || newSource.carryExtras;
    report.questions = bank.size() + batch.size();
    const std::size_t b = bank.size();

    // The members of each leader (by the check's numbering: bank first, then new).
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // (leader, new member)
    for (std::size_t k = 0; k < matches.size(); ++k) {
        if (matches[k] >= 0) pairs.emplace_back(matches[k], static_cast<std::int32_t>(k));
    }
    // Groups come out by leader position, those led by bank questions first; stability keeps the
    // members of a leader in batch order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });

    // The places of the questions shown, one side at a time.
    auto placesOf = [](const std::vector<const Question*>& side, const ReportSource& source,
                       const std::vector<std::size_t>& wanted) {
        std::vector<std::size_t> offsets;
        for (const std::size_t i : wanted) offsets.push_back(StartOf(*side[i], source.bankText));
        // PlacesOf wants sorted offsets, but the result must follow `wanted`, so a permutation is
        // sorted instead. Offsets {50, 10} give order {1, 0}; the places found for 10 and 50 are
        // then written back to slots 1 and 0.
        std::vector<std::size_t> order(wanted.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t x, std::size_t y) { return offsets[x] < offsets[y]; });
        std::vector<std::size_t> sorted;
        for (const std::size_t i : order) sorted.push_back(offsets[i]);
        const std::vector<std::int32_t> sortedPlaces = PlacesOf(sorted, source);
        std::vector<std::int32_t> places(wanted.size());
        for (std::size_t i = 0; i < order.size(); ++i) places[order[i]] = sortedPlaces[i];
        return places;
    };
    std::vector<std::size_t> bankWanted, newWanted;
    for (const auto& [leader, member] : pairs) {
        const auto l = static_cast<std::size_t>(leader);
        // A leader can itself be a new question; taking off the bank's size turns its number into
        // a batch index.
        if (l < b) {
            bankWanted.push_back(l);
        } else {
            newWanted.push_back(l - b);
        }
        newWanted.push_back(static_cast<std::size_t>(member));
    }
    // A leader with several members was added once for each of them. Sorting and removing repeats
    // leaves one entry a question and allows the binary search in `describe`.
    std::sort(bankWanted.begin(), bankWanted.end());
    bankWanted.erase(std::unique(bankWanted.begin(), bankWanted.end()), bankWanted.end());
    std::sort(newWanted.begin(), newWanted.end());
    newWanted.erase(std::unique(newWanted.begin(), newWanted.end()), newWanted.end());
    const std::vector<std::int32_t> bankPlaces = placesOf(bank, bankSource, bankWanted);
    const std::vector<std::int32_t> newPlaces = placesOf(batch, newSource, newWanted);
    auto describe = [&](ReportQuestion& out, std::size_t position) {
        const bool fromBank = position < b;
        const std::size_t i = fromBank ? position : position - b;
        const std::vector<std::size_t>& wanted = fromBank ? bankWanted : newWanted;
        // The search hits because the positions described below are the leaders and members of
        // `pairs`, which were gathered into the wanted lists above.
        const auto at = static_cast<std::size_t>(
            std::lower_bound(wanted.begin(), wanted.end(), i) - wanted.begin());
        // Counted from 1 within its own side: with a bank of 100, position 103 is shown as
        // question 4 of the new file.
        out.index = i + 1;
        out.place = (fromBank ? bankPlaces : newPlaces)[at];
        out.source = fromBank ? "bank" : "new";
        FillQuestion(out, fromBank ? *bank[i] : *batch[i]);
        FillExtras(out, fromBank ? *bank[i] : *batch[i], fromBank ? bankSource : newSource);
    };

    EditDistanceTable table;
    // The inner loop advances `i` past one leader's pairs. Its condition holds for the pair that
    // set leaderAt, so each round makes progress and yields a group with at least one member.
    for (std::size_t i = 0; i < pairs.size();) {
        ReportGroup& group = report.groups.emplace_back();
        // Groups are numbered 1, 2, 3 in the order they appear, as the size already includes the
        // one just added.
        group.number = static_cast<std::int32_t>(report.groups.size());
        const auto leaderAt = static_cast<std::size_t>(pairs[i].first);
        describe(group.leader, leaderAt);
        const Question& leader = leaderAt < b ? *bank[leaderAt] : *batch[leaderAt - b];
        for (; i < pairs.size() && static_cast<std::size_t>(pairs[i].first) == leaderAt; ++i) {
            const auto k = static_cast<std::size_t>(pairs[i].second);
            ReportMember& member = group.members.emplace_back();
            // Members come from the batch, so `k` is shifted by the bank's size into the common
            // numbering that `describe` expects.
            describe(member.question, b + k);
            Explain(member, leader, *batch[k], settings, table);
        }
    }
    return report;
}

}  // namespace

SimilarityReport BuildCheckNewChoiceReport(const std::vector<const ChoiceQuestion*>& bank,
                                           const ReportSource& bankSource,
                                           const std::vector<const ChoiceQuestion*>& batch,
                                           const ReportSource& newSource,
                                           const std::vector<std::int32_t>& matches,
                                           const ReportSettings& settings) {
    return BuildCheckNew(bank, bankSource, batch, newSource, matches, settings,
                         ReportQuestionType::Choice);
}

SimilarityReport BuildCheckNewPlainReport(const std::vector<const PlainQuestion*>& bank,
                                          const ReportSource& bankSource,
                                          const std::vector<const PlainQuestion*>& batch,
                                          const ReportSource& newSource,
                                          const std::vector<std::int32_t>& matches,
                                          const ReportSettings& settings) {
    return BuildCheckNew(bank, bankSource, batch, newSource, matches, settings,
                         ReportQuestionType::Plain);
}

// A null `first` is an empty list: it gives a count of zero and no groups.
SimilarityReport BuildChoiceReport(const ChoiceQuestion* first, const ReportSource& source,
                                   const ReportSettings& settings, unsigned threads) {
    return Build(first, source, settings, ReportQuestionType::Choice, threads);
}

SimilarityReport BuildPlainReport(const PlainQuestion* first, const ReportSource& source,
                                  const ReportSettings& settings, unsigned threads) {
    return Build(first, source, settings, ReportQuestionType::Plain, threads);
}

}  // namespace kalnor
