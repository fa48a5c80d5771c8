// Conversion of X image data (ZPixmap, TrueColor/DirectColor) into RGBA. No X connection needed.
#pragma once

#include <cstdint>

#include "util/result.h"

namespace zarno {

// How one X image lays out its pixels, copied from the XImage.
struct XPixelLayout {
  uint32_t bits_per_pixel = 32;  // 16, 24 or 32
  uint32_t bytes_per_line = 0;   // row stride in bytes, padding included
  bool msb_first = false;        // byte_order == MSBFirst
  uint32_t red_mask = 0xff0000;
  uint32_t green_mask = 0x00ff00;
  uint32_t blue_mask = 0x0000ff;
};

// Writes width * height RGBA pixels (alpha 255, rows unpadded) to `out` from `data`, which holds
// height rows of layout.bytes_per_line bytes. Fails for a layout it cannot read (other depths,
// a row stride shorter than a row, an empty colour mask).
Status convert_x_pixels(const uint8_t* data, uint32_t width, uint32_t height,
                        const XPixelLayout& layout, uint8_t* out);

}  // namespace zarno
