#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/temp_dir.h"

namespace zarno::platform {
namespace {

using zarno::testing::TempDir;

TEST(TimeZoneTest, TzVariableComesFirstInEveryForm) {
  TempDir dir;
  const auto file = dir.write("timezone", "America/New_York\n");
  struct Case {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {":/usr/share/zoneinfo/UTC", "UTC"},
      {"", "America/New_York"},  // empty TZ names nothing: the file decides
  };
  for (const auto& c : cases) {
    const auto zone = time_zone_name_from(std::string(c.tz), file, dir / "no-link");
    ASSERT_TRUE(zone.ok()) << c.tz;
    EXPECT_EQ(*zone, c.expected) << c.tz;
  }
}

TEST(TimeZoneTest, FileThenLocaltimeLinkThenError) {
  TempDir dir;
  const auto file = dir.write("timezone", "  Europe/Madrid  \nignored\n");
  auto zone = time_zone_name_from(std::nullopt, file, dir / "no-link");
  ASSERT_TRUE(zone.ok());
  EXPECT_EQ(*zone, "Europe/Madrid");

  std::filesystem::create_symlink("/usr/share/zoneinfo/Australia/Sydney", dir / "localtime");
  zone = time_zone_name_from(std::nullopt, dir / "missing", dir / "localtime");
  ASSERT_TRUE(zone.ok());
  EXPECT_EQ(*zone, "Australia/Sydney");

  std::filesystem::create_symlink("/somewhere/else", dir / "odd-link");
  zone = time_zone_name_from(std::nullopt, dir.write("empty", ""), dir / "odd-link");
  ASSERT_FALSE(zone.ok());
  EXPECT_EQ(zone.error(), "No system time zone is configured");
}

}  // namespace
}  // namespace zarno::platform
