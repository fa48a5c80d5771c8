// The page-message reader: no crash or exception on any message, and a call it gives has an id
// the page can settle.
#include <cstdint>
#include <cstdlib>

#include "fuzz_checks.h"
#include "shell/bridge_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto call = zarno::shell::parse_bridge_message(zarno::fuzz::as_text(data, size));
  if (!call) return 0;
  if (call->id == 0 || call->id > (std::uint64_t{1} << 53)) std::abort();
  if (call->refusal && call->refusal->empty()) std::abort();
  (void)zarno::shell::settle_call(call->id, false, call->refusal.value_or(""));
  return 0;
}
