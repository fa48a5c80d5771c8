// The program's application context: product identity, its one window, the embedded web
// front-end and the default window icon. Everything is compiled in; nothing is read.
#pragma once

#include "build_config.h"
#include "shell/app_context.h"

namespace zarno {

// The program's application id: the context's identifier and its name on the session bus.
// Also the name of its desktop entry, icon and metainfo.
inline constexpr const char* kAppIdentifier = build::kAppId;

// Builds the context. Takes no input and has no failure of its own (memory exhaustion aside).
shell::AppContext build_app_context();

// The content-security policy of the window's page: only the program's own scripts and styles
// (inline styles too), images of its own or data: addresses, no frames, plug-ins or forms.
inline constexpr const char* kPageContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

// The 32 x 32 RGBA default window icon (also the tray icon), the program's icon rendered at that
// size.
shell::Image default_window_icon();

}  // namespace zarno
