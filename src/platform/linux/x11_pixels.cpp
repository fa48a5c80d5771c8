#include "platform/linux/x11_pixels.h"

#include <fmt/format.h>

#include <bit>

#include "platform/linux/pixel_rows.h"

namespace zarno {
namespace {

// Extracts one colour channel from a pixel value and scales it to 8 bits.
struct Channel {
  uint32_t mask;
  int shift;
  int bits;

  explicit Channel(uint32_t m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}

  uint8_t operator()(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

bool contiguous(uint32_t mask) {
  const uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

Status convert_x_pixels(const uint8_t* data, uint32_t width, uint32_t height,
                        const XPixelLayout& layout, uint8_t* out) {
  const uint32_t bpp = layout.bits_per_pixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    return Error{fmt::format("unsupported pixel format ({} bits per pixel)", bpp)};
  }
  const uint32_t bytes = bpp / 8;
  if (uint64_t{layout.bytes_per_line} < uint64_t{width} * bytes) {
    return Error{"image rows are shorter than the image width"};
  }
  for (uint32_t mask : {layout.red_mask, layout.green_mask, layout.blue_mask}) {
    if (mask == 0 || !contiguous(mask) || (bpp < 32 && (mask >> bpp) != 0)) {
      return Error{fmt::format("unsupported colour mask {:#x}", mask)};
    }
  }

  // The common depth-24 visuals in 32-bit little-endian pixels: bytes B, G, R, unused (or R, G,
  // B, unused).
  if (bpp == 32 && !layout.msb_first && layout.green_mask == 0xff00 &&
      ((layout.red_mask == 0xff0000 && layout.blue_mask == 0xff) ||
       (layout.red_mask == 0xff && layout.blue_mask == 0xff0000))) {
    const auto convert = layout.red_mask == 0xff0000 ? bgrx_row_to_rgba : rgbx_row_to_rgba;
    for (uint32_t y = 0; y < height; ++y) {
      convert(data + size_t{y} * layout.bytes_per_line, out + size_t{y} * width * 4, width);
    }
    return {};
  }

  const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = data + size_t{y} * layout.bytes_per_line;
    uint8_t* dst = out + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, src += bytes, dst += 4) {
      uint32_t pixel = 0;
      for (uint32_t b = 0; b < bytes; ++b) {
        const uint32_t byte = src[b];
        pixel |= layout.msb_first ? byte << (8 * (bytes - 1 - b)) : byte << (8 * b);
      }
      dst[0] = red(pixel);
      dst[1] = green(pixel);
      dst[2] = blue(pixel);
      dst[3] = 255;
    }
  }
  return {};
}

}  // namespace zarno
