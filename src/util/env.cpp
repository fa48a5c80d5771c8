#include "util/env.h"

#include <cstdlib>

#include "util/utf8.h"

namespace zarno {

std::optional<std::string> env_get(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string value(v);
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

void env_set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace zarno
