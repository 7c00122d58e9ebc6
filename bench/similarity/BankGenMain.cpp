// kalnor-bankgen: writes a generated question bank as UTF-8 text to standard output.
//   kalnor-bankgen --choice 100000 --seed 1 > bank.txt
//   kalnor-bankgen --plain 100000 --seed 1 > plain.txt
//   kalnor-bankgen --choice 100000 --kind english > english.txt
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "BankGenerator.h"

int main(int argc, char** argv) {
    using namespace kalnor::bench;
    BankShape shape;
    bool plain = false;
    bool haveCount = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if ((arg == "--choice" || arg == "--plain") && hasValue) {
            plain = arg == "--plain";
            shape.count = std::strtoull(argv[++a], nullptr, 10);
            haveCount = true;
        } else if (arg == "--seed" && hasValue) {
            shape.seed = std::strtoull(argv[++a], nullptr, 10);
        } else if (arg == "--kind" && hasValue) {
            if (!KindFromName(argv[++a], shape.kind)) {
                haveCount = false;
                break;
            }
        } else if (arg == "--near" && hasValue) {
            shape.nearShare = std::strtod(argv[++a], nullptr);
        } else {
            haveCount = false;
            break;
        }
    }
    if (!haveCount) {
        std::cerr << "usage: kalnor-bankgen (--choice N | --plain N) [--kind KIND] [--seed S] [--near SHARE]\n"
                     "  KIND: realistic, mixed (default), english, arithmetic, template1, template2\n";
        return 2;
    }
    const std::string text = plain ? ToUtf8(PlainBankText(GeneratePlainBank(shape)))
                                   : ToUtf8(ChoiceBankText(GenerateChoiceBank(shape)));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
