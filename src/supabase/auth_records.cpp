#include "supabase/auth_records.h"

#include <array>
#include <nlohmann/json.hpp>

#include "util/strict_json.h"

namespace zarno {
namespace {

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string to_json(const LoginRequest& request) {
  nlohmann::ordered_json value;
  value["email"] = request.email;
  value["password"] = request.password;
  return dump(value);
}

std::string to_json(const RefreshRequest& request) {
  nlohmann::ordered_json value;
  value["refresh_token"] = request.refresh_token;
  return dump(value);
}

Result<LoginResponse> parse_login_response(std::string_view body) {
  using strict_json::field;
  using strict_json::Reader;
  LoginResponse response;
  const std::array user_fields{field("id", response.user.id),
                               field("email", response.user.email)};
  const std::array fields{
      field("access_token", response.access_token),
      field("refresh_token", response.refresh_token),
      strict_json::Field{"user",
                         [&](Reader& r) {
                           return r.read_record("struct User", "struct User with 2 elements",
                                                user_fields);
                         },
                         {}}};
  if (auto read = strict_json::read_record_document(body, "LoginResponse", fields); !read)
    return std::move(read).take_error();
  return response;
}

}  // namespace zarno
