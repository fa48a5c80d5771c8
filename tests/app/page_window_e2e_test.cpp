// The page as it is drawn in the program's own window (WebKitGTK and its fonts, not the browser the
// page tests use): the controls that the toolkit would draw natively (drop-down, checkbox, range,
// scrollbar) must show the page's dark colours with readable marks, the header must keep its parts
// apart and no view may lose a part it cannot scroll to, at the default and the minimum window
// size (the cut-off probe is the browser tests' own, web/e2e/cut-off.js); a switch reached by the
// Tab key shows its focus ring and an info mark in focus its tooltip. The window is pictured
// from the X server and its pixels read where the page says the control is. Pictures land in
// build/real-window/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/child_process.h"
#include "fixtures/real_window.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Picture;
using testing::RealWindow;

const fs::path kPictures = fs::path(ZARNO_BINARY_DIR) / "real-window";

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The viewport rectangle of the first element matching `selector`, or nothing.
std::optional<Box> box_of(RealWindow& w, const std::string& selector, int inset = 0) {
  auto v = w.evaluate("(() => { const e = document.querySelector(" + json(selector).dump() +
                      "); if (!e) return null; const r = e.getBoundingClientRect(); return [r.x, "
                      "r.y, r.width, r.height].map(Math.round); })()");
  if (!v || !v->is_array()) return std::nullopt;
  Box b{(*v)[0].get<int>() + inset, (*v)[1].get<int>() + inset, (*v)[2].get<int>() - 2 * inset,
        (*v)[3].get<int>() - 2 * inset};
  if (b.w <= 0 || b.h <= 0) return std::nullopt;
  return b;
}

std::string click(const std::string& selector, const std::string& text = "") {
  return "(() => { const e = [...document.querySelectorAll(" + json(selector).dump() +
         ")].find((e) => " + json(text).dump() +
         " === '' || e.textContent.trim() === " + json(text).dump() +
         "); if (!e) return false; e.click(); return true; })()";
}

Picture keep(RealWindow& w, const std::string& name) {
  Picture p = w.picture();
  fs::create_directories(kPictures);
  p.save_ppm(kPictures / (name + ".ppm"));
  testing::run_and_read(
      {"convert", (kPictures / (name + ".ppm")).string(), (kPictures / (name + ".png")).string()});
  fs::remove(kPictures / (name + ".ppm"));
  return p;
}

// A control is readable when its text or marks stand out of its face; a face is dark like the page
// around it unless it is the page's own accent (a ticked box).
void expect_marked(const Picture& p, const Box& b, const std::string& what, bool dark = true) {
  SCOPED_TRACE(what);
  const double face = p.mean_luminance(b.x, b.y, b.w, b.h);
  EXPECT_GE(face, 0) << "outside the picture";
  if (dark) {
    EXPECT_LT(face, 0.25) << "a light box where the page is dark";
  }
  EXPECT_GT(p.contrast_share(b.x, b.y, b.w, b.h, 0.2), 0.01) << "nothing stands out of the face";
}

// Nothing of the view is cut off or scrolls sideways.
void expect_whole(RealWindow& w, const std::string& what) {
  static const std::string probe = [] {
    std::ifstream in(fs::path(ZARNO_SOURCE_DIR) / "web" / "e2e" / "cut-off.js");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  ASSERT_FALSE(probe.empty());
  EXPECT_EQ(w.evaluate("(" + probe + ")()"),
            json({{"cut", json::array()}, {"sideways", json::array()}}))
      << what;
}

class PageWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::seed_week(w_.database(), 600));
    ASSERT_TRUE(w_.start()) << w_.log();
    ASSERT_TRUE(w_.wait_until("!!document.querySelector('.demo-btn')", std::chrono::seconds(60)))
        << w_.log();
  }

  void open_dashboard() {
    ASSERT_EQ(w_.evaluate(click(".demo-btn")), json(true));
    ASSERT_TRUE(w_.wait_until("document.querySelectorAll('.activity-item').length > 0"))
        << w_.log();
  }

  // A switch reached with the Tab key shows a ring that its unfocused self does not, and an info
  // mark in focus shows its tooltip, drawn readable in the toolkit's own rendering.
  void expect_keyboard_marks() {
    const std::string first = "document.querySelector('.toggle-switch input:not(:disabled)')";
    // The control before the switch takes the focus from script; the Tab key itself moves it on.
    ASSERT_EQ(w_.evaluate("(() => { const all = [...document.querySelectorAll('button, input, "
                          "[tabindex]')].filter((e) => e.tabIndex >= 0 && !e.disabled); const i = "
                          "all.indexOf(" +
                          first + "); all[i - 1].focus(); return i > 0; })()"),
              json(true));
    const std::string id = std::to_string(w_.window());
    testing::run_and_read({"xdotool", "windowfocus", "--sync", id});
    testing::run_and_read({"xdotool", "key", "--clearmodifiers", "Tab"});
    ASSERT_TRUE(w_.wait_until("document.activeElement === " + first))
        << "Tab did not reach the switch";
    EXPECT_EQ(w_.evaluate(first + ".matches(':focus-visible')"), json(true));
    auto ring = box_of(w_, ".toggle-switch input:not(:disabled) + .toggle-slider");
    ASSERT_TRUE(ring);
    ring->x -= 5, ring->y -= 5, ring->w += 10, ring->h += 10;
    const Picture focused = keep(w_, "settings-focused-switch");
    w_.evaluate("document.activeElement.blur(), true");
    const Picture plain = keep(w_, "settings-unfocused-switch");
    EXPECT_GT(focused.mean_luminance(ring->x, ring->y, ring->w, ring->h),
              plain.mean_luminance(ring->x, ring->y, ring->w, ring->h) + 0.02)
        << "no focus ring around the switch";

    w_.evaluate("document.querySelector('.setting-row-column .info-icon').focus(), true");
    ASSERT_TRUE(w_.wait_until("!!document.querySelector('.custom-tooltip')"))
        << "no tooltip for the info mark in focus";
    const auto tip = box_of(w_, ".custom-tooltip", 4);
    ASSERT_TRUE(tip);
    const Picture p = keep(w_, "settings-tooltip-by-focus");
    expect_marked(p, *tip, "tooltip shown by focus");
    w_.evaluate("document.activeElement.blur(), true");
  }

  RealWindow w_;
};

TEST_F(PageWindowE2E, ControlsShowThePagesColoursAndNoViewIsCutOff) {
  for (const auto& [width, height] : {std::pair{1280, 760}, std::pair{1100, 650}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    ASSERT_TRUE(w_.resize(width, height));

    if (w_.evaluate("!document.querySelector('.demo-btn')") == json(true)) continue;
    // The login overlay's "Remember me" box, ticked and not.
    for (bool ticked : {false, true}) {
      const std::string state = ticked ? "true" : "false";
      const std::string box = "document.querySelector('.checkbox-label input')";
      w_.evaluate("(" + box + ".checked !== " + state + " && " + box + ".click()), true");
      ASSERT_TRUE(w_.wait_until(box + ".checked === " + state));
      const auto rect = box_of(w_, ".checkbox-label input");
      ASSERT_TRUE(rect);
      const Picture p = keep(w_, "login-" + size + (ticked ? "-ticked" : ""));
      expect_marked(p, *rect, ticked ? "ticked checkbox" : "checkbox", !ticked);
    }
    expect_whole(w_, "login");
  }

  open_dashboard();
  for (const auto& [width, height] : {std::pair{1280, 760}, std::pair{1100, 650}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    ASSERT_TRUE(w_.resize(width, height));

    // The two dashboards, pictured for the record.
    for (const char* view : {"Week", "Today"}) {
      ASSERT_EQ(w_.evaluate(click(".view-toggle button", view)), json(true));
      ASSERT_TRUE(w_.wait_until(std::string(view) == "Week"
                                    // The chart comes in a script chunk of its own, from the asset table.
                                    ? "document.querySelectorAll('.heatmap-cell').length === 168 && "
                                      "!!document.querySelector('.productivity-chart .recharts-line')"
                                    : "!!document.querySelector('.timeline-card')"));
      keep(w_, std::string(view == std::string("Week") ? "week-" : "day-") + size);
      expect_whole(w_, view);
      // The header's date (the week's is the longer) stays clear of its arrows and of the
      // right-hand controls, in the toolkit's fonts.
      const auto header = w_.evaluate(R"JS((() => {
        const range = document.createRange();
        range.selectNodeContents(document.querySelector('.current-date'));
        return [document.querySelector('.nav-btn[aria-label="Previous"]').getBoundingClientRect(),
                range.getBoundingClientRect(),
                document.querySelector('.nav-btn[aria-label="Next"]').getBoundingClientRect(),
                document.querySelector('.header-right').getBoundingClientRect()]
            .map((r) => [r.left, r.right]);
      })())JS");
      ASSERT_TRUE(header);
      const json& h = *header;
      EXPECT_LE(h[0][1].get<double>(), h[1][0].get<double>()) << view << " date under ‹";
      EXPECT_LE(h[1][1].get<double>(), h[2][0].get<double>()) << view << " date under ›";
      EXPECT_LE(h[2][1].get<double>(), h[3][0].get<double>()) << view << " › under the controls";
      EXPECT_LE(h[3][1].get<double>(), width) << view << " controls past the window";
    }

    // All Activity: the category drop-downs and the table's scrollbar.
    if (w_.evaluate("!document.querySelector('.category-dropdown')") == json(true)) {
      ASSERT_EQ(w_.evaluate(click(".view-toggle button", "All Activity")), json(true));
    }
    ASSERT_TRUE(w_.wait_until("document.querySelectorAll('.category-dropdown').length > 10"));
    const auto select = box_of(w_, ".category-dropdown", 2);
    ASSERT_TRUE(select);
    // The table body scrolls its 100 rows; its scrollbar is the page's thin one.
    const auto bar = w_.evaluate(
        "(() => { const b = document.querySelector('.activity-table-body'); const r = "
        "b.getBoundingClientRect(); return {overflows: b.scrollHeight > b.clientHeight, width: "
        "b.offsetWidth - b.clientWidth, x: Math.round(r.right) - (b.offsetWidth - b.clientWidth),"
        " y: Math.round(r.y), h: Math.round(r.height)}; })()");
    ASSERT_TRUE(bar);
    EXPECT_TRUE((*bar)["overflows"].get<bool>());
    EXPECT_EQ((*bar)["width"], 6);
    Picture p = keep(w_, "all-activity-" + size);
    expect_whole(w_, "All Activity");
    expect_marked(p, *select, "category drop-down");
    // The thumb at the top of the bar stands out of the track; neither is a light trough.
    const int bx = (*bar)["x"].get<int>(), by = (*bar)["y"].get<int>();
    const int bh = (*bar)["h"].get<int>();
    EXPECT_LT(p.mean_luminance(bx, by, 6, bh), 0.25) << "scrollbar track";
    EXPECT_GT(p.mean_luminance(bx, by + 2, 6, 20), p.mean_luminance(bx, by + bh - 22, 6, 20) + 0.03)
        << "scrollbar thumb";

    // Settings: the idle-threshold slider and the switches.
    ASSERT_EQ(w_.evaluate(click(".settings-btn-header")), json(true));
    ASSERT_TRUE(w_.wait_until("!!document.querySelector('.setting-row input[type=range]')"));
    const auto range = box_of(w_, ".setting-row input[type=range]");
    ASSERT_TRUE(range);
    p = keep(w_, "settings-" + size);
    expect_whole(w_, "settings");
    expect_marked(p, *range, "range");
    if (width == 1280) expect_keyboard_marks();
    ASSERT_EQ(w_.evaluate(click(".settings-btn-header")), json(true));
  }
}

}  // namespace
}  // namespace zarno
