#pragma once

// The indexes of a pass can take seconds to build on a large bank. Their loops count their
// steps and, every few thousand, look at the pass that started them: a cancelled pass stops
// within milliseconds, and the thread that reports the progress goes on reporting it.

#include <cstddef>
#include <functional>
#include <utility>

namespace kalnor::detail {

class BuildPoll {
public:
    /// Steps between two looks: a few microseconds of work.
    static constexpr std::size_t kStride = 4096;

    /// A poll that never looks (a build on its own, as in tests).
    BuildPoll() = default;
    /// `look` may be called from any thread of the build and may throw to stop it.
    explicit BuildPoll(std::function<void()> look) : look_(std::move(look)) {}

    /// Counts `steps` in a thread's own counter, looking every kStride steps.
    void Step(std::size_t& counter, std::size_t steps = 1) const {
        counter += steps;
        if (counter >= kStride) {
            counter = 0;
            Look();
        }
    }

    /// Looks at once.
    void Look() const {
        if (look_) {
            look_();
        }
    }

private:
    std::function<void()> look_;
};

}  // namespace kalnor::detail
