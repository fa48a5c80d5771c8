#include "app/program_context.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(AppContext, DescribesTheProgramAndItsOneWindow) {
  shell::AppContext c = build_app_context();
  EXPECT_EQ(c.product_name, "Zarno");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.semver.major, 0u);
  EXPECT_EQ(c.semver.minor, 1u);
  EXPECT_EQ(c.semver.patch, 0u);
  EXPECT_EQ(c.identifier, "com.zarno.desktop");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.entry_page, "index.html");
  EXPECT_EQ(w.title, "Zarno");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 1100);
  EXPECT_EQ(w.min_height, 650);
  EXPECT_TRUE(w.centered);
  EXPECT_EQ(w.background.r, 8);
  EXPECT_EQ(w.background.g, 8);
  EXPECT_EQ(w.background.b, 14);
  EXPECT_EQ(w.background.a, 255);
  EXPECT_TRUE(w.visible && w.resizable && w.decorated);
  EXPECT_EQ(c.assets, &shell::EMBEDDED_ASSETS);
  EXPECT_EQ(c.package_info.name, "Zarno");
  EXPECT_EQ(c.package_info.description, "AI-powered productivity tracking desktop agent");
  EXPECT_EQ(c.package_info.package_name, "zarno-desktop");
  EXPECT_EQ(c.capability.link_windows, std::vector<std::string>{"main"});
  EXPECT_NE(c.content_security_policy.find("script-src 'self';"), std::string::npos);
}

TEST(AppContext, DefaultIconIsA32By32RgbaImage) {
  shell::Image icon = build_app_context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);                         // a transparent corner
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // an opaque middle
  // The program's icon: the white Z on cyan at the top left, purple at the bottom right.
  const auto pixel = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  for (int c = 0; c < 4; ++c) EXPECT_GE(pixel(16, 9)[c], 250) << c;
  EXPECT_LT(pixel(4, 4)[0], 40);
  EXPECT_GT(pixel(4, 4)[1], 180);
  EXPECT_GT(pixel(27, 27)[0], 100);
  EXPECT_GT(pixel(27, 27)[2], 200);
}

}  // namespace
}  // namespace zarno
