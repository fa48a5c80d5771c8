// The writers of the credentials file and the key cache change nothing but a regular file of
// their own at their path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "encryption/credentials.h"
#include "encryption/encryption_key.h"
#include "fixtures/home_dir.h"
#include "util/console.h"
#include "util/secret_file.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::TempDir;
using testing::TempHome;

TEST(SecretFilePaths, ALinkOrAFolderAtTheWritersPathIsAnErrorAndLeftAsItWas) {
  TempHome home;
  console::Capture capture;
  struct Writer {
    const char* name;
    fs::path path;
    std::function<Status()> write;
    std::string own_file = "{}";  // a file of the writer's own that it may replace
  };
  const Writer writers[] = {
      {"save_credentials", home.credentials(),
       [] { return save_credentials("k", "u", "e", std::nullopt, std::nullopt); }},
      {"save_session", home.credentials(), [] { return save_session("a", "r", "u", "e"); }},
      {"update_tokens", home.credentials(), [] { return update_tokens("a", "r", "r0"); },
       R"({"refresh_token":"r0"})"},
      {"save_cached_key", home.key_cache(),
       [] { return save_cached_key(std::string(64, 'a'), "device-x", "u"); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir elsewhere;

    // A link to a file elsewhere: neither the link nor its target changes.
    const fs::path target = elsewhere.write("target.json", w.own_file);
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, w.path);
    Status st = w.write();
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("it is a symbolic link"), std::string::npos) << st.error();
    EXPECT_TRUE(fs::is_symlink(w.path));
    EXPECT_EQ(fs::read_symlink(w.path), target);
    EXPECT_EQ(permission_bits(target), 0644u);
    EXPECT_EQ(home.read(target), w.own_file);
    fs::remove(w.path);

    // A link to nothing: nothing is created where it points.
    fs::create_symlink(elsewhere / "missing.json", w.path);
    EXPECT_FALSE(w.write().ok());
    EXPECT_FALSE(fs::exists(elsewhere / "missing.json"));
    fs::remove(w.path);

    // A folder keeps its mode and what it holds.
    fs::create_directory(w.path);
    fs::permissions(w.path, fs::perms(0755));
    home.write(fs::relative(w.path / "inside", home.path()).string(), "x");
    st = w.write();
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("irectory"), std::string::npos) << st.error();
    EXPECT_TRUE(fs::is_directory(w.path));
    EXPECT_EQ(permission_bits(w.path), 0755u);
    EXPECT_EQ(home.read(w.path / "inside"), "x");
    fs::remove_all(w.path);

    // Only the writer's own regular file is made owner-only and replaced.
    home.write(w.path.filename().string(), w.own_file);
    fs::permissions(w.path, fs::perms(0644));
    ASSERT_TRUE(w.write().ok());
    EXPECT_EQ(permission_bits(w.path), 0600u);
    EXPECT_NE(home.read(w.path), w.own_file);
    fs::remove(w.path);
  }
  // No temporary file is left behind by a refused write.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// A FIFO (or a device, through a link) at a reader's path is refused at once: nothing waits for a
// writer that never comes, and the reader answers as for an unreadable file.
TEST(SecretFilePaths, AFifoAtTheReadersPathIsRefusedWithoutWaiting) {
  using namespace std::chrono_literals;
  TempHome home;
  console::Capture capture;
  struct Reader {
    const char* name;
    fs::path path;
    std::function<bool()> reads_something;
  };
  const Reader readers[] = {
      {"has_credentials", home.credentials(), [] { return has_credentials(); }},
      {"get_user_email", home.credentials(), [] { return get_user_email().ok(); }},
      {"load_credentials", home.credentials(), [] { return load_credentials().ok(); }},
      {"load_cached_key", home.key_cache(),
       [] {
         auto key = load_cached_key("device-x", "u");
         return key.ok() && key->has_value();
       }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(::mkfifo(r.path.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, r.reads_something);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "the reader waits on the FIFO";
    EXPECT_FALSE(answer.get());
    const auto read = read_file_bytes(r.path);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("it is not a regular file"), std::string::npos) << read.error();
    fs::remove(r.path);
    fs::create_symlink("/dev/zero", r.path);
    EXPECT_FALSE(r.reads_something());
    fs::remove(r.path);
  }
}

}  // namespace
}  // namespace zarno
