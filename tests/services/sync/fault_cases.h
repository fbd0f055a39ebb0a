#pragma once

#include "support/fake_server.h"

namespace kesoru::test {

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
};

} // namespace kesoru::test
