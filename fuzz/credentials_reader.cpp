// The credentials file reader: no crash, failures explained, read → write → read is stable.
#include <cstdint>

#include "encryption/credentials.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_round_trip(zarno::fuzz::as_text(data, size), zarno::parse_credentials,
                                  zarno::render_credentials);
  return 0;
}
