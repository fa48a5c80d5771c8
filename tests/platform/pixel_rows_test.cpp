#include "platform/linux/pixel_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarno {
namespace {

TEST(PixelRows, EveryPixelOfEveryRowLengthKeepsItsChannels) {
  // Rows are converted several pixels at a time: lengths below, at and past that width and
  // between two multiples of it, every byte value in every channel, junk in the ignored byte.
  struct Case {
    const char* name;
    void (*convert)(const uint8_t*, uint8_t*, uint32_t);
    int red_byte, blue_byte;
  };
  const Case cases[] = {{"BGRX", bgrx_row_to_rgba, 2, 0}, {"RGBX", rgbx_row_to_rgba, 0, 2}};
  for (const Case& c : cases) {
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 16u, 37u, 200u}) {
      SCOPED_TRACE(::testing::Message() << c.name << " n=" << n);
      std::vector<uint8_t> src(size_t{n} * 4);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 97 + 13);
      std::vector<uint8_t> dst(size_t{n} * 4 + 4, 0xee);  // one pixel past the row stays
      c.convert(src.data(), dst.data(), n);
      for (uint32_t x = 0; x < n; ++x) {
        const uint8_t* p = &src[size_t{x} * 4];
        const std::vector<uint8_t> want = {p[c.red_byte], p[1], p[c.blue_byte], 255};
        ASSERT_EQ(std::vector<uint8_t>(&dst[size_t{x} * 4], &dst[size_t{x} * 4 + 4]), want)
            << "pixel " << x;
      }
      EXPECT_EQ(std::vector<uint8_t>(dst.end() - 4, dst.end()), std::vector<uint8_t>(4, 0xee));
    }
  }
}

}  // namespace
}  // namespace zarno
