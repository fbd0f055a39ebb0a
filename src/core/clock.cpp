/*
 * Serves wall time and elapsed time from the system clocks unless fixed values are set. One mutex
 * guards both fixed values, so threads see them change together. Fixing fills both, advancing
 * moves both by the same step, and a reset returns both to the real clocks.
 */
#include "core/clock.h"

#include <chrono>
#include <mutex>

namespace kesoru {
namespace {
std::mutex clockMutex;
std::optional<int64_t> fixedUs;
std::optional<int64_t> fixedMonotonicUs;

int64_t steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int64_t Clock::nowMicroseconds() {
    {
        std::lock_guard lock(clockMutex);
        if (fixedUs) return *fixedUs;
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::monotonicMicroseconds() {
    {
        std::lock_guard lock(clockMutex);
        if (fixedMonotonicUs) return *fixedMonotonicUs;
    }
    return steadyMicroseconds();
}

DateTime Clock::now() { return DateTime::fromMicrosecondsSinceEpoch(nowMicroseconds(), false); }
DateTime Clock::nowUtc() { return DateTime::fromMicrosecondsSinceEpoch(nowMicroseconds(), true); }

void Clock::setFixed(const DateTime& t) {
    std::lock_guard lock(clockMutex);
    fixedUs = t.microsecondsSinceEpoch();
    // A second fix leaves the elapsed count alone, so setting the wall clock back cannot move it
    // backwards.
    if (!fixedMonotonicUs) fixedMonotonicUs = steadyMicroseconds();
}

void Clock::advance(int64_t microseconds) {
    std::lock_guard lock(clockMutex);
    // Both values are filled and cleared together, so testing one allows dereferencing both.
    if (!fixedUs) return;
    *fixedUs += microseconds;
    *fixedMonotonicUs += microseconds;
}

void Clock::reset() {
    std::lock_guard lock(clockMutex);
    fixedUs.reset();
    fixedMonotonicUs.reset();
}

bool Clock::isFixed() {
    std::lock_guard lock(clockMutex);
    return fixedUs.has_value();
}

} // namespace kesoru
