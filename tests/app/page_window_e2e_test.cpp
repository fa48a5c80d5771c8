// The page as it is drawn in the program's own window (WebKitGTK and its fonts, not the browser the
// page tests use): the controls that the toolkit would draw natively (drop-down, checkbox, range,
// scrollbar) must show the page's dark colours with readable marks, the header must keep its parts
// apart and no view may lose a part it cannot scroll to, at the default and the minimum window
// size (the cut-off probe is the browser tests' own, web/e2e/cut-off.js); a switch reached by the
// Tab key shows its focus ring and an info mark in focus its tooltip. The window is pictured
// from the X server and its pixels read where the page says the control is. Pictures land in
// build/real-window/.
// With the text doubled (GDK_DPI_SCALE=2) on a 1366x768 screen every header control lies inside
// the window when the Tab key brings the focus to it, the login card scrolls to its last control,
// no view is cut off and no two texts are drawn over each other (web/e2e/overlap.js too); and the
// accessibility tree that screen readers read (AT-SPI) names every node that takes the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "fixtures/accessibility_tree.h"
#include "fixtures/child_process.h"
#include "fixtures/real_window.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AccessibleNode;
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
  static const std::string probe = testing::page_probe("cut-off.js");
  ASSERT_GT(probe.size(), 10u);
  EXPECT_EQ(w.evaluate(probe),
            json({{"cut", json::array()}, {"sideways", json::array()}}))
      << what;
}

// The program on a seeded week, at its login overlay.
class PageWindow : public ::testing::Test {
 protected:
  void start(int activities,
             std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    ASSERT_TRUE(testing::seed_week(w_.database(), activities));
    ASSERT_TRUE(w_.start(std::move(env))) << w_.log();
    ASSERT_TRUE(w_.wait_until("!!document.querySelector('.demo-btn')", std::chrono::seconds(60)))
        << w_.log();
  }

  void open_dashboard() {
    ASSERT_EQ(w_.evaluate(testing::click_script(".demo-btn")), json(true));
    ASSERT_TRUE(w_.wait_until("document.querySelectorAll('.activity-item').length > 0"))
        << w_.log();
  }

  RealWindow w_;
};

class PageWindowE2E : public PageWindow {
 protected:
  void SetUp() override { start(600); }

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
      ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", view)), json(true));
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
      ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", "All Activity")), json(true));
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
    ASSERT_EQ(w_.evaluate(testing::click_script(".settings-btn-header")), json(true));
    ASSERT_TRUE(w_.wait_until("!!document.querySelector('.setting-row input[type=range]')"));
    const auto range = box_of(w_, ".setting-row input[type=range]");
    ASSERT_TRUE(range);
    p = keep(w_, "settings-" + size);
    expect_whole(w_, "settings");
    expect_marked(p, *range, "range");
    if (width == 1280) expect_keyboard_marks();
    ASSERT_EQ(w_.evaluate(testing::click_script(".settings-btn-header")), json(true));
  }
}

// The focused control's name and whether all of it lies inside the window.
const char* const kFocused = R"JS((() => {
  const el = document.activeElement;
  const r = el.getBoundingClientRect();
  return {
    name: el.getAttribute('aria-label') || el.textContent.trim() || el.tagName,
    inside: r.width > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 &&
            r.bottom <= innerHeight + 0.5,
    header: !!el.closest('.app-header'),
    login: !!el.closest('.login-container'),
  };
})())JS";

// For users of large text, of the keyboard and of screen readers.
class PageWindowAccess : public PageWindow {
 protected:
  // A key pressed in the window as a user presses it.
  void key(const std::string& name) {
    const std::string id = std::to_string(w_.window());
    testing::run_and_read({"xdotool", "windowfocus", "--sync", id});
    testing::run_and_read({"xdotool", "key", "--clearmodifiers", name});
  }

  // Presses Tab while the focus stays inside `where` ("header" or "login"), from the control in
  // focus now; the names of the controls reached, each checked inside the window.
  std::vector<std::string> tab_through(const std::string& where) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
      auto f = w_.evaluate(kFocused);
      if (!f || !(*f)[where].get<bool>()) return names;
      const std::string name = (*f)["name"].get<std::string>();
      EXPECT_TRUE((*f)["inside"].get<bool>()) << name << " in focus lies outside the window";
      names.push_back(name);
      const std::string before = w_.evaluate("document.activeElement.outerHTML")->dump();
      key("Tab");
      w_.wait_until("document.activeElement.outerHTML !== " + before, std::chrono::seconds(5));
    }
    ADD_FAILURE() << "the focus never left the " << where;
    return names;
  }

  void expect_whole_and_apart(const std::string& what) {
    static const std::string cut_off = testing::page_probe("cut-off.js");
    static const std::string overlap = testing::page_probe("overlap.js");
    EXPECT_EQ(w_.evaluate(cut_off), json({{"cut", json::array()}, {"sideways", json::array()}}))
        << what;
    EXPECT_EQ(w_.evaluate(overlap), json::array()) << what;
  }

  // The focusable nodes without a name in the window's accessibility tree, once `ready` is in it.
  std::vector<std::string> unnamed_focusable(const std::string& view,
                                             const std::function<bool(const AccessibleNode&)>& ready) {
    const auto tree = testing::accessibility_tree(w_.pid(), ready, std::chrono::seconds(30));
    EXPECT_FALSE(tree.empty()) << view << ": the window's accessibility tree never showed it";
    std::vector<std::string> unnamed;
    for (const auto& n : tree) {
      if (!n.focusable || !n.name.empty()) continue;
      // WebKit's own scroll view of the page, around the document (named by the page's title).
      const bool frame_view = n.role == "scroll pane" &&
                              std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& d) {
                                return d.path == n.path + "/document web";
                              });
      if (!frame_view) unnamed.push_back(view + ": " + n.path);
    }
    return unnamed;
  }
};

// Minimised, the window's page is hidden (the page reads nothing on its timer then) and visible
// again once the window is restored: minimising takes a window manager.
TEST_F(PageWindow, AMinimisedWindowsPageIsHiddenUntilTheWindowIsShownAgain) {
  testing::ChildProcess wm({"openbox", "--sm-disable"});
  start(60);
  open_dashboard();
  const std::string id = std::to_string(w_.window());
  ASSERT_NE(id, "0");
  EXPECT_EQ(w_.evaluate("document.visibilityState"), json("visible"));
  testing::run_and_read({"xdotool", "windowminimize", "--sync", id});
  EXPECT_TRUE(w_.wait_until("document.visibilityState === 'hidden'", std::chrono::seconds(10)))
      << "the page of a minimised window stays visible";
  testing::run_and_read({"xdotool", "windowactivate", "--sync", id});
  EXPECT_TRUE(w_.wait_until("document.visibilityState === 'visible'", std::chrono::seconds(10)))
      << "the page stays hidden after the window is restored";
  // The later tests of this X server run with no window manager, as before this one.
  wm.stop();
  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"})
    testing::run_and_read({"xprop", "-root", "-remove", name});
}

TEST_F(PageWindowAccess, AtDoubleTextHeaderControlsAndTheLoginCardAreInReach) {
  start(300, {{"GDK_DPI_SCALE", "2"}});
  const unsigned long id = w_.window();
  ASSERT_NE(id, 0u);
  testing::run_and_read({"xdotool", "windowsize", std::to_string(id), "1366", "768"});
  // The page lays out in half as many CSS px as the window has.
  ASSERT_TRUE(w_.wait_until("innerWidth <= 700 && innerWidth >= 660")) << *w_.evaluate("innerWidth");

  // The login card: its heading in sight, its last control reached by Tab and scrolled to.
  ASSERT_TRUE(w_.wait_until(
      "document.querySelector('.login-logo').getBoundingClientRect().top >= 0 && "
      "getComputedStyle(document.querySelector('.login-overlay')).opacity === '1'"));
  expect_whole_and_apart("login");
  w_.evaluate("document.querySelector('.login-container input').focus(), true");
  const auto login = tab_through("login");
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(login.back(), "zarno.app") << "the card's last control";

  open_dashboard();
  w_.evaluate("document.querySelector('.nav-btn').focus(), true");
  EXPECT_EQ(tab_through("header"),
            (std::vector<std::string>{"Previous", "Next", "All Activity", "Today", "Day", "Week",
                                      "Login", "Settings"}));
  expect_whole_and_apart("day");
  for (const auto& [button, ready] :
       {std::pair{"Week", "!!document.querySelector('.productivity-chart .recharts-line')"},
        std::pair{"All Activity", "document.querySelectorAll('.category-dropdown').length > 5"}}) {
    ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", button)), json(true));
    ASSERT_TRUE(w_.wait_until(ready)) << button;
    expect_whole_and_apart(button);
  }
  ASSERT_EQ(w_.evaluate(testing::click_script(".settings-btn-header")), json(true));
  ASSERT_TRUE(w_.wait_until("!!document.querySelector('.work-hours-inputs')"));
  expect_whole_and_apart("settings");
}

TEST_F(PageWindowAccess, TheAccessibilityTreeNamesEveryNodeThatTakesTheFocus) {
  // The toolkit's accessibility bridge on, as under a desktop with a screen reader.
  start(300, {{"NO_AT_BRIDGE", std::nullopt}});
  const auto named = [](const std::string& part) {
    return [part](const AccessibleNode& n) { return n.name.find(part) != std::string::npos; };
  };
  std::vector<std::string> unnamed = unnamed_focusable("login", named("Try Demo Mode"));
  open_dashboard();
  auto add = [&](const std::vector<std::string>& more) {
    unnamed.insert(unnamed.end(), more.begin(), more.end());
  };
  add(unnamed_focusable("day", named("TIMELINE")));
  ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", "Week")), json(true));
  // The productivity chart comes in a script of its own; the tree lists its role "application"
  // as an embedded component.
  ASSERT_TRUE(w_.wait_until("!!document.querySelector('.productivity-chart .recharts-line')"));
  add(unnamed_focusable("week", [](const AccessibleNode& n) { return n.role == "embedded"; }));
  ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", "All Activity")), json(true));
  add(unnamed_focusable("All Activity", named("Category of ")));
  ASSERT_EQ(w_.evaluate(testing::click_script(".settings-btn-header")), json(true));
  add(unnamed_focusable("settings", named("Idle threshold")));
  EXPECT_EQ(unnamed, std::vector<std::string>{});
}

// WebKitGTK steps a closed drop-down's value on the arrow keys, as a change: a category menu saves
// nothing for it, and Escape in the menu closes the panel.
TEST_F(PageWindowAccess, ACategoryMenuSavesNothingOnAnArrowKeyAndEscapeClosesThePanel) {
  start(300);
  open_dashboard();
  ASSERT_EQ(w_.evaluate(testing::click_script(".view-toggle button", "All Activity")), json(true));
  ASSERT_TRUE(w_.wait_until("document.querySelectorAll('.category-dropdown').length > 5"));
  const std::string menu = "document.querySelectorAll('.category-dropdown')[1]";
  const auto before = w_.evaluate(menu + ".value");
  ASSERT_TRUE(before);
  w_.evaluate(menu + ".focus(), true");
  // "Other" is the last of the choices.
  key(*before == json("Other") ? "Up" : "Down");
  ASSERT_TRUE(w_.wait_until(menu + ".value !== " + before->dump(), std::chrono::seconds(5)))
      << "the arrow key did not step the menu";
  // A save stores the override in the page's storage before it asks the program.
  EXPECT_FALSE(w_.wait_until("localStorage.getItem('categoryOverrides') !== null",
                             std::chrono::milliseconds(700)));
  key("Escape");
  EXPECT_TRUE(w_.wait_until("!document.querySelector('.all-activity-view')", std::chrono::seconds(5)))
      << "Escape in the menu left the panel open";
  EXPECT_TRUE(w_.wait_until("document.activeElement.dataset.panel === 'allActivity'"));
  EXPECT_EQ(w_.evaluate("localStorage.getItem('categoryOverrides')"), json(nullptr))
      << "the step was saved as the panel closed";
}

}  // namespace
}  // namespace zarno
