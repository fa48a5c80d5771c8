#include "screenshot/average_hash.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_screen_source.h"

namespace zarno {
namespace {

PerceptualHash hash_of_webp(const RgbaImage& frame) {
  auto webp = encode_webp(frame, 95);
  EXPECT_TRUE(webp.ok());
  auto hash = compute_perceptual_hash(*webp);
  EXPECT_TRUE(hash.ok()) << hash.error();
  return hash.value_or(PerceptualHash{});
}

TEST(AverageHash, FlatPictureSetsEveryBit) {
  const PerceptualHash all = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (uint8_t level : {0, 77, 255}) {
    SCOPED_TRACE(level);
    const RgbaImage frame = solid_frame(300, 200, level, level, level);
    EXPECT_EQ(hash_of_webp(frame), all);
    EXPECT_EQ(average_hash(frame), all);
    EXPECT_EQ(compute_perceptual_hash(encode_png(frame).value()).value_or(PerceptualHash{}), all);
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
  EXPECT_EQ(compute_perceptual_hash(encode_png(frame).value()).value(), direct);
  EXPECT_LE(hamming_distance(hash_of_webp(frame), direct), 1);
}

TEST(AverageHash, IgnoresAspectRatioAndTinyPictures) {
  // Narrower than 8 pixels: the resize enlarges instead of shrinking.
  RgbaImage tall = solid_frame(3, 900, 10, 10, 10);
  for (size_t i = 0; i < size_t{3} * 450 * 4; i += 4) tall.pixels[i] = tall.pixels[i + 1] = 250;
  const PerceptualHash hash = hash_of_webp(tall);
  EXPECT_EQ(hash, (PerceptualHash{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
}

TEST(AverageHash, UndecodableBytesAreAnError) {
  const Bytes junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
  auto hash = compute_perceptual_hash(junk);
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error().rfind("Failed to decode image: ", 0), 0u) << hash.error();
}

TEST(ResizeLanczos3, KeepsFlatLevelsAndSizes) {
  GreyImage grey{1920, 1080, std::vector<uint8_t>(size_t{1920} * 1080, 93)};
  for (auto [w, h] : {std::pair{8u, 8u}, {1u, 1u}, {3000u, 7u}}) {
    const GreyImage out = resize_lanczos3(grey, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (uint8_t v : out.pixels) ASSERT_EQ(v, 93);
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
