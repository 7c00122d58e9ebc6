// The test program's operator new and delete: malloc and free, with a budget that a test can
// set to make an allocation fail.
#include "AllocationBudget.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

/// Bytes that operator new may still hand out; no limit while unarmed.
std::atomic<bool> armed{false};
std::atomic<std::size_t> left{0};
// Stays set after a budget ends, until the next one starts.
std::atomic<bool> refused{false};

void* Allocate(std::size_t size) {
    if (armed.load(std::memory_order_relaxed)) {
        std::size_t have = left.load(std::memory_order_relaxed);
        // A failed exchange reloads `have`, so the size test runs again on the fresh value and two
        // threads cannot spend the same bytes.
        do {
            if (size > have) {
                refused.store(true);
                throw std::bad_alloc();
            }
        } while (!left.compare_exchange_weak(have, have - size, std::memory_order_relaxed));
    }
    // malloc(0) may return null, which would pass for a failure.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

namespace kalnor::app::test {

// The counters are shared, so budgets do not nest: a second one overwrites the first, and
// whichever ends first lifts the limit.
AllocationBudget::AllocationBudget(std::size_t bytes) {
    left.store(bytes);
    refused.store(false);
    armed.store(true);
}

AllocationBudget::~AllocationBudget() { armed.store(false); }

bool AllocationBudget::Exhausted() noexcept { return refused.load(); }

}  // namespace kalnor::app::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// An exception leaving a noexcept function would end the program, so it becomes null here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Every form goes back to free because Allocate uses malloc; no bytes return to the budget.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
