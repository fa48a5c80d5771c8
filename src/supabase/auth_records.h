// The request and reply records of the hosted backend's auth interface (/auth/v1/token).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

struct LoginRequest {
  std::string email;
  std::string password;
};

struct RefreshRequest {
  std::string refresh_token;
};

struct User {
  std::string id;
  std::string email;

  bool operator==(const User&) const = default;
};

// The sign-in reply. Holds secrets: never printed.
struct LoginResponse {
  std::string access_token;
  std::string refresh_token;
  User user;

  bool operator==(const LoginResponse&) const = default;
};

// Compact JSON: {"email":..,"password":..} and {"refresh_token":..}.
std::string to_json(const LoginRequest& request);
std::string to_json(const RefreshRequest& request);

// Strict reader of a whole reply body: every field required with its JSON type, a repeated key
// refused, other keys skipped. Errors are the reader's texts with their position ("missing field
// `refresh_token` at line 1 column 40", "invalid type: integer `5`, expected struct User ...").
Result<LoginResponse> parse_login_response(std::string_view body);

}  // namespace zarno
