// WebP encoding and decoding of screen images (libwebp; their PNG form is in
// platform/rgba_image.h). Stateless and thread-safe. Every image argument is checked with
// check_rgba_image first.
#pragma once

#include <cstdint>
#include <span>

#include "platform/rgba_image.h"
#include "util/result.h"

namespace zarno {

// Lossy WebP of the image's RGB (alpha dropped) at `quality` (libwebp's 0-100 scale), every other
// setting at libwebp's defaults. Fails with "Failed to encode WebP: {}" (libwebp cannot encode
// a side longer than 16383 pixels).
Result<Bytes> encode_webp(const RgbaImage& image, uint8_t quality);

// Decodes PNG bytes and re-encodes them as lossy WebP at `quality`. Fails with
// "Failed to decode PNG: {}" or the errors of encode_webp.
Result<Bytes> compress_to_webp(std::span<const uint8_t> png, uint8_t quality);

// Any WebP as 8-bit RGBA (alpha 255 where the file has none). Fails with libwebp's status.
Result<RgbaImage> decode_webp(std::span<const uint8_t> webp);

}  // namespace zarno
