// Times both parsers on generated worst-case texts at two sizes, n and 2n, and prints the
// ratio of the times: a parser that takes time linear in the length of its text shows about
// 2, a quadratic one about 4.
//   kalnor-parser-scaling [--units N]   (default 4,000,000 code units for the smaller size)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "commands/pane/Pane.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

using namespace kalnor;

namespace {

std::u16string Repeat(std::u16string_view piece, std::size_t units) {
    std::u16string text;
    text.reserve(units + piece.size());
    while (text.size() < units) text.append(piece);
    return text;
}

struct Case {
    const char* name;
    std::function<std::u16string(std::size_t)> make;
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t units = 4'000'000;
    if (argc == 3 && std::string(argv[1]) == "--units") units = std::strtoull(argv[2], nullptr, 10);

    const std::vector<Case> cases = {
        {"blanks", [](std::size_t n) { return Repeat(u" \t\r\n", n); }},
        {"digits", [](std::size_t n) { return Repeat(u"1234567890", n); }},
        {"comment lines", [](std::size_t n) { return Repeat(u"**\r\n", n); }},
        {"one long line", [](std::size_t n) { return u"1." + Repeat(u"题干很长", n); }},
        {"digit runs in body lines",
         [](std::size_t n) { return u"1.x\r\n" + Repeat(u"x 1 2 3 4 5 6 7 8 9\r\n", n); }},
        {"questions", [](std::size_t n) { return Repeat(u"1. 题干\r\nA. 甲 B. 乙\r\n答案：A\r\n", n); }},
        {"ordinary questions", [](std::size_t n) { return Repeat(u"1. 简述过程。\r\n", n); }},
    };
    std::printf("%-26s %-8s %10s %10s %7s\n", "text", "parser", "n (s)", "2n (s)", "ratio");
    for (const Case& c : cases) {
        for (const bool choice : {true, false}) {
            double times[2];
            for (int k = 0; k < 2; ++k) {
                const std::u16string text = c.make(units << k);
                MemoryPane info(u"信息");
                // The fastest of five runs, so that first-touch page faults and other work on
                // the machine do not decide the ratio.
                times[k] = 1e30;
                for (int run = 0; run < 5; ++run) times[k] = std::min(times[k], Seconds([&] {
                    if (choice) {
                        ChoiceList list;
                        ParseChoiceQuestions(text, list, &info);
                    } else {
                        PlainList list;
                        ParsePlainQuestions(text, list, u"*", 0, &info);
                    }
                }));
            }
            std::printf("%-26s %-8s %10.3f %10.3f %7.2f\n", c.name, choice ? "choice" : "plain",
                        times[0], times[1], times[1] / times[0]);
        }
    }
    return 0;
}
