#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "similarity/EditDistance.h"

namespace kalnor {

/// Which rule of the similarity test admitted two texts.
enum class MatchRule {
    None,       ///< not similar
    Identical,  ///< the same text
    Limit,      ///< distance d at most the edit-distance limit
    Ratio,      ///< 1 - d / m at least the similarity ratio (m: the longer length)
};

/// How the similarity test decided on two texts (stems, or compact bodies).
struct TextDecision {
    MatchRule rule = MatchRule::None;
    /// The edit distance; 0 for identical texts; -1 when the lengths differ too much for the
    /// test to measure it.
    std::int32_t distance = -1;
    /// The longer of the two lengths (code units).
    std::int32_t length = 0;
};

/// The test's decision on texts `a` and `b`, recorded step by step exactly as CompareTexts
/// takes it: length filter, exact comparison, distance against the limit, then the ratio.
TextDecision ExplainTexts(std::u16string_view a, std::u16string_view b, double ratio,
                          std::int32_t limit);

/// How the test decided whether q is similar to p (p: the group's first question).
struct ChoiceDecision {
    bool similar = false;
    TextDecision stem;
    /// Options of p that the test matched to options of q, in its own greedy pass (it stops
    /// at the second); 0 when the stems decided alone.
    int optionMatches = 0;
};

/// ChoicesSimilar with its steps recorded; `similar` is always ChoicesSimilar's answer.
/// Distances are measured bit-parallel within the band the rules allow, so that options of
/// any length can be explained; `table` is no longer used.
ChoiceDecision ExplainChoiceMatch(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                                  std::int32_t limit, EditDistanceTable& table);

/// IsSimilarPlain with its steps recorded: the decision on the compact bodies.
TextDecision ExplainPlainMatch(const PlainQuestion& a, const PlainQuestion& b, double ratio,
                               std::int32_t limit);

/// One option of the member paired with one of the group's first question.
struct OptionPair {
    int member = 0;             ///< option slot of the member, 0 = A .. 5 = F
    int leader = 0;             ///< option slot of the first question
    std::int32_t distance = 0;  ///< edit distance of the two options as written
};

/// Pairs the options of q with those of p by the test's option rule (distance below 2, or
/// both longer than 5 code units and near by the ratio): each option of p in letter order
/// takes, among the options of q still free that the rule accepts, the one closest to it once
/// both letters are set aside (the first in letter order on a tie). Preferring the closest
/// keeps short options that were only moved to another letter with their own text, where
/// the first acceptable one would often be the option that now stands at the same letter.
/// Ordered by the member's letter. Distances are measured as ExplainChoiceMatch measures
/// them; `table` is no longer used.
std::vector<OptionPair> PairOptions(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                                    EditDistanceTable& table);

/// What a member's difference from its group's first question is.
enum class MatchKind {
    Identical,     ///< the same stem (body) and the same options in the same order
    Formatting,    ///< the same once blanks, full-width forms and punctuation are folded
    Reordered,     ///< the same stem up to formatting, the same options in another order
    OtherOptions,  ///< the same stem up to formatting, but some options differ
    Reworded,      ///< the stems (bodies) differ beyond formatting
};

/// The option's text after its letter and the marks that may follow the letter (".", "、",
/// "．", ":", "：", ")", "）" and blanks).
std::u16string_view OptionBody(std::u16string_view option);

/// The kind of a multiple-choice pair. Options are compared by their text after the letter,
/// folded as FoldForComparison folds, except for Identical, which needs everything as written.
MatchKind ClassifyChoicePair(const ChoiceQuestion& leader, const ChoiceQuestion& member);

/// Whether the member's answer letters, carried through `pairs` onto the first question's
/// letters, are not exactly its answer letters (as sets). An answer option of the member that
/// has no partner is a conflict; two empty answers are none.
bool AnswerConflict(const ChoiceQuestion& leader, const ChoiceQuestion& member,
                    const std::vector<OptionPair>& pairs);

/// The body of an ordinary question as written: its text from the first character that its
/// compact body keeps, so without the marker and the question number.
std::u16string_view PlainBody(const PlainQuestion& question);

/// The kind of an ordinary pair: Identical, Formatting or Reworded, from their bodies.
MatchKind ClassifyPlainPair(const PlainQuestion& leader, const PlainQuestion& member);

}  // namespace kalnor
