#include "report/MatchDecision.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "report/TextFold.h"
#include "similarity/BoundedDistance.h"
#include "similarity/Similarity.h"

namespace kalnor {

namespace {

/// The distance of two texts when it is at most k, otherwise some value above k, measured
/// bit-parallel within the band that k allows: the time and memory grow with the texts'
/// lengths and k, never with the product of the lengths (two options of 100,000 code units
/// would need a table of ten billion entries).
std::int32_t DistanceWithin(std::u16string_view a, std::u16string_view b, std::int64_t k) {
    thread_local detail::BitPattern pattern;
    pattern.Assign(a);
    return pattern.DistanceAtMost(b, static_cast<std::int32_t>(std::min<std::int64_t>(
                                         k, std::numeric_limits<std::int32_t>::max())));
}

/// The edit distance of two texts of any length: a report measures every member's stem
/// against its first question's, most of them tens of code units long.
std::int32_t TextDistance(std::u16string_view a, std::u16string_view b) {
    return DistanceWithin(a, b, static_cast<std::int64_t>(std::max(a.size(), b.size())));
}

/// The largest distance at which the option rule accepts two options of these lengths.
std::int64_t OptionLimit(std::size_t lx, std::size_t ly, double ratio) {
    if (lx > 5 && ly > 5) {
        const auto m = static_cast<std::int64_t>(std::max(lx, ly));
        return std::max<std::int64_t>(1, detail::DistanceBounds::LargestRatioDistance(m, ratio));
    }
    return 1;
}

}  // namespace

TextDecision ExplainTexts(std::u16string_view a, std::u16string_view b, double ratio,
                          std::int32_t limit) {
    const auto la = static_cast<std::int64_t>(a.size());
    const auto lb = static_cast<std::int64_t>(b.size());
    TextDecision decision;
    decision.length = static_cast<std::int32_t>(std::max(la, lb));
    if (!LengthsComparable(la, lb)) return decision;
    if (la == lb && a == b) {
        decision.rule = MatchRule::Identical;
        decision.distance = 0;
        return decision;
    }
    decision.distance = TextDistance(a, b);
    if (decision.distance <= limit) {
        decision.rule = MatchRule::Limit;
    } else if (RatioReached(decision.distance, decision.length, ratio)) {
        decision.rule = MatchRule::Ratio;
    }
    return decision;
}

namespace {

/// OptionTextsMatch, with the distance it measured.
bool OptionRuleAccepts(std::u16string_view x, std::u16string_view y, std::int32_t distance,
                       double ratio) {
    if (distance < 2) return true;
    const auto lx = static_cast<std::int64_t>(x.size());
    const auto ly = static_cast<std::int64_t>(y.size());
    return lx > 5 && ly > 5 && RatioReached(distance, std::max(lx, ly), ratio);
}

}  // namespace

ChoiceDecision ExplainChoiceMatch(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                                  std::int32_t limit, EditDistanceTable& /*table*/) {
    ChoiceDecision decision;
    decision.stem = ExplainTexts(p.stem, q.stem, ratio, limit);
    switch (decision.stem.rule) {
        case MatchRule::None:
            return decision;
        case MatchRule::Identical:
            decision.similar = true;
            return decision;
        case MatchRule::Limit:
        case MatchRule::Ratio:
            break;
    }
    // The test's own greedy pass: each option of p in letter order takes the first option of
    // q still free that matches it, and two matches decide.
    std::array<bool, 6> struck{};
    for (const std::u16string_view option : p.options) {
        if (option.empty()) continue;
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            if (struck[j] || q.options[j].empty()) continue;
            const std::int32_t d =
                DistanceWithin(option, q.options[j],
                               OptionLimit(option.size(), q.options[j].size(), ratio));
            if (OptionRuleAccepts(option, q.options[j], d, ratio)) {
                struck[j] = true;
                ++decision.optionMatches;
                break;
            }
        }
        if (decision.optionMatches >= 2) {
            decision.similar = true;
            break;
        }
    }
    return decision;
}

TextDecision ExplainPlainMatch(const PlainQuestion& a, const PlainQuestion& b, double ratio,
                               std::int32_t limit) {
    return ExplainTexts(a.compact, b.compact, ratio, limit);
}

std::vector<OptionPair> PairOptions(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                                    EditDistanceTable& /*table*/) {
    std::vector<OptionPair> pairs;
    std::array<bool, 6> taken{};
    for (std::size_t i = 0; i < p.options.size(); ++i) {
        const std::u16string_view option = p.options[i];
        if (option.empty()) continue;
        const std::u16string_view body = OptionBody(option);
        // The options of q that the rule accepts, with their distances as written.
        std::array<OptionPair, 6> accepted{};
        std::size_t count = 0;
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            const std::u16string_view other = q.options[j];
            if (taken[j] || other.empty()) continue;
            // The length difference is a lower bound of the distance: when even that is too
            // far, the distance need not be measured.
            const auto lower = static_cast<std::int32_t>(option.size() > other.size()
                                                             ? option.size() - other.size()
                                                             : other.size() - option.size());
            if (!OptionRuleAccepts(option, other, lower, ratio)) continue;
            const std::int32_t d =
                DistanceWithin(option, other, OptionLimit(option.size(), other.size(), ratio));
            if (!OptionRuleAccepts(option, other, d, ratio)) continue;
            accepted[count++] = {static_cast<int>(j), static_cast<int>(i), d};
            if (OptionBody(other) == body) {
                // Nothing is closer than the same text: the first one wins.
                count = 1;
                accepted[0] = {static_cast<int>(j), static_cast<int>(i), d};
                break;
            }
        }
        if (count == 0) continue;
        std::size_t best = 0;
        if (count > 1) {
            std::int32_t bestBody = -1;
            for (std::size_t k = 0; k < count; ++k) {
                const std::u16string_view other =
                    q.options[static_cast<std::size_t>(accepted[k].member)];
                const std::u16string_view otherBody = OptionBody(other);
                // Only a body closer than the best so far matters. The first is measured in
                // full: the bodies are no farther apart than the options plus the letters and
                // marks taken off both.
                const std::int64_t within =
                    bestBody < 0 ? std::int64_t{accepted[k].distance} +
                                       static_cast<std::int64_t>(option.size() - body.size()) +
                                       static_cast<std::int64_t>(other.size() - otherBody.size())
                                 : std::int64_t{bestBody} - 1;
                const std::int32_t distance = DistanceWithin(body, otherBody, within);
                if (bestBody < 0 || distance < bestBody) {
                    best = k;
                    bestBody = distance;
                }
            }
        }
        taken[static_cast<std::size_t>(accepted[best].member)] = true;
        pairs.push_back(accepted[best]);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const OptionPair& x, const OptionPair& y) { return x.member < y.member; });
    return pairs;
}

std::u16string_view OptionBody(std::u16string_view option) {
    if (option.empty()) return option;
    std::size_t at = 1;  // the letter
    constexpr std::u16string_view kMarks = u".、．:：)） \t\u3000";
    while (at < option.size() && kMarks.find(option[at]) != std::u16string_view::npos) ++at;
    return option.substr(at);
}

namespace {

std::size_t PresentOptions(const ChoiceQuestion& q) {
    std::size_t n = 0;
    while (n < q.options.size() && !q.options[n].empty()) ++n;
    return n;
}

std::vector<std::u16string> FoldedBodies(const ChoiceQuestion& q) {
    std::vector<std::u16string> bodies;
    for (std::size_t i = 0; i < PresentOptions(q); ++i) {
        bodies.push_back(FoldForComparison(OptionBody(q.options[i])));
    }
    return bodies;
}

}  // namespace

MatchKind ClassifyChoicePair(const ChoiceQuestion& leader, const ChoiceQuestion& member) {
    if (leader.stem == member.stem && leader.options == member.options) {
        return MatchKind::Identical;
    }
    if (FoldForComparison(leader.stem) != FoldForComparison(member.stem)) {
        return MatchKind::Reworded;
    }
    std::vector<std::u16string> a = FoldedBodies(leader);
    std::vector<std::u16string> b = FoldedBodies(member);
    if (a == b) return MatchKind::Formatting;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b ? MatchKind::Reordered : MatchKind::OtherOptions;
}

bool AnswerConflict(const ChoiceQuestion& leader, const ChoiceQuestion& member,
                    const std::vector<OptionPair>& pairs) {
    std::array<bool, 6> expected{};
    for (const char16_t letter : leader.answer) {
        if (letter >= u'A' && letter <= u'F') expected[letter - u'A'] = true;
    }
    std::array<bool, 6> carried{};
    for (const char16_t letter : member.answer) {
        if (letter < u'A' || letter > u'F') return true;
        const int slot = letter - u'A';
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [slot](const OptionPair& x) { return x.member == slot; });
        if (pair == pairs.end()) return true;
        carried[static_cast<std::size_t>(pair->leader)] = true;
    }
    return carried != expected;
}

std::u16string_view PlainBody(const PlainQuestion& question) {
    const std::u16string_view text = question.text;
    const std::u16string_view compact = question.compact;
    std::size_t i = text.size();
    std::size_t j = compact.size();
    while (i > 0 && j > 0) {
        const char16_t c = text[i - 1];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            --i;
        } else if (c == compact[j - 1]) {
            --i;
            --j;
        } else {
            break;
        }
    }
    return j == 0 ? text.substr(i) : text;
}

MatchKind ClassifyPlainPair(const PlainQuestion& leader, const PlainQuestion& member) {
    const std::u16string_view a = PlainBody(leader);
    const std::u16string_view b = PlainBody(member);
    if (a == b) return MatchKind::Identical;
    return FoldForComparison(a) == FoldForComparison(b) ? MatchKind::Formatting
                                                        : MatchKind::Reworded;
}

}  // namespace kalnor
