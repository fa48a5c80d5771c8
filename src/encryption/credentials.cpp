#include "encryption/credentials.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "util/console.h"
#include "util/secret_file.h"
#include "util/strict_json.h"
#include "util/user_account.h"

namespace zarno {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCredentialsFileName = ".zarno_credentials.json";

Json optional_value(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Result<std::string> field_or(std::optional<std::string> StoredCredentials::*field,
                             const char* missing) {
  auto record = load_credentials();
  if (!record.ok()) return std::move(record).take_error();
  auto& value = (*record).*field;
  if (!value) return Error{missing};
  return std::move(*value);
}

Status write_record(const std::filesystem::path& path, const StoredCredentials& record) {
  return write_secret_file(path, render_credentials(record));
}

// The base record of a read-modify-write: empty when the file is missing, cannot be read or
// does not parse.
StoredCredentials base_record(const std::filesystem::path& path) {
  if (!file_exists(path)) return StoredCredentials{};
  auto text = read_file_text(path);
  if (!text.ok()) return StoredCredentials{};
  auto parsed = parse_credentials(*text);
  return parsed.ok() ? std::move(parsed).value() : StoredCredentials{};
}

// The login kept for this run only, with the credentials path it belongs to.
struct MemoryLogin {
  std::mutex lock;
  std::optional<std::pair<std::filesystem::path, StoredCredentials>> login;
};
MemoryLogin& memory_login() {
  static MemoryLogin m;
  return m;
}

std::optional<StoredCredentials> memory_record(const std::filesystem::path& path) {
  auto& m = memory_login();
  std::lock_guard lock(m.lock);
  if (m.login && m.login->first == path) return m.login->second;
  return std::nullopt;
}

// Applies `change` to the login kept in memory for `path`; false when there is none.
template <typename Change>
bool change_memory_record(const std::filesystem::path& path, Change change) {
  auto& m = memory_login();
  std::lock_guard lock(m.lock);
  if (!m.login || m.login->first != path) return false;
  change(m.login->second);
  return true;
}

void forget_memory_record() {
  auto& m = memory_login();
  std::lock_guard lock(m.lock);
  m.login.reset();
}

}  // namespace

std::string render_credentials(const StoredCredentials& c) {
  Json j = Json::object();
  j["api_key"] = optional_value(c.api_key);
  j["access_token"] = optional_value(c.access_token);
  j["refresh_token"] = optional_value(c.refresh_token);
  j["user_id"] = optional_value(c.user_id);
  j["user_email"] = optional_value(c.user_email);
  j["organization_id"] = optional_value(c.organization_id);
  j["organization_name"] = optional_value(c.organization_name);
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<StoredCredentials> parse_credentials(std::string_view text) {
  StoredCredentials c;
  const strict_json::Field fields[] = {
      strict_json::field("api_key", c.api_key),
      strict_json::field("access_token", c.access_token),
      strict_json::field("refresh_token", c.refresh_token),
      strict_json::field("user_id", c.user_id),
      strict_json::field("user_email", c.user_email),
      strict_json::field("organization_id", c.organization_id),
      strict_json::field("organization_name", c.organization_name),
  };
  if (auto read = strict_json::read_record_document(text, "StoredCredentials", fields); !read)
    return std::move(read).take_error();
  return c;
}

Result<std::filesystem::path> credentials_path() {
  const auto home = home_dir();
  if (!home) return Error{"Cannot find home directory"};
  return *home / kCredentialsFileName;
}

Result<StoredCredentials> load_credentials() {
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  if (auto kept = memory_record(*path)) return std::move(*kept);
  auto text = read_file_text(*path);
  if (!text.ok()) return std::move(text).take_error();
  return parse_credentials(*text);
}

Result<std::string> get_api_key() {
  return field_or(&StoredCredentials::api_key, "No API key found");
}
Result<std::string> get_access_token() {
  return field_or(&StoredCredentials::access_token, "No access token found");
}
Result<std::string> get_refresh_token() {
  return field_or(&StoredCredentials::refresh_token, "No refresh token found");
}
Result<std::string> get_user_id() {
  return field_or(&StoredCredentials::user_id, "No user ID found");
}
Result<std::string> get_user_email() {
  return field_or(&StoredCredentials::user_email, "No user email found");
}
Result<std::string> get_organization_name() {
  return field_or(&StoredCredentials::organization_name, "No organization name found");
}

bool has_credentials() { return get_api_key().ok() || get_access_token().ok(); }

Status save_credentials(const std::string& api_key, const std::string& user_id,
                        const std::string& user_email,
                        const std::optional<std::string>& organization_id,
                        const std::optional<std::string>& organization_name, KeepLogin keep) {
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  StoredCredentials c;
  c.api_key = api_key;
  c.user_id = user_id;
  c.user_email = user_email;
  c.organization_id = organization_id;
  c.organization_name = organization_name;
  forget_memory_record();
  std::lock_guard lock(file_lock(*path));
  if (keep == KeepLogin::kOnDisk) return write_record(*path, c);
  if (file_exists(*path)) {
    if (auto removed = remove_file(*path); !removed.ok()) return removed;
  }
  auto& m = memory_login();
  std::lock_guard memory(m.lock);
  m.login.emplace(*path, std::move(c));
  return ok_status();
}

Status save_session(const std::string& access_token, const std::string& refresh_token,
                    const std::string& user_id, const std::string& user_email) {
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  const bool in_memory = change_memory_record(*path, [&](StoredCredentials& c) {
    c.access_token = access_token;
    c.refresh_token = refresh_token;
    c.user_id = user_id;
    c.user_email = user_email;
  });
  if (in_memory) return ok_status();
  std::lock_guard lock(file_lock(*path));
  StoredCredentials c = base_record(*path);
  c.access_token = access_token;
  c.refresh_token = refresh_token;
  c.user_id = user_id;
  c.user_email = user_email;
  return write_record(*path, c);
}

Status update_tokens(const std::string& access_token, const std::string& refresh_token,
                     const std::string& spent_refresh_token) {
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  const auto change = [&](StoredCredentials& c) -> Status {
    if (c.refresh_token != spent_refresh_token) return Error{kStoredLoginChanged};
    c.access_token = access_token;
    c.refresh_token = refresh_token;
    return ok_status();
  };
  std::optional<Status> in_memory;
  if (change_memory_record(*path, [&](StoredCredentials& c) { in_memory = change(c); })) {
    return std::move(*in_memory);
  }
  {
    std::lock_guard lock(file_lock(*path));
    if (!file_exists(*path)) return Error{kStoredLoginChanged};
    auto text = read_file_text(*path);
    if (!text.ok()) return std::move(text).take_error();
    auto parsed = parse_credentials(*text);
    if (!parsed.ok()) return Error{kStoredLoginChanged};
    StoredCredentials c = std::move(parsed).value();
    if (auto changed = change(c); !changed.ok()) return changed;
    if (auto st = write_record(*path, c); !st.ok()) return st;
  }
  console::out("💾 Refreshed tokens saved to disk");
  return ok_status();
}

Status delete_credentials() {
  forget_memory_record();
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  std::lock_guard lock(file_lock(*path));
  if (!file_exists(*path)) return ok_status();
  return remove_file(*path);
}

Status keep_credentials_in_memory() {
  auto path = credentials_path();
  if (!path.ok()) return std::move(path).take_error();
  std::lock_guard lock(file_lock(*path));
  if (!file_exists(*path)) return ok_status();
  auto text = read_file_text(*path);
  if (!text.ok()) return std::move(text).take_error();
  auto record = parse_credentials(*text);
  if (auto removed = remove_file(*path); !removed.ok()) return removed;
  if (record.ok()) {
    auto& m = memory_login();
    std::lock_guard memory(m.lock);
    m.login.emplace(*path, std::move(record).value());
  }
  return ok_status();
}

}  // namespace zarno
