#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "platform/linux/process_names.h"
#include "util/utf8.h"

namespace zarno {
namespace {

TEST(ProcessAppName, NamesTheProgramOrFallsBackToTheUnknownForms) {
  EXPECT_EQ(process_app_name(static_cast<uint32_t>(getpid()), "t"), "zarno_unit_tests");
  EXPECT_EQ(process_app_name(0, "Some title"), "Unknown (Some title)");
  EXPECT_EQ(process_app_name(0, ""), "Unknown");
  EXPECT_EQ(process_app_name(4'000'000'000u, "gone"), "Unknown (gone)");

  // A process whose program link is missing (a zombie) exists but has no readable image.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_GT(zombie, 0);
  while (process_app_name(static_cast<uint32_t>(zombie), "z") != "Unknown")
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  waitpid(zombie, nullptr, 0);
}

TEST(ProcessAppName, ProgramFileReplacedWhileRunning) {
  testing::TempDir dir;
  const auto copy = dir / "my sleeper";
  std::filesystem::copy_file("/bin/sleep", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  testing::ChildProcess sleeper({copy.string(), "30"});
  ASSERT_GT(sleeper.pid(), 0);
  const auto pid = static_cast<uint32_t>(sleeper.pid());
  while (process_app_name(pid, "") != "my sleeper")
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::filesystem::remove(copy);  // the link now ends in " (deleted)"
  EXPECT_EQ(process_app_name(pid, ""), "my sleeper");
}

TEST(UnknownAppName, KeepsTheFirstThirtyCharacters) {
  const std::string title45 = "ÄÖÜ" + std::string(42, 'x');
  EXPECT_EQ(unknown_app_name(title45), "Unknown (ÄÖÜ" + std::string(27, 'x') + ")");
  EXPECT_EQ(unknown_app_name("😀 short"), "Unknown (😀 short)");
  EXPECT_EQ(unknown_app_name(""), "Unknown");
}

TEST(CutWindowTitle, FirstFiveHundredElevenUnitsAsValidUtf8) {
  const std::string pair = "\xF0\x9F\x98\x80";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string(600, 'a'), std::string(511, 'a')},
      {std::string(511, 'a'), std::string(511, 'a')},
      {std::string(510, 'a') + pair, std::string(510, 'a') + "\xEF\xBF\xBD"},
      {std::string(509, 'a') + pair + pair, std::string(509, 'a') + pair},
      {std::string(300, 'a') + std::string(300, '\xFF'), std::string(300, 'a') +
                                                             [] {
                                                               std::string r;
                                                               for (int i = 0; i < 211; ++i)
                                                                 r += "\xEF\xBF\xBD";
                                                               return r;
                                                             }()},
  };
  for (const Case& c : cases) {
    const std::string cut = cut_window_title(c.in);
    EXPECT_EQ(cut, c.out);
    EXPECT_TRUE(is_valid_utf8(cut));
    EXPECT_LE(utf16_length(cut), 511u);
  }
}

}  // namespace
}  // namespace zarno
