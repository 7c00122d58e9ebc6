#pragma once

// Seeded generator of question banks for the similarity benchmark. Every kind makes about one
// question in ten a near copy of an earlier one (a few edits, options reordered). The kinds:
//  - mixed: Chinese stems of 15 to 80 code units with characters drawn Zipf-like from a few
//    thousand, some template phrases;
//  - realistic: Chinese stems built from words, with the character frequencies of real text
//    (particles such as 的, 是, 在 carry several percent each), punctuation and templates;
//  - english: stems of 6 to 20 words, options of 1 to 5 words, shared sentence templates;
//  - arithmetic: short sums such as "计算：12+35=?" with four numeric options;
//  - template1: one template with one slot ("下列关于X的说法正确的是"), options from a shared
//    pool of 400 statements;
//  - template2: one template with two slots, options from the same kind of pool.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor::bench {

enum class BankKind { Mixed, Realistic, English, Arithmetic, Template1, Template2 };

/// The kind's name as the benchmark and kalnor-bankgen write it ("mixed", "english", ...).
const char* KindName(BankKind kind);
/// The kind of a name; false when there is none of that name.
bool KindFromName(std::string_view name, BankKind& kind);
/// Every kind, in the order the benchmark prints them.
std::vector<BankKind> AllKinds();

struct BankShape {
    BankKind kind = BankKind::Mixed;
    std::size_t count = 10000;
    std::uint64_t seed = 1;
    /// Share of questions made as near copies of an earlier question.
    double nearShare = 0.10;
};

/// A generated multiple-choice question; it owns its texts.
struct GeneratedChoice {
    std::u16string stem;
    std::array<std::u16string, 6> options;
    std::u16string answer;
};

/// A generated ordinary question; it owns its texts.
struct GeneratedPlain {
    std::u16string text;
    std::u16string compact;
};

/// Multiple-choice questions in bank order.
std::vector<GeneratedChoice> GenerateChoiceBank(const BankShape& shape);

/// Ordinary questions in bank order: stem and option lines, marker "N.".
std::vector<GeneratedPlain> GeneratePlainBank(const BankShape& shape);

/// Records for the passes, viewing the generated questions (which must outlive them), in bank
/// order and unlinked: `next` is null.
std::vector<ChoiceQuestion> Records(const std::vector<GeneratedChoice>& bank);
std::vector<PlainQuestion> Records(const std::vector<GeneratedPlain>& bank);

/// The bank as the multiple-choice parser reads it ("\r\n" line breaks).
std::u16string ChoiceBankText(const std::vector<GeneratedChoice>& bank);

/// The bank as the ordinary-question parser reads it with the marker "*".
std::u16string PlainBankText(const std::vector<GeneratedPlain>& bank);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace kalnor::bench
