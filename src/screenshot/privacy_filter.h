// Which foreground windows may be photographed. Both tests lower-case the application name and
// the window title with the full Unicode mapping and look for substrings. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace zarno {

// The capture's own refusal: the warning line to print when the window could show a secret
// (".env" file, API key, password manager), or nothing.
std::optional<std::string_view> sensitive_window_notice(std::string_view window_title,
                                                        std::string_view app_name);

// The screenshot loop's rules, tested in this order.
struct WindowVerdict {
  enum class Kind { kCapture, kOwnWindow, kLockScreen, kPrivate };
  Kind kind = Kind::kCapture;
  // For kPrivate: the category's printed name ("password manager", "banking/financial", ...).
  std::string_view category;
};

WindowVerdict classify_window(std::string_view app_name, std::string_view window_title);

}  // namespace zarno
