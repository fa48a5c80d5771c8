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

// Resamples a grey plane to out_width x out_height (aspect ratio ignored) with a Lanczos filter
// of radius 3, widened by the scale factor when shrinking so every source pixel counts.
// Precondition: all sizes non-zero and source.pixels.size() >= width * height.
GreyImage resize_lanczos3(const GreyImage& source, uint32_t out_width, uint32_t out_height);

// The average hash of a grey picture. Precondition as for resize_lanczos3.
PerceptualHash average_hash(const GreyImage& grey);

// The average hash of encoded PNG or WebP bytes. Fails with "Failed to decode image: {}".
Result<PerceptualHash> compute_perceptual_hash(std::span<const uint8_t> encoded);

// Number of differing bits, 0 to 64.
int hamming_distance(const PerceptualHash& a, const PerceptualHash& b);

// 1 - distance / 64.
float hash_similarity(const PerceptualHash& a, const PerceptualHash& b);

}  // namespace zarno
