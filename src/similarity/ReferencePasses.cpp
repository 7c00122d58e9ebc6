// The reference passes: each leader (or group's first question) is compared with every later
// question that is still free, one pair at a time. They define the result that the faster
// engine of SimilarityEngine.cpp reproduces.
#include <unordered_map>

#include "similarity/Similarity.h"

namespace kalnor {
namespace {

/// `similar`, except for the pairs decided not to be similar (by position in the list).
template <typename Question, typename Similar>
auto ExceptDecided(Question* first, const SimilarityParams& params, Similar similar) {
    // Keyed by address, since the grouping pass relinks `next` while it compares: a question keeps
    // the position it had before any move.
    std::unordered_map<const Question*, std::int32_t> position;
    // Without decided pairs the map stays empty, and that emptiness lets the returned test skip
    // both lookups and a `notSimilar` that may be null.
    if (params.notSimilar != nullptr && !params.notSimilar->empty()) {
        std::int32_t at = 0;
        for (const Question* q = first; q != nullptr; q = q->next) position.emplace(q, at++);
    }
    return [position = std::move(position), &params, similar](const Question& p,
                                                              const Question& q) mutable {
        if (!position.empty() && params.notSimilar->Contains(position.at(&p), position.at(&q))) {
            return false;
        }
        return similar(p, q);
    };
}

/// Releases the pass's work table when the pass ends, also when a comparison throws.
class TableGuard {
public:
    // The guard must be declared after its table, so that it is destroyed first and releases a
    // table that still exists.
    explicit TableGuard(EditDistanceTable& table) noexcept : table_(table) {}
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;
    ~TableGuard() { table_.ReleaseEditDistanceTable(); }

private:
    EditDistanceTable& table_;
};

// Group number 0 marks a free question, so the list must come in with zeros. With A, B, C, D where
// C is similar to A and B, and D to B only, A takes C as 1, then B takes D as 2; C is not compared
// with B.
template <typename Question, typename Similar>
void NumberPass(Question* first, Similar similar) {
    std::int32_t counter = 0;
    for (Question* leader = first; leader != nullptr;) {
        ++counter;
        leader->groupNo = counter;
        for (Question* q = leader->next; q != nullptr; q = q->next) {
            if (q->groupNo == 0 && similar(*leader, *q)) {
                q->groupNo = counter;
            }
        }
        Question* nextLeader = leader->next;
        while (nextLeader != nullptr && nextLeader->groupNo != 0) {
            nextLeader = nextLeader->next;
        }
        leader = nextLeader;
    }
}

// Expects zeros on entry too. Nothing behind the anchor is in a group yet, because earlier groups
// were gathered behind their own first questions; so candidates need no test for a number, unlike
// in NumberPass.
template <typename Question, typename Similar>
void GroupPass(Question* first, Similar similar) {
    std::int32_t counter = 0;
    for (Question* anchor = first; anchor != nullptr;) {
        Question* before = anchor;
        Question* candidate = anchor->next;
        while (candidate != nullptr) {
            if (similar(*anchor, *candidate)) {
                // The number is drawn at the first match, so a question similar to nothing keeps 0
                // and the groups are numbered without gaps.
                if (anchor->groupNo == 0) {
                    ++counter;
                    anchor->groupNo = counter;
                }
                candidate->groupNo = anchor->groupNo;
                // A candidate directly behind the anchor stays put and `before` steps onto it;
                // left at the anchor, `before->next` would give the same candidate forever. From
                // A, x, y, z with x and z similar to A, x stays, y is passed and z moves: A, z, x,
                // y.
                if (before == anchor) {
                    before = candidate;
                } else {
                    // Move the new member directly behind the group's first question.
                    before->next = candidate->next;
                    candidate->next = anchor->next;
                    anchor->next = candidate;
                }
                candidate = before->next;
            } else {
                before = candidate;
                candidate = candidate->next;
            }
        }
        Question* nextAnchor = anchor->next;
        while (nextAnchor != nullptr && nextAnchor->groupNo != 0) {
            nextAnchor = nextAnchor->next;
        }
        anchor = nextAnchor;
    }
}

}  // namespace

void NumberSimilarChoices(ChoiceQuestion* first, const SimilarityParams& params) {
    // One table serves all comparisons of the pass, lent to the lambda by reference.
    EditDistanceTable table;
    TableGuard guard(table);
    NumberPass(first,
               ExceptDecided(first, params, [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
                   return ChoicesSimilar(p, q, params.ratio, params.limit, table);
               }));
}

void GroupSimilarChoices(ChoiceQuestion* first, const SimilarityParams& params) {
    EditDistanceTable table;
    TableGuard guard(table);
    GroupPass(first,
              ExceptDecided(first, params, [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
                  return ChoicesSimilar(p, q, params.ratio, params.limit, table);
              }));
}

void MarkSimilarPlain(PlainQuestion* first, const SimilarityParams& params) {
    EditDistanceTable table;
    TableGuard guard(table);
    NumberPass(first,
               ExceptDecided(first, params, [&](const PlainQuestion& a, const PlainQuestion& b) {
                   return IsSimilarPlain(a, b, params.ratio, params.limit, table);
               }));
}

void GroupSimilarPlain(PlainQuestion* first, const SimilarityParams& params) {
    EditDistanceTable table;
    TableGuard guard(table);
    // Questions left without a group keep their order among themselves.
    GroupPass(first,
              ExceptDecided(first, params, [&](const PlainQuestion& a, const PlainQuestion& b) {
                  return IsSimilarPlain(a, b, params.ratio, params.limit, table);
              }));
}

}  // namespace kalnor
