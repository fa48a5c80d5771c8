#include "platform/linux/x11_pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarno {
namespace {

// Packs (r, g, b) test colours into X pixel rows with the layout's order, masks and padding.
std::vector<uint8_t> pack(const std::vector<std::array<uint32_t, 3>>& colours, uint32_t width,
                          const XPixelLayout& layout, const std::array<int, 3>& shifts) {
  const uint32_t bytes = layout.bits_per_pixel / 8;
  const uint32_t height = static_cast<uint32_t>(colours.size()) / width;
  std::vector<uint8_t> data(size_t{layout.bytes_per_line} * height, 0xee);  // padding is junk
  for (uint32_t i = 0; i < colours.size(); ++i) {
    const uint32_t pixel =
        (colours[i][0] << shifts[0]) | (colours[i][1] << shifts[1]) | (colours[i][2] << shifts[2]);
    uint8_t* p = &data[size_t{i / width} * layout.bytes_per_line + (i % width) * bytes];
    for (uint32_t b = 0; b < bytes; ++b) {
      p[b] = static_cast<uint8_t>(layout.msb_first ? pixel >> (8 * (bytes - 1 - b))
                                                   : pixel >> (8 * b));
    }
  }
  return data;
}

TEST(ConvertXPixels, ReadsMasksOrderAndPaddedRows) {
  struct Case {
    const char* name;
    XPixelLayout layout;
    std::array<int, 3> shifts;
    uint32_t max;  // largest channel value in this layout
  };
  const uint32_t width = 3;
  const Case cases[] = {
      {"32 bpp BGRX, padded", {32, width * 4 + 8, false, 0xff0000, 0xff00, 0xff}, {16, 8, 0}, 255},
      {"32 bpp big-endian", {32, width * 4, true, 0xff0000, 0xff00, 0xff}, {16, 8, 0}, 255},
      {"32 bpp RGBX masks", {32, width * 4 + 4, false, 0xff, 0xff00, 0xff0000}, {0, 8, 16}, 255},
      {"24 bpp packed, padded",
       {24, width * 3 + 3, false, 0xff0000, 0xff00, 0xff},
       {16, 8, 0},
       255},
      {"16 bpp 565", {16, width * 2 + 2, false, 0xf800, 0x07e0, 0x001f}, {11, 5, 0}, 0},
      {"30-bit deep colour", {32, width * 4, false, 0x3ff00000, 0xffc00, 0x3ff}, {20, 10, 0}, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is565 = c.layout.bits_per_pixel == 16;
    const uint32_t rmax = is565 ? 31 : c.max, gmax = is565 ? 63 : c.max, bmax = is565 ? 31 : c.max;
    const std::vector<std::array<uint32_t, 3>> colours = {
        {rmax, 0, 0}, {0, gmax, 0},       {0, 0, bmax},
        {0, 0, 0},    {rmax, gmax, bmax}, {rmax / 2 + 1, gmax / 2 + 1, bmax / 2 + 1}};
    const auto data = pack(colours, width, c.layout, c.shifts);
    std::vector<uint8_t> out(colours.size() * 4, 0);
    ASSERT_TRUE(convert_x_pixels(data.data(), width, 2, c.layout, out.data()).ok());
    const std::vector<uint8_t> first_five = {255, 0,   0, 255, 0, 255, 0,   255, 0,   0,
                                             255, 255, 0, 0,   0, 255, 255, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20), first_five);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[20 + ch], 128, 4);
    EXPECT_EQ(out[23], 255);
  }
}

TEST(ConvertXPixels, WideRowsOfTheCommonVisualsKeepEveryPixel) {
  // The common visuals are read by rows: padding and junk in the unused byte are skipped.
  const uint32_t width = 37, height = 3;
  for (const bool bgrx : {true, false}) {
    SCOPED_TRACE(bgrx ? "BGRX" : "RGBX");
    const XPixelLayout layout{32,     width * 4 + 12,          false, bgrx ? 0xff0000u : 0xffu,
                              0xff00, bgrx ? 0xffu : 0xff0000u};
    std::vector<uint8_t> data(size_t{layout.bytes_per_line} * height);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 97 + 13);
    std::vector<uint8_t> out(size_t{width} * height * 4, 0);
    ASSERT_TRUE(convert_x_pixels(data.data(), width, height, layout, out.data()).ok());
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &data[size_t{y} * layout.bytes_per_line + x * 4];
        const uint8_t* q = &out[(size_t{y} * width + x) * 4];
        const std::vector<uint8_t> want = {bgrx ? p[2] : p[0], p[1], bgrx ? p[0] : p[2], 255};
        ASSERT_EQ(std::vector<uint8_t>(q, q + 4), want) << x << "," << y;
      }
    }
  }
}

TEST(ConvertXPixels, RefusesLayoutsItCannotRead) {
  std::vector<uint8_t> data(64), out(64);
  const XPixelLayout bad[] = {
      {8, 16, false, 0xe0, 0x1c, 0x03},         // palette depths
      {32, 8, false, 0xff0000, 0xff00, 0xff},   // rows shorter than 4 pixels
      {32, 16, false, 0, 0xff00, 0xff},         // no red
      {16, 8, false, 0xf8000, 0x07e0, 0x001f},  // mask wider than the pixel
      {32, 16, false, 0xf0f000, 0xff00, 0xff},  // holes in a mask
  };
  for (const auto& layout : bad) {
    EXPECT_FALSE(convert_x_pixels(data.data(), 4, 1, layout, out.data()).ok());
  }
}

}  // namespace
}  // namespace zarno
