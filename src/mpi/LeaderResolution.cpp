/*
 * Reduces a pass to its distinct texts, has FindSimilarPairs join those, then replays the claim
 * rule over the pairs found. JoinAndResolve runs the whole chain: the CollapseIdentical overloads
 * supply only a hash and an equality to Collapse, which builds the units, and ResolveLeaders
 * spreads the unit pairs back over the single questions. Positions and unit numbers share one
 * integer type but index different arrays, so a mix-up compiles silently.
 */
#include "mpi/LeaderResolution.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace kalnor {
namespace {

/// Marks the questions that stand in a decided pair.
std::vector<std::uint8_t> DecidedQuestions(std::size_t n, const PairSet* notSimilar) {
    std::vector<std::uint8_t> decided(n, 0);
    if (notSimilar == nullptr) return decided;
    notSimilar->ForEach([&](std::int32_t a, std::int32_t b) {
        for (const std::int32_t at : {a, b}) {
            // Positions outside this list are skipped, since they would write past the array.
            if (at >= 0 && static_cast<std::size_t>(at) < n)
                decided[static_cast<std::size_t>(at)] = 1;
        }
    });
    return decided;
}

/// Units by `hash` and `same` over positions; decided questions stay alone.
template <typename Hash, typename Same>
IdenticalUnits Collapse(std::size_t n, const PairSet* notSimilar, Hash hash, Same same) {
    IdenticalUnits units;
    units.unitOf.resize(n);
    const std::vector<std::uint8_t> decided = DecidedQuestions(n, notSimilar);
    // The keys are positions, and `hash` and `same` look through them to the texts, so no text is
    // copied into the map.
    std::unordered_map<std::int32_t, std::int32_t, Hash, Same> firstOf(n, hash, same);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::int32_t>(i);
        const auto next = static_cast<std::int32_t>(units.first.size());
        std::int32_t unit = next;
        // A text seen before yields its stored unit, which is below `next`; a new one gets `next`.
        // Texts A B A C give unitOf 0 1 0 2 and first 0 1 3. Decided questions never enter the
        // map, so later copies cannot join them: with the first A decided, the second opens unit 2
        // and C becomes unit 3.
        if (decided[i] == 0) unit = firstOf.try_emplace(at, next).first->second;
        if (unit == next) units.first.push_back(at);
        units.unitOf[i] = unit;
    }
    return units;
}

std::size_t Mix(std::size_t seed, std::size_t value) noexcept {
    // Depends on the order of the calls, as the comparison of options does.
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

IdenticalUnits CollapseIdentical(const std::vector<const ChoiceQuestion*>& questions,
                                 const PairSet* notSimilar) {
    const std::hash<std::u16string_view> text;
    auto hash = [&](std::int32_t i) {
        const ChoiceQuestion& q = *questions[static_cast<std::size_t>(i)];
        std::size_t h = text(q.stem);
        for (const std::u16string_view option : q.options) h = Mix(h, text(option));
        return h;
    };
    auto same = [&](std::int32_t a, std::int32_t b) {
        const ChoiceQuestion& p = *questions[static_cast<std::size_t>(a)];
        const ChoiceQuestion& q = *questions[static_cast<std::size_t>(b)];
        return p.stem == q.stem && p.options == q.options;
    };
    return Collapse(questions.size(), notSimilar, hash, same);
}

IdenticalUnits CollapseIdentical(const std::vector<const PlainQuestion*>& questions,
                                 const PairSet* notSimilar) {
    const std::hash<std::u16string_view> text;
    auto hash = [&](std::int32_t i) {
        return text(questions[static_cast<std::size_t>(i)]->compact);
    };
    auto same = [&](std::int32_t a, std::int32_t b) {
        return questions[static_cast<std::size_t>(a)]->compact ==
               questions[static_cast<std::size_t>(b)]->compact;
    };
    return Collapse(questions.size(), notSimilar, hash, same);
}

std::vector<std::int32_t> ResolveLeaders(const IdenticalUnits& units,
                                         std::vector<SimilarPair>& pairs,
                                         const PairSet* notSimilar) {
    const std::size_t n = units.unitOf.size();
    const std::size_t unitCount = units.first.size();
    // Pairs carry unit numbers while `notSimilar` holds positions, hence the lookup through
    // `first`. Testing first questions is enough, because a decided question is alone in its unit.
    if (notSimilar != nullptr && !notSimilar->empty()) {
        notSimilar->Seal();
        std::erase_if(pairs, [&](const SimilarPair& pair) {
            return notSimilar->Contains(units.first[static_cast<std::size_t>(pair.leader)],
                                        units.first[static_cast<std::size_t>(pair.member)]);
        });
    }
    // The walk's single forward cursor needs ascending leaders. The order of members under one
    // leader does not change the result.
    std::sort(pairs.begin(), pairs.end(), [](const SimilarPair& x, const SimilarPair& y) {
        return x.leader != y.leader ? x.leader < y.leader : x.member < y.member;
    });
    // Each unit's questions, in list order.
    std::vector<std::size_t> memberStart(unitCount + 1, 0);
    // Counts go one slot up so that the running sum turns them into starts: unitOf 0 1 0 2 gives 0
    // 2 1 1, then 0 2 3 4, and members 0 2 1 3.
    for (const std::int32_t unit : units.unitOf) ++memberStart[static_cast<std::size_t>(unit) + 1];
    for (std::size_t u = 0; u < unitCount; ++u) memberStart[u + 1] += memberStart[u];
    std::vector<std::int32_t> members(n);
    {
        // A copy advances while filling, as takeUnit still needs the original starts.
        std::vector<std::size_t> fill(memberStart.begin(), memberStart.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            members[fill[static_cast<std::size_t>(units.unitOf[i])]++] =
                static_cast<std::int32_t>(i);
        }
    }
    std::vector<std::int32_t> leaderOf(n, -1);
    std::vector<std::uint8_t> settled(unitCount, 0);
    auto takeUnit = [&](std::size_t unit, std::int32_t leader) {
        settled[unit] = 1;
        for (std::size_t m = memberStart[unit]; m < memberStart[unit + 1]; ++m) {
            leaderOf[static_cast<std::size_t>(members[m])] = leader;
        }
    };
    // Never moves back: free units come up in ascending number, and pairs led by units already
    // taken are skipped. With pairs (0,1) and (1,2), unit 0 takes 1, so (1,2) is passed over and
    // unit 2 leads itself.
    std::size_t next = 0;  // into pairs
    for (std::size_t i = 0; i < n; ++i) {
        if (leaderOf[i] >= 0) continue;
        // A free question is the first of a unit nobody has reached yet.
        const auto unit = static_cast<std::size_t>(units.unitOf[i]);
        const auto leader = static_cast<std::int32_t>(i);
        takeUnit(unit, leader);
        while (next < pairs.size() && static_cast<std::size_t>(pairs[next].leader) < unit) ++next;
        for (; next < pairs.size() && static_cast<std::size_t>(pairs[next].leader) == unit;
             ++next) {
            const auto member = static_cast<std::size_t>(pairs[next].member);
            // A unit claimed by an earlier leader keeps it; this also makes repeated pairs
            // harmless.
            if (settled[member] == 0) takeUnit(member, leader);
        }
    }
    return leaderOf;
}

std::vector<std::int32_t> JoinAndResolve(const std::vector<const ChoiceQuestion*>& choices,
                                         const std::vector<const PlainQuestion*>& plains,
                                         const PassControl& control) {
    const PairSet* notSimilar = control.params.notSimilar;
    auto run = [&](const auto& questions) {
        const IdenticalUnits units = CollapseIdentical(questions, notSimilar);
        std::vector<std::int32_t> everyUnit(units.first.size());
        for (std::size_t u = 0; u < everyUnit.size(); ++u)
            everyUnit[u] = static_cast<std::int32_t>(u);
        std::vector<SimilarPair> pairs =
            FindSimilarPairs(UnitQuestions(questions, units), everyUnit, control);
        return ResolveLeaders(units, pairs, notSimilar);
    };
    // `plains` is used only when `choices` is empty.
    return choices.empty() ? run(plains) : run(choices);
}

}  // namespace kalnor
