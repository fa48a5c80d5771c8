#include "platform/linux/x11_screen_view.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>

#include "platform/linux/x11_connection.h"

namespace zarno {
namespace {

// Beyond this many pieces a window's uncovered part is not worth cutting further: it shows.
constexpr size_t kMaxPieces = 256;

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
  const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int64_t right = std::min(a.x + a.width, b.x + b.width);
  const int64_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

bool empty(const ScreenRect& r) { return r.width <= 0 || r.height <= 0; }

// `piece` without `cover`, as up to four rectangles.
void subtract(const ScreenRect& piece, const ScreenRect& cover, std::vector<ScreenRect>& out) {
  const ScreenRect overlap = intersect(piece, cover);
  if (empty(overlap)) {
    out.push_back(piece);
    return;
  }
  const int64_t right = piece.x + piece.width, bottom = piece.y + piece.height;
  const ScreenRect parts[] = {
      {piece.x, piece.y, piece.width, overlap.y - piece.y},  // above
      {piece.x, overlap.y + overlap.height, piece.width, bottom - overlap.y - overlap.height},
      {piece.x, overlap.y, overlap.x - piece.x, overlap.height},  // left
      {overlap.x + overlap.width, overlap.y, right - overlap.x - overlap.width, overlap.height},
  };
  for (const ScreenRect& part : parts)
    if (!empty(part)) out.push_back(part);
}

std::vector<Window> window_list(Display* display, Window root, Atom property,
                                X11Connection::ErrorTrap& trap) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  const int status = XGetWindowProperty(display, root, property, 0, 16384, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data);
  if (status == Success && !trap.error() && type == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    out.assign(ids, ids + items);
  }
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace

std::vector<StackedWindow> x11_stacked_windows(X11Connection& connection, unsigned long root) {
  Display* display = connection.display();
  X11Connection::ErrorTrap trap(connection);
  // Bottom to top, as both the window manager's list and the root's children come.
  std::vector<Window> stack =
      window_list(display, root, XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), trap);
  if (stack.empty() && !connection.lost()) {
    Window top = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &top, &parent, &children, &count) && children != nullptr)
      stack.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  std::vector<StackedWindow> shown;
  for (auto it = stack.rbegin(); it != stack.rend() && !connection.lost(); ++it) {
    X11Connection::ErrorTrap per_window(connection);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, *it, &attributes) || per_window.error() ||
        attributes.map_state != IsViewable || attributes.c_class == InputOnly) {
      continue;
    }
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, *it, root, 0, 0, &x, &y, &child) || per_window.error())
      continue;
    shown.push_back({*it, {x, y, attributes.width, attributes.height}});
  }
  return shown;
}

std::vector<size_t> shown_within(const ScreenRect& area, const std::vector<ScreenRect>& top_first) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < top_first.size(); ++i) {
    std::vector<ScreenRect> pieces;
    const ScreenRect start = intersect(top_first[i], area);
    if (!empty(start)) pieces.push_back(start);
    for (size_t above = 0; above < i && !pieces.empty() && pieces.size() <= kMaxPieces; ++above) {
      std::vector<ScreenRect> left;
      for (const ScreenRect& piece : pieces) subtract(piece, top_first[above], left);
      pieces = std::move(left);
    }
    if (!pieces.empty()) shown.push_back(i);
  }
  return shown;
}

ScreenPick pick_screen(const std::vector<ScreenInfo>& monitors, const ScreenRect& root,
                       const std::vector<StackedWindow>& stacked, unsigned long active) {
  const auto rect_of = [](const ScreenInfo& m) { return ScreenRect{m.x, m.y, m.width, m.height}; };
  if (monitors.empty()) return {std::nullopt, root};
  if (monitors.size() == 1) return {std::nullopt, rect_of(monitors.front())};
  const auto window = std::find_if(stacked.begin(), stacked.end(),
                                   [&](const StackedWindow& w) { return w.id == active; });
  const ScreenInfo* best = nullptr;
  int64_t best_area = 0;
  if (active != 0 && window != stacked.end()) {
    for (const ScreenInfo& monitor : monitors) {
      const ScreenRect overlap = intersect(rect_of(monitor), window->rect);
      const int64_t area = overlap.width * overlap.height;
      if (area > best_area) {
        best_area = area;
        best = &monitor;
      }
    }
  }
  if (best == nullptr) best = &monitors.front();
  return {*best, rect_of(*best)};
}

}  // namespace zarno
