#include "platform/linux/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status

#include <string>

namespace zarno {
namespace {

std::string atom_name(Display* display, Atom atom) {
  if (atom == None) return "";
  char* name = XGetAtomName(display, atom);
  if (name == nullptr) return "";
  std::string text = name;
  XFree(name);
  return text;
}

}  // namespace

std::vector<ScreenInfo> x11_monitors(Display* display, unsigned long root) {
  std::vector<ScreenInfo> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor)) {
    return out;
  }
  if (major > 1 || (major == 1 && minor >= 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; monitors != nullptr && i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (m.width <= 0 || m.height <= 0) continue;
      out.push_back({atom_name(display, m.name), m.x, m.y, static_cast<uint32_t>(m.width),
                     static_cast<uint32_t>(m.height)});
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return out;
  }
  if (major == 1 && minor >= 2) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return out;
    for (int i = 0; i < resources->ncrtc; ++i) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
      if (crtc == nullptr) continue;
      if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
        std::string name;
        if (crtc->noutput > 0) {
          if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, crtc->outputs[0])) {
            name.assign(output->name, static_cast<size_t>(output->nameLen));
            XRRFreeOutputInfo(output);
          }
        }
        out.push_back({name, crtc->x, crtc->y, crtc->width, crtc->height});
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
  }
  return out;
}

}  // namespace zarno
