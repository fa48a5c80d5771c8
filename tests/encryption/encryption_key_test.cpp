#include "encryption/encryption_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "encryption/credentials.h"
#include "fixtures/home_dir.h"
#include "fixtures/scripted_server.h"
#include "platform/host_name.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::TempHome;

const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
const std::string kOtherKey(64, 'e');

// A fixed host name, a temporary home and a scripted portal behind PORTAL_URL.
class KeyFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_host_name_source([this]() -> Result<std::string> { return host_; });
  }
  void TearDown() override { platform::set_host_name_source(nullptr); }

  void reply_key(const std::string& key) {
    server_.reply("GET", "/api/encryption-keys",
                  ScriptedReply::json(200, {{"encryption_key", key}, {"device_id", "device-x"}}));
  }

  std::string host_ = "my host";
  TempHome home_;
  ScriptedServer server_;
  testing::ScopedEnv portal_{"PORTAL_URL", server_.url().c_str()};
  console::Capture capture_;
};

TEST_F(KeyFetch, MissThenHitAndTheCacheForm) {
  reply_key(kKey);
  auto first = fetch_encryption_key("tok-1", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, kKey);
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/encryption-keys?device_id=device-my%20host");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].body, "");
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
  EXPECT_EQ(cache.find(kKey), std::string::npos);
  EXPECT_TRUE(cached->created_at.ends_with("+00:00"));
  EXPECT_EQ(xor_with_key(*base64_decode(cached->encrypted_key), "device-my host"), kKey);
  struct stat st {};
  ASSERT_EQ(::stat(home_.key_cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  capture_.clear();
  auto second = fetch_encryption_key("tok-2", std::nullopt);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, kKey);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{"✅ Loaded encryption key from cache",
                                                            "🔑 Using cached encryption key"}));
}

TEST_F(KeyFetch, CacheForAnotherDeviceOrUserIsRefetchedAndRewritten) {
  reply_key(kKey);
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
    ASSERT_TRUE(save_cached_key(kOtherKey, c.device, c.user).ok());
    auto key = fetch_encryption_key("tok", "user-b");
    ASSERT_TRUE(key.ok()) << c.name << ": " << key.error();
    EXPECT_EQ(*key, c.fetches ? kKey : kOtherKey) << c.name;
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
  reply_key(kKey);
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
    auto key = fetch_encryption_key("tok", std::nullopt);
    ASSERT_TRUE(key.ok()) << cache;
    EXPECT_EQ(*key, kKey);
    EXPECT_EQ(server_.request_count(), 1u) << cache;
    EXPECT_EQ(capture_.out_lines().front(), "🔑 Fetching encryption key from server...") << cache;
    EXPECT_TRUE(parse_cached_key(home_.read(home_.key_cache())).ok());
  }
}

TEST_F(KeyFetch, ServerFailures) {
  // A refused status: the status text and the body; the cache is not touched.
  server_.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(403, "no device for you"));
  auto r = fetch_encryption_key("tok", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "API returned 403 Forbidden: no device for you");
  EXPECT_FALSE(std::filesystem::exists(home_.key_cache()));

  // A body that is not the reply record: at most 100 characters, cut between characters, and
  // the key never shown.
  std::string multibyte;
  for (int i = 0; i < 120; ++i) multibyte += "\xc3\xa9";
  const std::pair<std::string, std::string> bodies[] = {
      {"not json at all", "not json at all"},
      {multibyte, multibyte.substr(0, 200)},
      {R"({"encryption_key":")" + kKey + R"("})", R"({"encryption_key":"***"})"},
      {"<html>" + kKey + "</html>", "<html>***</html>"},
      {R"({"encryption_key":")" + kKey + R"(", "device_id": 5})",
       R"({"encryption_key":"***", "device_id": 5})"},
  };
  for (const auto& [body, preview] : bodies) {
    server_.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(200, body));
    r = fetch_encryption_key("tok", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to parse response: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" - Body: " + preview)) << r.error();
    EXPECT_EQ(r.error().find(kKey), std::string::npos);
  }
  // Without device_id the reply is refused even with a valid key.
  server_.set_reply("GET", "/api/encryption-keys",
                    ScriptedReply::json(200, {{"encryption_key", kKey}}));
  r = fetch_encryption_key("tok", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("missing field `device_id`"), std::string::npos) << r.error();

  // A fetched key that is not 64 hex digits is an error, and nothing is cached.
  for (const std::string& bad : {std::string(""), std::string(63, 'a'), std::string(64, 'g')}) {
    server_.set_reply("GET", "/api/encryption-keys",
                      ScriptedReply::json(200, {{"encryption_key", bad}, {"device_id", "d"}}));
    r = fetch_encryption_key("tok", std::nullopt);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Invalid encryption key from server: expected 64 hexadecimal digits");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.key_cache()));
  for (const auto& line : capture_.out_lines()) EXPECT_EQ(line.find(kKey), std::string::npos);
}

TEST_F(KeyFetch, HostNameFailureComesFirst) {
  platform::set_host_name_source(
      []() -> Result<std::string> { return Error{"Operation not permitted (os error 1)"}; });
  auto r = fetch_encryption_key("tok", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to get hostname: Operation not permitted (os error 1)");
  EXPECT_TRUE(capture_.lines().empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(KeyCache, XorRoundTripsForAnyLength) {
  const std::string device = "device-abc";
  for (size_t n : {0u, 1u, 9u, 10u, 11u, 64u, 1000u}) {
    std::string key;
    for (size_t i = 0; i < n; ++i) key += static_cast<char>('0' + i % 10);
    EXPECT_EQ(xor_with_key(xor_with_key(key, device), device), key) << n;
  }
  EXPECT_EQ(xor_with_key("abc", std::string("\x01\x02", 2)), "``b");
}

TEST(KeyCache, ReaderRules) {
  EXPECT_TRUE(parse_cached_key(R"(["d",null,"k","t"])").ok());
  EXPECT_TRUE(parse_cached_key(R"({"device_id":"d","encrypted_key":"k","created_at":"t"})").ok());
  EXPECT_FALSE(parse_cached_key(R"({"device_id":"d","encrypted_key":"k"})").ok());
  EXPECT_NE(parse_cached_key(R"({"device_id":"d","device_id":"d"})").error().find("duplicate"),
            std::string::npos);
  EXPECT_NE(parse_cached_key("[]").error().find("struct CachedKey"), std::string::npos);
  EXPECT_NE(parse_key_response("null").error().find("struct KeyResponse"), std::string::npos);
  EXPECT_FALSE(parse_key_response(R"({"encryption_key":null,"device_id":"d"})").ok());
}

TEST(KeyCache, MaskKeyMaterial) {
  EXPECT_EQ(mask_key_material(R"({"encryption_key" : "abc\"def", "x":1})"),
            R"({"encryption_key" : "***", "x":1})");
  EXPECT_EQ(mask_key_material(R"({"encryption_key":12})"), R"({"encryption_key":"***"})");
  EXPECT_EQ(mask_key_material(std::string(31, 'f') + " " + std::string(32, 'F')),
            std::string(31, 'f') + " ***");
  EXPECT_EQ(mask_key_material("plain text"), "plain text");
}

}  // namespace
}  // namespace zarno
