// The hosted backend's profile reply reader: no crash at any depth, failures explained, and what
// it read, written back as a reply, reads the same.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fuzz_checks.h"
#include "supabase/user_profile.h"

namespace {

std::string write_rows(const std::optional<zarno::UserProfile>& first) {
  nlohmann::json rows = nlohmann::json::array();
  if (first) {
    nlohmann::json row = nlohmann::json::object();
    if (first->organization_id) row["organization_id"] = *first->organization_id;
    rows.push_back(row);
  }
  return rows.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_round_trip(zarno::fuzz::as_text(data, size), zarno::parse_user_profile_rows,
                                  write_rows);
  return 0;
}
