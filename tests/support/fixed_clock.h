#pragma once

#include "core/clock.h"

namespace kesoru::test {

// Freezes the clock for the life of the object.
class FixedClock {
public:
    explicit FixedClock(const DateTime& at) { Clock::setFixed(at); }
    ~FixedClock() { Clock::reset(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(const DateTime& at) { Clock::setFixed(at); }
    void advance(int64_t microseconds) { Clock::advance(microseconds); }
};

} // namespace kesoru::test
