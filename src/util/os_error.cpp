#include "util/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace zarno {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message pointer (maybe not buf).
  const char* text = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", text != nullptr ? text : "Unknown error", code);
}

}  // namespace zarno
