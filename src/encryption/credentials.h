// The stored login: `~/.zarno_credentials.json`. Every call reads or replaces the whole file, so a
// change by one caller is seen by the next call of any other. The one exception is a login kept for
// this run only (keep_credentials_in_memory): its record then lives in memory instead of the file.
// All functions are synchronous and safe to call from any thread. Writers replace the file
// atomically (owner-only, temp file + fsync + rename) under one process-wide lock, so concurrent
// writers never leave a broken file and read-modify-writes never interleave.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

struct StoredCredentials {
  std::optional<std::string> api_key;
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> user_id;
  std::optional<std::string> user_email;
  std::optional<std::string> organization_id;
  std::optional<std::string> organization_name;

  bool operator==(const StoredCredentials&) const = default;
};

// The written form: pretty JSON, two-space indent, the seven keys in declared order, absent
// fields as null, no final newline (nine lines).
std::string render_credentials(const StoredCredentials& credentials);
// The strict reader of that form (also the array of seven values). Errors are the JSON reader's:
// syntax errors with line and column, "duplicate field `{}`", "invalid type: ..., expected a
// string", or "... expected struct StoredCredentials" for another kind of document.
Result<StoredCredentials> parse_credentials(std::string_view text);

// $HOME/.zarno_credentials.json, or "Cannot find home directory".
Result<std::filesystem::path> credentials_path();

// The whole record, or the file system's or the reader's error.
Result<StoredCredentials> load_credentials();

// Each getter fails with the file's error, or with its own message when the field is absent:
// "No API key found", "No access token found", "No refresh token found", "No user ID found",
// "No user email found", "No organization name found". An empty text is returned as it is.
Result<std::string> get_api_key();
Result<std::string> get_access_token();
Result<std::string> get_refresh_token();
Result<std::string> get_user_id();
Result<std::string> get_user_email();
Result<std::string> get_organization_name();

// True when an API key or else an access token can be read (an empty text counts). Never fails.
bool has_credentials();

// Where a login is kept: in the file, so the next start finds it, or for this run only ("Remember
// me" unticked), in memory as keep_credentials_in_memory leaves it, never written to disk.
enum class KeepLogin { kOnDisk, kThisRunOnly };

// Writes a fresh record: the three texts and the organisation fields as given, both tokens null.
// With kThisRunOnly the record goes to memory and a file left by an earlier login is removed.
Status save_credentials(const std::string& api_key, const std::string& user_id,
                        const std::string& user_email,
                        const std::optional<std::string>& organization_id,
                        const std::optional<std::string>& organization_name,
                        KeepLogin keep = KeepLogin::kOnDisk);

// Sets both tokens, the user id and e-mail, keeping the stored API key and organisation; a missing,
// unreadable or broken file counts as an empty record.
Status save_session(const std::string& access_token, const std::string& refresh_token,
                    const std::string& user_id, const std::string& user_email);

// Sets both tokens and keeps the other five fields, when the stored refresh token is still
// `spent_refresh_token`, the one the refresh exchanged. Otherwise the refresh belongs to a login
// that has ended (a logout or another login came after it began): nothing is written, and it fails
// with kStoredLoginChanged; so does a missing or broken file. A file that cannot be read fails and
// is left untouched. Prints "💾 Refreshed tokens saved to disk" on success.
Status update_tokens(const std::string& access_token, const std::string& refresh_token,
                     const std::string& spent_refresh_token);

inline constexpr const char* kStoredLoginChanged =
    "the stored login is no longer the one whose tokens were refreshed, so they are not saved";

// Removes the file; a missing file is a success. Also ends a login kept in memory.
Status delete_credentials();

// A login for this run only ("Remember me" unticked): the record moves from the file into memory
// and the file is removed, so the next start finds no login. Until delete_credentials or a new
// save_credentials, every getter reads that record and save_session and update_tokens change it
// without touching the disk. The record belongs to the credentials path it was read from (the
// home directory of the moment). A missing or broken file keeps nothing and is a success; a file
// that cannot be read or removed fails and stays.
Status keep_credentials_in_memory();

}  // namespace zarno
