// Long texts: the bit-parallel distance in a band on long near texts, and what a pass over a
// bank with long questions may allocate. The program's operator new counts every allocation
// (AllocationBudget), so a budget bounds all the memory a step handed out, freed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "AllocationBudget.h"
#include "TestBanks.h"
#include "similarity/BoundedDistance.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using app::test::AllocationBudget;

/// Levenshtein distance in two rows of a table, for texts too long for a whole one.
std::int32_t ReferenceDistance(std::u16string_view a, std::u16string_view b) {
    std::vector<std::int32_t> above(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) above[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = static_cast<std::int32_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min({row[j - 1] + 1, above[j] + 1,
                               above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(above, row);
    }
    return above[b.size()];
}

/// A text of `length` code units: a share `common` of them one frequent code unit, the rest
/// drawn from `distinct` CJK code units.
std::u16string RandomText(std::mt19937& rng, std::size_t length, std::size_t distinct,
                          double common = 0.0) {
    std::u16string text(length, u' ');
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (char16_t& c : text) {
        c = share(rng) < common ? u'，' : static_cast<char16_t>(0x4E00 + rng() % distinct);
    }
    return text;
}

/// `text` with `edits` random insertions, deletions and substitutions spread over it.
std::u16string Edited(std::mt19937& rng, std::u16string text, int edits, std::size_t distinct) {
    for (int e = 0; e < edits; ++e) {
        const std::size_t p = rng() % text.size();
        const auto c = static_cast<char16_t>(0x4E00 + rng() % distinct);
        switch (rng() % 3) {
            case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(p), c); break;
            case 1: text.erase(p, 1); break;
            default: text[p] = c; break;
        }
    }
    return text;
}

struct BandCase {
    std::size_t length;
    std::size_t distinct;  ///< many: rare code units are kept as positions, not rows of bits
    double common;         ///< the share of one frequent code unit (kept as a row)
    int edits;             ///< past BitPattern::kFirstBand the band is widened
    const char* why;
};

class LongDistanceTest : public ::testing::TestWithParam<BandCase> {};

// DistanceAtMost on long near texts against the full distance, for bounds below, at and above
// it and for the greatest bound: within the band it finds the distance, beyond it says more.
TEST_P(LongDistanceTest, FindsTheDistanceWithinTheBand) {
    const BandCase& c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.length + c.distinct + c.edits));
    const std::u16string a = RandomText(rng, c.length, c.distinct, c.common);
    const std::u16string b = Edited(rng, a, c.edits, c.distinct);
    const std::int32_t d = ReferenceDistance(a, b);
    detail::BitPattern pattern;
    pattern.Assign(a);
    const auto longest = static_cast<std::int32_t>(std::max(a.size(), b.size()));
    for (const std::int32_t k : {d - 1, d, d + 1, 2 * d + 300, longest}) {
        if (k < 0) continue;
        const std::int32_t got = pattern.DistanceAtMost(b, k);
        if (d <= k) {
            EXPECT_EQ(got, d) << c.why << ", k=" << k;
        } else {
            EXPECT_GT(got, k) << c.why << ", k=" << k;
        }
    }
    // The other way round: the longer text as the pattern.
    pattern.Assign(b);
    EXPECT_EQ(pattern.DistanceAtMost(a, longest), d) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongDistanceTest,
    ::testing::Values(
        BandCase{5000, 8, 0.0, 0, "the same text, few code units"},
        BandCase{5000, 8, 0.0, 40, "few edits in a narrow band, every code unit a row"},
        BandCase{9000, 3000, 0.0, 12, "many rare code units, kept as positions"},
        BandCase{9000, 3000, 0.3, 700, "rare and frequent units, the band widened twice"},
        BandCase{6000, 40, 0.0, 2500, "many edits, the band widened up to the bound"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A pattern's memory grows with its length, not with its length times its distinct code
// units, nor with a hash table twice its length: 300,000 code units of 3,000 kinds.
TEST(LongTextMemoryTest, APatternTakesAFewBytesPerCodeUnit) {
    std::mt19937 rng(2);
    const std::u16string a = RandomText(rng, 300000, 3000);
    const std::u16string b = Edited(rng, a, 5, 3000);
    detail::BitPattern pattern;
    std::int32_t d = -1;
    {
        const AllocationBudget budget(16 * a.size());
        pattern.Assign(a);
        d = pattern.DistanceAtMost(b, 100);
    }
    EXPECT_FALSE(AllocationBudget::Exhausted());
    EXPECT_LE(d, 5);
    EXPECT_GT(d, 0);
}

// A pass over a bank with one very long question, which nothing can be near, costs a few
// bytes per code unit of it; so does a pass over two near long questions, which are grouped.
TEST(LongTextMemoryTest, APassOverLongQuestionsTakesAFewBytesPerCodeUnit) {
    std::mt19937 rng(4);
    {
        testing::PlainHandList list;
        list.Add(testing::MakePlain(u"光合作用的过程"));
        list.Add(testing::MakePlain(RandomText(rng, 1000000, 3000)));
        list.Add(testing::MakePlain(u"光合作用的过程和意义"));
        PassControl control;
        control.threads = 1;
        {
            const AllocationBudget budget(4u << 20);
            RunGroupSimilarPlain(list.first(), control);
        }
        EXPECT_FALSE(AllocationBudget::Exhausted()) << "one long question";
        EXPECT_EQ(list[1].groupNo, 0) << "similar to nothing";
    }
    {
        const std::u16string a = RandomText(rng, 200000, 3000);
        testing::PlainHandList list;
        list.Add(testing::MakePlain(a));
        list.Add(testing::MakePlain(u"光合作用的过程"));
        list.Add(testing::MakePlain(Edited(rng, a, 20, 3000)));
        PassControl control;
        control.threads = 1;
        {
            const AllocationBudget budget(40 * 2 * a.size());
            RunGroupSimilarPlain(list.first(), control);
        }
        EXPECT_FALSE(AllocationBudget::Exhausted()) << "two near long questions";
        EXPECT_EQ(list[0].groupNo, 1);
        EXPECT_EQ(list[2].groupNo, 1);
        EXPECT_EQ(list[1].groupNo, 0);
    }
}

}  // namespace
}  // namespace kalnor
