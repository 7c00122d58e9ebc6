#pragma once

// Splitting a report's groups among worker threads: the report of a large bank explains and
// writes tens of thousands of pairs, and the pass that found them ran on every core.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace kalnor::report_parts {

/// How many parts to cut `items` items into for `threads` workers (0 = one per core): one
/// part for a small report, where starting threads would cost more than it saves.
inline std::size_t PartCount(unsigned threads, std::size_t items) {
    constexpr std::size_t kItemsPerPart = 2000;
    const std::size_t workers = threads != 0 ? threads : std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(items / kItemsPerPart, 1, std::max<std::size_t>(workers, 1));
}

/// Runs work(k) for every k in [0, parts), part 0 on the calling thread and each other part
/// on a thread of its own, and waits for all of them. The first exception a part throws is
/// thrown again here once every part has ended.
template <class Work>
void RunParts(std::size_t parts, Work work) {
    if (parts <= 1) {
        work(std::size_t{0});
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    auto run = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    try {
        for (std::size_t k = 1; k < parts; ++k) threads.emplace_back(run, k);
    } catch (...) {
        // No thread to spare: the parts that have none run here.
        for (std::size_t k = threads.size() + 1; k < parts; ++k) run(k);
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

/// Cuts the sequence of `weights` (one per item) into `parts` runs of about equal weight and
/// returns the parts + 1 boundaries (the first 0, the last weights.size()). A run may be
/// empty when one item outweighs the rest.
inline std::vector<std::size_t> Boundaries(const std::vector<std::size_t>& weights,
                                           std::size_t parts) {
    std::size_t total = 0;
    for (const std::size_t w : weights) total += w;
    std::vector<std::size_t> cuts{0};
    std::size_t sum = 0;
    std::size_t i = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t goal = total / parts * k + total % parts * k / parts;
        while (i < weights.size() && sum < goal) sum += weights[i++];
        cuts.push_back(i);
    }
    cuts.push_back(weights.size());
    return cuts;
}

}  // namespace kalnor::report_parts
