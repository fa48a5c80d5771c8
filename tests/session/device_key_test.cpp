#include "session/device_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "encryption/encryption_key.h"
#include "fixtures/home_dir.h"
#include "fixtures/scripted_server.h"
#include "testing/fake_services.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::TempHome;

const std::string kFetchedKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
const std::string kCachedOtherKey(64, 'e');

// A fixed host name, a temporary home and a scripted portal behind PORTAL_URL.
class KeyFetch : public ::testing::Test {
 protected:

  void reply_key(const std::string& key) {
    server_.reply("GET", "/api/encryption-keys",
                  ScriptedReply::json(200, {{"encryption_key", key}, {"device_id", "device-x"}}));
  }

  FakeSystemInfo system_{std::string("my host")};
  TempHome home_;
  ScriptedServer server_;
  testing::ScopedEnv portal_{"PORTAL_URL", server_.url().c_str()};
  console::Capture capture_;
};

TEST_F(KeyFetch, MissThenHitAndTheCacheForm) {
  reply_key(kFetchedKey);
  auto first = session::device_key(system_, "tok-1", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, kFetchedKey);
  // The device id is this computer's; the request's form is the key request's.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/api/encryption-keys?device_id=device-my%20host");
  EXPECT_EQ(capture_.out_lines(),
            (std::vector<std::string>{"🔑 Fetching encryption key from server...",
                                      "✅ Encryption key fetched successfully",
                                      "💾 Encryption key cached locally (user: unknown)"}));

  const std::string cache = home_.read(home_.key_cache());
  auto cached = parse_cached_key(cache);
  ASSERT_TRUE(cached.ok()) << cached.error();
  EXPECT_EQ(cache, render_cached_key(*cached));
  EXPECT_TRUE(
      cache.starts_with(R"({"device_id":"device-my host","user_id":null,"encrypted_key":")"))
      << cache;
  EXPECT_EQ(cache.find(kFetchedKey), std::string::npos);
  EXPECT_TRUE(cached->created_at.ends_with("+00:00"));
  EXPECT_EQ(xor_with_key(*base64_decode(cached->encrypted_key), "device-my host"), kFetchedKey);
  struct stat st {};
  ASSERT_EQ(::stat(home_.key_cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  capture_.clear();
  auto second = session::device_key(system_, "tok-2", std::nullopt);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, kFetchedKey);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{"✅ Loaded encryption key from cache",
                                                            "🔑 Using cached encryption key"}));
}

TEST_F(KeyFetch, CacheForAnotherDeviceOrUserIsRefetchedAndRewritten) {
  reply_key(kFetchedKey);
  struct Case {
    const char* name;
    std::string device;
    std::optional<std::string> user;
    std::string line;  // printed about the cache, "" for none
    bool fetches;
  };
  const Case cases[] = {
      {"other device", "device-elsewhere", "user-b",
       "⚠️ Cached key is for different device, ignoring", true},
      {"other user", "device-my host", "user-a",
       "⚠️ Cached key belongs to different user (user-a), fetching new key", true},
      {"null user matches", "device-my host", std::nullopt, "", false},
      {"same user", "device-my host", "user-b", "", false},
  };
  for (const auto& c : cases) {
    capture_.clear();
    server_.clear_requests();
    ASSERT_TRUE(save_cached_key(kCachedOtherKey, c.device, c.user).ok());
    auto key = session::device_key(system_, "tok", "user-b");
    ASSERT_TRUE(key.ok()) << c.name << ": " << key.error();
    EXPECT_EQ(*key, c.fetches ? kFetchedKey : kCachedOtherKey) << c.name;
    EXPECT_EQ(server_.request_count(), c.fetches ? 1u : 0u) << c.name;
    const auto lines = capture_.out_lines();
    if (!c.line.empty()) {
      EXPECT_EQ(lines.at(1), c.line) << c.name;
    }
    if (c.fetches) {
      auto cached = parse_cached_key(home_.read(home_.key_cache()));
      EXPECT_EQ(cached->device_id, "device-my host") << c.name;
      EXPECT_EQ(cached->user_id, "user-b") << c.name;
      EXPECT_EQ(lines.back(), "💾 Encryption key cached locally (user: user-b)");
    }
  }
}

TEST_F(KeyFetch, UnusableCacheIsAMissWithoutMessage) {
  reply_key(kFetchedKey);
  const std::string bad_caches[] = {
      "",
      "{broken",
      R"({"device_id":"device-my host","user_id":null,"encrypted_key":"AAAA","created_at":"x"})",
      R"({"device_id":"device-my host","user_id":null,"encrypted_key":"not base64!","created_at":"x"})",
      R"({"device_id":"device-my host","encrypted_key":"AAAA"})",
  };
  for (const auto& cache : bad_caches) {
    home_.write(".zarno_encryption_key.json", cache);
    capture_.clear();
    server_.clear_requests();
    auto key = session::device_key(system_, "tok", std::nullopt);
    ASSERT_TRUE(key.ok()) << cache;
    EXPECT_EQ(*key, kFetchedKey);
    EXPECT_EQ(server_.request_count(), 1u) << cache;
    EXPECT_EQ(capture_.out_lines().front(), "🔑 Fetching encryption key from server...") << cache;
    EXPECT_TRUE(parse_cached_key(home_.read(home_.key_cache())).ok());
  }
}

TEST_F(KeyFetch, HostNameFailureComesFirst) {
  system_.set_host_name(Error{"Operation not permitted (os error 1)"});
  auto r = session::device_key(system_, "tok", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to get hostname: Operation not permitted (os error 1)");
  EXPECT_TRUE(capture_.lines().empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

// A refused fetch leaves the cache as it was: nothing is written.
TEST_F(KeyFetch, AFailedFetchCachesNothing) {
  server_.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(403, "no device for you"));
  auto r = session::device_key(system_, "tok", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "API returned 403 Forbidden: no device for you");
  server_.set_reply("GET", "/api/encryption-keys",
                    ScriptedReply::json(200, {{"encryption_key", std::string(63, 'a')},
                                              {"device_id", "d"}}));
  EXPECT_FALSE(session::device_key(system_, "tok", std::nullopt).ok());
  EXPECT_FALSE(std::filesystem::exists(home_.key_cache()));
}

}  // namespace
}  // namespace zarno
