// The portal's request for this device's encryption key. The key itself is never printed.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// GET {portal_base}/api/encryption-keys?device_id={percent-encoded device id} with
// `access_token` as bearer. Prints "🔑 Fetching encryption key from server..." before the request
// and "✅ Encryption key fetched successfully" after a usable reply; caches nothing. A fetched key
// that is not 64 hex digits is refused. Errors: the HTTP client's, "Failed to parse response: {}
// - Body: {}" (at most 100 characters of the body, key material masked), "API returned {status}:
// {body}", "Invalid encryption key from server: expected 64 hexadecimal digits".
Result<std::string> fetch_device_key(std::string_view portal_base, const std::string& access_token,
                                     const std::string& device_id);

}  // namespace zarno
