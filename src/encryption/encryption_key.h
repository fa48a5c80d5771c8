// The per-device encryption key: the device id, the portal's reply, and the key cache
// `~/.zarno_encryption_key.json`, which holds the key scrambled with the device id.
// The key itself is never printed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

struct CachedKey {
  std::string device_id;
  std::optional<std::string> user_id;
  std::string encrypted_key;  // scrambled key, standard Base64
  std::string created_at;     // RFC 3339 UTC

  bool operator==(const CachedKey&) const = default;
};

struct KeyResponse {
  std::string encryption_key;
  std::string device_id;
};

// The device id of the computer named `host_name`: "device-" and the name.
std::string device_id_for_host(std::string_view host_name);

// True for exactly 64 hexadecimal digits (either case): the form of a 32-byte key.
bool is_valid_key_text(std::string_view key);

// Byte i of `bytes` combined by exclusive or with byte i mod n of `key` (n = key length; an empty
// key leaves the bytes unchanged). Its own inverse.
std::string xor_with_key(std::string_view bytes, std::string_view key);

// The cache file's written form: compact JSON, keys in declared order, user_id null when absent.
std::string render_cached_key(const CachedKey& cached);
// Strict readers (duplicate keys, wrong types and trailing text are errors; the array form of
// the fields in order is accepted).
Result<CachedKey> parse_cached_key(std::string_view text);
Result<KeyResponse> parse_key_response(std::string_view text);

// $HOME/.zarno_encryption_key.json, or "Failed to get home directory".
Result<std::filesystem::path> key_cache_path();

// The cached key for this device and user, nothing when there is no usable one (no file, another
// device, another user, or a stored key that does not unscramble to 64 hex digits), or the file's
// or the reader's error. A stored user id of null matches any user, and so does no caller user.
Result<std::optional<std::string>> load_cached_key(const std::string& device_id,
                                                   const std::optional<std::string>& user_id);

// Replaces the cache file (owner-only, atomic, under the file's process-wide lock) and prints
// "💾 Encryption key cached locally (user: {})".
Status save_cached_key(const std::string& key, const std::string& device_id,
                       const std::optional<std::string>& user_id);

// `text` with the value of every "encryption_key" member and every run of 32 or more hex digits
// replaced by "***", for showing a reply body that may hold a key.
std::string mask_key_material(std::string_view text);

}  // namespace zarno
