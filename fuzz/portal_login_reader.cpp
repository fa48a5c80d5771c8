// The portal's login reply reader: no crash at any depth, failures explained, and the members it
// read, written back as a reply, read the same.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/login_reply.h"
#include "fuzz_checks.h"

namespace {

std::string write_reply(const zarno::PortalLoginReply& reply) {
  nlohmann::json user = nlohmann::json::object();
  const auto put = [](nlohmann::json& object, const char* key,
                      const std::optional<std::string>& value) {
    if (value) object[key] = *value;
  };
  put(user, "id", reply.user_id);
  put(user, "email", reply.user_email);
  put(user, "organization_id", reply.organization_id);
  put(user, "organization_name", reply.organization_name);
  nlohmann::json document = {{"user", user}};
  put(document, "api_key", reply.api_key);
  return document.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarno::fuzz::require_round_trip(zarno::fuzz::as_text(data, size), zarno::parse_portal_login_reply,
                                  write_reply);
  return 0;
}
