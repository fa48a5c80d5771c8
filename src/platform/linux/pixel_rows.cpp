#include "platform/linux/pixel_rows.h"

#include <bit>
#include <cstring>

namespace zarno {
namespace {

// Eight pixels at a time as 32-bit words where the machine is little-endian (a grab of a 4K
// screen then takes less than half the CPU time it takes byte by byte), the rest byte by byte.
// kBgrx: red is the third byte of a source pixel and blue the first; else the other way round.
template <bool kBgrx>
void convert_row(const uint8_t* src, uint8_t* dst, uint32_t n) {
  constexpr int kRed = kBgrx ? 2 : 0;
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using Words = uint32_t __attribute__((vector_size(32)));
    constexpr uint32_t kStep = sizeof(Words) / 4;
    for (; x + kStep <= n; x += kStep) {
      Words p;
      std::memcpy(&p, src + size_t{x} * 4, sizeof p);
      if constexpr (kBgrx) {
        p = ((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16) | 0xff000000u;
      } else {
        p |= 0xff000000u;
      }
      std::memcpy(dst + size_t{x} * 4, &p, sizeof p);
    }
  }
  for (; x < n; ++x) {
    dst[4 * x] = src[4 * x + kRed];
    dst[4 * x + 1] = src[4 * x + 1];
    dst[4 * x + 2] = src[4 * x + 2 - kRed];
    dst[4 * x + 3] = 255;
  }
}

}  // namespace

void bgrx_row_to_rgba(const uint8_t* src, uint8_t* dst, uint32_t n) {
  convert_row<true>(src, dst, n);
}

void rgbx_row_to_rgba(const uint8_t* src, uint8_t* dst, uint32_t n) {
  convert_row<false>(src, dst, n);
}

}  // namespace zarno
