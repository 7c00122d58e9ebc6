#pragma once

// Seeded generator of realistic question banks for the similarity benchmark: Chinese stems of
// 15 to 80 code units with characters drawn Zipf-like from a few thousand, template phrases,
// about one question in ten a near copy of an earlier one (a few edits, options reordered).

#include <cstdint>
#include <string>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor::bench {

struct BankShape {
    std::size_t count = 10000;
    std::uint64_t seed = 1;
    /// Share of questions made as near copies of an earlier question.
    double nearShare = 0.10;
};

/// Multiple-choice questions in bank order (records unlinked: `next` is null).
std::vector<ChoiceQuestion> GenerateChoiceBank(const BankShape& shape);

/// Ordinary questions in bank order: stem and option lines, marker "N.", unlinked.
std::vector<PlainQuestion> GeneratePlainBank(const BankShape& shape);

/// The bank as the multiple-choice parser reads it ("\r\n" line breaks).
std::u16string ChoiceBankText(const std::vector<ChoiceQuestion>& bank);

/// The bank as the ordinary-question parser reads it with the marker "*".
std::u16string PlainBankText(const std::vector<PlainQuestion>& bank);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace kalnor::bench
