// The portal's login reply, read into the members the login uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// What a login reply holds. A member is absent when it is missing or not a JSON string.
struct PortalLoginReply {
  std::optional<std::string> api_key;
  std::optional<std::string> user_id;            // user.id
  std::optional<std::string> user_email;         // user.email
  std::optional<std::string> organization_id;    // user.organization_id
  std::optional<std::string> organization_name;  // user.organization_name

  bool operator==(const PortalLoginReply&) const = default;
};

// Reads a whole reply body without building a tree, so a value nested to any depth is skipped,
// never copied. Members other than these are skipped; a `user` that is not an object has none of
// its members, and a document that is not an object has no members at all. Of a repeated member
// the last one counts. Fails only on text that is not one JSON value, with the reader's text and
// position ("expected value at line 1 column 1").
Result<PortalLoginReply> parse_portal_login_reply(std::string_view body);

}  // namespace zarno
