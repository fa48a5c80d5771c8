// The 8 x 8 average hash of a screenshot and the similarity of two hashes. Stateless and
// thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "screenshot/image_codec.h"

namespace zarno {

// Bit i (i = row * 8 + column of the 8 x 8 grey image) is bit i % 8 of byte i / 8; it is set when
// that pixel is at least the truncated mean of all 64.
using PerceptualHash = std::array<uint8_t, 8>;

// The average hash of an RGBA picture's BT.601 luma (alpha ignored), without a grey copy: the
// luma is resampled to 8 x 8 (aspect ratio ignored) with a Lanczos filter of radius 3, widened by
// the scale factor when shrinking so every source pixel counts.
// Precondition: check_rgba_image(image) succeeds.
PerceptualHash average_hash(const RgbaImage& image);

// Number of differing bits, 0 to 64.
int hamming_distance(const PerceptualHash& a, const PerceptualHash& b);

// 1 - distance / 64.
float hash_similarity(const PerceptualHash& a, const PerceptualHash& b);

}  // namespace zarno
