#include "screenshot/average_hash.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/fake_screen_source.h"

namespace zarno {
namespace {

// A screen-like frame that `seed` makes the same on every run: a faint desktop gradient,
// overlapping windows of flat colours with title bars, and lines of glyph-sized marks on them.
RgbaImage screen_like_frame(uint32_t width, uint32_t height, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return bound == 0 ? 0u : (state >> 8) % bound;
  };
  RgbaImage frame{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  auto put = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &frame.pixels[(size_t{y} * width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      put(x, y, static_cast<uint8_t>(120 + 16 * x / width),
          static_cast<uint8_t>(124 + 8 * y / height), 128);
    }
  }
  const uint32_t windows = 3 + next(5);
  for (uint32_t i = 0; i < windows; ++i) {
    const uint32_t x0 = next(width), y0 = next(height);
    const uint32_t x1 = std::min(width, x0 + 1 + next(width * 2 / 3));
    const uint32_t y1 = std::min(height, y0 + 1 + next(height * 2 / 3));
    const auto shade = static_cast<uint8_t>(96 + next(64));
    const auto tint = static_cast<uint8_t>(96 + next(64));
    for (uint32_t y = y0; y < y1; ++y) {
      const bool bar = y < y0 + 24;
      for (uint32_t x = x0; x < x1; ++x) {
        if (bar) {
          put(x, y, 30, 30, static_cast<uint8_t>(60 + tint / 4));
        } else {
          put(x, y, shade, static_cast<uint8_t>(255 - shade), tint);
        }
      }
      // Text: ten rows of every eighteen carry marks a few pixels wide.
      if (!bar && (y - y0) % 18 < 10) {
        for (uint32_t x = x0 + 8; x + 6 < x1; x += 7) {
          if (next(3) == 0) continue;
          for (uint32_t k = 0; k < 1 + next(5); ++k) put(x + k, y, 20, 20, 20);
        }
      }
    }
  }
  return frame;
}

// The hash of the picture as stored: encoded, then decoded again by `decode`.
PerceptualHash hash_after(Result<Bytes> encoded,
                          Result<RgbaImage> (*decode)(std::span<const uint8_t>)) {
  EXPECT_TRUE(encoded.ok());
  auto decoded = decode(encoded.value_or(Bytes{}));
  EXPECT_TRUE(decoded.ok()) << decoded.error();
  return decoded ? average_hash(*decoded) : PerceptualHash{};
}

PerceptualHash hash_of_png(const RgbaImage& frame) {
  return hash_after(encode_png(frame), decode_png);
}

PerceptualHash hash_of_webp(const RgbaImage& frame) {
  return hash_after(encode_webp(frame, 95), decode_webp);
}

TEST(AverageHash, FlatPictureSetsEveryBit) {
  const PerceptualHash all = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (uint8_t level : {0, 77, 255}) {
    SCOPED_TRACE(level);
    const RgbaImage frame = solid_frame(300, 200, level, level, level);
    EXPECT_EQ(hash_of_webp(frame), all);
    EXPECT_EQ(average_hash(frame), all);
    EXPECT_EQ(hash_of_png(frame), all);
  }
}

TEST(AverageHash, BitsFollowRowOrderLeastSignificantFirst) {
  // Left half white: columns 0-3 of every row, bits 0-3 of every byte.
  RgbaImage left = solid_frame(640, 480, 0, 0, 0);
  for (uint32_t y = 0; y < 480; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      uint8_t* p = &left.pixels[(size_t{y} * 640 + x) * 4];
      p[0] = p[1] = p[2] = 255;
    }
  }
  EXPECT_EQ(hash_of_webp(left), (PerceptualHash{0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f}));

  // Top half white: rows 0-3, bytes 0-3.
  RgbaImage top = solid_frame(640, 480, 0, 0, 0);
  for (size_t i = 0; i < size_t{640} * 240 * 4; i += 4) {
    top.pixels[i] = top.pixels[i + 1] = top.pixels[i + 2] = 255;
  }
  EXPECT_EQ(hash_of_webp(top), (PerceptualHash{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
}

TEST(AverageHash, FramePixelsAndTheirEncodingsAgree) {
  RgbaImage frame = solid_frame(800, 600, 20, 40, 60);
  for (uint32_t y = 100; y < 400; ++y) {
    for (uint32_t x = 50; x < 500; ++x) {
      uint8_t* p = &frame.pixels[(size_t{y} * 800 + x) * 4];
      p[0] = 250, p[1] = static_cast<uint8_t>(x % 200), p[2] = 90;
    }
  }
  const PerceptualHash direct = average_hash(frame);
  EXPECT_EQ(hash_of_png(frame), direct);
  EXPECT_LE(hamming_distance(hash_of_webp(frame), direct), 1);
}

TEST(AverageHash, IgnoresAspectRatioAndTinyPictures) {
  // Narrower than 8 pixels: the resize enlarges instead of shrinking.
  RgbaImage tall = solid_frame(3, 900, 10, 10, 10);
  for (size_t i = 0; i < size_t{3} * 450 * 4; i += 4) tall.pixels[i] = tall.pixels[i + 1] = 250;
  const PerceptualHash hash = hash_of_webp(tall);
  EXPECT_EQ(hash, (PerceptualHash{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
}

TEST(AverageHash, KeepsTheHashesOfEarlierReleases) {
  // Hashes of captures stand beside those of earlier captures in the duplicate test, so a faster
  // hash must give exactly these. The frames have cells close to their mean, where a value off by
  // a rounding turns a bit (rounding the grey to whole levels turns one in #2 and #12); sizes that
  // are not multiples of 8, a narrow and a 4K picture take the resize's other paths.
  struct Case {
    uint32_t width, height, seed;
    PerceptualHash hash;
  };
  const Case cases[] = {
      {1920, 1080, 1, {0xff, 0xff, 0xff, 0xf8, 0xf8, 0xfc, 0xf9, 0x01}},
      {1920, 1080, 2, {0xff, 0xff, 0x07, 0x7f, 0x47, 0x7f, 0x0f, 0x07}},
      {1920, 1080, 3, {0xc8, 0x08, 0xcc, 0xfe, 0xff, 0xff, 0xff, 0xff}},
      {1366, 768, 4, {0x3f, 0x3f, 0xff, 0xff, 0xff, 0x3f, 0x83, 0xb7}},
      {2560, 1440, 5, {0xf0, 0xf8, 0xfc, 0xf0, 0xf3, 0xfc, 0xfc, 0xfc}},
      {1001, 7, 6, {0xff, 0xff, 0x7f, 0x0f, 0x4f, 0x83, 0x83, 0xff}},
      {3, 900, 7, {0xfc, 0x0e, 0x3f, 0x3f, 0x3f, 0x3f, 0xff, 0xff}},
      {333, 333, 8, {0xf0, 0x70, 0xcf, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {1280, 1024, 9, {0xff, 0xc3, 0xc1, 0xc1, 0xc3, 0xff, 0x3f, 0xf9}},
      {3840, 2160, 10, {0xff, 0xff, 0xff, 0xc0, 0xc0, 0xe0, 0xe0, 0x31}},
      {1920, 1080, 11, {0xff, 0xff, 0xff, 0xff, 0xff, 0x07, 0x0f, 0xe3}},
      {1920, 1080, 12, {0x3c, 0xfe, 0xff, 0xff, 0xff, 0xf9, 0xf1, 0xf1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " #" << c.seed);
    EXPECT_EQ(average_hash(screen_like_frame(c.width, c.height, c.seed)), c.hash);
  }
}

TEST(HashSimilarity, ThreeBitsAreWithinTheThresholdFourAreNot) {
  const PerceptualHash base = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  PerceptualHash three = base;
  three[0] ^= 0x01;
  three[3] ^= 0x80;
  three[7] ^= 0x10;
  PerceptualHash four = three;
  four[5] ^= 0x02;
  EXPECT_EQ(hamming_distance(base, base), 0);
  EXPECT_EQ(hamming_distance(base, three), 3);
  EXPECT_EQ(hamming_distance(base, four), 4);
  EXPECT_FLOAT_EQ(hash_similarity(base, three), 0.953125f);
  EXPECT_FLOAT_EQ(hash_similarity(base, four), 0.9375f);
  EXPECT_GE(hash_similarity(base, three), 0.95f);
  EXPECT_LT(hash_similarity(base, four), 0.95f);
  PerceptualHash inverse;
  for (size_t i = 0; i < 8; ++i) inverse[i] = static_cast<uint8_t>(~base[i]);
  EXPECT_EQ(hamming_distance(base, inverse), 64);
  EXPECT_FLOAT_EQ(hash_similarity(base, inverse), 0.0f);
}

}  // namespace
}  // namespace zarno
