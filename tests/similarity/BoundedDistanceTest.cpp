/*
 * Checks the shortcuts for edit distance against slower, plainer computations of the same answers.
 * DistanceBounds turns the ratio and limit into the greatest distance allowed for a length, and is
 * compared with the rule itself over a full grid. BitPattern is given one text and then asked for
 * its distance to another within a bound; random texts compare it with EditDistanceTable.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "similarity/BoundedDistance.h"
#include "similarity/EditDistance.h"
#include "similarity/Similarity.h"

namespace kalnor::detail {
namespace {

// The bounds are the exact boundary of the settings' rule for every d and m.
TEST(DistanceBoundsTest, AgreeWithTheRuleForEveryDistance) {
    for (const double ratio : {0.001, 0.1, 0.3, 0.5, 0.7, 0.75, 0.8, 0.9, 0.95, 0.999}) {
        for (const std::int32_t limit : {1, 2, 6, 13, 1000}) {
            const DistanceBounds bounds(ratio, limit, 300);
            for (std::int64_t m = 1; m <= 300; ++m) {
                // A distance never exceeds the greater length m, so d up to m covers every case
                // that can occur.
                for (std::int64_t d = 0; d <= m; ++d) {
                    ASSERT_EQ(d <= bounds.Near(m), d <= limit || RatioReached(d, m, ratio))
                        << ratio << " " << limit << " m=" << m << " d=" << d;
                    ASSERT_EQ(d <= bounds.Ratio(m), RatioReached(d, m, ratio))
                        << ratio << " m=" << m << " d=" << d;
                }
            }
        }
    }
    // At 0.8, length 40 allows 8 edits, as 1 - 8/40 is exactly 0.8, and length 35 allows 7. At
    // length 4 the limit of 6 applies but is cut to 4.
    const DistanceBounds bounds(0.8, 6, 40);
    EXPECT_EQ(bounds.Near(40), 8);
    EXPECT_EQ(bounds.Near(35), 7);
    EXPECT_EQ(bounds.Near(4), 4);  // never more than the greater length
    // In these three cases the result is what the ratio alone allows for the first argument: 1 of
    // 5, 1 of 9, 7 of 35. The limit of 6 does not raise the small ones.
    EXPECT_EQ(bounds.Option(5, 40), 1);
    EXPECT_EQ(bounds.Option(9, 8), 1);  // 1 - 2/9 is below 0.8
    EXPECT_EQ(bounds.Option(35, 30), 7);
}

// DistanceAtMost against the table-based distance on random pairs: texts within one block,
// across two and three blocks, tiny alphabets (many equal code units) and surrogate pairs.
TEST(BitPatternTest, DecidesWithinTheBoundLikeTheFullDistance) {
    // The fixed seed repeats the same texts on each run, so a reported round can be reproduced.
    std::mt19937 rng(11);
    EditDistanceTable table;
    BitPattern pattern;
    // Surrogate halves are drawn singly, so texts can hold unpaired halves as well as whole pairs.
    const char16_t alphabet[] = {u'a', u'b', u'c', 0xD840, 0xDC00, 0xDC01, u'中', u'国'};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t maxLength = round % 3 == 0 ? 200 : (round % 3 == 1 ? 70 : 20);
        // Gives 2 to 8 symbols, and 8 is the size of the alphabet, so the index stays in range.
        const std::size_t symbols = 2 + rng() % 7;
        auto text = [&](std::size_t length) {
            std::u16string s(length, u'a');
            for (char16_t& c : s) c = alphabet[rng() % symbols];
            return s;
        };
        const std::u16string a = text(rng() % (maxLength + 1));
        std::u16string b;
        if (rng() % 2 == 0) {
            b = text(rng() % (maxLength + 1));
        } else {  // a few edits of a
            b = a;
            for (int e = static_cast<int>(rng() % 12); e > 0; --e) {
                // An empty b would make the modulo divide by zero; position 0 is still valid for
                // the insertion, while erasing and replacing are skipped.
                const std::size_t p = b.empty() ? 0 : rng() % b.size();
                switch (rng() % 3) {
                    case 0:
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(p),
                                 alphabet[rng() % symbols]);
                        break;
                    case 1:
                        if (!b.empty()) b.erase(p, 1);
                        break;
                    default:
                        if (!b.empty()) b[p] = alphabet[rng() % symbols];
                        break;
                }
            }
        }
        const std::int32_t d = table.EditDistance(a, b);
        // One Assign serves all the bounds below, and the same object is reused each round, so
        // nothing of the previous text may linger.
        pattern.Assign(a);
        // The bounds crowd around d, where an off-by-one would show; d - 1 is negative for equal
        // texts and is skipped.
        for (const std::int32_t k :
             {0, 1, d - 1, d, d + 1, static_cast<std::int32_t>(rng() % 80)}) {
            if (k < 0) continue;
            const std::int32_t got = pattern.DistanceAtMost(b, k);
            if (d <= k) {
                ASSERT_EQ(got, d) << "round " << round << " k=" << k;
            } else {
                // Past the bound only a result greater than k is required, not the true distance:
                // with d = 9 and k = 3, a result of 4 passes.
                ASSERT_GT(got, k) << "round " << round << " d=" << d;
            }
        }
    }
}

}  // namespace
}  // namespace kalnor::detail
