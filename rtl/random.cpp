/*
 * Keeps one process-wide Mersenne Twister behind a mutex: Randomize reseeds it from the clock,
 * folding the tick count's high bits into the low ones, and Random draws uniformly from it. Until
 * Randomize runs, the fixed start seed repeats the same sequence every run.
 */
#include "rtl/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace rtl {

namespace {
std::mutex gRandomLock;
std::mt19937& Generator() {
    static std::mt19937 generator(5489u);
    return generator;
}
}  // namespace

void Randomize() {
    std::lock_guard<std::mutex> guard(gRandomLock);
    auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    Generator().seed(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
}

int32_t Random(int32_t range) {
    if (range <= 0) return 0;
    std::lock_guard<std::mutex> guard(gRandomLock);
    std::uniform_int_distribution<int32_t> distribution(0, range - 1);
    return distribution(Generator());
}

}  // namespace rtl
