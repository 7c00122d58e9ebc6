#pragma once

// Question lists built by hand for the similarity tests: records in a deque (stable addresses)
// linked through `next`, without going through a parser.

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor::testing {

template <typename Question>
class HandList {
public:
    HandList() = default;
    HandList(const HandList&) = delete;
    HandList& operator=(const HandList&) = delete;

    Question& Add(Question record) {
        Question& stored = records_.emplace_back(std::move(record));
        stored.next = nullptr;
        if (records_.size() > 1) {
            records_[records_.size() - 2].next = &stored;
        }
        return stored;
    }
    Question* first() noexcept { return records_.empty() ? nullptr : &records_.front(); }
    std::size_t size() const noexcept { return records_.size(); }
    Question& operator[](std::size_t i) { return records_[i]; }

    /// Position (in insertion order) of each record, walking the list from first().
    std::vector<std::size_t> Order() {
        std::vector<std::size_t> order;
        for (Question* q = first(); q != nullptr; q = q->next) {
            order.push_back(IndexOf(q));
        }
        return order;
    }
    /// groupNo of each record, in insertion order.
    std::vector<std::int32_t> Numbers() const {
        std::vector<std::int32_t> numbers;
        for (const Question& q : records_) {
            numbers.push_back(q.groupNo);
        }
        return numbers;
    }

private:
    std::size_t IndexOf(const Question* q) const {
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (&records_[i] == q) {
                return i;
            }
        }
        return records_.size();
    }
    std::deque<Question> records_;
};

/// Keeps `text` for the rest of the test program and returns a view of it: records built by
/// hand view their texts as parsed records view the bank.
inline std::u16string_view Keep(std::u16string text) {
    static std::deque<std::u16string> kept;
    return kept.emplace_back(std::move(text));
}

using ChoiceHandList = HandList<ChoiceQuestion>;
using PlainHandList = HandList<PlainQuestion>;

inline ChoiceQuestion MakeChoice(std::u16string stem, std::vector<std::u16string> options) {
    ChoiceQuestion q;
    q.stem = Keep(std::move(stem));
    for (std::size_t i = 0; i < options.size() && i < q.options.size(); ++i) {
        q.options[i] = Keep(std::move(options[i]));
    }
    q.answer = u"A";
    return q;
}

inline PlainQuestion MakePlain(std::u16string compact) {
    PlainQuestion q;
    q.text = Keep(u"1." + compact);
    q.compact = Keep(std::move(compact));
    return q;
}

/// A text of `length` distinct CJK code units, one family per `family` value.
inline std::u16string FamilyText(int family, std::size_t length) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char16_t>(0x4E00 + family * 97 + static_cast<int>(i)));
    }
    return text;
}

/// `text` with the code units at `positions` replaced by code units found in no FamilyText:
/// the result is at distance exactly positions.size() from text.
inline std::u16string Substituted(std::u16string text, std::initializer_list<std::size_t> positions,
                                  char16_t fresh = 0x3041) {
    for (std::size_t p : positions) {
        text[p] = fresh++;
    }
    return text;
}

}  // namespace kalnor::testing
