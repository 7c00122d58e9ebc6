/*
 * Turns generated questions into two texts built side by side: a paper whose layout varies at
 * random, and a plain bank holding the same questions in the same order. PaperWriter moves one
 * cursor through the questions, chapter by chapter. Item settles a question's kind, options and
 * answer, and both texts are written from that one item, which keeps them in agreement. One seeded
 * engine makes the random choices, so a draw added, dropped or moved changes the text after it for
 * the same seed.
 */
#include "PaperLayout.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace kalnor::bench {
namespace {

enum class Kind { Single, Multiple, Judgement };

std::u16string Decimal(std::size_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

/// One question as the paper and the bank hold it.
struct PaperItem {
    Kind kind = Kind::Single;
    std::u16string stem;                 ///< with the answer's brackets "（　　）"
    std::vector<std::u16string> bodies;  ///< option texts without their markers
    std::u16string answer;               ///< letters, in letter order
    // True when the options came with markers such as "A. "; it decides how much Item strips from
    // them and which marker the paper gets.
    bool english = false;
};

// Good for one Run, which moves the result out and leaves the cursor at the end. The questions are
// held by reference, so the vector must outlive the writer.
class PaperWriter {
public:
    PaperWriter(const std::vector<GeneratedChoice>& questions, std::uint64_t seed)
        : questions_(questions), rng_(seed ^ 0x9E3779B97F4A7C15ull) {}

    GeneratedPaper Run() {
        // Ends because Chapter takes at least one question whenever any are left: its first
        // section asks for eight or more and is cut down to what remains.
        std::size_t chapter = 0;
        while (next_ < questions_.size()) Chapter(++chapter);
        return std::move(out_);
    }

private:
    // Both ends are included, and lo must not exceed hi. The standard leaves the distributions'
    // algorithms open, so a seed repeats its text with one standard library, not necessarily with
    // another.
    std::size_t Uniform(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    template <std::size_t N>
    std::u16string_view Pick(const std::array<std::u16string_view, N>& choices) {
        return choices[Uniform(0, N - 1)];
    }

    void Chapter(std::size_t chapter) {
        static constexpr std::array<std::u16string_view, 5> kTitles{
            u"综合练习", u"基础知识", u"能力提升", u"单元测试", u"期末复习"};
        std::u16string& paper = out_.paper;
        paper += u"第" + Decimal(chapter) + u"章 " + std::u16string(Pick(kTitles)) + u"\r\n\r\n";

        struct Section {
            Kind kind;
            std::size_t count;
            std::size_t score;
        };
        // A single-choice section is always listed first. Sizes are drawn before looking at how
        // many questions remain.
        std::vector<Section> sections{{Kind::Single, Uniform(8, 15), 3}};
        if (Chance(0.7)) sections.push_back({Kind::Multiple, Uniform(3, 6), 4});
        if (Chance(0.6)) sections.push_back({Kind::Judgement, Uniform(4, 8), 2});

        static constexpr std::array<std::u16string_view, 3> kNumerals{u"一", u"二", u"三"};
        static constexpr std::array<std::u16string_view, 3> kNumberPunct{u"．", u"、", u"."};
        keyEntries_.clear();
        // The numeral follows the section's position, not its kind: with no multiple-choice
        // section, judgement items stand under "二". Testing next_ here keeps a heading from being
        // written once the questions have run out.
        for (std::size_t s = 0; s < sections.size() && next_ < questions_.size(); ++s) {
            const Section& section = sections[s];
            // The heading must state the real size: a section drawn as 10 single-choice questions
            // with 4 left prints 3 points each and 12 in all.
            const std::size_t count = std::min(section.count, questions_.size() - next_);
            const std::u16string_view name = section.kind == Kind::Single     ? u"单项选择题"
                                             : section.kind == Kind::Multiple ? u"多项选择题"
                                                                              : u"判断题";
            paper += std::u16string(kNumerals[s]) + u"、" + std::u16string(name) + u"（每小题" +
                     Decimal(section.score) + u"分，共" + Decimal(section.score * count) +
                     u"分）\r\n";
            // Drawn per section, so one chapter can mix questions answered in place with questions
            // answered in its key.
            const bool keyed = Chance(0.35);
            const std::u16string_view punct = Pick(kNumberPunct);
            for (std::size_t q = 0; q < count; ++q) {
                const PaperItem item = Item(questions_[next_++], section.kind);
                // number_ and bankNumber_ both rise once per question and are not reset between
                // chapters, so a question has the same number in both texts.
                const std::size_t number = ++number_;
                Question(item, number, punct);
                if (keyed) {
                    keyEntries_.push_back({number, KeyWord(item)});
                    ++out_.fromKey;
                } else {
                    InlineAnswer(item);
                }
                if (Chance(0.5)) paper += u"\r\n";
                Bank(item);
            }
            paper += u"\r\n";
        }
        if (!keyEntries_.empty()) Key();
        paper += u"\r\n";
    }

    PaperItem Item(const GeneratedChoice& base, Kind kind) {
        PaperItem item;
        item.kind = kind;
        item.stem = base.stem + u"（　　）";
        // The marker style is read off the first option and applied to all: "A. text" loses three
        // code units, otherwise two are cut. Each non-empty option must be at least that long,
        // because substr throws when the start lies past the end.
        item.english = !base.options[0].empty() && base.options[0].size() > 1 &&
                       base.options[0][1] == u'.';
        for (const std::u16string& option : base.options) {
            if (!option.empty()) item.bodies.push_back(option.substr(item.english ? 3 : 2));
        }
        switch (kind) {
            case Kind::Judgement:
                item.bodies = {u"正确", u"错误"};
                item.answer = Chance(0.5) ? u"A" : u"B";
                ++out_.judgement;
                break;
            case Kind::Multiple: {
                const std::size_t n = item.bodies.size();
                if (n >= 3) {
                    // Picks a random set of letters: shuffle the indices, keep the first two to
                    // four, then sort so the answer reads in letter order. With four options
                    // shuffled to 2, 0, 3, 1 and a size of 2, the kept 2, 0 becomes 0, 2 and the
                    // answer "AC".
                    std::vector<std::size_t> letters(n);
                    for (std::size_t i = 0; i < n; ++i) letters[i] = i;
                    std::shuffle(letters.begin(), letters.end(), rng_);
                    letters.resize(Uniform(2, std::min<std::size_t>(4, n)));
                    std::sort(letters.begin(), letters.end());
                    for (const std::size_t i : letters) item.answer += static_cast<char16_t>(u'A' + i);
                } else {
                    item.answer = base.answer;  // two options: A or B
                }
                ++out_.multiple;
                break;
            }
            case Kind::Single:
                item.answer = base.answer;
                // A lone "F" is ambiguous on paper (option F, or "false" of a T/F key): a
                // six-option question takes another letter.
                if (item.answer == u"F") item.answer = std::u16string(1, static_cast<char16_t>(u'A' + Uniform(0, 4)));
                ++out_.single;
                break;
        }
        return item;
    }

    std::u16string Marker(std::size_t index, bool english) const {
        std::u16string marker(1, static_cast<char16_t>(u'A' + index));
        marker += english ? u". " : u"．";
        return marker;
    }

    void Question(const PaperItem& item, std::size_t number, std::u16string_view punct) {
        static constexpr std::array<std::u16string_view, 3> kSeparators{u"　　", u"    ", u"\t"};
        std::u16string& paper = out_.paper;
        paper += Decimal(number);
        paper += punct;
        if (Chance(0.2)) paper += u' ';
        paper += item.stem;
        // Judgement options appear in the bank text only; on paper the item is just its stem.
        if (item.kind == Kind::Judgement) {
            paper += u"\r\n";
            return;
        }
        std::vector<std::u16string> options;
        std::size_t total = 0;
        for (std::size_t i = 0; i < item.bodies.size(); ++i) {
            options.push_back(Marker(i, item.english) + item.bodies[i]);
            total += options.back().size();
        }
        const std::u16string_view separator = Pick(kSeparators);
        const auto join = [&](std::size_t from, std::size_t to) {
            std::u16string line;
            for (std::size_t i = from; i < to; ++i) {
                if (i > from) line += separator;
                line += options[i];
            }
            return line;
        };
        // The chance is drawn only when the length test passes, so the limit also affects which
        // draws follow.
        if (total <= 60 && Chance(0.08)) {  // the options on the stem's own line
            paper += u"　" + join(0, options.size()) + u"\r\n";
            return;
        }
        paper += u"\r\n";
        std::size_t perLine = 1;
        // Short options may all share a line; failing that, three or more may go in pairs, so five
        // options give lines of 2, 2 and 1. With no options perLine can become 0, but then the
        // loop does not run.
        if (total <= 40 && Chance(0.6)) perLine = options.size();
        else if (options.size() >= 3 && Chance(0.5)) perLine = 2;
        for (std::size_t i = 0; i < options.size(); i += perLine) {
            paper += join(i, std::min(i + perLine, options.size())) + u"\r\n";
        }
    }

    /// The answer as the paper writes it: letters, or "√" / "×" for a judgement item.
    std::u16string KeyWord(const PaperItem& item) {
        if (item.kind == Kind::Judgement) return item.answer == u"A" ? u"√" : u"×";
        return item.answer;
    }

    void InlineAnswer(const PaperItem& item) {
        std::u16string answer = KeyWord(item);
        if (item.kind == Kind::Judgement && Chance(0.3)) answer = item.answer == u"A" ? u"正确" : u"错误";
        // Only the paper gets "B、D"; the bank keeps "BD".
        if (item.kind == Kind::Multiple && Chance(0.2)) {
            std::u16string spaced;
            for (const char16_t letter : item.answer) {
                if (!spaced.empty()) spaced += u"、";
                spaced += letter;
            }
            answer = spaced;
        }
        // An explanation borrowed from another question's stem, often ending as teachers end it.
        std::u16string explanation;
        if (Chance(0.75)) {
            explanation = questions_[Uniform(0, questions_.size() - 1)].stem;
            // Judgement items skip this ending because their A or B never appears in the paper.
            if (item.kind != Kind::Judgement && Chance(0.5)) explanation += u"，故选" + item.answer + u"。";
        }
        std::u16string& paper = out_.paper;
        switch (Uniform(0, 2)) {
            case 0:
                paper += u"【答案】" + answer + u"\r\n";
                if (!explanation.empty()) paper += u"【解析】" + explanation + u"\r\n";
                break;
            case 1:
                paper += u"【答案】" + answer;
                if (!explanation.empty()) paper += u"【解析】" + explanation;
                paper += u"\r\n";
                break;
            default:
                paper += u"答案：" + answer + u"\r\n";
                if (!explanation.empty()) paper += u"解析：" + explanation + u"\r\n";
                break;
        }
        if (Chance(0.1)) paper += Chance(0.5) ? u"【难度】较易\r\n" : u"【难度】0.65\r\n";
    }

    /// The key closing a chapter: entries in number order, a run of one-letter answers now
    /// and then as a range ("4-8 CABDA"), several entries to a line.
    void Key() {
        static constexpr std::array<std::u16string_view, 3> kEntryPunct{u"．", u".", u"、"};
        static constexpr std::array<std::u16string_view, 3> kDashes{u"-", u"～", u"—"};
        static constexpr std::array<std::u16string_view, 2> kGaps{u"　", u"  "};
        std::u16string& paper = out_.paper;
        paper += Chance(0.7) ? u"参考答案\r\n" : u"【参考答案】\r\n";
        const std::u16string_view gap = Pick(kGaps);
        const std::u16string_view punct = Pick(kEntryPunct);
        std::size_t onLine = 0;
        const std::size_t perLine = Uniform(5, 10);
        for (std::size_t e = 0; e < keyEntries_.size();) {
            // Length of the stretch from e with consecutive numbers and one-character answers, at
            // most 10. Questions answered in place leave a gap in the numbers and end it. "√" and
            // "×" are one code unit each, so judgement items can form ranges too.
            std::size_t run = 0;
            while (e + run < keyEntries_.size() && keyEntries_[e + run].second.size() == 1 &&
                   keyEntries_[e + run].first == keyEntries_[e].first + run && run < 10) {
                ++run;
            }
            if (onLine > 0) paper += gap;
            // A range covers three or more entries: 4 to 8 with C, A, B, D, A becomes "4-8 CABDA".
            // It may stop short of the stretch, and the rest is scanned again from the new e.
            if (run >= 3 && Chance(0.5)) {
                const std::size_t length = Uniform(3, run);
                paper += Decimal(keyEntries_[e].first) + std::u16string(Pick(kDashes)) +
                         Decimal(keyEntries_[e + length - 1].first) + u" ";
                for (std::size_t i = 0; i < length; ++i) paper += keyEntries_[e + i].second;
                e += length;
            } else {
                paper += Decimal(keyEntries_[e].first) + std::u16string(punct) + keyEntries_[e].second;
                ++e;
            }
            if (++onLine == perLine) {
                paper += u"\r\n";
                onLine = 0;
            }
        }
        if (onLine > 0) paper += u"\r\n";
    }

    void Bank(const PaperItem& item) {
        std::u16string& bank = out_.bank;
        if (!bank.empty()) bank += u"\r\n";
        bank += Decimal(++bankNumber_) + u"." + item.stem + u"\r\n";
        for (std::size_t i = 0; i < item.bodies.size(); ++i) {
            bank += static_cast<char16_t>(u'A' + i);
            bank += u'.';
            bank += item.bodies[i] + u"\r\n";
        }
        bank += u"答案：" + item.answer + u"\r\n";
    }

    const std::vector<GeneratedChoice>& questions_;
    std::mt19937_64 rng_;
    GeneratedPaper out_;
    std::size_t next_ = 0;
    std::size_t number_ = 0;
    std::size_t bankNumber_ = 0;
    // Printed number and paper form of each answer the current chapter leaves to its key, in
    // rising number order; Key's search for ranges relies on that order.
    std::vector<std::pair<std::size_t, std::u16string>> keyEntries_;
};

}  // namespace

GeneratedPaper GeneratePaper(const std::vector<GeneratedChoice>& questions, std::uint64_t seed) {
    return PaperWriter(questions, seed).Run();
}

}  // namespace kalnor::bench
