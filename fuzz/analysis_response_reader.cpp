// The portal's analysis reply reader: no crash, failures explained.
#include <cstdint>

#include "api/analysis_records.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_explained(zarno::parse_analysis_response(zarno::fuzz::as_text(data, size)));
  return 0;
}
