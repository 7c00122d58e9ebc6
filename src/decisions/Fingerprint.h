#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor {

/// The SHA-256 digest of `bytes` (FIPS 180-4).
std::array<std::uint8_t, 32> Sha256(std::string_view bytes);

/// Hex digits of a fingerprint: the first 128 bits of a SHA-256 digest, lower case.
inline constexpr std::size_t kFingerprintDigits = 32;

/// What identifies a question in the decisions file: a digest of its content as parsed, so
/// that it stays the same when the question moves, is renumbered, or other questions change,
/// and changes when the question itself is edited. A multiple-choice question counts with
/// its stem (its number removed), its six options and its answer; an ordinary question with
/// its compact body (the text after the marker, blanks removed). The two kinds never share
/// a fingerprint. Always kFingerprintDigits lower-case hex digits.
std::string ChoiceFingerprint(const ChoiceQuestion& question);
std::string PlainFingerprint(const PlainQuestion& question);

/// The fingerprints of a list's questions, in list order.
std::vector<std::string> ChoiceFingerprints(const ChoiceQuestion* first);
std::vector<std::string> PlainFingerprints(const PlainQuestion* first);

/// Whether `text` is kFingerprintDigits hex digits, lower case.
bool IsFingerprint(std::string_view text) noexcept;

/// A short excerpt of a question for a reader of the decisions file, in UTF-8: the stem or
/// the ordinary question's text, line breaks and runs of blanks made single spaces, cut to
/// at most `characters` characters (an ellipsis marks a cut).
std::string ChoiceExcerpt(const ChoiceQuestion& question, std::size_t characters = 40);
std::string PlainExcerpt(const PlainQuestion& question, std::size_t characters = 40);

}  // namespace kalnor
