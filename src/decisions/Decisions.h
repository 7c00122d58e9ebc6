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
/// then unspecified. A UTF-8 byte-order mark before the text (as Notepad writes) is passed
/// over. Time is linear in the size of the text, and nothing but the decisions is kept of it.
/// Throws std::bad_alloc only.
std::string ReadDecisionsJson(std::string_view document, Decisions& decisions);

/// The largest decisions file read: about three hundred thousand decisions with their
/// excerpts. Anything larger is refused before it is read, so that a stray file of any size
/// costs no more than this much memory.
inline constexpr std::uint64_t kMaxDecisionsFileBytes = 64u * 1024 * 1024;

/// Loads a decisions file. Returns "" when it was read, else a whole message naming the file
/// and the fault (a missing or unreadable file, a malformed one), for the user. A symbolic
/// link, a folder, a pipe or a device is refused without being opened, and so is a file
/// larger than kMaxDecisionsFileBytes. Throws std::bad_alloc only.
std::string LoadDecisionsFile(const std::filesystem::path& path, Decisions& decisions);

/// Saves the decisions to `path`, replacing the file whole or leaving it as it was. No link is
/// followed: a link at `path` is refused, and the new file is made beside it with O_EXCL and
/// renamed over the name. The save holds the advisory lock on "PATH.lock" (made beside the
/// file, and left there) while it writes. Returns "" once saved, else the reason as a phrase
/// in Chinese.
std::string SaveDecisionsFile(const std::filesystem::path& path, const Decisions& decisions);

/// The changes one writer has made to its decisions and not yet saved: what it added and
/// what it took away, each decision named by its kind and fingerprints.
struct DecisionEdits {
    Decisions added;
    Decisions removed;

    bool empty() const noexcept {
        return added.notSimilar.empty() && added.keep.empty() && removed.notSimilar.empty() &&
               removed.keep.empty();
    }
    /// Notes what changed from `before` to `after` (after the changes noted so far).
    void Record(const Decisions& before, const Decisions& after);
    /// Makes the changes on `decisions`: removes what was taken away (those entries only) and
    /// adds what was added (unless there already).
    void ApplyTo(Decisions& decisions) const;

    void NoteAdded(const NotSimilarDecision& d);
    void NoteRemoved(const NotSimilarDecision& d);
    void NoteAdded(const KeepDecision& d);
    void NoteRemoved(const KeepDecision& d);
};

/// Saves `edits` to the decisions file at `path` without losing what another writer (another
/// desktop, a hand edit) saved there meanwhile: while holding the lock SaveDecisionsFile
/// holds, reads the file as it stands now (none when it is missing), makes the edits on it
/// and writes the result, which is also put in `merged`. A file that cannot be read or is
/// malformed is left as it is. Returns "" once saved, else the reason as a phrase in Chinese
/// (`merged` then unchanged). Throws std::bad_alloc only.
std::string SaveDecisionsMerging(const std::filesystem::path& path, const DecisionEdits& edits,
                                 Decisions& merged);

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
