#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "similarity/EditDistance.h"

namespace kalnor {
namespace {

// Independent textbook distance, two rows only.
std::int32_t PlainLevenshtein(std::u16string_view a, std::u16string_view b) {
    std::vector<std::int32_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<std::int32_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            cur[j] = std::min({cur[j - 1] + 1, prev[j] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

struct DistanceCase {
    std::u16string a;
    std::u16string b;
    std::int32_t expected;
    const char* why;
};

class EditDistanceCases : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(EditDistanceCases, CountsCodeUnitEdits) {
    const DistanceCase& c = GetParam();
    EditDistanceTable table;
    EXPECT_EQ(table.EditDistance(c.a, c.b), c.expected) << c.why;
    EXPECT_EQ(table.EditDistance(c.b, c.a), c.expected) << c.why << " (swapped)";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EditDistanceCases,
    ::testing::Values(
        DistanceCase{u"北京大学", u"北京师范大学", 2, "two insertions"},
        DistanceCase{u"A．北京", u"B．北京", 1, "options differing only in their label"},
        DistanceCase{u"题干相同", u"题干相同", 0, "a text with itself"},
        DistanceCase{u"", u"五个字符串", 5, "the empty text against a text: its length"},
        DistanceCase{u"", u"", 0, "two empty texts"},
        DistanceCase{u"kitten", u"sitting", 3, "substitutions and an insertion"},
        DistanceCase{u"a\U00020000b", u"ab", 2,
                     "a character outside the BMP is two code units, both deleted"},
        DistanceCase{u"\U00020000", u"\U00020001", 1,
                     "neighbouring supplementary characters share their high surrogate"}));

TEST(EditDistanceTableTest, ReusesOrReplacesExactly) {
    EditDistanceTable table;
    EXPECT_EQ(table.rows(), 0);
    EXPECT_EQ(table.columns(), 0);
    table.EditDistance(u"abcde", u"abcdefg");  // 6 x 8
    EXPECT_EQ(table.rows(), 6);
    EXPECT_EQ(table.columns(), 8);
    table.EditDistance(u"abc", u"abcd");  // smaller: reused
    EXPECT_EQ(table.rows(), 6);
    EXPECT_EQ(table.columns(), 8);
    table.EditDistance(u"abcdefghi", u"ab");  // more rows, fewer columns: exactly 10 x 3
    EXPECT_EQ(table.rows(), 10);
    EXPECT_EQ(table.columns(), 3);
    table.EditDistance(u"abcdefghi", u"ab");  // la == rows - 1 still fits
    EXPECT_EQ(table.rows(), 10);
    table.EditDistance(u"abcdefghij", u"a");  // la == rows: replaced
    EXPECT_EQ(table.rows(), 11);
    EXPECT_EQ(table.columns(), 2);
    table.ReleaseEditDistanceTable();
    EXPECT_EQ(table.rows(), 0);
    EXPECT_EQ(table.columns(), 0);
}

// A reused table is larger than the pair needs; the matrix must still be laid out with rows of
// lb + 1 entries, or later pairs read stale cells. One table through many random pairs must
// agree with a fresh computation every time.
TEST(EditDistanceTableTest, ReusedTableGivesTheSameDistances) {
    std::mt19937 rng(7);
    EditDistanceTable table;
    for (int round = 0; round < 400; ++round) {
        auto text = [&] {
            std::u16string s(rng() % 30, u'a');
            for (char16_t& c : s) c = static_cast<char16_t>(u'a' + rng() % 3);
            return s;
        };
        const std::u16string a = text();
        const std::u16string b = text();
        ASSERT_EQ(table.EditDistance(a, b), PlainLevenshtein(a, b)) << "round " << round;
    }
}

TEST(EditDistanceTableTest, RefusesHugeTablesAndIsLeftEmpty) {
    EditDistanceTable table;
    table.EditDistance(u"abc", u"abcd");
    // 32768 x 32769 entries reach 2^30: refused like a failed allocation.
    const std::u16string big(32767, u'x');
    const std::u16string big2(32768, u'y');
    EXPECT_THROW(table.EditDistance(big, big2), std::bad_alloc);
    EXPECT_EQ(table.rows(), 0);
    EXPECT_EQ(table.columns(), 0);
    // 2^30 x 1 entries, and counts that overflow 32 bits, are refused before any text is read.
    EXPECT_THROW(table.EditDistance(u"", (1 << 30) - 1, u"", 0), std::bad_alloc);
    EXPECT_THROW(table.EditDistance(u"", 2147483647, u"", 2147483647), std::bad_alloc);
    EXPECT_EQ(table.rows(), 0);
    // The table works again after a refusal.
    EXPECT_EQ(table.EditDistance(u"abc", u"abd"), 1);
}

}  // namespace
}  // namespace kalnor
