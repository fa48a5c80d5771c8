#include "screenshot/average_hash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace zarno {
namespace {

// One 8-bit grey plane, rows without padding.
struct GreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

constexpr double kRadius = 3.0;

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kRadius) return 0.0;
  const double px = std::numbers::pi * x;
  return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}

// The source samples that make up one output sample, with normalised weights.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> make_taps(uint32_t in_size, uint32_t out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  const double widen = std::max(scale, 1.0);
  const double support = kRadius * widen;
  std::vector<Taps> all(out_size);
  for (uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    const int64_t first = std::max<int64_t>(lo, 0);
    const int64_t last = std::min<int64_t>(hi, int64_t{in_size} - 1);
    Taps& taps = all[o];
    taps.first = static_cast<uint32_t>(first);
    std::vector<double> w;
    double sum = 0;
    for (int64_t i = first; i <= last; ++i) {
      w.push_back(lanczos3((static_cast<double>(i) + 0.5 - center) / widen));
      sum += w.back();
    }
    if (sum == 0) sum = 1;
    for (double x : w) taps.weights.push_back(static_cast<float>(x / sum));
  }
  return all;
}

// The taps of a resize from `in_size` to `out_size` samples. Captures of one screen all have one
// size, so the few last used are kept (their sines cost about a tenth of a frame's hash).
std::shared_ptr<const std::vector<Taps>> taps_for(uint32_t in_size, uint32_t out_size) {
  struct Kept {
    uint32_t in_size, out_size;
    std::shared_ptr<const std::vector<Taps>> taps;
  };
  constexpr size_t kKept = 4;
  static std::mutex mutex;
  static std::deque<Kept> kept;
  {
    std::lock_guard lock(mutex);
    for (const Kept& k : kept) {
      if (k.in_size == in_size && k.out_size == out_size) return k.taps;
    }
  }
  auto made = std::make_shared<const std::vector<Taps>>(make_taps(in_size, out_size));
  std::lock_guard lock(mutex);
  if (kept.size() >= kKept) kept.pop_front();
  kept.push_back({in_size, out_size, made});
  return made;
}

// acc += weight * src over n values, eight lanes at a time.
void add_scaled(float* acc, const float* src, float weight, uint32_t n) {
  using Lanes = float __attribute__((vector_size(32)));
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    Lanes a, b;
    std::memcpy(&a, acc + x, sizeof a);
    std::memcpy(&b, src + x, sizeof b);
    a += weight * b;
    std::memcpy(acc + x, &a, sizeof a);
  }
  for (; x < n; ++x) acc[x] += weight * src[x];
}

// out[x] = 0.299 R + 0.587 G + 0.114 B of the n RGBA pixels at p, eight pixels at a time. Each
// lane does the scalar tail's float operations in the same order, so every value is the same.
void rgba_to_luma(const uint8_t* p, float* out, uint32_t n) {
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using Words = int32_t __attribute__((vector_size(32)));
    using Lanes = float __attribute__((vector_size(32)));
    for (; x + 8 <= n; x += 8) {
      Words px;
      std::memcpy(&px, p + size_t{x} * 4, sizeof px);
      const Lanes r = __builtin_convertvector(px & 0xff, Lanes);
      const Lanes g = __builtin_convertvector((px >> 8) & 0xff, Lanes);
      const Lanes b = __builtin_convertvector((px >> 16) & 0xff, Lanes);
      const Lanes luma = 0.299f * r + 0.587f * g + 0.114f * b;
      std::memcpy(out + x, &luma, sizeof luma);
    }
  }
  for (const uint8_t* q = p + size_t{x} * 4; x < n; ++x, q += 4) {
    out[x] = 0.299f * q[0] + 0.587f * q[1] + 0.114f * q[2];
  }
}

// Resamples a picture given row by row: read_row(y, out) writes the w grey values of source row
// y. Each source row is read once and added into every output row that uses it.
template <typename ReadRow>
GreyImage resize_rows(uint32_t w, uint32_t h, ReadRow read_row, uint32_t out_width,
                      uint32_t out_height) {
  const auto row_taps = taps_for(h, out_height);
  const auto col_taps = taps_for(w, out_width);
  const std::vector<Taps>& rows = *row_taps;
  const std::vector<Taps>& cols = *col_taps;

  struct Use {
    uint32_t out_row;
    float weight;
  };
  std::vector<std::vector<Use>> uses(h);
  for (uint32_t o = 0; o < out_height; ++o) {
    for (size_t k = 0; k < rows[o].weights.size(); ++k) {
      uses[rows[o].first + k].push_back({o, rows[o].weights[k]});
    }
  }

  std::vector<float> tall(size_t{out_height} * w, 0.0f);
  std::vector<float> line(w);
  for (uint32_t y = 0; y < h; ++y) {
    if (uses[y].empty()) continue;
    read_row(y, line.data());
    for (const Use& use : uses[y])
      add_scaled(&tall[size_t{use.out_row} * w], line.data(), use.weight, w);
  }

  GreyImage out{out_width, out_height, std::vector<uint8_t>(size_t{out_width} * out_height)};
  for (uint32_t y = 0; y < out_height; ++y) {
    const float* row = &tall[size_t{y} * w];
    for (uint32_t x = 0; x < out_width; ++x) {
      const Taps& taps = cols[x];
      float sum = 0;
      for (size_t k = 0; k < taps.weights.size(); ++k) sum += taps.weights[k] * row[taps.first + k];
      out.pixels[size_t{y} * out_width + x] =
          static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

PerceptualHash hash_of_small(const GreyImage& small) {
  uint32_t sum = 0;
  for (uint8_t g : small.pixels) sum += g;
  const uint32_t mean = sum / 64;
  PerceptualHash hash{};
  for (size_t i = 0; i < 64; ++i) {
    if (small.pixels[i] >= mean) hash[i / 8] = static_cast<uint8_t>(hash[i / 8] | (1u << (i % 8)));
  }
  return hash;
}

}  // namespace

PerceptualHash average_hash(const RgbaImage& image) {
  const uint32_t w = image.width;
  return hash_of_small(resize_rows(
      w, image.height,
      [&](uint32_t y, float* out) { rgba_to_luma(&image.pixels[size_t{y} * w * 4], out, w); }, 8,
      8));
}

int hamming_distance(const PerceptualHash& a, const PerceptualHash& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
  return d;
}

float hash_similarity(const PerceptualHash& a, const PerceptualHash& b) {
  return 1.0f - static_cast<float>(hamming_distance(a, b)) / 64.0f;
}

}  // namespace zarno
