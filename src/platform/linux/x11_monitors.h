// The monitors of an X screen as RandR reports them (1.5 monitors, else 1.2 CRTCs), named and
// placed alike for the screen source and the tracker. Errors go to the caller's error trap.
#pragma once

#include <vector>

#include "platform/screen_source.h"

typedef struct _XDisplay Display;

namespace zarno {

// Empty when the server has no RandR (its whole root is then the one screen).
std::vector<ScreenInfo> x11_monitors(Display* display, unsigned long root);

}  // namespace zarno
