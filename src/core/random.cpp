/*
 * Hands out random numbers from one 64-bit Mersenne Twister, built on first use and shared by all
 * threads. Each public method locks the mutex before touching the engine, so draws and reseeding
 * never interleave.
 */
#include "core/random.h"

#include <mutex>
#include <random>

namespace kesoru {
namespace {
std::mutex randomMutex;

std::mt19937_64& engine() {
    static std::mt19937_64 e = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return e;
}
} // namespace

uint64_t Random::nextU64() {
    std::lock_guard lock(randomMutex);
    return engine()();
}

uint64_t Random::nextBelow(uint64_t bound) {
    std::lock_guard lock(randomMutex);
    // Both ends are inclusive, so bound 6 draws 0 to 5; a bound of 0 would wrap to the whole
    // 64-bit range.
    std::uniform_int_distribution<uint64_t> dist(0, bound - 1);
    return dist(engine());
}

void Random::seed(uint64_t value) {
    std::lock_guard lock(randomMutex);
    engine().seed(value);
}

void Random::reseedFromEntropy() {
    std::lock_guard lock(randomMutex);
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    engine().seed(seq);
}

} // namespace kesoru
