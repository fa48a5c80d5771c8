#include "app/app_context.h"

#include <algorithm>
#include <cmath>

namespace zarno {
namespace {

// Coverage of the "Z" mark at (x, y) in a 32 x 32 square: two bars and a diagonal.
bool in_mark(double x, double y) {
  if (x >= 9 && x <= 23 && ((y >= 8 && y <= 11) || (y >= 21 && y <= 24))) return true;
  // The diagonal from the top bar's right end down to the bottom bar's left end.
  const double x0 = 23, y0 = 11, x1 = 9, y1 = 21;
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  const double t = ((x - x0) * dx + (y - y0) * dy) / (len * len);
  if (t < 0 || t > 1) return false;
  const double dist = std::abs((x - x0) * dy - (y - y0) * dx) / len;
  return dist <= 1.8;
}

// Coverage of the rounded square (radius 7) that carries the mark.
bool in_square(double x, double y) {
  const double r = 7, lo = 1, hi = 31;
  const double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
  return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= r;
}

}  // namespace

shell::Image default_window_icon() {
  constexpr int kSize = 32, kSamples = 4;
  shell::Image icon{kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4, 0)};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int square = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (in_square(x, y)) {
            ++square;
            if (in_mark(x, y)) ++mark;
          }
        }
      }
      if (square == 0) continue;
      // Cyan (#00d4d4) at the top left to purple (#8b5cf6) at the bottom right.
      const double t = (px + py) / (2.0 * (kSize - 1));
      const double base[3] = {0x00 + t * 0x8b, 0xd4 + t * (0x5c - 0xd4), 0xd4 + t * (0xf6 - 0xd4)};
      const double m = static_cast<double>(mark) / square;
      uint8_t* p = &icon.rgba[(py * kSize + px) * 4];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::lround(base[c] * (1 - m) + 255 * m));
      p[3] = static_cast<uint8_t>(std::lround(255.0 * square / (kSamples * kSamples)));
    }
  }
  return icon;
}

shell::AppContext build_app_context() {
  shell::AppContext c;
  c.product_name = "Zarno";
  c.version = "0.1.0";
  c.semver = {0, 1, 0};
  c.identifier = kAppIdentifier;

  shell::WindowConfig main;
  main.label = "main";
  main.entry_page = "index.html";
  main.title = "Zarno";
  main.width = 1280;
  main.height = 760;
  main.min_width = 1100;
  main.min_height = 650;
  main.centered = true;
  main.background = {8, 8, 14, 255};
  c.windows.push_back(main);

  c.frontend_dist = "../dist";
  c.dev_server_url = "http://localhost:5173";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.content_security_policy = kPageContentSecurityPolicy;
  c.capability = {{"main"}};
  c.assets = &shell::EMBEDDED_ASSETS;
  c.package_info = {"Zarno", "0.1.0", "Zarno", "AI-powered productivity tracking desktop agent",
                    "zarno-desktop"};
  c.default_window_icon = default_window_icon();
  return c;
}

}  // namespace zarno
