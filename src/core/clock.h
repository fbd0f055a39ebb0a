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

    static void setFixed(const DateTime& t);
    static void advance(int64_t microseconds); // only while fixed
    static void reset();
    static bool isFixed();
};

} // namespace kesoru
