// The program's command line. "--hidden" (which the start-at-login entry passes) starts the
// program like any other start; "--help" and "--version" print and end before anything is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarno {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // For kUsageError: what was wrong, e.g. "unrecognized option '--foo'".
  std::string error;
};

// Reads the arguments after the program's name, in order: the first of --help (-h), --version
// or an argument the program does not know decides; --hidden alone, or nothing, runs.
CommandLine parse_command_line(std::span<const std::string_view> args);

// Where the program keeps what it stores, for the help text; a folder that cannot be determined
// is named by its rule instead.
struct HelpFolders {
  std::optional<std::filesystem::path> data_dir;  // the data folder (its database inside)
  std::optional<std::filesystem::path> home;      // the credentials and key-cache files
};

// The usage text printed by --help, lines ending in '\n'.
std::string help_text(const HelpFolders& folders);
// The line printed by --version, without its line break: "zarno 0.1.0".
std::string version_text();
// The lines written to standard error for a usage error, without the last line break.
std::string usage_error_text(std::string_view error);

// Exit code of a usage error.
inline constexpr int kUsageErrorExitCode = 2;

}  // namespace zarno
