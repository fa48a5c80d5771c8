#include "encryption/encryption_key.h"

#include <fmt/format.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "util/base64.h"
#include "util/clock.h"
#include "util/console.h"
#include "util/secret_file.h"
#include "util/strict_json.h"
#include "util/time_text.h"
#include "util/user_account.h"

namespace zarno {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKeyFileName = ".zarno_encryption_key.json";

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string mask_hex_runs(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && is_hex(text[j])) ++j;
    if (j - i >= 32) {
      out += "***";
    } else {
      out.append(text.substr(i, j - i));
    }
    if (j < text.size()) out += text[j];
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string device_id_for_host(std::string_view host_name) {
  return "device-" + std::string(host_name);
}

bool is_valid_key_text(std::string_view key) {
  return key.size() == 64 && std::all_of(key.begin(), key.end(), is_hex);
}

std::string xor_with_key(std::string_view bytes, std::string_view key) {
  std::string out(bytes);
  if (key.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::string mask_key_material(std::string_view text) {
  static constexpr std::string_view kKey = "\"encryption_key\"";
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t at = text.find(kKey, pos);
    if (at == std::string_view::npos) break;
    size_t i = at + kKey.size();
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != ':') {
      out.append(text.substr(pos, i - pos));
      pos = i;
      continue;
    }
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    out.append(text.substr(pos, i - pos));
    size_t end = i;
    if (end < text.size() && text[end] == '"') {
      ++end;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
    } else {
      while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
    }
    out += "\"***\"";
    pos = end;
  }
  out.append(text.substr(pos));
  return mask_hex_runs(out);
}

std::string render_cached_key(const CachedKey& c) {
  Json j = Json::object();
  j["device_id"] = c.device_id;
  j["user_id"] = c.user_id ? Json(*c.user_id) : Json(nullptr);
  j["encrypted_key"] = c.encrypted_key;
  j["created_at"] = c.created_at;
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<CachedKey> parse_cached_key(std::string_view text) {
  CachedKey c;
  const strict_json::Field fields[] = {
      strict_json::field("device_id", c.device_id),
      strict_json::field("user_id", c.user_id),
      strict_json::field("encrypted_key", c.encrypted_key),
      strict_json::field("created_at", c.created_at),
  };
  if (auto read = strict_json::read_record_document(text, "CachedKey", fields); !read)
    return std::move(read).take_error();
  return c;
}

Result<KeyResponse> parse_key_response(std::string_view text) {
  KeyResponse k;
  const strict_json::Field fields[] = {
      strict_json::field("encryption_key", k.encryption_key),
      strict_json::field("device_id", k.device_id),
  };
  if (auto read = strict_json::read_record_document(text, "KeyResponse", fields); !read)
    return std::move(read).take_error();
  return k;
}

Result<std::filesystem::path> key_cache_path() {
  const auto home = home_dir();
  if (!home) return Error{"Failed to get home directory"};
  return *home / kKeyFileName;
}

Result<std::optional<std::string>> load_cached_key(const std::string& device_id,
                                                   const std::optional<std::string>& user_id) {
  auto path = key_cache_path();
  if (!path.ok()) return std::move(path).take_error();
  if (!file_exists(*path)) return std::optional<std::string>();
  auto text = read_file_text(*path);
  if (!text.ok()) return std::move(text).take_error();
  auto cached = parse_cached_key(*text);
  if (!cached.ok()) return std::move(cached).take_error();
  if (cached->device_id != device_id) {
    console::out("⚠️ Cached key is for different device, ignoring");
    return std::optional<std::string>();
  }
  if (user_id && cached->user_id && *user_id != *cached->user_id) {
    console::out(fmt::format("⚠️ Cached key belongs to different user ({}), fetching new key",
                             *cached->user_id));
    return std::optional<std::string>();
  }
  const std::string key =
      xor_with_key(base64_decode(cached->encrypted_key).value_or(""), device_id);
  // A stored key that is not a usable key is a miss: the caller fetches and rewrites the cache.
  if (!is_valid_key_text(key)) return std::optional<std::string>();
  console::out("✅ Loaded encryption key from cache");
  return std::optional<std::string>(key);
}

Status save_cached_key(const std::string& key, const std::string& device_id,
                       const std::optional<std::string>& user_id) {
  auto path = key_cache_path();
  if (!path.ok()) return std::move(path).take_error();
  const CachedKey cached{device_id, user_id, base64_encode(xor_with_key(key, device_id)),
                         to_rfc3339(real_clock()->now_utc())};
  {
    std::lock_guard lock(file_lock(*path));
    if (auto st = write_secret_file(*path, render_cached_key(cached)); !st.ok()) return st;
  }
  console::out(
      fmt::format("💾 Encryption key cached locally (user: {})", user_id.value_or("unknown")));
  return ok_status();
}

}  // namespace zarno
