// kalnor-bankgen: writes a generated question bank as UTF-8 text to standard output.
//   kalnor-bankgen --choice 100000 --seed 1 > bank.txt
//   kalnor-bankgen --plain 100000 --seed 1 > plain.txt
//   kalnor-bankgen --choice 100000 --kind english > english.txt
//   kalnor-bankgen --choice 100000 --layout paper > paper.txt
//   kalnor-bankgen --choice 100000 --layout paper-bank > bank.txt   (the same questions)
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "BankGenerator.h"
#include "PaperLayout.h"

namespace {

/// More questions than this would not fit the memory of an ordinary machine.
constexpr std::uint64_t kMaxCount = 10'000'000;
/// A paper numbers its questions with at most six digits.
constexpr std::uint64_t kMaxPaperCount = 999'999;

// The limits stand here as literal text, not built from kMaxCount and kMaxPaperCount, so a change
// to either constant has to be repeated in this string. The kinds listed must likewise match the
// names KindFromName accepts.
constexpr const char* kUsage =
    "usage: kalnor-bankgen (--choice N | --plain N) [--kind KIND] [--seed S] [--near SHARE]\n"
    "                      [--layout LAYOUT]\n"
    "Writes a generated question bank as UTF-8 text to standard output.\n"
    "\n"
    "  --choice N     N multiple-choice questions (0 to 10000000)\n"
    "  --plain N      N ordinary questions, each starting with \"N.\" (0 to 10000000)\n"
    "  --kind KIND    realistic, mixed (default), english, arithmetic, template1, template2\n"
    "  --seed S       seed of the generator, a whole number (default 1)\n"
    "  --near SHARE   share of questions made as near copies of an earlier one,\n"
    "                 from 0 to 1 (default 0.1)\n"
    "  --layout LAYOUT  how the --choice questions are written: bank (default, the\n"
    "                 commands' own layout), paper (as a teacher's paper holds them:\n"
    "                 headings, 【答案】 blocks, answer keys, judgement items; at most\n"
    "                 999999 questions), paper-bank (the questions of that paper in the\n"
    "                 commands' own layout, as import writes them)\n"
    "  --help         show this help and exit\n";

/// A whole number written with digits only (no sign, no spaces), or none.
std::optional<std::uint64_t> ParseWhole(std::string_view text) {
    std::uint64_t value = 0;
    // The empty test comes first because front() on an empty view is undefined.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" parses as 12 but leaves end at the x, so the comparison with the end of the text
    // refuses it. A number above 2^64 - 1 comes back as an error instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// A decimal number such as "0.25", or none.
std::optional<double> ParseShare(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan". NaN has to be stopped here: the two range comparisons
    // in main, below 0 and above 1, are both false for it and would let it through.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// main returns this result as its exit code: 2 stands for a refused command line, 1 for failed
// output. The message goes to standard error, so it does not end up in a bank redirected from
// standard output.
int Refuse(const std::string& why) {
    std::cerr << "kalnor-bankgen: " << why << "\n"
              << "Try 'kalnor-bankgen --help' for the options.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kalnor::bench;
    BankShape shape;
    std::string countOption;  // "--choice" or "--plain", once given
    std::string layout = "bank";
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // Flushing before the stream state is read turns a failed write into exit code 1.
            return std::cout.flush() ? 0 : 1;
        }
        // Tested before the value is fetched, so a misspelt last option is reported as unknown,
        // not as lacking a value. It also lets the final else below stand for --near alone: a new
        // option needs its name here and a branch of its own.
        if (arg != "--choice" && arg != "--plain" && arg != "--seed" && arg != "--kind" &&
            arg != "--near" && arg != "--layout") {
            return Refuse("unknown option '" + arg + "'");
        }
        if (a + 1 >= argc) return Refuse(arg + " needs a value");
        // The word after an option is its value whatever it looks like: in "--seed --plain" the
        // second word is taken as the seed and refused as not a whole number.
        const std::string value = argv[++a];
        if (arg == "--choice" || arg == "--plain") {
            // This also refuses the same option given twice. For the other options a repeat is
            // accepted and the last value wins.
            if (!countOption.empty()) return Refuse("give only one of --choice and --plain");
            const auto count = ParseWhole(value);
            if (!count || *count > kMaxCount) {
                return Refuse(arg + " wants a number of questions from 0 to " +
                              std::to_string(kMaxCount) + ", not '" + value + "'");
            }
            countOption = arg;
            shape.count = static_cast<std::size_t>(*count);
        } else if (arg == "--seed") {
            const auto seed = ParseWhole(value);
            if (!seed) return Refuse("--seed wants a whole number, not '" + value + "'");
            shape.seed = *seed;
        } else if (arg == "--kind") {
            if (!KindFromName(value, shape.kind)) {
                return Refuse("unknown kind '" + value +
                              "' (realistic, mixed, english, arithmetic, template1, template2)");
            }
        } else if (arg == "--layout") {
            if (value != "bank" && value != "paper" && value != "paper-bank") {
                return Refuse("unknown layout '" + value + "' (bank, paper, paper-bank)");
            }
            layout = value;
        } else {
            const auto share = ParseShare(value);
            if (!share || *share < 0 || *share > 1) {
                return Refuse("--near wants a share from 0 to 1, not '" + value + "'");
            }
            shape.nearShare = *share;
        }
    }
    if (countOption.empty()) return Refuse("give --choice N or --plain N");

    const bool plain = countOption == "--plain";
    // These checks wait until the loop has read every option, because --layout may stand before or
    // after --choice and the count.
    if (layout != "bank") {
        if (plain) return Refuse("--layout " + layout + " writes choice questions: give --choice N");
        if (shape.count > kMaxPaperCount) {
            return Refuse("--layout " + layout + " writes at most " +
                          std::to_string(kMaxPaperCount) + " questions");
        }
        // One seed drives both steps: it shapes the bank and is then handed to GeneratePaper. The
        // layout name only chooses which member of the result is written.
        const GeneratedPaper paper = GeneratePaper(GenerateChoiceBank(shape), shape.seed);
        const std::string text = ToUtf8(layout == "paper" ? paper.paper : paper.bank);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string text = plain ? ToUtf8(PlainBankText(GeneratePlainBank(shape)))
                                   : ToUtf8(ChoiceBankText(GenerateChoiceBank(shape)));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
