// The user's profile row from the hosted backend's `users` table, read into what the program
// uses of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

struct UserProfile {
  // The row's `organization_id` when it is a JSON string.
  std::optional<std::string> organization_id;

  bool operator==(const UserProfile&) const = default;
};

// Reads the reply of a profile look-up, a JSON array of rows whose first is the user's, without
// building a tree: values nested to any depth are skipped, never copied. Nothing for an empty
// array. A first row that is not an object has no members; of a repeated member the last counts;
// the other rows are skipped. Fails on text that is not one JSON array, with the reader's text and
// position ("invalid type: map, expected a sequence at line 1 column 1").
Result<std::optional<UserProfile>> parse_user_profile_rows(std::string_view body);

}  // namespace zarno
