// Rows of 32-bit pixels, as screen sources receive them, turned into 8-bit RGBA. Stateless.
#pragma once

#include <cstdint>

namespace zarno {

// Writes n RGBA pixels (alpha 255) to `dst` from n 4-byte pixels at `src` whose bytes in memory
// are blue, green, red and one ignored (X's depth-24 visual and XRGB8888 on little-endian
// machines, Qt's RGB32 and ARGB32). The two may not overlap.
void bgrx_row_to_rgba(const uint8_t* src, uint8_t* dst, uint32_t n);

// The same from pixels whose bytes are red, green, blue and one ignored (XBGR8888, RGBX8888).
void rgbx_row_to_rgba(const uint8_t* src, uint8_t* dst, uint32_t n);

}  // namespace zarno
