#include <gtest/gtest.h>

#include <fstream>

#include "commands/builtin_commands.h"
#include "fixtures/child_process.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "fixtures/temp_dir.h"
#include "shell/desktop_autostart.h"
#include "testing/fake_folders.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::shared_ptr<const platform::Folders> config_in(const fs::path& config) {
  return std::make_shared<FakeFolders>(FakeFolders::Paths{.config_home = config});
}

class AutostartCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_autostart_commands(harness.registry); }
  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
};

TEST_F(AutostartCommands, AnswersAndErrorTexts) {
  EXPECT_EQ(harness.call("is_autostart_enabled").value, false);
  EXPECT_EQ(harness.call("disable_autostart").error(),
            "Failed to disable autostart: No such file or directory (os error 2)");
  EXPECT_TRUE(harness.call("enable_autostart").value.is_null());
  EXPECT_TRUE(harness.call("enable_autostart").value.is_null());
  EXPECT_EQ(harness.call("is_autostart_enabled").value, true);
  EXPECT_TRUE(harness.call("disable_autostart").value.is_null());
  EXPECT_EQ(harness.call("is_autostart_enabled").value, false);

  static_cast<shell::MemoryAutostart&>(harness.app.autostart()).fail_with("Permission denied");
  EXPECT_EQ(harness.call("is_autostart_enabled").error(),
            "Failed to check autostart status: Permission denied");
  EXPECT_EQ(harness.call("enable_autostart").error(),
            "Failed to enable autostart: Permission denied");
  EXPECT_EQ(harness.call("disable_autostart").error(),
            "Failed to disable autostart: Permission denied");
}

// The program's own entry in a temporary configuration folder, switched through the commands.
TEST_F(AutostartCommands, DesktopEntryPassesTheValidatorAndFollowsTheUsersSwitch) {
  testing::TempDir config;
  const fs::path exe = "/opt/Zarno 2/50% \"best\"/$HOME/`x`/back\\slash/zarno";
  shell::DesktopAutostart entry(config_in(config.path()), "Zarno", "com.zarno.desktop", exe,
                                {"--hidden"});
  harness.app.use_autostart = &entry;
  const fs::path file = config / "autostart/Zarno.desktop";

  EXPECT_EQ(harness.call("is_autostart_enabled").value, false);
  EXPECT_EQ(harness.call("disable_autostart").error(),
            "Failed to disable autostart: No such file or directory");
  ASSERT_TRUE(harness.call("enable_autostart").ok);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_write, fs::perms::none);

  int status = -1;
  const std::string complaints =
      testing::run_and_read({"desktop-file-validate", file.string()}, &status);
  EXPECT_EQ(status, 0) << complaints;
  EXPECT_EQ(complaints, "");
  EXPECT_EQ(harness.call("is_autostart_enabled").value, true);

  // The desktop's own switch, written the way session managers write it.
  for (const char* off :
       {"Hidden=true", "X-GNOME-Autostart-enabled=false", "X-GNOME-Autostart-enabled = false"}) {
    SCOPED_TRACE(off);
    ASSERT_TRUE(harness.call("enable_autostart").ok);
    std::ofstream(file, std::ios::app) << off << "\n";
    EXPECT_EQ(harness.call("is_autostart_enabled").value, false);
  }
  // A key of another group does not count.
  ASSERT_TRUE(harness.call("enable_autostart").ok);
  std::ofstream(file, std::ios::app) << "[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(harness.call("is_autostart_enabled").value, true);

  ASSERT_TRUE(harness.call("disable_autostart").ok);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(harness.call("is_autostart_enabled").value, false);
}

TEST_F(AutostartCommands, PathsThatCannotBeWrittenMakeEnablingFail) {
  testing::TempDir config;
  for (std::string bad : {std::string("/opt/zar\tno"), std::string("/opt/zar\nno"),
                          std::string("/opt/zar\x7fno"), std::string("/opt/zar\xffno")}) {
    SCOPED_TRACE(bad);
    shell::DesktopAutostart entry(config_in(config.path()), "Zarno", "com.zarno.desktop", bad,
                                  {"--hidden"});
    harness.app.use_autostart = &entry;
    auto a = harness.call("enable_autostart");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error().starts_with("Failed to enable autostart: ")) << a.error();
    EXPECT_FALSE(fs::exists(config / "autostart/Zarno.desktop"));
    harness.app.use_autostart = nullptr;
  }
}

}  // namespace
}  // namespace zarno
