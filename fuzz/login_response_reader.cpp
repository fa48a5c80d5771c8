// The hosted backend's sign-in reply reader: no crash, failures explained.
#include <cstdint>

#include "fuzz_checks.h"
#include "supabase/auth_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_explained(zarno::parse_login_response(zarno::fuzz::as_text(data, size)));
  return 0;
}
