// The portal's settings reply reader: no crash, failures explained, read → write → read is stable.
#include <cstdint>

#include "fuzz_checks.h"
#include "sync/cloud_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_round_trip(zarno::fuzz::as_text(data, size), zarno::parse_user_settings,
                                  [](const zarno::UserSettings& s) { return zarno::to_json(s); });
  return 0;
}
