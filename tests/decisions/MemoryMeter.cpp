// The test program's operator new and delete: malloc and free, counting what is held.
#include "MemoryMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts what malloc handed out as usable bytes, not as requested, so Release can subtract the
// same amount from the pointer alone.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> ceiling{0};  // 0: none

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which the next line would take for exhaustion, so an empty
    // request asks for one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t usable = malloc_usable_size(p);
    // The sum is taken in one atomic step before the check, so two threads cannot both pass on the
    // same remaining room; a refusal takes it back.
    const std::size_t now = held += usable;
    const std::size_t limit = ceiling.load();
    if (limit != 0 && now > limit) {
        held -= usable;
        std::free(p);
        throw std::bad_alloc();
    }
    std::size_t top = peak.load();
    // A failed exchange reloads top, so the loop ends once this thread's total is stored or
    // another thread has stored one at least as high.
    while (now > top && !peak.compare_exchange_weak(top, now)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    held -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

namespace kalnor::test {

MemoryMeter::MemoryMeter(std::size_t bytes) : start_(held.load()) {
    // Peak and ceiling are shared by the whole program, so a second meter resets the peak, and
    // whichever ends first lifts the ceiling.
    peak = start_;
    ceiling = start_ + bytes;
}

MemoryMeter::~MemoryMeter() { ceiling = 0; }

std::size_t MemoryMeter::Peak() const { return peak.load() - start_; }

}  // namespace kalnor::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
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
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
