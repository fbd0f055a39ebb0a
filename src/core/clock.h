#pragma once

#include "core/date_time.h"

#include <optional>

namespace kesoru {

// Time seam: every "now" of the application goes through here so tests can freeze it.
class Clock {
public:
    static DateTime now();      // local
    static DateTime nowUtc();
    static int64_t nowMicroseconds();

    // Elapsed time: microseconds on a monotonic count that setting the wall clock does not move.
    // Pacing and repeat guards measure on it, never on now().
    static int64_t monotonicMicroseconds();

    // Fixing sets the wall clock alone, as a time correction does; advance moves both clocks.
    static void setFixed(const DateTime& t);
    static void advance(int64_t microseconds); // only while fixed
    static void reset();
    static bool isFixed();
};

} // namespace kesoru
