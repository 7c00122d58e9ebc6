/*
 * Generates banks of made-up exam questions from a seed and turns them into parser records or text
 * for benchmarks. GenerateChoiceBank uses Maker for the mixed kind and KindMaker for the others;
 * in both, each question is either fresh or a near copy of one already in the bank. Plain
 * questions are derived from a choice bank, so both forms rest on the same stems. Each maker takes
 * its random draws from one engine, which makes the order of draws part of the result: adding,
 * removing or moving a draw changes what follows it for the same seed. The standard distributions
 * are not specified bit for bit, so another standard library may give another bank.
 */
#include "BankGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

namespace kalnor::bench {
namespace {

// The size of Maker's alphabet. With the step of 5 used in the constructor the last character is
// 0x4E00 + 3499 * 5 = 0x9257, still inside the CJK block that ends at 0x9FFF.
constexpr std::size_t kCharacters = 3500;

// Each "{}" is a slot that Maker::Stem fills with random characters. The table serves the mixed
// kind only; kChineseTemplates below holds the same patterns for KindMaker, so an edit here leaves
// the other kinds as they were.
const char16_t* const kTemplates[] = {
    u"下列关于{}的说法正确的是", u"下列关于{}的说法错误的是", u"{}的主要作用是",
    u"关于{}，下列表述正确的是", u"以下哪项不是{}的特点",     u"根据{}的规定，{}",
    u"在{}中，{}的是",           u"{}与{}的区别在于",         u"{}是指",
    u"下列选项中，属于{}的是",   u"{}的基本原则不包括"};

// Maker::Options picks from this table with the fixed range 0 to 4, which has to follow any change
// in the number of entries.
const char16_t* const kCommonOptions[] = {u"以上都对", u"以上都不对", u"正确", u"错误",
                                          u"无法确定"};

// Source of the mixed kind: text is drawn character by character, without words. The constructor
// already uses the engine for its shuffle, so which characters are frequent depends on the seed
// too.
class Maker {
public:
    explicit Maker(std::uint64_t seed) : rng_(seed) {
        // Characters of the CJK block in a shuffled order, weighted 1/rank (Zipf).
        characters_.resize(kCharacters);
        for (std::size_t i = 0; i < kCharacters; ++i) {
            characters_[i] = static_cast<char16_t>(0x4E00 + i * 5);
        }
        std::shuffle(characters_.begin(), characters_.end(), rng_);
        // Running sums of the weights 1, 1/2, 1/3 and so on: 1, 1.5, 1.833... Character() searches
        // them, so they have to stay in ascending order.
        cumulative_.resize(kCharacters);
        double sum = 0;
        for (std::size_t r = 0; r < kCharacters; ++r) {
            sum += 1.0 / static_cast<double>(r + 1);
            cumulative_[r] = sum;
        }
    }

    // Picks the first rank whose running sum reaches u: with sums 1, 1.5, 1.833 a draw of 1.2
    // gives rank 1. The search takes logarithmic time, and the clamp keeps the index inside the
    // alphabet.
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
    // Both ends are included, and lo must not exceed hi. Callers that pass size - 1 therefore need
    // a container that is not empty, or the subtraction wraps round.
    std::size_t Uniform(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    // The draw lies in [0, 1), so a p of 0 never succeeds and a p of 1 always does. Either way one
    // draw is used up.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::u16string Stem() {
        // Lengths cluster around 30 to 40 code units, within 15 to 80 (drawn again outside).
        double g = 0;
        do {
            g = std::normal_distribution<double>(36, 12)(rng_);
        } while (g < 15.0 || g >= 81.0);
        // The fraction is cut off, which is why the loop accepts values up to but not including
        // 81: 80.9 becomes 80.
        const auto length = static_cast<std::size_t>(g);
        std::u16string stem;
        if (Chance(0.6)) {
            const std::u16string pattern = kTemplates[Uniform(0, std::size(kTemplates) - 1)];
            std::size_t slots = 0;
            for (std::size_t p = pattern.find(u"{}"); p != std::u16string::npos;
                 p = pattern.find(u"{}", p + 2)) {
                ++slots;
            }
            // Splits the wanted length into the template's own characters and the filling. For
            // "{}与{}的区别在于" the pattern has 10 units and 2 slots, so fixed is 6; a length of 36
            // leaves 30 to fill. If the length were too short, each slot would still get one
            // character.
            const std::size_t fixed = pattern.size() - 2 * slots;
            const std::size_t fill = length > fixed + slots ? length - fixed : slots;
            std::size_t left = fill;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (pattern.compare(i, 2, u"{}") == 0) {
                    --slots;
                    // The last slot takes all that is left, so the parts add up to fill. An
                    // earlier slot leaves at least one character for each slot after it: with 30
                    // left and one more slot to come it draws 1 to 29, and after a 12 the last
                    // slot gets 18.
                    const std::size_t part = slots == 0 ? left : Uniform(1, left - slots);
                    stem += Words(part);
                    left -= part;
                    // Steps over the closing brace; the loop's own increment passes the opening
                    // one.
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

    void Options(GeneratedChoice& q) {
        // Four options come up in 84% of questions: 80% directly, and one fifth of the remaining
        // 20% from the even draw over 2 to 6.
        const std::size_t count = Chance(0.8) ? 4 : Uniform(2, 6);
        for (std::size_t s = 0; s < count; ++s) {
            std::u16string body = Chance(0.05) ? std::u16string(kCommonOptions[Uniform(0, 4)])
                                               : Words(Uniform(2, 14));
            // Slots are filled from the front without gaps, and the unused ones stay empty. An
            // empty string is how the rest of the code recognises an absent option.
            q.options[s] = Label(s) + body;
        }
        // The letter is a random one among the used slots, A to D for four options. It has no link
        // to what the options say.
        q.answer = std::u16string(1, static_cast<char16_t>(u'A' + Uniform(0, count - 1)));
    }

    // Exactly two code units, the letter and a full-width stop. NearCopy cuts two units off each
    // option to get its body back, so the two must change together.
    static std::u16string Label(std::size_t slot) {
        return std::u16string(1, static_cast<char16_t>(u'A' + slot)) + u"．";
    }

    /// A few single-code-unit edits; the result stays within 15 to 80 code units.
    std::u16string Edited(std::u16string s, std::size_t edits) {
        for (; edits > 0; --edits) {
            // The text must not be empty, or size() - 1 wraps round. An insertion goes in front of
            // position p, so this never appends after the last character.
            const std::size_t p = Uniform(0, s.size() - 1);
            switch (Uniform(0, 2)) {
                case 0:
                    // At 80 units an insertion is skipped, as is a deletion at 15 in the next
                    // case. A skipped step still counts as an edit, so the result can hold fewer
                    // changes than asked for.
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
    GeneratedChoice NearCopy(const GeneratedChoice& original) {
        GeneratedChoice q;
        q.stem = Edited(original.stem, Uniform(1, 4));
        std::vector<std::u16string> bodies;
        for (const std::u16string& option : original.options) {
            // Drops the label, because after the shuffle a body may stand under another letter.
            // The labels are put back in slot order below.
            if (!option.empty()) bodies.push_back(option.substr(2));
        }
        if (Chance(0.5)) std::shuffle(bodies.begin(), bodies.end(), rng_);
        if (Chance(0.2)) {
            std::u16string& body = bodies[Uniform(0, bodies.size() - 1)];
            body = Words(Uniform(2, 14));
        }
        for (std::size_t s = 0; s < bodies.size(); ++s) q.options[s] = Label(s) + bodies[s];
        // Drawn afresh over the copy's options; neither the original's answer nor the shuffle
        // plays a part in it.
        q.answer = std::u16string(1, static_cast<char16_t>(u'A' + Uniform(0, bodies.size() - 1)));
        return q;
    }

private:
    std::mt19937_64 rng_;
    std::vector<char16_t> characters_;
    std::vector<double> cumulative_;
};


// The most frequent characters of written Chinese, roughly in order of frequency.
const char16_t kFrequentCharacters[] =
    u"的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之"
    u"年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样"
    u"理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将"
    u"两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信"
    u"表化老给世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔"
    u"更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件计管期市直德资命山金指克许统"
    u"区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象完设式色路记南品"
    u"住告类求据程北边死张该交规万取拉格望觉术领共确传师观清今切院让识候带导争运笑飞风步改收根"
    u"干造言联持组每济车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流"
    u"备兵连调深商算质团集百需价花党华城石级整府离况亚请技际约示复病息究线似官火断精满支视消越"
    u"器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历首医局突"
    u"专费号尽另周较注语仅考落青随选列武红响虽推势参希古众构房半节土投某案黑维革划敌致陈律足态"
    u"护七兴派孩验责营星够章音跟志底站严巴例防族供效续施留讲型料终答紧黄绝奇察母京段依批群项故";

// Patterns for the realistic kind, filled by FillTemplate with phrases built from vocabulary
// words.
const char16_t* const kChineseTemplates[] = {
    u"下列关于{}的说法正确的是", u"下列关于{}的说法错误的是", u"{}的主要作用是",
    u"关于{}，下列表述正确的是", u"以下哪项不是{}的特点",     u"根据{}的规定，{}",
    u"在{}中，{}的是",           u"{}与{}的区别在于",         u"{}是指",
    u"下列选项中，属于{}的是",   u"{}的基本原则不包括"};

// The order matters: a word's position is its rank in the Zipf draw, so the words at the front
// come up most often. Entries must be ASCII for Widen and begin with a lower-case letter, because
// EnglishStem makes its capital by arithmetic on the first letter.
const char* const kEnglishWords[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by",
    "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an",
    "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there",
    "been", "if", "more", "when", "will", "would", "who", "so", "no", "she", "other", "its",
    "may", "these", "what", "them", "than", "some", "him", "time", "into", "only", "do", "most",
    "could", "such", "then", "first", "also", "made", "any", "after", "about", "many", "must",
    "before", "between", "under", "water", "energy", "cell", "plant", "animal", "light",
    "force", "motion", "mass", "heat", "temperature", "pressure", "reaction", "acid", "base",
    "solution", "element", "compound", "molecule", "atom", "electron", "current", "voltage",
    "circuit", "wave", "sound", "speed", "distance", "area", "volume", "number", "equation",
    "function", "graph", "angle", "triangle", "circle", "line", "point", "value", "rate",
    "population", "economy", "market", "price", "trade", "government", "law", "right", "war",
    "history", "culture", "language", "society", "system", "process", "structure", "theory",
    "method", "result", "change", "growth", "development", "environment", "climate", "soil",
    "river", "mountain", "ocean", "earth", "sun", "moon", "planet", "star", "gravity",
    "organism", "species", "gene", "protein", "blood", "heart", "brain", "muscle", "bone",
    "disease", "health", "food", "oxygen", "carbon", "nitrogen", "hydrogen", "metal", "glass",
    "iron", "copper", "gold", "salt", "sugar", "oil", "gas", "liquid", "solid", "surface",
    "layer", "region", "country", "city", "village", "farmer", "worker", "student", "teacher",
    "writer", "poet", "novel", "poem", "story", "character", "author", "reader", "word",
    "sentence", "paragraph", "text", "meaning", "purpose", "reason", "cause", "effect",
    "example", "feature", "property", "quality", "amount", "increase", "decrease", "produce",
    "contain", "describe", "explain", "show", "use", "form", "move", "grow", "measure",
    "important", "correct", "true", "false", "main", "best", "large", "small", "high", "low",
    "new", "old", "different", "same", "common", "natural", "human", "social", "political",
    "economic", "chemical", "physical", "biological", "modern", "ancient", "early", "late"};

const char* const kEnglishTemplates[] = {
    "Which of the following statements about {} is correct?",
    "Which of the following statements about {} is not true?",
    "What is the main function of {}?",
    "According to {}, which of the following is true?",
    "Which of the following is not a feature of {}?",
    "The difference between {} and {} is that",
    "In {}, which of the following {}?",
    "Which of the following best describes {}?",
    "What happens to {} when {}?",
    "The author mentions {} in order to"};

/// Randomness shared by the kinds: uniform numbers, chances, Zipf-like ranks.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : rng_(seed) {}
    // Inclusive at both ends; lo must not exceed hi.
    std::size_t Uniform(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    double Real(double hi) { return std::uniform_real_distribution<double>(0, hi)(rng_); }
    // Hands out the engine itself for std::shuffle and the normal distribution, so that these
    // draws belong to the same seeded sequence as the others.
    std::mt19937_64& engine() { return rng_; }

private:
    std::mt19937_64 rng_;
};

/// Draws ranks 0 .. n-1 with weight 1 / (rank + 1)^exponent.
class Zipf {
public:
    // n must be at least 1, because Draw reads the last sum. With exponent 1 and n = 3 the sums
    // are 1, 1.5 and 1.833, so rank 0 is drawn with a chance of 1 / 1.833, about 55%.
    Zipf(std::size_t n, double exponent) : cumulative_(n) {
        double sum = 0;
        for (std::size_t r = 0; r < n; ++r) {
            sum += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
            cumulative_[r] = sum;
        }
    }
    // Returns the first rank whose running sum is not below u: with the three sums 1, 1.5 and
    // 1.833 a u of 1.7 gives rank 2. The caller passes the dice, so one table can serve draws from
    // any sequence.
    std::size_t Draw(Dice& dice) const {
        const double u = dice.Real(cumulative_.back());
        const auto r =
            std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin();
        return std::min<std::size_t>(static_cast<std::size_t>(r), cumulative_.size() - 1);
    }

private:
    std::vector<double> cumulative_;
};

// Turns each byte into one code unit, which is right for ASCII only; the bytes of a multi-byte
// UTF-8 character would become separate wrong units.
std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::u16string Decimal(std::size_t value) { return Widen(std::to_string(value)); }

// The English label has three code units ("A. "), the other two ("A．"). Code that removes a label
// must therefore measure it for the kind in hand.
std::u16string Label(std::size_t slot, bool english) {
    return std::u16string(1, static_cast<char16_t>(u'A' + slot)) + (english ? u". " : u"．");
}

/// Fills the "{}" slots of a template, each slot by fill(slot index).
template <typename Fill>
std::u16string FillTemplate(std::u16string_view pattern, Fill fill) {
    std::u16string out;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The bound on i + 1 keeps a lone brace at the end of the pattern from being read past;
        // such a brace is copied as it is.
        if (i + 1 < pattern.size() && pattern[i] == u'{' && pattern[i + 1] == u'}') {
            // Slots are numbered from 0, left to right. The filling goes straight to the output
            // and is not searched for further slots.
            out += fill(slot++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

/// The kinds other than the mixed one: each makes a stem, options and a near copy.
class KindMaker {
public:
    // A drawn rank is used directly as an index, so the sizes given to characters_, words_ and
    // english_ must equal the final lengths of alphabet_, vocabulary_ and englishWords_. The
    // body's order matters as well: vocabulary words draw from the finished alphabet, and the pool
    // and the topics draw from the finished vocabulary.
    KindMaker(BankKind kind, std::uint64_t seed)
        : kind_(kind),
          dice_(seed),
          characters_(std::size(kFrequentCharacters) - 1 + 2500, 1.0),
          words_(8000, 1.0),
          english_(3000, 1.0) {
        // Chinese: the frequent characters first, then rarer ones of the CJK block.
        for (const char16_t* c = kFrequentCharacters; *c != 0; ++c) alphabet_.push_back(*c);
        // The - 1 leaves out the string's terminating zero, matching the size given to
        // characters_. The 2500 added characters run from 0x5000 to 0x5000 + 2499 * 7 = 0x9455,
        // inside the CJK block. They are not compared with the frequent ones, so a character may
        // hold two ranks.
        for (std::size_t i = 0; alphabet_.size() < std::size(kFrequentCharacters) - 1 + 2500;
             ++i) {
            alphabet_.push_back(static_cast<char16_t>(0x5000 + i * 7));
        }
        // Words of one to four characters; the vocabulary's order is its frequency order.
        for (std::size_t w = 0; w < 8000; ++w) {
            // Gives one character in 20% of words, two in 0.8 * 0.75 = 60%, and three or four in
            // 10% each.
            const std::size_t length = dice_.Chance(0.2) ? 1 : dice_.Chance(0.75) ? 2 : 3 + dice_.Uniform(0, 1);
            std::u16string word;
            for (std::size_t c = 0; c < length; ++c) word.push_back(ChineseCharacter());
            vocabulary_.push_back(std::move(word));
        }
        // English: real words first, then made-up content words from syllables.
        for (const char* w : kEnglishWords) englishWords_.push_back(Widen(w));
        static const char* const kSyllables[] = {"ba", "con", "ter", "mi", "lo", "pra", "sen",
                                                 "tu", "vi", "gra", "ne", "dor", "ish", "ment",
                                                 "al", "ic", "ous", "pho", "syn", "tro", "ly"};
        // Tops the list up to the 3000 ranks of english_. The syllables are lower-case ASCII, so
        // made-up words meet the same conditions as the real ones.
        while (englishWords_.size() < 3000) {
            std::string word;
            for (std::size_t s = dice_.Uniform(2, 4); s > 0; --s) {
                word += kSyllables[dice_.Uniform(0, std::size(kSyllables) - 1)];
            }
            englishWords_.push_back(Widen(word));
        }
        // The shared pool of option statements of the template kinds.
        for (std::size_t s = 0; s < 400; ++s) pool_.push_back(ChinesePhrase(6, 20));
        // Topics that fill template slots.
        for (std::size_t t = 0; t < 5000; ++t) topics_.push_back(ChinesePhrase(2, 8));
    }

    // Lets GenerateOtherKind decide between copy and fresh question from the maker's own sequence
    // instead of a second engine.
    Dice& dice() { return dice_; }

    // Each case supplies a stem and unlabelled bodies; SetOptions then adds labels and an answer
    // in one place. NearCopy also calls this to obtain a replacement option that suits the kind.
    GeneratedChoice Fresh() {
        GeneratedChoice q;
        std::vector<std::u16string> bodies;
        switch (kind_) {
            case BankKind::English:
                q.stem = EnglishStem();
                for (std::size_t s = Count(); s > 0; --s) bodies.push_back(EnglishWords(1, 5));
                break;
            case BankKind::Arithmetic: {
                const std::size_t a = dice_.Uniform(1, 99);
                const std::size_t b = dice_.Uniform(1, 99);
                static const char16_t kOperators[] = u"+-×";
                const char16_t op = kOperators[dice_.Uniform(0, 2)];
                q.stem = u"计算：" + Decimal(a) + op + Decimal(b) + u"=?";
                // The operands are made signed before the subtraction, so 3 - 9 gives -6 instead
                // of wrapping round as an unsigned value would.
                const long long value = op == u'+' ? static_cast<long long>(a + b)
                                        : op == u'-' ? static_cast<long long>(a) - static_cast<long long>(b)
                                                     : static_cast<long long>(a * b);
                std::vector<long long> values{value};
                while (values.size() < 4) {
                    // The offset runs from -9 to +10: for 12×7 = 84 the candidates are 75 to 94.
                    // The search rejects repeats, including offset 0, and with 20 candidates for 4
                    // places the loop can finish.
                    const long long v = value + static_cast<long long>(dice_.Uniform(1, 20)) - 10;
                    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
                }
                std::shuffle(values.begin(), values.end(), dice_.engine());
                for (const long long v : values) bodies.push_back(Widen(std::to_string(v)));
                break;
            }
            case BankKind::Template1:
                // Only the topic varies. The fixed wording has 11 code units and a topic 2 to 8,
                // so stems are 13 to 19 units long and largely alike even when the questions are
                // unrelated.
                q.stem = u"下列关于" + Topic() + u"的说法正确的是";
                bodies = PoolOptions();
                break;
            case BankKind::Template2:
                q.stem = u"在" + Topic() + u"中，" + Topic() + u"的作用是";
                bodies = PoolOptions();
                break;
            default:  // Realistic
                q.stem = ChineseStem();
                for (std::size_t s = Count(); s > 0; --s) bodies.push_back(ChinesePhrase(2, 14));
                break;
        }
        SetOptions(q, bodies);
        return q;
    }

    /// A near copy: a few edits of the stem, options often in another order, now and then one
    /// option replaced.
    GeneratedChoice NearCopy(const GeneratedChoice& original) {
        GeneratedChoice q;
        // English stems get up to six edits, the other kinds up to four.
        q.stem = Edited(original.stem, dice_.Uniform(1, kind_ == BankKind::English ? 6 : 4));
        const std::size_t label = Label(0, english()).size();
        std::vector<std::u16string> bodies;
        for (const std::u16string& option : original.options) {
            if (!option.empty()) bodies.push_back(option.substr(label));
        }
        if (dice_.Chance(0.5)) std::shuffle(bodies.begin(), bodies.end(), dice_.engine());
        if (dice_.Chance(0.2)) {
            // Builds a whole new question just to take its first option, which yields a number for
            // arithmetic, a pool statement for the template kinds and so on. Slot 0 is filled in
            // every fresh question, so the substr has a label to cut.
            bodies[dice_.Uniform(0, bodies.size() - 1)] = Fresh().options[0].substr(label);
        }
        SetOptions(q, bodies);
        return q;
    }

private:
    bool english() const { return kind_ == BankKind::English; }

    std::size_t Count() { return dice_.Chance(0.8) ? 4 : dice_.Uniform(2, 6); }

    // Expects a q whose options are still empty, since slots past the last body are not cleared.
    // bodies must hold at least one entry, or count - 1 below wraps round.
    void SetOptions(GeneratedChoice& q, const std::vector<std::u16string>& bodies) {
        for (std::size_t s = 0; s < bodies.size() && s < 6; ++s) {
            q.options[s] = Label(s, english()) + bodies[s];
        }
        const std::size_t count = std::min<std::size_t>(bodies.size(), 6);
        q.answer = std::u16string(1, static_cast<char16_t>(u'A' + dice_.Uniform(0, count - 1)));
    }

    char16_t ChineseCharacter() { return alphabet_[characters_.Draw(dice_)]; }

    /// Words joined as Chinese text is: particles between them now and then.
    std::u16string ChinesePhrase(std::size_t lo, std::size_t hi) {
        static const char16_t kParticles[] = u"的是在了和与";
        const std::size_t length = dice_.Uniform(lo, hi);
        std::u16string out;
        while (out.size() < length) {
            out += vocabulary_[words_.Draw(dice_)];
            if (dice_.Chance(0.25)) out.push_back(kParticles[dice_.Uniform(0, 5)]);
        }
        // The loop stops at or beyond the wanted length, so this only ever shortens. For a length
        // of 5, a two-character word, a particle and a three-character word make 6, and the last
        // character is cut.
        out.resize(length);
        return out;
    }

    std::u16string ChineseStem() {
        double g = 0;
        do {
            g = std::normal_distribution<double>(36, 12)(dice_.engine());
        } while (g < 15.0 || g >= 81.0);
        const auto length = static_cast<std::size_t>(g);
        std::u16string stem;
        if (dice_.Chance(0.5)) {
            const std::u16string_view pattern =
                kChineseTemplates[dice_.Uniform(0, std::size(kChineseTemplates) - 1)];
            // Here the drawn length only limits the slots and is not met exactly: 36 allows 2 to
            // 14 characters in each. The shortest length, 15, still gives an upper limit of 7, so
            // the range stays valid.
            stem = FillTemplate(pattern, [&](std::size_t) { return ChinesePhrase(2, length / 3 + 2); });
        } else {
            while (stem.size() < length) {
                stem += ChinesePhrase(4, 12);
                stem.push_back(dice_.Chance(0.7) ? u'，' : u'。');
            }
            // Leaves room for the question mark, so the stem ends up at exactly the drawn length:
            // 35 characters and the mark for 36.
            stem.resize(length - 1);
            stem.push_back(u'？');
        }
        return stem.substr(0, 80);
    }

    std::u16string Topic() { return topics_[dice_.Uniform(0, topics_.size() - 1)]; }

    // The draws are independent, so one statement can appear twice in the same question.
    std::vector<std::u16string> PoolOptions() {
        std::vector<std::u16string> bodies;
        for (std::size_t s = Count(); s > 0; --s) bodies.push_back(pool_[dice_.Uniform(0, pool_.size() - 1)]);
        return bodies;
    }

    std::u16string EnglishWord() { return englishWords_[english_.Draw(dice_)]; }

    /// Lower-case words only: a capital A to F after a space would start the next option.
    std::u16string EnglishWords(std::size_t lo, std::size_t hi) {
        // lo and hi count words, not code units. With lo at least 1 the result is not empty, which
        // EnglishStem needs before it changes the first letter.
        std::u16string out;
        for (std::size_t w = dice_.Uniform(lo, hi); w > 0; --w) {
            if (!out.empty()) out.push_back(u' ');
            out += EnglishWord();
        }
        return out;
    }

    std::u16string EnglishStem() {
        if (dice_.Chance(0.6)) {
            const std::u16string pattern =
                Widen(kEnglishTemplates[dice_.Uniform(0, std::size(kEnglishTemplates) - 1)]);
            return FillTemplate(pattern, [&](std::size_t) { return EnglishWords(1, 5); });
        }
        std::u16string stem = EnglishWords(6, 20);
        // Works by distance from 'a', so 'w' becomes 'W'; any first character outside a to z would
        // turn into something else.
        stem[0] = static_cast<char16_t>(stem[0] - u'a' + u'A');
        stem.push_back(dice_.Chance(0.5) ? u'?' : u'.');
        return stem;
    }

    // Edits stay in the script of the kind, so a changed English stem gets letters, an arithmetic
    // one digits, and the rest Chinese characters by frequency.
    char16_t EditCharacter() {
        switch (kind_) {
            case BankKind::English:
                return static_cast<char16_t>(u'a' + dice_.Uniform(0, 25));
            case BankKind::Arithmetic:
                return static_cast<char16_t>(u'0' + dice_.Uniform(0, 9));
            default:
                return ChineseCharacter();
        }
    }

    /// A few single-code-unit edits, never at the first code unit (which would change what
    /// the parser sees as the question number) and never making the text blank at either end.
    std::u16string Edited(std::u16string s, std::size_t edits) {
        // Positions run from 1 to size - 2, so a text of two units has none to offer and the loop
        // stops there. At three units only the middle one can change, and deleting it ends the
        // edits early.
        for (; edits > 0 && s.size() > 2; --edits) {
            const std::size_t p = dice_.Uniform(1, s.size() - 2);
            switch (dice_.Uniform(0, 2)) {
                case 0:
                    s.insert(s.begin() + static_cast<std::ptrdiff_t>(p), EditCharacter());
                    break;
                case 1:
                    s.erase(p, 1);
                    break;
                default:
                    s[p] = EditCharacter();
                    break;
            }
        }
        return s;
    }

    BankKind kind_;
    Dice dice_;
    std::vector<char16_t> alphabet_;
    Zipf characters_;
    Zipf words_;
    Zipf english_;
    std::vector<std::u16string> vocabulary_;
    std::vector<std::u16string> englishWords_;
    std::vector<std::u16string> pool_;
    std::vector<std::u16string> topics_;
};

std::vector<GeneratedChoice> GenerateOtherKind(const BankShape& shape) {
    KindMaker maker(shape.kind, shape.seed);
    std::vector<GeneratedChoice> bank;
    bank.reserve(shape.count);
    for (std::size_t i = 0; i < shape.count; ++i) {
        // The empty test comes first, so the first question is fresh without using a draw. Copies
        // are taken from the whole bank so far, earlier copies included, so a chain of copies can
        // drift away from its first question.
        if (!bank.empty() && maker.dice().Chance(shape.nearShare)) {
            bank.push_back(maker.NearCopy(bank[maker.dice().Uniform(0, bank.size() - 1)]));
        } else {
            bank.push_back(maker.Fresh());
        }
    }
    return bank;
}

}  // namespace

// These names are also the ones the command line accepts, through KindFromName. The return after
// the switch covers a value outside the enumeration.
const char* KindName(BankKind kind) {
    switch (kind) {
        case BankKind::Mixed: return "mixed";
        case BankKind::Realistic: return "realistic";
        case BankKind::English: return "english";
        case BankKind::Arithmetic: return "arithmetic";
        case BankKind::Template1: return "template1";
        case BankKind::Template2: return "template2";
    }
    return "mixed";
}

// KindFromName searches this list, so a new kind cannot be chosen by name until it is added here
// as well as to KindName.
std::vector<BankKind> AllKinds() {
    return {BankKind::Realistic, BankKind::Mixed,     BankKind::English,
            BankKind::Arithmetic, BankKind::Template1, BankKind::Template2};
}

// The match is exact, including case. When no name fits, kind is left unchanged.
bool KindFromName(std::string_view name, BankKind& kind) {
    for (const BankKind k : AllKinds()) {
        if (name == KindName(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

std::vector<GeneratedChoice> GenerateChoiceBank(const BankShape& shape) {
    // The mixed kind has a generator of its own and must not reach KindMaker, whose default case
    // would produce the realistic kind for it.
    if (shape.kind != BankKind::Mixed) {
        return GenerateOtherKind(shape);
    }
    Maker maker(shape.seed);
    std::vector<GeneratedChoice> bank;
    bank.reserve(shape.count);
    for (std::size_t i = 0; i < shape.count; ++i) {
        // With a share of 0 every question is fresh; with 1 every question after the first
        // descends from the first.
        if (!bank.empty() && maker.Chance(shape.nearShare)) {
            bank.push_back(maker.NearCopy(bank[maker.Uniform(0, bank.size() - 1)]));
        } else {
            GeneratedChoice q;
            q.stem = maker.Stem();
            maker.Options(q);
            bank.push_back(std::move(q));
        }
    }
    return bank;
}

// Numbers the questions from 1 and builds each text with the compact form the parser should give
// for it. The answers are dropped. The same shape yields the same stems as the choice bank.
std::vector<GeneratedPlain> GeneratePlainBank(const BankShape& shape) {
    const std::vector<GeneratedChoice> choices = GenerateChoiceBank(shape);
    std::vector<GeneratedPlain> bank;
    bank.reserve(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const GeneratedChoice& c = choices[i];
        GeneratedPlain q;
        std::u16string number;
        for (const char ch : std::to_string(i + 1)) number.push_back(static_cast<char16_t>(ch));
        q.text = number + u"." + c.stem;
        q.compact = c.stem;
        // Every other question keeps its options as lines of the body.
        if (i % 2 == 0) {
            // i starts at 0, so it is the questions numbered 1, 3, 5 and so on that keep their
            // options.
            for (const std::u16string& option : c.options) {
                if (option.empty()) continue;
                q.text.append(u"\r\n").append(option);
                q.compact.append(option);
            }
        }
        // The parser's compact body: the body without spaces, tabs and line breaks.
        std::erase_if(q.compact, [](char16_t c) {
            return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
        });
        bank.push_back(std::move(q));
    }
    return bank;
}

// Builds the records straight from the bank without parsing its text; record i belongs to question
// i.
std::vector<ChoiceQuestion> Records(const std::vector<GeneratedChoice>& bank) {
    std::vector<ChoiceQuestion> records(bank.size());
    for (std::size_t i = 0; i < bank.size(); ++i) {
        records[i].stem = bank[i].stem;
        // All six slots are copied, the empty ones too, so an absent option stays an empty string
        // in the record.
        for (std::size_t s = 0; s < 6; ++s) records[i].options[s] = bank[i].options[s];
        records[i].answer = bank[i].answer;
    }
    return records;
}

std::vector<PlainQuestion> Records(const std::vector<GeneratedPlain>& bank) {
    std::vector<PlainQuestion> records(bank.size());
    for (std::size_t i = 0; i < bank.size(); ++i) {
        records[i].text = bank[i].text;
        records[i].compact = bank[i].compact;
    }
    return records;
}

std::u16string ChoiceBankText(const std::vector<GeneratedChoice>& bank) {
    std::u16string text;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        for (const char ch : std::to_string(i + 1)) text.push_back(static_cast<char16_t>(ch));
        text.append(u". ").append(bank[i].stem).append(u"\r\n");
        for (const std::u16string& option : bank[i].options) {
            // Absent options are left out altogether, so no label or blank line appears for them.
            if (!option.empty()) text.append(option).append(u"\r\n");
        }
        text.append(u"答案：").append(bank[i].answer).append(u"\r\n\r\n");
    }
    return text;
}

std::u16string PlainBankText(const std::vector<GeneratedPlain>& bank) {
    std::u16string text;
    for (const GeneratedPlain& q : bank) {
        // q.text already begins with its number and separates its lines itself; only the blank
        // line between questions is added.
        text.append(q.text).append(u"\r\n\r\n");
    }
    return text;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes for each code unit is the upper bound: a single unit needs at most three, and a
    // surrogate pair needs four for its two units. The string therefore does not grow again.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is then skipped so that it is not encoded again.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner, including a high one at the very end of the text,
            // has no valid UTF-8 form and becomes the replacement character U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Four, six and six bits: 答, U+7B54, becomes E7 AD 94.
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
