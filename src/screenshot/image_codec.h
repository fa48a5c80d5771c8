// PNG and WebP encoding and decoding of screen images (libpng, libwebp). Stateless and
// thread-safe. Every image argument is checked with check_rgba_image first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/screen_source.h"
#include "util/result.h"

namespace zarno {

using Bytes = std::vector<uint8_t>;

// Fails with "Failed to construct image from raw buffer" when a side is 0 or the buffer holds
// fewer than width * height * 4 bytes (extra bytes past that are ignored).
Status check_rgba_image(const RgbaImage& image);

// PNG of an RGBA image (8 bits a channel, fast compression). Fails with libpng's text.
Result<Bytes> encode_png(const RgbaImage& image);

// Any PNG as 8-bit RGBA. Fails with libpng's text.
Result<RgbaImage> decode_png(std::span<const uint8_t> png);

// Lossy WebP of the image's RGB (alpha dropped) at `quality` (libwebp's 0-100 scale), every other
// setting at libwebp's defaults. Fails with "Failed to encode WebP: {}" (libwebp cannot encode
// a side longer than 16383 pixels).
Result<Bytes> encode_webp(const RgbaImage& image, uint8_t quality);

// Decodes PNG bytes and re-encodes them as lossy WebP at `quality`. Fails with
// "Failed to decode PNG: {}" or the errors of encode_webp.
Result<Bytes> compress_to_webp(std::span<const uint8_t> png, uint8_t quality);

// A decoded picture reduced to one 8-bit grey (luma) plane, rows without padding.
struct GreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes PNG or WebP bytes, the format taken from the content, to their luma plane: the coded
// Y plane of lossy WebP, BT.601 luma of decoded RGB otherwise. Fails with the decoder's text.
Result<GreyImage> decode_grey(std::span<const uint8_t> encoded);

}  // namespace zarno
