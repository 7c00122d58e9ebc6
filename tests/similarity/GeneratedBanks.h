#pragma once

// Seeded banks of multiple-choice records in many shapes: tiny alphabets, texts beyond one and
// two 64-unit blocks, surrogate pairs, many near copies. Used wherever a result must hold for
// any bank: the engine against the reference passes, the report against the passes.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestBanks.h"
#include "questions/ChoiceQuestion.h"

namespace kalnor::testing {

struct Shape {
    const char* name;
    std::size_t count;
    std::size_t minLength;
    std::size_t maxLength;
    std::u16string alphabet;
    int nearPercent;  // share of questions made as a few edits of an earlier one
    int maxEdits;
    std::size_t settings;  // how many of kAllSettings to run (the reference is slow on long texts)
    // Option bodies: from a small shared pool when 0, else random over the stem alphabet with
    // up to this many code units (near copies edit them, so options match at every distance).
    std::size_t optionMax = 0;
};

inline void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

inline std::u16string Surrogates() {
    std::u16string s = u"中国人民";
    for (char32_t c = 0x20000; c < 0x20006; ++c) {
        s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    return s;
}

inline std::u16string ManyCjk() {
    std::u16string s;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) s.push_back(c);
    return s;
}

class BankMaker {
public:
    explicit BankMaker(unsigned seed) : rng_(seed) {}

    std::vector<ChoiceQuestion> Make(const Shape& shape) {
        std::vector<ChoiceQuestion> bank;
        for (std::size_t i = 0; i < shape.count; ++i) {
            if (!bank.empty() && Percent() < shape.nearPercent) {
                ChoiceQuestion q = bank[rng_() % bank.size()];
                q.stem = Keep(Edited(std::u16string(q.stem), shape,
                                     1 + static_cast<int>(rng_() % shape.maxEdits)));
                if (Percent() < 50) {  // the options in another order
                    std::shuffle(q.options.begin(), q.options.begin() + Present(q), rng_);
                }
                if (Percent() < 30) {
                    const std::size_t s = rng_() % Present(q);
                    q.options[s] = Keep(Edited(std::u16string(q.options[s]), shape,
                                               1 + static_cast<int>(rng_() % 3)));
                }
                bank.push_back(std::move(q));
            } else {
                ChoiceQuestion q;
                const std::size_t length =
                    shape.minLength + rng_() % (shape.maxLength - shape.minLength + 1);
                q.stem = Keep(Random(shape.alphabet, length));
                const std::size_t options = 2 + rng_() % 5;
                for (std::size_t s = 0; s < options; ++s) {
                    const std::u16string body =
                        shape.optionMax == 0
                            ? std::u16string(kBodies[rng_() % std::size(kBodies)])
                            : Random(shape.alphabet, rng_() % (shape.optionMax + 1));
                    q.options[s] =
                        Keep(std::u16string(1, static_cast<char16_t>(u'A' + s)) + u"．" + body);
                }
                bank.push_back(std::move(q));
            }
        }
        return bank;
    }

private:
    static constexpr const char16_t* kBodies[] = {
        u"北京",          u"上海",     u"北京市",     u"中华人民共和国",
        u"中华人民共和",  u"12",       u"13",         u"正确",
        u"错误的说法",    u"以上都对", u"以上都不对", u"甲乙丙丁戊己庚辛",
        u"甲乙丙丁戊己庚"};

    int Percent() { return static_cast<int>(rng_() % 100); }
    static std::size_t Present(const ChoiceQuestion& q) {
        std::size_t n = 0;
        while (n < q.options.size() && !q.options[n].empty()) ++n;
        return n;
    }
    std::u16string Random(const std::u16string& alphabet, std::size_t length) {
        std::u16string s(length, u' ');
        for (char16_t& c : s) c = alphabet[rng_() % alphabet.size()];
        return s;
    }
    std::u16string Edited(std::u16string s, const Shape& shape, int edits) {
        for (; edits > 0; --edits) {
            const char16_t c = shape.alphabet[rng_() % shape.alphabet.size()];
            const std::size_t p = s.empty() ? 0 : rng_() % s.size();
            switch (rng_() % 3) {
                case 0:
                    s.insert(s.begin() + static_cast<std::ptrdiff_t>(p), c);
                    break;
                case 1:
                    if (s.size() > 1) s.erase(p, 1);
                    break;
                default:
                    if (!s.empty()) s[p] = c;
                    break;
            }
        }
        return s;
    }
    std::mt19937 rng_;
};

/// The generated shapes, each with its name.
inline std::vector<Shape> GeneratedShapes() {
    return {Shape{"TinyAlphabetShortTexts", 300, 1, 12, u"ab", 20, 3, 8},
            Shape{"FewSymbols", 200, 5, 30, u"甲乙丙丁戊", 30, 6, 8},
            Shape{"CjkStems", 200, 15, 80, ManyCjk(), 30, 10, 4},
            Shape{"SurrogatePairs", 200, 8, 60, Surrogates(), 40, 8, 6},
            Shape{"AcrossTwoAndThreeBlocks", 60, 60, 200, ManyCjk(), 50, 40, 5},
            Shape{"LongTinyAlphabet", 50, 100, 160, u"abc", 50, 30, 5},
            Shape{"AllNear", 200, 20, 24, u"甲乙", 100, 2, 8},
            // Template-like stems that are all near: the options decide, and the
            // option index finds the matches at distance 1 and by the ratio.
            Shape{"NearStemsRandomOptions", 300, 18, 22, u"ab", 40, 4, 12, 24},
            Shape{"WordsAndSpaces", 300, 20, 60, u"etaoin s", 30, 8, 8, 12},
            Shape{"ShortNumericOptions", 300, 8, 10, u"0123456789+", 20, 2, 8, 3}};
}

/// The bank of a shape, made with the seed the engine tests use.
inline std::vector<ChoiceQuestion> GeneratedBank(const Shape& shape) {
    BankMaker maker(static_cast<unsigned>(shape.count * 31 + shape.maxLength));
    return maker.Make(shape);
}

/// Decimal digits of `n`.
inline std::u16string Digits(std::size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

/// A generated bank as a multiple-choice bank text: each question numbered, its stem behind
/// "题" (so that no stem begins with what the parser takes for a number), each option on a line
/// of its own with the letter of its slot, and the answer "A". A question takes two lines more
/// than it has options.
inline std::u16string ChoiceBankText(const std::vector<ChoiceQuestion>& bank) {
    std::u16string text;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        const ChoiceQuestion& q = bank[i];
        text += Digits(i + 1) + u". 题" + std::u16string(q.stem) + u"\r\n";
        for (std::size_t s = 0; s < q.options.size() && !q.options[s].empty(); ++s) {
            text += static_cast<char16_t>(u'A' + s);
            text += q.options[s].substr(1);
            text += u"\r\n";
        }
        text += u"答案：A\r\n";
    }
    return text;
}

/// The stems of a generated bank as ordinary questions for the marker "*": one line each.
inline std::u16string PlainBankText(const std::vector<ChoiceQuestion>& bank) {
    std::u16string text;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        text += Digits(i + 1) + u". 题" + std::u16string(bank[i].stem) + u"\r\n";
    }
    return text;
}

}  // namespace kalnor::testing
