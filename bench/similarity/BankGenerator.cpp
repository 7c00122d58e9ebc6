#include "BankGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kalnor::bench {
namespace {

constexpr std::size_t kCharacters = 3500;

const char16_t* const kTemplates[] = {
    u"下列关于{}的说法正确的是", u"下列关于{}的说法错误的是", u"{}的主要作用是",
    u"关于{}，下列表述正确的是", u"以下哪项不是{}的特点",     u"根据{}的规定，{}",
    u"在{}中，{}的是",           u"{}与{}的区别在于",         u"{}是指",
    u"下列选项中，属于{}的是",   u"{}的基本原则不包括"};

const char16_t* const kCommonOptions[] = {u"以上都对", u"以上都不对", u"正确", u"错误",
                                          u"无法确定"};

class Maker {
public:
    explicit Maker(std::uint64_t seed) : rng_(seed) {
        // Characters of the CJK block in a shuffled order, weighted 1/rank (Zipf).
        characters_.resize(kCharacters);
        for (std::size_t i = 0; i < kCharacters; ++i) {
            characters_[i] = static_cast<char16_t>(0x4E00 + i * 5);
        }
        std::shuffle(characters_.begin(), characters_.end(), rng_);
        cumulative_.resize(kCharacters);
        double sum = 0;
        for (std::size_t r = 0; r < kCharacters; ++r) {
            sum += 1.0 / static_cast<double>(r + 1);
            cumulative_[r] = sum;
        }
    }

    char16_t Character() {
        const double u = std::uniform_real_distribution<double>(0, cumulative_.back())(rng_);
        const auto r =
            std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin();
        return characters_[static_cast<std::size_t>(std::min<std::ptrdiff_t>(r, kCharacters - 1))];
    }
    std::u16string Words(std::size_t length) {
        std::u16string s;
        for (std::size_t i = 0; i < length; ++i) s.push_back(Character());
        return s;
    }
    std::size_t Uniform(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::u16string Stem() {
        // Lengths cluster around 30 to 40 code units, within 15 to 80 (drawn again outside).
        double g = 0;
        do {
            g = std::normal_distribution<double>(36, 12)(rng_);
        } while (g < 15.0 || g >= 81.0);
        const auto length = static_cast<std::size_t>(g);
        std::u16string stem;
        if (Chance(0.6)) {
            const std::u16string pattern = kTemplates[Uniform(0, std::size(kTemplates) - 1)];
            std::size_t slots = 0;
            for (std::size_t p = pattern.find(u"{}"); p != std::u16string::npos;
                 p = pattern.find(u"{}", p + 2)) {
                ++slots;
            }
            const std::size_t fixed = pattern.size() - 2 * slots;
            const std::size_t fill = length > fixed + slots ? length - fixed : slots;
            std::size_t left = fill;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (pattern.compare(i, 2, u"{}") == 0) {
                    --slots;
                    const std::size_t part = slots == 0 ? left : Uniform(1, left - slots);
                    stem += Words(part);
                    left -= part;
                    ++i;
                } else {
                    stem.push_back(pattern[i]);
                }
            }
        } else {
            stem = Words(length);
        }
        return stem.substr(0, 80);
    }

    void Options(ChoiceQuestion& q) {
        const std::size_t count = Chance(0.8) ? 4 : Uniform(2, 6);
        for (std::size_t s = 0; s < count; ++s) {
            std::u16string body = Chance(0.05) ? std::u16string(kCommonOptions[Uniform(0, 4)])
                                               : Words(Uniform(2, 14));
            q.options[s] = Label(s) + body;
        }
        q.answer = std::u16string(1, static_cast<char16_t>(u'A' + Uniform(0, count - 1)));
    }

    static std::u16string Label(std::size_t slot) {
        return std::u16string(1, static_cast<char16_t>(u'A' + slot)) + u"．";
    }

    /// A few single-code-unit edits; the result stays within 15 to 80 code units.
    std::u16string Edited(std::u16string s, std::size_t edits) {
        for (; edits > 0; --edits) {
            const std::size_t p = Uniform(0, s.size() - 1);
            switch (Uniform(0, 2)) {
                case 0:
                    if (s.size() < 80)
                        s.insert(s.begin() + static_cast<std::ptrdiff_t>(p), Character());
                    break;
                case 1:
                    if (s.size() > 15) s.erase(p, 1);
                    break;
                default:
                    s[p] = Character();
                    break;
            }
        }
        return s;
    }

    /// A near copy: a few edits of the stem, options often in another order (relabelled),
    /// now and then one option reworded.
    ChoiceQuestion NearCopy(const ChoiceQuestion& original) {
        ChoiceQuestion q;
        q.stem = Edited(original.stem, Uniform(1, 4));
        std::vector<std::u16string> bodies;
        for (const std::u16string& option : original.options) {
            if (!option.empty()) bodies.push_back(option.substr(2));
        }
        if (Chance(0.5)) std::shuffle(bodies.begin(), bodies.end(), rng_);
        if (Chance(0.2)) {
            std::u16string& body = bodies[Uniform(0, bodies.size() - 1)];
            body = Words(Uniform(2, 14));
        }
        for (std::size_t s = 0; s < bodies.size(); ++s) q.options[s] = Label(s) + bodies[s];
        q.answer = std::u16string(1, static_cast<char16_t>(u'A' + Uniform(0, bodies.size() - 1)));
        return q;
    }

private:
    std::mt19937_64 rng_;
    std::vector<char16_t> characters_;
    std::vector<double> cumulative_;
};

}  // namespace

std::vector<ChoiceQuestion> GenerateChoiceBank(const BankShape& shape) {
    Maker maker(shape.seed);
    std::vector<ChoiceQuestion> bank;
    bank.reserve(shape.count);
    for (std::size_t i = 0; i < shape.count; ++i) {
        if (!bank.empty() && maker.Chance(shape.nearShare)) {
            bank.push_back(maker.NearCopy(bank[maker.Uniform(0, bank.size() - 1)]));
        } else {
            ChoiceQuestion q;
            q.stem = maker.Stem();
            maker.Options(q);
            bank.push_back(std::move(q));
        }
    }
    return bank;
}

std::vector<PlainQuestion> GeneratePlainBank(const BankShape& shape) {
    const std::vector<ChoiceQuestion> choices = GenerateChoiceBank(shape);
    std::vector<PlainQuestion> bank;
    bank.reserve(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const ChoiceQuestion& c = choices[i];
        PlainQuestion q;
        std::u16string number;
        for (const char ch : std::to_string(i + 1)) number.push_back(static_cast<char16_t>(ch));
        q.text = number + u"." + c.stem;
        q.compact = c.stem;
        // Every other question keeps its options as lines of the body.
        if (i % 2 == 0) {
            for (const std::u16string& option : c.options) {
                if (option.empty()) continue;
                q.text.append(u"\r\n").append(option);
                q.compact.append(option);
            }
        }
        bank.push_back(std::move(q));
    }
    return bank;
}

std::u16string ChoiceBankText(const std::vector<ChoiceQuestion>& bank) {
    std::u16string text;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        for (const char ch : std::to_string(i + 1)) text.push_back(static_cast<char16_t>(ch));
        text.append(u". ").append(bank[i].stem).append(u"\r\n");
        for (const std::u16string& option : bank[i].options) {
            if (!option.empty()) text.append(option).append(u"\r\n");
        }
        text.append(u"答案：").append(bank[i].answer).append(u"\r\n\r\n");
    }
    return text;
}

std::u16string PlainBankText(const std::vector<PlainQuestion>& bank) {
    std::u16string text;
    for (const PlainQuestion& q : bank) {
        text.append(q.text).append(u"\r\n\r\n");
    }
    return text;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace kalnor::bench
