// An emoji written with U+FE0F, drawn in the program's own window (WebKitGTK) on a system whose
// fontconfig knows no emoji font: the program hands the page's emoji face to fontconfig, so the
// emoji shows in colour instead of a box. The picture lands in build/real-window/.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/child_process.h"
#include "fixtures/real_window.h"
#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The share of the rectangle's pixels that are clearly coloured (not grey, white or black).
double coloured_share(const testing::Picture& p, int x0, int y0, int w, int h) {
  int coloured = 0, all = 0;
  for (int y = std::max(y0, 0); y < std::min(y0 + h, p.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x0 + w, p.width); ++x) {
      const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
      coloured += hi - lo > 96;
      ++all;
    }
  }
  return all == 0 ? 0 : static_cast<double>(coloured) / all;
}

TEST(EmojiWindowE2E, AnEmojiWithAVariationSelectorDrawsInColourWithoutAnEmojiFont) {
  testing::TempDir fonts;
  const fs::path config =
      fonts.write("dejavu.conf",
                  "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype/dejavu"
                  "</dir><cachedir>" +
                      (fonts / "cache").string() + "</cachedir></fontconfig>\n");
  testing::RealWindow w;
  ASSERT_TRUE(w.start({{"FONTCONFIG_FILE", config.string()}})) << w.log();
  ASSERT_TRUE(w.wait_until("!!document.querySelector('.demo-btn')", std::chrono::seconds(60)))
      << w.log();
  // The yellow warning sign, large, on black, above everything.
  const auto box = w.evaluate(R"JS((() => {
    const e = document.createElement('div');
    e.textContent = '\u26a0\ufe0f';
    Object.assign(e.style, {position: 'fixed', left: '0', top: '0', zIndex: '2147483647',
                            fontSize: '96px', lineHeight: '1', padding: '8px', background: '#000'});
    document.body.append(e);
    const r = e.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map(Math.round);
  })())JS");
  ASSERT_TRUE(box && box->is_array()) << w.log();
  const testing::Picture p = w.picture();
  ASSERT_FALSE(p.empty());
  const fs::path dir = fs::path(ZARNO_BINARY_DIR) / "real-window";
  fs::create_directories(dir);
  p.save_ppm(dir / "emoji-fe0f.ppm");
  testing::run_and_read(
      {"convert", (dir / "emoji-fe0f.ppm").string(), (dir / "emoji-fe0f.png").string()});
  fs::remove(dir / "emoji-fe0f.ppm");
  EXPECT_GT(coloured_share(p, (*box)[0].get<int>(), (*box)[1].get<int>(), (*box)[2].get<int>(),
                           (*box)[3].get<int>()),
            0.15)
      << "no colour where the emoji is (a box?)\n"
      << w.log();
  EXPECT_EQ(w.log().find("emoji font stays unknown"), std::string::npos) << w.log();
}

}  // namespace
}  // namespace zarno
