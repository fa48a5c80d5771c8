// The portal's key-fetch reply reader: no crash, failures explained.
#include <cstdint>

#include "encryption/encryption_key.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_explained(zarno::parse_key_response(zarno::fuzz::as_text(data, size)));
  return 0;
}
