// Random UUIDs for record ids.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "util/result.h"

namespace zarno {

// A version-4 UUID with the RFC 4122 variant from the operating system's cryptographic random
// source, as 36 characters of lower-case hexadecimal in groups of 8-4-4-4-12 joined by "-".
// Fails with "Random source failed: {}" when the system gives no random bytes. Thread-safe.
Result<std::string> random_uuid_v4();

// The text form of 16 bytes with the version and variant bits set as above.
std::string format_uuid_v4(std::array<uint8_t, 16> bytes);

}  // namespace zarno
