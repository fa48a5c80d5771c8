// The program's entry point: the command line first ("--help" and "--version" end here, before
// anything is opened), then start-up.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "platform/linux/xdg_folders.h"
#include "util/console.h"

namespace {

void write_lines(std::string_view text, void (*write)(std::string_view)) {
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) write(line);
}

int run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const zarno::CommandLine command_line = zarno::parse_command_line(args);
  switch (command_line.action) {
    case zarno::CommandLine::Action::kHelp: {
      const zarno::XdgFolders folders;
      auto data = folders.data_home();
      if (data) *data /= "zarno";
      write_lines(zarno::help_text({data, folders.home()}), zarno::console::out);
      return 0;
    }
    case zarno::CommandLine::Action::kVersion:
      zarno::console::out(zarno::version_text());
      return 0;
    case zarno::CommandLine::Action::kUsageError:
      write_lines(zarno::usage_error_text(command_line.error), zarno::console::err);
      return zarno::kUsageErrorExitCode;
    case zarno::CommandLine::Action::kRun:
      break;
  }
  return zarno::run_startup();
}

}  // namespace

int main(int argc, char** argv) {
  int code = run(argc, argv);
  // Background threads may still run: end without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
