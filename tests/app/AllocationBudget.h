#pragma once

#include <cstddef>

namespace kalnor::app::test {

/// While it lives, operator new throws std::bad_alloc once the memory it handed out in all
/// (freed or not) would pass `bytes`: the program runs out of memory at a chosen point. Only
/// allocations through operator new count; Qt's own containers allocate elsewhere.
class AllocationBudget {
public:
    explicit AllocationBudget(std::size_t bytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

    /// Whether an allocation was refused.
    static bool Exhausted() noexcept;
};

}  // namespace kalnor::app::test
