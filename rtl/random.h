// The seeded pseudo-random generator of the run-time layer.
#pragma once

#include <cstdint>

namespace rtl {

// Reseeds the generator from the high-resolution clock.
void Randomize();
// A pseudo-random integer in 0 .. range - 1 (0 when range <= 0).
int32_t Random(int32_t range);

}  // namespace rtl
