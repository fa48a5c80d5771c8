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

// Any WebP as 8-bit RGBA (alpha 255 where the file has none). Fails with libwebp's status.
Result<RgbaImage> decode_webp(std::span<const uint8_t> webp);

// PNG or WebP bytes, the format taken from the content, as 8-bit RGBA. Fails with the decoder's
// text, or "The image format could not be determined".
Result<RgbaImage> decode_image(std::span<const uint8_t> encoded);

}  // namespace zarno
