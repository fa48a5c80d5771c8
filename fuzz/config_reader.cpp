// The configuration reader: no crash, and every failure carries a message and a position.
#include <cstdint>
#include <cstdlib>

#include "state/config.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zarno::ConfigResult result = zarno::read_config(zarno::fuzz::as_text(data, size));
  if (!result.ok() && (result.error().line == 0 || result.error().message.empty())) std::abort();
  return 0;
}
