#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarno {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, TheFirstArgumentThatIsNotHiddenDecides) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"--hidden"}, Action::kRun, ""},
      {{"--hidden", "--hidden"}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--hidden", "--version"}, Action::kVersion, ""},
      {{"--version", "--bogus"}, Action::kVersion, ""},
      {{"--bogus", "--help"}, Action::kUsageError, "unrecognized option '--bogus'"},
      {{"--hidden=yes"}, Action::kUsageError, "unrecognized option '--hidden=yes'"},
      {{"--HIDDEN"}, Action::kUsageError, "unrecognized option '--HIDDEN'"},
      {{"-"}, Action::kUsageError, "unexpected argument '-'"},
      {{"notes.txt"}, Action::kUsageError, "unexpected argument 'notes.txt'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    CommandLine parsed = parse_command_line(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(CommandLine, HelpNamesTheOptionsAndWhereTheDataLives) {
  const std::string help = help_text({"/home/u/.local/share/zarno", "/home/u"});
  for (const char* part :
       {"Usage: zarno [--hidden]\n", "  --hidden ", "  -h, --help ", "  --version ",
        ": /home/u/.local/share/zarno/zarno.db\n", ": /home/u/.zarno_credentials.json\n",
        ": /home/u/.zarno_encryption_key.json\n", "PORTAL_URL"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // Folders that cannot be determined are named by the rule start-up follows.
  const std::string unknown = help_text({std::nullopt, std::nullopt});
  EXPECT_NE(unknown.find(": ./zarno/zarno.db\n"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find(": ~/.zarno_credentials.json\n"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace zarno
