// The configuration tree read from zarno.config.json (or built in), and its strict reader.
// A Config is made once at start-up and then only read, so any thread may read it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/strict_json.h"

namespace zarno {

// JSON keys are the field names, except `autoEnable` and `autoStart`, which are camelCase.
struct AppConfig {
  std::string name;
  std::string version;
  std::string environment;
  bool operator==(const AppConfig&) const = default;
};

struct ScreenshotsConfig {
  bool enabled = false;
  bool auto_enable = false;
  std::uint64_t interval_seconds = 0;
  std::uint8_t compression_quality = 0;
  bool perceptual_hashing = false;
  bool operator==(const ScreenshotsConfig&) const = default;
};

struct AIAnalysisConfig {
  bool enabled = false;
  bool auto_enable = false;
  std::int32_t batch_size = 0;
  std::int32_t min_screenshots_for_analysis = 0;
  std::uint64_t check_interval_minutes = 0;
  std::string model;
  bool operator==(const AIAnalysisConfig&) const = default;
};

struct TrackingConfig {
  bool auto_start = false;
  std::uint64_t idle_threshold_seconds = 0;
  std::uint64_t save_interval_seconds = 0;
  bool operator==(const TrackingConfig&) const = default;
};

struct SyncConfig {
  bool enabled = false;
  std::uint64_t interval_minutes = 0;
  std::size_t batch_size = 0;
  bool operator==(const SyncConfig&) const = default;
};

// An absent `auth` in `features` is this value (required false); an `auth` record without
// `required` has required true.
struct AuthConfig {
  bool required = false;
  bool operator==(const AuthConfig&) const = default;
};

struct FeaturesConfig {
  ScreenshotsConfig screenshots;
  AIAnalysisConfig ai_analysis;
  TrackingConfig tracking;
  SyncConfig sync;
  AuthConfig auth;
  bool operator==(const FeaturesConfig&) const = default;
};

struct PrivacyConfig {
  bool filter_sensitive_content = false;
  std::uint64_t lock_screen_max_minutes = 0;
  std::vector<std::string> excluded_apps;
  bool operator==(const PrivacyConfig&) const = default;
};

struct LoggingConfig {
  std::string level;
  bool screenshot_capture = false;
  bool ai_analysis = false;
  bool sync = false;
  bool tracking = false;
  bool performance = false;
  bool operator==(const LoggingConfig&) const = default;
};

struct Config {
  AppConfig app;
  FeaturesConfig features;
  PrivacyConfig privacy;
  LoggingConfig logging;
  bool operator==(const Config&) const = default;
};

// Demo mode: `environment` is exactly the four bytes "demo" (no case folding, no trimming).
// Every reader of the mode uses this test.
inline bool is_demo_mode(const AppConfig& app) { return app.environment == "demo"; }

// The built-in configuration used when no file exists: production, every feature on, login
// required.
Config default_config();

// Why a configuration could not be had: a reading error (message, line and column), or a
// file-system error (the OS text and errno in `os_code`, line 0).
struct ConfigError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  int os_code = 0;

  // Reading errors: "{message} at line {line} column {column}".
  // File-system errors: "{message} (os error {os_code})", or the message alone without a code.
  std::string display() const;
  // Reading errors: Error("{message}", line: {line}, column: {column}).
  // File-system errors: Os { code: {os_code}, message: "{message}" }, or Io("{message}").
  std::string diagnostic() const;
};

// A complete Config, or the error that stopped reading or loading.
class ConfigResult {
 public:
  ConfigResult(Config config) : data_(std::move(config)) {}     // NOLINT: implicit by design
  ConfigResult(ConfigError error) : data_(std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Precondition: ok().
  const Config& value() const& { return std::get<0>(data_); }
  Config&& value() && { return std::get<0>(std::move(data_)); }
  // Precondition: !ok().
  const ConfigError& error() const { return std::get<1>(data_); }

 private:
  std::variant<Config, ConfigError> data_;
};

// Reads JSON text as a Config by the strict rules: every record from an object (exact keys,
// unknown keys skipped, repeats refused) or from an array in field order; integers in range;
// nothing but whitespace after the root. Nothing of a failed read is kept.
ConfigResult read_config(std::string_view text);

}  // namespace zarno
