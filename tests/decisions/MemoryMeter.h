#pragma once

#include <cstddef>

namespace kalnor::test {

/// While it lives: how much more than at its start operator new held at most, and a ceiling
/// past which operator new refuses, so that a reader that builds far more than it should
/// fails at once instead of thrashing the machine.
class MemoryMeter {
public:
    explicit MemoryMeter(std::size_t ceiling);
    ~MemoryMeter();
    MemoryMeter(const MemoryMeter&) = delete;
    MemoryMeter& operator=(const MemoryMeter&) = delete;
    std::size_t Peak() const;

private:
    std::size_t start_;
};

}  // namespace kalnor::test
