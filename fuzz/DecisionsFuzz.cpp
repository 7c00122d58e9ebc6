// The decisions file's reader: whatever the bytes, it returns a fault or decisions that are
// whole (every fingerprint well formed), written back they read the same, and applying them
// to their own fingerprints keeps its invariants.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"

using namespace kalnor;

namespace {

bool Same(const Decisions& x, const Decisions& y) {
    if (x.notSimilar.size() != y.notSimilar.size() || x.keep.size() != y.keep.size()) return false;
    for (std::size_t i = 0; i < x.notSimilar.size(); ++i) {
        const auto& a = x.notSimilar[i];
        const auto& b = y.notSimilar[i];
        if (a.a != b.a || a.b != b.b || a.aExcerpt != b.aExcerpt || a.bExcerpt != b.bExcerpt) {
            return false;
        }
    }
    for (std::size_t i = 0; i < x.keep.size(); ++i) {
        if (x.keep[i].question != y.keep[i].question || x.keep[i].excerpt != y.keep[i].excerpt) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    Decisions read;
    const std::string fault = ReadDecisionsJson(document, read);
    if (!fault.empty()) {
        // Where and what: "第L行第C列：…".
        fuzz::Check(fault.starts_with("第") && fault.find("列：") != std::string::npos);
        return 0;
    }
    std::vector<std::string> prints;
    for (const auto& d : read.notSimilar) {
        fuzz::Check(IsFingerprint(d.a) && IsFingerprint(d.b));
        prints.push_back(d.a);
        prints.push_back(d.b);
    }
    for (const auto& d : read.keep) {
        fuzz::Check(IsFingerprint(d.question));
        prints.push_back(d.question);
    }
    Decisions again;
    fuzz::Check(ReadDecisionsJson(DecisionsToJson(read), again).empty());
    fuzz::Check(Same(read, again));

    // Every decision finds its questions in the list of its own fingerprints.
    const AppliedDecisions applied = ApplyDecisions(read, prints);
    fuzz::Check(applied.applied == read.notSimilar.size() + read.keep.size());
    fuzz::Check(applied.keep.size() == prints.size());
    for (std::size_t i = 0; i < read.notSimilar.size(); ++i) {
        // Positions 2i and 2i + 1 hold the decision's two questions (copies of one question
        // when a decision keeps two copies apart).
        const auto a = static_cast<std::int32_t>(2 * i);
        fuzz::Check(!applied.notSimilar.Contains(a, a));
        fuzz::Check(applied.notSimilar.Contains(a, a + 1) && applied.notSimilar.Contains(a + 1, a));
    }
    std::size_t listed = 0;
    applied.notSimilar.ForEach([&](std::int32_t a, std::int32_t b) {
        fuzz::Check(a < b && applied.notSimilar.Contains(a, b));
        ++listed;
    });
    fuzz::Check((listed > 0) == !read.notSimilar.empty());
    return 0;
}
