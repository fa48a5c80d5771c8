// The portal's token refresh reply reader: no crash, failures explained.
#include <cstdint>

#include "api/portal_client.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_explained(zarno::parse_refresh_response(zarno::fuzz::as_text(data, size)));
  return 0;
}
