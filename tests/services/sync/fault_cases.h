#pragma once

#include "services/sync/server_call.h"
#include "support/fake_server.h"

#include <chrono>

namespace kesoru::test {

// The engine's limits while faults are put on: long beside a reply's usual time even under a
// sanitizer on a loaded machine (a shorter one times out answered requests there), short beside the
// time-out fault's 30 s.
inline const sync::Timeouts kFaultTimeouts{std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(2)};

// The faults the table tests put on a write, named for the test names.
struct FaultCase {
    const char* name;
    Fault fault;
};

inline const FaultCase kFaults[] = {
    {"DroppedAfterStore", Fault::dropAfterStore},
    {"TimeOutAfterStore", Fault::timeoutAfterStore},
    {"Error500AfterStore", Fault::errorAfterStore},
    {"Error500BeforeStore", Fault::errorBeforeStore},
    {"DroppedBeforeStore", Fault::dropBeforeStore},
};

} // namespace kesoru::test
