// The 8 x 8 average hash of a screenshot and the similarity of two hashes. Stateless and
// thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "screenshot/image_codec.h"
#include "util/result.h"

namespace zarno {

// Bit i (i = row * 8 + column of the 8 x 8 grey image) is bit i % 8 of byte i / 8; it is set when
// that pixel is at least the truncated mean of all 64.
using PerceptualHash = std::array<uint8_t, 8>;

// One 8-bit grey plane, rows without padding.
struct GreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Resamples a grey plane to out_width x out_height (aspect ratio ignored) with a Lanczos filter
// of radius 3, widened by the scale factor when shrinking so every source pixel counts.
// Precondition: all sizes non-zero and source.pixels.size() >= width * height.
GreyImage resize_lanczos3(const GreyImage& source, uint32_t out_width, uint32_t out_height);

// The average hash of an RGBA picture's BT.601 luma (alpha ignored), without a grey copy.
// Precondition: check_rgba_image(image) succeeds.
PerceptualHash average_hash(const RgbaImage& image);

// The average hash of encoded PNG or WebP bytes. Fails with "Failed to decode image: {}".
Result<PerceptualHash> compute_perceptual_hash(std::span<const uint8_t> encoded);

// Number of differing bits, 0 to 64.
int hamming_distance(const PerceptualHash& a, const PerceptualHash& b);

// 1 - distance / 64.
float hash_similarity(const PerceptualHash& a, const PerceptualHash& b);

}  // namespace zarno
