// The kernel's cryptographic random source.
#pragma once

#include <cstddef>

namespace zarno {

// Fills `size` bytes at `out` from the kernel's random source (getrandom), waiting until it is
// seeded and going on after a signal. 0, or the errno value of the failure.
int fill_random_bytes(void* out, size_t size);

}  // namespace zarno
