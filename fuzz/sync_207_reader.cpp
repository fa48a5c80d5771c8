// The reader of the portal sync's 207 reply: no crash or exception on any body, and the errors
// it shows are never longer than a cut peer text.
#include <cstdint>
#include <cstdlib>

#include "fuzz_checks.h"
#include "sync/portal_sync.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto listed = zarno::listed_sync_errors(zarno::fuzz::as_text(data, size));
  if (listed && (listed->empty() || listed->size() > zarno::kShownPeerTextBytes + 64)) std::abort();
  return 0;
}
