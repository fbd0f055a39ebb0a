#pragma once

#include <cstdint>

namespace kesoru {

// Randomness seam: one generator for the process, seeded once from the system's entropy.
class Random {
public:
    static uint64_t nextU64();
    // Uniform in [0, bound), bound > 0.
    static uint64_t nextBelow(uint64_t bound);
    // Tests make sequences repeatable.
    static void seed(uint64_t value);
    static void reseedFromEntropy();
};

} // namespace kesoru
