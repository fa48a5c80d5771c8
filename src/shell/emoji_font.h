// The page's emoji face made known to fontconfig for this program's processes only. WebKitGTK
// draws an emoji followed by U+FE0F only from a colour font that fontconfig lists, never from a
// web font; the web process is a child and inherits the environment set here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/embedded_assets.h"
#include "util/result.h"

namespace zarno::shell {

// A fontconfig configuration: `base` included (a missing one is skipped), then `font_dir` as a
// font folder whose cache goes to `cache_dir`. An error names a path that is not UTF-8 (the
// configuration is XML).
Result<std::string> fontconfig_text(const std::filesystem::path& base,
                                    const std::filesystem::path& font_dir,
                                    const std::filesystem::path& cache_dir);

// The bytes of the page's built emoji face in `table` (its file "emoji-*.woff2" under /assets/),
// or nothing.
std::optional<std::string> find_emoji_face(const AssetTable& table);

// Writes the emoji face of `table` to `folder`/fonts/emoji.woff2 and a configuration to
// `folder`/fonts.conf (each replaced whole, and only when its bytes changed), then points
// FONTCONFIG_FILE at it. The configuration includes the one in effect: $FONTCONFIG_FILE when the
// user set it (an absolute path), else /etc/fonts/fonts.conf. Call during start-up, before GTK
// starts and before other threads exist. Returns the configuration's path; on an error (no face
// in the table, a relative $FONTCONFIG_FILE, a file that cannot be written) the environment is
// left as it was.
Result<std::filesystem::path> install_emoji_face(const AssetTable& table,
                                                 const std::filesystem::path& folder);

}  // namespace zarno::shell
