// Folding texts for "the same apart from formatting", and the character-level comparison that
// the report marks differences with.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "report/TextDiff.h"
#include "report/TextFold.h"

namespace kalnor {
namespace {

TEST(TextFoldTest, FormattingFoldsAwayAndWordsStay) {
    // Full-width digits, letters and punctuation, the ideographic space, Chinese marks.
    EXPECT_EQ(FoldForComparison(u"１２３，ＡＢ？（甲）！"), FoldForComparison(u"123,AB?(甲)!"));
    EXPECT_EQ(FoldForComparison(u"今天。明天、“后天”"), FoldForComparison(u"今天.明天,\"后天\""));
    EXPECT_EQ(FoldForComparison(u"下列 说法\u3000正确\t的是\r\n"), u"下列说法正确的是");
    // Compatibility forms: circled numbers, ligatures, half-width katakana.
    EXPECT_EQ(FoldForComparison(u"①ﬁｶ"), FoldForComparison(u"1fiカ"));
    // Combining marks in another order, and a precomposed letter, are the same text.
    EXPECT_EQ(FoldForComparison(u"q\u0307\u0323"), FoldForComparison(u"q\u0323\u0307"));
    EXPECT_EQ(FoldForComparison(u"\u00E9"), FoldForComparison(u"e\u0301"));
    // A syllable and its jamo.
    EXPECT_EQ(FoldForComparison(u"\uAC01"), FoldForComparison(u"\u1100\u1161\u11A8"));
    // What is not formatting stays apart: other characters, case, a character beyond U+FFFF.
    EXPECT_NE(FoldForComparison(u"正确的是"), FoldForComparison(u"错误的是"));
    EXPECT_NE(FoldForComparison(u"abc"), FoldForComparison(u"ABC"));
    EXPECT_EQ(FoldForComparison(u"\U00020000 x"), u"\U00020000x");
    EXPECT_EQ(FoldForComparison(u"\U0001D400"), u"A");  // mathematical bold A
}

/// The runs of one side as text, changed runs in brackets.
std::u16string Show(std::u16string_view text, const std::vector<DiffPiece>& pieces) {
    std::u16string shown;
    std::size_t at = 0;
    for (const DiffPiece& piece : pieces) {
        EXPECT_EQ(piece.start, at) << "runs must cover the text in order";
        at = piece.start + piece.length;
        const std::u16string part(text.substr(piece.start, piece.length));
        shown += piece.changed ? u"[" + part + u"]" : part;
    }
    EXPECT_EQ(at, text.size());
    return shown;
}

struct DiffCase {
    std::u16string first;
    std::u16string second;
    std::u16string shownFirst;
    std::u16string shownSecond;
    const char* why;
};

class TextDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(TextDiffTest, MarksWhatTheOtherTextLacks) {
    const DiffCase& c = GetParam();
    const TextDiff diff = DiffTexts(c.first, c.second);
    EXPECT_EQ(Show(c.first, diff.first), c.shownFirst) << c.why;
    EXPECT_EQ(Show(c.second, diff.second), c.shownSecond) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDiffTest,
    ::testing::Values(
        DiffCase{u"下列说法正确的是", u"下列说法正确的是", u"下列说法正确的是", u"下列说法正确的是",
                 "equal texts have no change"},
        DiffCase{u"", u"", u"", u"", "two empty texts"},
        DiffCase{u"", u"新", u"", u"[新]", "all added"},
        DiffCase{u"关于光合作用的说法正确的是", u"关于光合作用说法中正确的是",
                 u"关于光合作用[的]说法正确的是", u"关于光合作用说法[中]正确的是",
                 "one removed in the middle, one added further on"},
        DiffCase{u"甲乙丙", u"甲丁丙", u"甲[乙]丙", u"甲[丁]丙", "a replaced character"},
        DiffCase{u"ab\U00020000c", u"ab\U00020001c", u"ab[\U00020000]c", u"ab[\U00020001]c",
                 "a character beyond U+FFFF is one character, never half of one"},
        DiffCase{u"黄河长江", u"长江黄河", u"[黄河]长江", u"长江[黄河]",
                 "a moved part is removed in one place and added in the other"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(TextDiffLimitTest, AHugeMiddleIsMarkedWhole) {
    // Beyond the table's budget the common beginning and end still show.
    std::u16string a = u"头" + std::u16string(3000, u'a') + u"尾";
    std::u16string b = u"头" + std::u16string(3000, u'b') + u"尾";
    const TextDiff diff = DiffTexts(a, b);
    ASSERT_EQ(diff.first.size(), 3u);
    EXPECT_FALSE(diff.first[0].changed);
    EXPECT_TRUE(diff.first[1].changed);
    EXPECT_EQ(diff.first[1].length, 3000u);
    EXPECT_FALSE(diff.second[2].changed);
}

/// The characters of a text (a surrogate pair as one), as code points.
std::u32string CodePoints(std::u16string_view text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        points.push_back(c);
    }
    return points;
}

/// The length of a longest common subsequence, in characters, in two rows of a table.
std::size_t CommonLength(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> above(b.size() + 1, 0), row(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            row[j] = a[i - 1] == b[j - 1] ? above[j - 1] + 1 : std::max(above[j], row[j - 1]);
        }
        std::swap(above, row);
    }
    return above[b.size()];
}

/// The unchanged runs of one side, joined.
std::u16string Kept(std::u16string_view text, const std::vector<DiffPiece>& pieces) {
    std::u16string kept;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) {
            EXPECT_NE(pieces[p].changed, pieces[p - 1].changed) << "runs alternate";
        }
        if (!pieces[p].changed) kept += text.substr(pieces[p].start, pieces[p].length);
    }
    return kept;
}

// Texts too long for the table of character pairs (a middle of more than kMaxDiffCells
// pairs) are still compared in full: what stays unchanged is a longest common subsequence,
// for near pairs with edits spread all over them, over a few letters (many equal
// characters), many characters, and characters beyond U+FFFF.
TEST(TextDiffLimitTest, LongNearTextsGetALongestCommonSubsequence) {
    std::mt19937 rng(5);
    const std::u16string alphabets[] = {u"ab", u"abcdefgh", u"的一是在不了有和人这中大为上个国我以要",
                                        u"甲𠀀乙𠀁丙"};
    int round = 0;
    for (const std::u16string& alphabet : alphabets) {
        const std::u32string letters = CodePoints(alphabet);
        for (const int edits : {1, 7, 60}) {
            ++round;
            std::u32string a;
            const std::size_t length = 2100 + rng() % 400;
            for (std::size_t i = 0; i < length; ++i) a.push_back(letters[rng() % letters.size()]);
            std::u32string b = a;
            for (int e = 0; e < edits; ++e) {
                const std::size_t p = rng() % b.size();
                const char32_t c = letters[rng() % letters.size()];
                switch (rng() % 3) {
                    case 0: b.insert(b.begin() + static_cast<std::ptrdiff_t>(p), c); break;
                    case 1: b.erase(p, 1); break;
                    default: b[p] = c; break;
                }
            }
            // The first and last characters differ, so that the whole text is the middle.
            a.front() = U'头';
            b.back() = U'尾';
            auto utf16 = [](const std::u32string& points) {
                std::u16string text;
                for (const char32_t c : points) {
                    if (c < 0x10000) {
                        text.push_back(static_cast<char16_t>(c));
                    } else {
                        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                    }
                }
                return text;
            };
            const std::u16string first = utf16(a);
            const std::u16string second = utf16(b);
            ASSERT_GT(a.size() * b.size(), kMaxDiffCells) << "the pair must pass the table";
            const TextDiff diff = DiffTexts(first, second);
            Show(first, diff.first);
            Show(second, diff.second);
            const std::u16string keptFirst = Kept(first, diff.first);
            EXPECT_EQ(keptFirst, Kept(second, diff.second)) << "round " << round;
            EXPECT_EQ(CodePoints(keptFirst).size(), CommonLength(a, b)) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace kalnor
