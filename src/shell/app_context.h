// AppContext: everything the window shell needs to know about the program before its window
// opens. Built once at start-up, then read-only for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/embedded_assets.h"

namespace zarno::shell {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A raw RGBA image, rows top to bottom, 4 bytes a pixel.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
};

// One window the shell creates at start. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string entry_page;  // asset path without the leading "/", e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centered = false;
  Rgba background;
  bool visible = true;
  bool resizable = true;
  bool decorated = true;
};

// What the page may ask of the shell itself (the program's own commands are outside it): the
// windows whose pages may open http and https links in the system browser.
struct Capability {
  std::vector<std::string> link_windows;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  std::string version;  // text of `semver`
  SemanticVersion semver;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string frontend_dist;   // where a build finds the front-end, relative to the source
  std::string dev_server_url;  // used by development builds only
  std::vector<std::string> bundle_icons;
  // Content-security policy sent with each window's entry page; empty sends none.
  std::string content_security_policy;
  Capability capability;
  const AssetTable* assets = nullptr;  // never null in a built context
  // Command results whose JSON text is longer than this many bytes reach the page by a fetch
  // from the asset scheme (read by WebKit off the main thread), not inside a settle script.
  size_t script_answer_limit = 64 * 1024;
  Image default_window_icon;
  PackageInfo package_info;
};

}  // namespace zarno::shell
