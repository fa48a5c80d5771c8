#include "api/login_reply.h"

#include "util/strict_json.h"

namespace zarno {
namespace {

using strict_json::Outcome;
using strict_json::Reader;

// The members of `user`; none of them when it is not an object. A repeated `user` replaces the
// earlier one whole.
Outcome read_user(Reader& reader, PortalLoginReply& reply) {
  reply.user_id.reset();
  reply.user_email.reset();
  reply.organization_id.reset();
  reply.organization_name.reset();
  if (reader.peek_value() != '{') return reader.skip_value();
  return reader.read_members("a map", [&](std::string_view key, Reader& r) {
    if (key == "id") return r.read_string_or_skip(reply.user_id);
    if (key == "email") return r.read_string_or_skip(reply.user_email);
    if (key == "organization_id") return r.read_string_or_skip(reply.organization_id);
    if (key == "organization_name") return r.read_string_or_skip(reply.organization_name);
    return r.skip_value();
  });
}

}  // namespace

Result<PortalLoginReply> parse_portal_login_reply(std::string_view body) {
  PortalLoginReply reply;
  const auto failure = strict_json::read_document(body, [&](Reader& reader) -> Outcome {
    if (reader.peek_value() != '{') return reader.skip_value();
    return reader.read_members("a map", [&](std::string_view key, Reader& r) {
      if (key == "api_key") return r.read_string_or_skip(reply.api_key);
      if (key == "user") return read_user(r, reply);
      return r.skip_value();
    });
  });
  if (failure) return Error{failure->display()};
  return reply;
}

}  // namespace zarno
