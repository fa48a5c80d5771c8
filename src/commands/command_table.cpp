#include "commands/command_table.h"

#include <array>

namespace zarno::commands {
namespace {

using enum ArgType;
using enum RunMode;

constexpr std::span<const ArgSpec> kNoArgs{};
constexpr ArgSpec kStateOnly[] = {{"state", kState}};
constexpr ArgSpec kAppOnly[] = {{"app", kApp}};
constexpr ArgSpec kMessage[] = {{"message", kText}};
constexpr ArgSpec kPanel[] = {{"panel", kText}};
constexpr ArgSpec kStateSeconds[] = {{"state", kState}, {"seconds", kU64}};
constexpr ArgSpec kStateLimit[] = {{"state", kState}, {"limit", kI32}};
constexpr ArgSpec kStateLimitAfterId[] = {
    {"state", kState}, {"limit", kI32}, {"afterId", kI64, true}};
constexpr ArgSpec kStateDate[] = {{"state", kState}, {"date", kText}};
constexpr ArgSpec kStateFromTo[] = {{"state", kState}, {"from", kText}, {"to", kText}};
constexpr ArgSpec kStateAppCategory[] = {
    {"state", kState}, {"appName", kText}, {"category", kText}};
constexpr ArgSpec kIdState[] = {{"id", kI64}, {"state", kState}};
constexpr ArgSpec kPatternState[] = {{"windowTitlePattern", kText}, {"state", kState}};
constexpr ArgSpec kRetentionState[] = {{"retentionDays", kI64}, {"state", kState}};
constexpr ArgSpec kStateScreenshotId[] = {{"state", kState}, {"screenshotId", kI64}};
constexpr ArgSpec kDaysState[] = {{"days", kI32}, {"state", kState}};
// `rememberMe` false: the login is kept for this run only and never written to disk.
constexpr ArgSpec kStateEmailPassword[] = {
    {"state", kState}, {"email", kText}, {"password", kText}, {"rememberMe", kBool, true}};
constexpr ArgSpec kStateKeyValue[] = {{"state", kState}, {"key", kText}, {"value", kText}};

constexpr std::array<CommandSpec, 59> kCommands{{
    // Application and platform
    {"get_platform_info", kSync, kStateOnly},
    {"get_config_info", kSync, kStateOnly},
    {"get_system_timezone", kSync, kNoArgs},
    {"terminal_log", kSync, kMessage},
    {"open_settings", kSync, kAppOnly},
    {"check_accessibility_permission", kSync, kNoArgs},
    {"check_screen_recording_permission", kSync, kNoArgs},
    {"trigger_screen_recording_prompt", kSync, kNoArgs},
    {"open_system_settings", kSync, kPanel},
    {"get_app_diagnostics", kSync, kNoArgs},
    {"get_desktop_extension_status", kAsync, kNoArgs},
    {"install_desktop_extension", kAsync, kNoArgs},
    // Tracking
    {"start_tracking", kAsync, kStateOnly},
    {"stop_tracking", kAsync, kStateOnly},
    {"get_tracking_health", kAsync, kStateOnly},
    {"get_idle_threshold", kOrdered, kStateOnly},
    {"set_idle_threshold", kOrdered, kStateSeconds},
    // Activity data
    {"get_recent_activities", kOrdered, kStateLimitAfterId},
    {"get_activities_for_date", kOrdered, kStateDate},
    {"get_activities_between", kOrdered, kStateFromTo},
    {"get_unsynced_activities", kOrdered, kStateLimit},
    {"check_duplicate_activities", kOrdered, kStateOnly},
    {"set_app_category", kAsync, kStateAppCategory},
    {"delete_activity", kAsync, kIdState},
    {"delete_activities_by_pattern", kAsync, kPatternState},
    {"cleanup_old_activities", kAsync, kRetentionState},
    {"get_db_stats", kAsync, kStateOnly},
    // Screenshot control
    {"enable_screenshots", kAsync, kStateOnly},
    {"disable_screenshots", kOrdered, kStateOnly},
    {"is_screenshots_enabled", kOrdered, kStateOnly},
    {"get_screenshot_interval", kOrdered, kStateOnly},
    {"set_screenshot_interval", kOrdered, kStateSeconds},
    // Screenshot data
    {"get_screenshot_stats", kOrdered, kStateOnly},
    {"get_recent_screenshots", kOrdered, kStateLimit},
    {"get_screenshots_for_date", kOrdered, kStateDate},
    {"get_screenshot_image", kOrdered, kStateScreenshotId},
    {"delete_screenshot", kAsync, kStateScreenshotId},
    {"delete_all_screenshots", kAsync, kStateOnly},
    {"cleanup_old_screenshots", kAsync, kDaysState},
    {"get_deleted_screenshot_count", kOrdered, kStateDate},
    // AI processing
    {"enable_ai_processing", kAsync, kStateOnly},
    {"disable_ai_processing", kAsync, kStateOnly},
    {"is_ai_processing_enabled", kAsync, kStateOnly},
    {"test_ai_analysis", kAsync, kStateOnly},
    // AI context queries
    {"get_ai_contexts", kOrdered, kStateLimit},
    {"get_ai_contexts_for_date", kOrdered, kStateDate},
    // Login and account
    {"login_to_supabase", kAsync, kStateEmailPassword},
    {"logout_from_supabase", kAsync, kStateOnly},
    {"is_logged_in", kAsync, kStateOnly},
    {"get_user_info", kAsync, kNoArgs},
    {"clear_credentials", kSync, kNoArgs},
    // Session restore and refresh
    {"restore_session", kAsync, kStateOnly},
    {"force_refresh_session", kAsync, kStateOnly},
    // Cloud settings
    {"fetch_cloud_settings", kAsync, kStateOnly},
    {"sync_setting_to_cloud", kAsync, kStateKeyValue},
    // Manual sync
    {"force_sync", kAsync, kStateOnly},
    // Start at login
    {"is_autostart_enabled", kAsync, kAppOnly},
    {"enable_autostart", kAsync, kAppOnly},
    {"disable_autostart", kAsync, kAppOnly},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace zarno::commands
