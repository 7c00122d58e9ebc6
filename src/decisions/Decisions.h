#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "similarity/Similarity.h"

namespace kalnor {

/// A teacher's decision that two questions are not similar, by their fingerprints
/// (see Fingerprint.h), with an excerpt of each for a reader of the file.
struct NotSimilarDecision {
    std::string a;
    std::string b;
    std::string aExcerpt;  ///< UTF-8
    std::string bExcerpt;  ///< UTF-8
};

/// A teacher's decision that this question is the one to keep of its group.
struct KeepDecision {
    std::string question;
    std::string excerpt;  ///< UTF-8
};

/// The decisions a teacher has made about a bank: kept between runs in a decisions file.
struct Decisions {
    std::vector<NotSimilarDecision> notSimilar;
    std::vector<KeepDecision> keep;

    /// Adds a not-similar decision unless the pair (in either order) already has one.
    /// Returns whether it was added.
    bool AddNotSimilar(NotSimilarDecision decision);
    /// Adds a keep decision unless the question already has one. Returns whether it was added.
    bool AddKeep(KeepDecision decision);
    /// Removes the not-similar decision on the pair (in either order); whether there was one.
    bool RemoveNotSimilar(std::string_view a, std::string_view b);
    /// Removes the keep decision on the question; whether there was one.
    bool RemoveKeep(std::string_view question);
};

/// The decisions as the text of a decisions file (UTF-8 JSON, one decision a line).
std::string DecisionsToJson(const Decisions& decisions);

/// Reads the text of a decisions file into `decisions`. Returns "" when it is one, else what
/// is wrong and where, as a phrase in Chinese ("第3行第9列：缺少成员“b”"); `decisions` is
/// then unspecified. Throws std::bad_alloc only.
std::string ReadDecisionsJson(std::string_view document, Decisions& decisions);

/// Loads a decisions file. Returns "" when it was read, else a whole message naming the file
/// and the fault (a missing or unreadable file, a malformed one), for the user.
/// Throws std::bad_alloc only.
std::string LoadDecisionsFile(const std::filesystem::path& path, Decisions& decisions);

/// Saves the decisions to `path` through ReplaceFileAtomically: the file is replaced whole or
/// left as it was. Returns "" once saved, else the reason as a phrase in Chinese.
std::string SaveDecisionsFile(const std::filesystem::path& path, const Decisions& decisions);

/// The decisions applied to the questions of one list, by position (0-based, list order).
struct AppliedDecisions {
    /// Every pair of positions whose questions were decided not to be similar: a decision
    /// counts for every question with its fingerprint.
    PairSet notSimilar;
    /// Whether the question at each position was decided to be the one kept.
    std::vector<bool> keep;
    /// How many decisions found their questions in the list (both of a pair).
    std::size_t applied = 0;
};

/// Applies the decisions to the questions with the given fingerprints (list order).
AppliedDecisions ApplyDecisions(const Decisions& decisions,
                                const std::vector<std::string>& fingerprints);

}  // namespace kalnor
