#include "state/config.h"

#include <fmt/format.h>

#include <utility>

#include "util/debug_quote.h"

namespace zarno {
namespace {

using strict_json::field;
using strict_json::Field;
using strict_json::Outcome;
using strict_json::Reader;

Outcome read_app(Reader& r, AppConfig& out) {
  const Field fields[] = {field("name", out.name), field("version", out.version),
                          field("environment", out.environment)};
  return r.read_record("struct AppConfig", "struct AppConfig with 3 elements", fields);
}

Outcome read_screenshots(Reader& r, ScreenshotsConfig& out) {
  const Field fields[] = {field("enabled", out.enabled), field("autoEnable", out.auto_enable),
                          field("interval_seconds", out.interval_seconds),
                          field("compression_quality", out.compression_quality),
                          field("perceptual_hashing", out.perceptual_hashing)};
  return r.read_record("struct ScreenshotsConfig", "struct ScreenshotsConfig with 5 elements",
                       fields);
}

Outcome read_ai_analysis(Reader& r, AIAnalysisConfig& out) {
  const Field fields[] = {field("enabled", out.enabled),
                          field("autoEnable", out.auto_enable),
                          field("batch_size", out.batch_size),
                          field("min_screenshots_for_analysis", out.min_screenshots_for_analysis),
                          field("check_interval_minutes", out.check_interval_minutes),
                          field("model", out.model)};
  return r.read_record("struct AIAnalysisConfig", "struct AIAnalysisConfig with 6 elements",
                       fields);
}

Outcome read_tracking(Reader& r, TrackingConfig& out) {
  const Field fields[] = {field("autoStart", out.auto_start),
                          field("idle_threshold_seconds", out.idle_threshold_seconds),
                          field("save_interval_seconds", out.save_interval_seconds)};
  return r.read_record("struct TrackingConfig", "struct TrackingConfig with 3 elements", fields);
}

Outcome read_sync(Reader& r, SyncConfig& out) {
  const Field fields[] = {field("enabled", out.enabled),
                          field("interval_minutes", out.interval_minutes),
                          strict_json::usize_field("batch_size", out.batch_size)};
  return r.read_record("struct SyncConfig", "struct SyncConfig with 3 elements", fields);
}

Outcome read_auth(Reader& r, AuthConfig& out) {
  Field required = field("required", out.required);
  required.fill_default = [&] { out.required = true; };
  // Its only field has a default, so the array form never reports a length.
  return r.read_record("struct AuthConfig", "struct AuthConfig with 1 element", {&required, 1});
}

Outcome read_features(Reader& r, FeaturesConfig& out) {
  const Field fields[] = {
      {"screenshots", [&](Reader& x) { return read_screenshots(x, out.screenshots); }, {}},
      {"ai_analysis", [&](Reader& x) { return read_ai_analysis(x, out.ai_analysis); }, {}},
      {"tracking", [&](Reader& x) { return read_tracking(x, out.tracking); }, {}},
      {"sync", [&](Reader& x) { return read_sync(x, out.sync); }, {}},
      {"auth", [&](Reader& x) { return read_auth(x, out.auth); },
       [&] { out.auth = AuthConfig{.required = false}; }},
  };
  return r.read_record("struct FeaturesConfig", "struct FeaturesConfig with 5 elements", fields);
}

Outcome read_privacy(Reader& r, PrivacyConfig& out) {
  const Field fields[] = {field("filter_sensitive_content", out.filter_sensitive_content),
                          field("lock_screen_max_minutes", out.lock_screen_max_minutes),
                          field("excluded_apps", out.excluded_apps)};
  return r.read_record("struct PrivacyConfig", "struct PrivacyConfig with 3 elements", fields);
}

Outcome read_logging(Reader& r, LoggingConfig& out) {
  const Field fields[] = {field("level", out.level),
                          field("screenshot_capture", out.screenshot_capture),
                          field("ai_analysis", out.ai_analysis),
                          field("sync", out.sync),
                          field("tracking", out.tracking),
                          field("performance", out.performance)};
  return r.read_record("struct LoggingConfig", "struct LoggingConfig with 6 elements", fields);
}

Outcome read_root(Reader& r, Config& out) {
  const Field fields[] = {
      {"app", [&](Reader& x) { return read_app(x, out.app); }, {}},
      {"features", [&](Reader& x) { return read_features(x, out.features); }, {}},
      {"privacy", [&](Reader& x) { return read_privacy(x, out.privacy); }, {}},
      {"logging", [&](Reader& x) { return read_logging(x, out.logging); }, {}},
  };
  return r.read_record("struct Config", "struct Config with 4 elements", fields);
}

}  // namespace

Config default_config() {
  Config c;
  c.app = {.name = "Zarno Desktop", .version = "0.1.0", .environment = "production"};
  c.features.screenshots = {.enabled = true,
                            .auto_enable = true,
                            .interval_seconds = 60,
                            .compression_quality = 95,
                            .perceptual_hashing = true};
  c.features.ai_analysis = {.enabled = true,
                            .auto_enable = true,
                            .batch_size = 10,
                            .min_screenshots_for_analysis = 5,
                            .check_interval_minutes = 30,
                            .model = "gemini-2.0-flash-exp"};
  c.features.tracking = {
      .auto_start = true, .idle_threshold_seconds = 300, .save_interval_seconds = 60};
  c.features.sync = {.enabled = true, .interval_minutes = 2, .batch_size = 100};
  c.features.auth = {.required = true};
  c.privacy = {.filter_sensitive_content = true,
               .lock_screen_max_minutes = 60,
               .excluded_apps = {"1Password", "LastPass", "Bitwarden"}};
  c.logging = {.level = "info"};
  return c;
}

std::string ConfigError::display() const {
  if (line != 0) return strict_json::ReadError{message, line, column}.display();
  if (os_code != 0) return fmt::format("{} (os error {})", message, os_code);
  return message;
}

std::string ConfigError::diagnostic() const {
  if (line != 0) return strict_json::ReadError{message, line, column}.diagnostic();
  if (os_code != 0)
    return fmt::format("Os {{ code: {}, message: {} }}", os_code, debug_quote(message));
  return fmt::format("Io({})", debug_quote(message));
}

ConfigResult read_config(std::string_view text) {
  Config config;
  if (auto e = strict_json::read_document(text, [&](Reader& r) { return read_root(r, config); }))
    return ConfigError{.message = std::move(e->message), .line = e->line, .column = e->column};
  return config;
}

}  // namespace zarno
