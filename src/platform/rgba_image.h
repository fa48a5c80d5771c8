// RgbaImage, the screen image every screen source hands back, and its PNG form (libpng).
// Stateless and thread-safe. Every image argument is checked with check_rgba_image first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace zarno {

using Bytes = std::vector<uint8_t>;

// 8-bit RGBA pixels, rows top to bottom without padding (row stride width * 4), alpha 255.
// A source may hand back a buffer that does not match the size it reports; consumers check.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decoded pictures larger than this are refused ("image too large") before anything is
// allocated for them.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

// Fails with "Failed to construct image from raw buffer" when a side is 0 or the buffer holds
// fewer than width * height * 4 bytes (extra bytes past that are ignored).
Status check_rgba_image(const RgbaImage& image);

// PNG of an RGBA image (8 bits a channel, fast compression). Fails with libpng's text.
Result<Bytes> encode_png(const RgbaImage& image);

// Any PNG as 8-bit RGBA. Fails with libpng's text.
Result<RgbaImage> decode_png(std::span<const uint8_t> png);

}  // namespace zarno
