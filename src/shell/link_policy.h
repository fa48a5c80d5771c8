// Which addresses leave the program for the system browser.
#pragma once

#include <string_view>

namespace zarno::shell {

// True for an absolute http or https address with a host ("https://example.com/x"); the scheme is
// matched without regard to letter case. Everything else (file:, javascript:, data:, relative or
// host-less addresses, control characters or blanks) is false.
bool is_browser_link(std::string_view url);

}  // namespace zarno::shell
