#include "util/uuid.h"

#include <cstring>

#include <fmt/format.h>

#include "util/random_bytes.h"

namespace zarno {

std::string format_uuid_v4(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

Result<std::string> random_uuid_v4() {
  std::array<uint8_t, 16> bytes{};
  if (const int error = fill_random_bytes(bytes.data(), bytes.size()); error != 0)
    return Error{fmt::format("Random source failed: {}", std::strerror(error))};
  return format_uuid_v4(bytes);
}

}  // namespace zarno
