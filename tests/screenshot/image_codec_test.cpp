#include "screenshot/image_codec.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstring>
#include <random>
#include <string>

#include "testing/fake_screen_source.h"

namespace zarno {
namespace {

// A screen-like frame: flat panels, thin text-like strokes and a gradient.
RgbaImage busy_frame(uint32_t width, uint32_t height) {
  RgbaImage image = solid_frame(width, height, 30, 30, 40);
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
      if (x < width / 3) {
        p[0] = static_cast<uint8_t>(x * 255 / width);
        p[1] = static_cast<uint8_t>(y * 255 / height);
      } else if ((y / 6) % 3 == 0 && rng() % 3 == 0) {
        p[0] = p[1] = p[2] = 230;
      }
    }
  }
  return image;
}

std::string fourcc(const Bytes& bytes, size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, 4);
}

TEST(EncodeWebp, LossyWebpDecodesBackToTheSameSize) {
  const RgbaImage frame = busy_frame(321, 123);  // odd sizes exercise chroma rounding
  auto webp = encode_webp(frame, 95);
  ASSERT_TRUE(webp.ok()) << webp.error();
  ASSERT_GE(webp->size(), 20u);
  EXPECT_EQ(fourcc(*webp, 0), "RIFF");
  EXPECT_EQ(fourcc(*webp, 8), "WEBP");
  EXPECT_EQ(fourcc(*webp, 12), "VP8 ");  // lossy, no alpha chunk

  int width = 0, height = 0;
  uint8_t* rgb = WebPDecodeRGB(webp->data(), webp->size(), &width, &height);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(width, 321);
  EXPECT_EQ(height, 123);
  // Quality 95 stays close to the source on a flat panel.
  const size_t i = (size_t{60} * 321 + 300) * 3;
  EXPECT_NEAR(rgb[i], 30, 6);
  EXPECT_NEAR(rgb[i + 2], 40, 6);
  WebPFree(rgb);
}

TEST(EncodeWebp, QualityChangesTheSize) {
  const RgbaImage frame = busy_frame(200, 200);
  auto high = encode_webp(frame, 95);
  auto low = encode_webp(frame, 10);
  ASSERT_TRUE(high.ok() && low.ok());
  EXPECT_LT(low->size(), high->size());
}

TEST(EncodeWebp, RefusesWhatLibwebpCannotEncode) {
  auto too_wide = encode_webp(solid_frame(16384, 1, 0, 0, 0), 95);
  ASSERT_FALSE(too_wide.ok());
  EXPECT_EQ(too_wide.error().rfind("Failed to encode WebP: ", 0), 0u) << too_wide.error();

  auto bad_quality = encode_webp(solid_frame(8, 8, 0, 0, 0), 101);
  ASSERT_FALSE(bad_quality.ok());
  EXPECT_EQ(bad_quality.error(), "Failed to encode WebP: invalid encoder configuration");
}

TEST(CheckRgbaImage, ZeroSidesAndShortBuffersAreErrors) {
  const RgbaImage bad[] = {
      {0, 10, std::vector<uint8_t>(400)},
      {10, 0, std::vector<uint8_t>(400)},
      {10, 10, std::vector<uint8_t>(399)},
      {0xffffffffu, 0xffffffffu, std::vector<uint8_t>(16)},  // the product overflows 64 bits
  };
  for (const RgbaImage& image : bad) {
    auto checked = check_rgba_image(image);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "Failed to construct image from raw buffer");
    auto webp = encode_webp(image, 95);
    EXPECT_FALSE(webp.ok());
    EXPECT_FALSE(encode_png(image).ok());
  }
  EXPECT_TRUE(check_rgba_image({10, 10, std::vector<uint8_t>(401)}).ok());  // extra bytes are fine
}

TEST(Png, RoundTripIsLossless) {
  const RgbaImage frame = busy_frame(97, 41);
  auto png = encode_png(frame);
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(std::memcmp(png->data(), "\x89PNG\r\n\x1a\n", 8), 0);
  auto back = decode_png(*png);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 97u);
  EXPECT_EQ(back->height, 41u);
  EXPECT_EQ(back->pixels, frame.pixels);
}

TEST(CompressToWebp, ReencodesPngAndReportsBadInput) {
  auto png = encode_png(busy_frame(64, 32));
  ASSERT_TRUE(png.ok());
  auto webp = compress_to_webp(*png, 95);
  ASSERT_TRUE(webp.ok()) << webp.error();
  EXPECT_EQ(fourcc(*webp, 12), "VP8 ");

  const Bytes garbage = {1, 2, 3, 4, 5};
  auto failed = compress_to_webp(garbage, 95);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("Failed to decode PNG: ", 0), 0u) << failed.error();
  EXPECT_GT(failed.error().size(), std::string("Failed to decode PNG: ").size());

  Bytes truncated(png->begin(), png->begin() + static_cast<long>(png->size() / 2));
  EXPECT_FALSE(compress_to_webp(truncated, 95).ok());
}

TEST(DecodeImage, EachDecoderReadsItsFormatAndRefusesOtherBytes) {
  const RgbaImage frame = solid_frame(40, 30, 200, 100, 50);
  auto png = encode_png(frame);
  auto webp = encode_webp(frame, 95);
  ASSERT_TRUE(png.ok() && webp.ok());
  for (auto image : {decode_png(*png), decode_webp(*webp)}) {
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, 30u);
    ASSERT_EQ(image->pixels.size(), 4800u);
    EXPECT_NEAR(image->pixels[0], 200, 3);
    EXPECT_NEAR(image->pixels[1], 100, 3);
    EXPECT_NEAR(image->pixels[2], 50, 3);
    EXPECT_EQ(image->pixels[3], 255);
  }
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(decode_png(text).ok());
  EXPECT_FALSE(decode_webp(text).ok());
  EXPECT_FALSE(decode_png(*webp).ok());
  EXPECT_FALSE(decode_webp(*png).ok());
  Bytes broken = *webp;
  broken.resize(30);
  EXPECT_FALSE(decode_webp(broken).ok());
}

}  // namespace
}  // namespace zarno
