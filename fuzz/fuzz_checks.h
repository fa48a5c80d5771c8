// The properties the fuzz targets check. A violated property aborts, which libFuzzer reports
// as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/result.h"

namespace zarno::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A failure must say why.
template <typename T>
void require_explained(const Result<T>& result) {
  if (!result.ok() && result.error().empty()) std::abort();
}

// `text` read by `read`; when that succeeds, the value written by `write` reads back equal.
template <typename Read, typename Write>
void require_round_trip(std::string_view text, Read read, Write write) {
  const auto first = read(text);
  require_explained(first);
  if (!first.ok()) return;
  const auto again = read(write(first.value()));
  if (!again.ok() || !(again.value() == first.value())) std::abort();
}

}  // namespace zarno::fuzz
