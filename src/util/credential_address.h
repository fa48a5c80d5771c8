// Where credentials (a password, an API key, a token) may be sent: https anywhere, plain http only
// to this computer, which development and tests use.
#pragma once

#include <string_view>

#include "util/result.h"

namespace zarno {

// localhost, a dotted IPv4 address of 127.0.0.0/8 or [::1] (ASCII case ignored).
bool is_loopback_host(std::string_view host);

// Refuses plain http to any host but this computer with "Refusing plain http to {host}: set
// {setting} to an https:// address" (`setting` names what the user changes). Other addresses
// pass: their scheme is the HTTP client's to refuse.
Status check_credential_address(std::string_view address, std::string_view setting);

}  // namespace zarno
