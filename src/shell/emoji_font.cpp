#include "shell/emoji_font.h"

#include <fmt/format.h>

#include <system_error>

#include "util/debug_quote.h"
#include "util/env.h"
#include "util/secret_file.h"
#include "util/utf8.h"

namespace zarno::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariable = "FONTCONFIG_FILE";
constexpr const char* kSystemConfig = "/etc/fonts/fonts.conf";

Result<std::string> xml_path(const fs::path& path) {
  if (!is_valid_utf8(path.native()))
    return Error{fmt::format("{} is not valid Unicode text", debug_quote_path(path))};
  std::string out;
  for (char c : path.native()) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Replaces the file only when its bytes differ, so that fontconfig's cache stays valid.
Status write_if_changed(const fs::path& path, const std::string& bytes) {
  if (auto old = read_file_bytes(path); old && *old == bytes) return ok_status();
  if (auto written = write_secret_file(path, bytes); !written)
    return Error{fmt::format("{}: {}", debug_quote_path(path), written.error())};
  return ok_status();
}

}  // namespace

Result<std::string> fontconfig_text(const fs::path& base, const fs::path& font_dir,
                                    const fs::path& cache_dir) {
  auto b = xml_path(base), d = xml_path(font_dir), c = xml_path(cache_dir);
  for (auto* r : {&b, &d, &c})
    if (!*r) return std::move(*r).take_error();
  // The cache folder comes first: the face's cache is written there and in no folder of the user's.
  return fmt::format(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Written by Zarno for its own processes: the configuration in effect and the page's "
      "emoji face. -->\n"
      "<fontconfig>\n"
      "  <cachedir>{}</cachedir>\n"
      "  <include ignore_missing=\"yes\">{}</include>\n"
      "  <dir>{}</dir>\n"
      "</fontconfig>\n",
      *c, *b, *d);
}

std::optional<std::string> find_emoji_face(const AssetTable& table) {
  for (const auto& entry : table.entries) {
    if (entry.path.starts_with("/assets/emoji-") && entry.path.ends_with(".woff2")) {
      if (auto file = find_asset(table, entry.path)) return std::move(file->bytes);
    }
  }
  return std::nullopt;
}

Result<fs::path> install_emoji_face(const AssetTable& table, const fs::path& folder) {
  const fs::path config = folder / "fonts.conf";
  fs::path base = kSystemConfig;
  if (env_is_set(kVariable)) {
    const auto user = env_get(kVariable);
    if (!user || user->empty() || (*user)[0] != '/')
      return Error{"FONTCONFIG_FILE is not an absolute path: it is left as it is"};
    // Our own, inherited from a process this program started: it already holds the face.
    if (fs::path(*user) == config) return config;
    base = *user;
  }
  auto face = find_emoji_face(table);
  if (!face) return Error{"the built page holds no emoji face"};
  const fs::path font_dir = folder / "fonts";
  std::error_code ec;
  fs::create_directories(font_dir, ec);
  if (ec) {
    return Error{
        fmt::format("{}: {} (os error {})", debug_quote_path(font_dir), ec.message(), ec.value())};
  }
  auto text = fontconfig_text(base, font_dir, folder / "fontconfig");
  if (!text) return std::move(text).take_error();
  if (auto written = write_if_changed(font_dir / "emoji.woff2", *face); !written)
    return std::move(written).take_error();
  if (auto written = write_if_changed(config, *text); !written)
    return std::move(written).take_error();
  env_set(kVariable, config.string());
  return config;
}

}  // namespace zarno::shell
