#include "app/command_line.h"

#include <fmt/format.h>

#include "build_config.h"

namespace zarno {
namespace fs = std::filesystem;

CommandLine parse_command_line(std::span<const std::string_view> args) {
  for (std::string_view arg : args) {
    if (arg == "--hidden") continue;
    if (arg == "--help" || arg == "-h") return {CommandLine::Action::kHelp, {}};
    if (arg == "--version") return {CommandLine::Action::kVersion, {}};
    const bool option = arg.size() > 1 && arg.front() == '-';
    std::string error = option ? fmt::format("unrecognized option '{}'", arg)
                               : fmt::format("unexpected argument '{}'", arg);
    return {CommandLine::Action::kUsageError, std::move(error)};
  }
  return {};
}

std::string help_text(const HelpFolders& folders) {
  const std::string data = folders.data_dir ? folders.data_dir->string() : "./zarno";
  const std::string home = folders.home ? folders.home->string() : "~";
  const auto in = [](const std::string& folder, std::string_view name) {
    return fmt::format("{}{}{}", folder, folder.ends_with('/') ? "" : "/", name);
  };
  return fmt::format(
      "Usage: zarno [--hidden]\n"
      "       zarno --help | --version\n"
      "\n"
      "Zarno records how you spend working time: the application and window in front, active\n"
      "and idle time, meetings and categories. It takes privacy-filtered screenshots, keeps\n"
      "everything in a local database and, once you log in from its window, sends it to your\n"
      "organisation's portal. It runs as one window with a tray icon; a second start shows the\n"
      "window of the one running.\n"
      "\n"
      "Options:\n"
      "  --hidden     passed by the start-at-login entry; Zarno starts as on any other start\n"
      "  -h, --help   print this help and exit\n"
      "  --version    print the version and exit\n"
      "\n"
      "Where Zarno keeps its data:\n"
      "  activities, screenshots, AI results and settings: {}\n"
      "  the stored login: {}\n"
      "  the cached encryption key: {}\n"
      "\n"
      "The portal's address comes from PORTAL_URL (the environment or a .env file). See "
      "zarno(1).\n",
      in(data, "zarno.db"), in(home, ".zarno_credentials.json"),
      in(home, ".zarno_encryption_key.json"));
}

std::string version_text() { return fmt::format("zarno {}", build::kVersion); }

std::string usage_error_text(std::string_view error) {
  return fmt::format("zarno: {}\nTry 'zarno --help' for more information.", error);
}

}  // namespace zarno
