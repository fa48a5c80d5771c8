#include "supabase/user_profile.h"

#include "util/strict_json.h"

namespace zarno {

Result<std::optional<UserProfile>> parse_user_profile_rows(std::string_view body) {
  using strict_json::Outcome;
  using strict_json::Reader;
  std::optional<UserProfile> first;
  const auto failure = strict_json::read_document(body, [&](Reader& reader) {
    return reader.read_elements("a sequence", [&](Reader& row) -> Outcome {
      if (first) return row.skip_value();
      first.emplace();
      if (row.peek_value() != '{') return row.skip_value();
      return row.read_members("a map", [&](std::string_view key, Reader& r) {
        if (key == "organization_id") return r.read_string_or_skip(first->organization_id);
        return r.skip_value();
      });
    });
  });
  if (failure) return Error{failure->display()};
  return first;
}

}  // namespace zarno
