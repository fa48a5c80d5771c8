// Where credentials (a password, an API key, a token) may be sent: https anywhere, plain http only
// to this computer, which development and tests use.
#pragma once

#include <string_view>

#include "util/result.h"

namespace zarno {

// localhost, a dotted IPv4 address of 127.0.0.0/8 or [::1] (ASCII case ignored), as libcurl's URL
// parser writes a host (it turns "127.1", "0x7f000001" and "[0:0:0:0:0:0:0:1]" into these forms).
bool is_loopback_host(std::string_view host);

// Decides by libcurl's own parse of `address`, the parse the HTTP client sends with, so the scheme
// and host checked are the ones a request reaches. Passes https to any host and http to a loopback
// host. Refuses, naming `setting` (what the user changes):
//   "Refusing plain http to {host}: set {setting} to an https:// address";
//   "Refusing {scheme} to {host}: set {setting} to an https:// address" for any other scheme;
//   "Invalid URL in {setting}: {parser's reason}" for text the parser does not read as an address.
Status check_credential_address(std::string_view address, std::string_view setting);

}  // namespace zarno
