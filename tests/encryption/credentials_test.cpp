#include "encryption/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "fixtures/home_dir.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::TempHome;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(Credentials, SaveCredentialsWritesTheNineLineForm) {
  TempHome home;
  ASSERT_TRUE(save_credentials("key-1", "user-1", "a@b.c", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(home.read(home.credentials()),
            "{\n"
            "  \"api_key\": \"key-1\",\n"
            "  \"access_token\": null,\n"
            "  \"refresh_token\": null,\n"
            "  \"user_id\": \"user-1\",\n"
            "  \"user_email\": \"a@b.c\",\n"
            "  \"organization_id\": null,\n"
            "  \"organization_name\": null\n"
            "}");
  EXPECT_EQ(mode_of(home.credentials()), 0600u);

  // Escapes by the JSON writer's rules; other characters stay UTF-8.
  ASSERT_TRUE(save_credentials("k", "u", "e", "org-1", "Caf\xc3\xa9 \"Q\"\\\n\x01").ok());
  const auto text = home.read(home.credentials());
  EXPECT_NE(text.find("  \"organization_name\": \"Caf\xc3\xa9 \\\"Q\\\"\\\\\\n\\u0001\"\n}"),
            std::string::npos)
      << text;
  auto round = load_credentials();
  ASSERT_TRUE(round.ok()) << round.error();
  EXPECT_EQ(round->organization_name, "Caf\xc3\xa9 \"Q\"\\\n\x01");
  EXPECT_EQ(round->organization_id, "org-1");
}

TEST(Credentials, ReaderTable) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    std::string error_part;  // for failures
  };
  const Case cases[] = {
      {"all null", R"({"api_key":null})", true, ""},
      {"empty object", "{}", true, ""},
      {"extra key skipped", R"({"api_key":"k","theme":{"x":[1,2]}})", true, ""},
      {"array form", R"(["k",null,null,"u",null,null,null])", true, ""},
      {"surrounding whitespace", " \n{\"api_key\":\"k\"}\n\t ", true, ""},
      {"empty file", "", false, "EOF while parsing a value at line 1 column 0"},
      {"broken json", R"({"api_key":)", false, "at line 1 column 11"},
      {"trailing text", R"({"api_key":"k"} x)", false, "trailing characters"},
      {"duplicate key", R"({"api_key":"k","user_id":"a","user_id":"b"})", false,
       "duplicate field `user_id`"},
      {"number for text", R"({"user_id":42})", false,
       "invalid type: integer `42`, expected a string"},
      {"bool for text", R"({"api_key":true})", false, "expected a string"},
      {"byte-order mark", "\xEF\xBB\xBF{\"api_key\":\"k\"}", false,
       "expected value at line 1 column 1"},
      {"not UTF-8", "{\"api_key\":\"k\xff\"}", false, "invalid unicode code point"},
      {"top-level string", R"("k")", false, "expected struct StoredCredentials"},
      {"top-level number", "7", false,
       "invalid type: integer `7`, expected struct StoredCredentials"},
      {"long array", R"(["k",null,null,null,null,null,null,null])", false, "line 1"},
      {"key case matters", R"({"API_KEY":"k"})", true, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_credentials(c.text);
    EXPECT_EQ(r.ok(), c.parses) << c.name << ": " << (r.ok() ? "" : r.error());
    if (!r.ok()) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
  auto arr = parse_credentials(R"(["k",null,null,"u",null,null,null])");
  EXPECT_EQ(arr->api_key, "k");
  EXPECT_EQ(arr->user_id, "u");
  EXPECT_FALSE(parse_credentials(R"({"API_KEY":"k"})")->api_key.has_value());
}

TEST(Credentials, GettersAndHasCredentials) {
  TempHome home;
  // No file: the file system's error, not the getter's message.
  auto missing = get_api_key();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(has_credentials());

  home.write(".zarno_credentials.json", R"({"api_key":null,"user_email":"e@x"})");
  EXPECT_EQ(get_api_key().error(), "No API key found");
  EXPECT_EQ(get_access_token().error(), "No access token found");
  EXPECT_EQ(get_refresh_token().error(), "No refresh token found");
  EXPECT_EQ(get_user_id().error(), "No user ID found");
  EXPECT_EQ(get_organization_name().error(), "No organization name found");
  EXPECT_EQ(*get_user_email(), "e@x");
  EXPECT_FALSE(has_credentials());

  home.write(".zarno_credentials.json", R"({"api_key":""})");
  EXPECT_EQ(*get_api_key(), "");
  EXPECT_TRUE(has_credentials());

  home.write(".zarno_credentials.json", R"({"access_token":"tok"})");
  EXPECT_TRUE(has_credentials());
  EXPECT_EQ(*get_access_token(), "tok");
  EXPECT_EQ(get_user_id().error(), "No user ID found");

  home.write(".zarno_credentials.json", R"({"api_key":"k","user_id":"a","user_id":"b"})");
  EXPECT_EQ(get_api_key().error(), "duplicate field `user_id` at line 1 column 38");
  EXPECT_FALSE(has_credentials());
  home.write(".zarno_credentials.json", "");
  EXPECT_FALSE(get_api_key().ok());
  EXPECT_FALSE(has_credentials());
}

TEST(Credentials, SaveSessionKeepsKeyAndOrganisation) {
  TempHome home;
  ASSERT_TRUE(save_credentials("key", "u1", "old@x", "org", "Org Name").ok());
  ASSERT_TRUE(save_session("acc", "ref", "u2", "new@x").ok());
  auto c = load_credentials();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, (StoredCredentials{"key", "acc", "ref", "u2", "new@x", "org", "Org Name"}));

  // A broken or empty file counts as an empty record.
  for (const std::string broken : {"", "not json", R"({"api_key":1})"}) {
    home.write(".zarno_credentials.json", broken);
    ASSERT_TRUE(save_session("a", "r", "u", "e").ok());
    EXPECT_EQ(*load_credentials(),
              (StoredCredentials{std::nullopt, "a", "r", "u", "e", std::nullopt, std::nullopt}));
  }
  // save_credentials writes both tokens null again, over stored ones.
  ASSERT_TRUE(save_credentials("k2", "u", "e", std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(load_credentials()->access_token.has_value());
}

TEST(Credentials, UpdateTokens) {
  TempHome home;
  console::Capture capture;
  // The stored login is the refreshed one: both tokens change, the other fields are kept, and a
  // key outside the record is lost at the write.
  home.write(".zarno_credentials.json",
             R"({"api_key":"k","refresh_token":"r1","user_id":"u","organization_name":"O","extra":"gone"})");
  ASSERT_TRUE(update_tokens("a2", "r2", "r1").ok());
  EXPECT_EQ(*load_credentials(),
            (StoredCredentials{"k", "a2", "r2", "u", std::nullopt, std::nullopt, "O"}));
  EXPECT_EQ(home.read(home.credentials()).find("extra"), std::string::npos);
  EXPECT_EQ(capture.out_lines(), std::vector<std::string>{"💾 Refreshed tokens saved to disk"});

  // A refresh that a logout or another login overtook writes nothing: no file comes back, and
  // another login's record (or one that cannot be checked) stays as it is.
  const char* other_login = R"({"api_key":"k2","refresh_token":"other","user_id":"u2"})";
  const char* not_utf8 = "{\"api_key\":\"\xff\"}";
  const std::optional<std::string> files[] = {std::nullopt, other_login, "{{{",
                                              R"({"api_key":"k"})", not_utf8};
  for (const auto& file : files) {
    SCOPED_TRACE(file.value_or("no file"));
    std::filesystem::remove(home.credentials());
    if (file) home.write(".zarno_credentials.json", *file);
    capture.clear();
    const Status st = update_tokens("a3", "r3", "r2");
    ASSERT_FALSE(st.ok());
    if (file != not_utf8) {
      EXPECT_EQ(st.error(), kStoredLoginChanged);
    }
    if (file) {
      EXPECT_EQ(home.read(home.credentials()), *file);
    } else {
      EXPECT_FALSE(std::filesystem::exists(home.credentials()));
    }
    EXPECT_TRUE(capture.out_lines().empty());
  }
  std::filesystem::remove(home.credentials());
  std::filesystem::create_directory(home.credentials());
  const Status st = update_tokens("a5", "r5", "r2");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("directory"), std::string::npos) << st.error();
  EXPECT_TRUE(std::filesystem::is_directory(home.credentials()));
}

TEST(Credentials, ExistingFileBecomesOwnerOnlyAndNoTempFilesRemain) {
  TempHome home;
  console::Capture capture;
  const auto p = home.write(".zarno_credentials.json", R"({"api_key":"k","refresh_token":"r0"})");
  std::filesystem::permissions(p, std::filesystem::perms(0644));
  ASSERT_TRUE(update_tokens("a", "r", "r0").ok());
  EXPECT_EQ(mode_of(p), 0600u);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(Credentials, DeleteTwiceSucceeds) {
  TempHome home;
  ASSERT_TRUE(save_credentials("k", "u", "e", std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(delete_credentials().ok());
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_TRUE(delete_credentials().ok());
  EXPECT_FALSE(has_credentials());
}

TEST(Credentials, ConcurrentWritersAlwaysLeaveAParseableFile) {
  TempHome home;
  console::Capture capture;
  home.write(".zarno_credentials.json",
             R"({"api_key":"key","refresh_token":"ref-start","organization_name":"Org"})");
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      if (!load_credentials().ok()) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 16; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 8; ++i) {
        // Each update spends the token stored before it; one that lost the race tries again.
        const std::string n = std::to_string(t) + "-" + std::to_string(i);
        while (!update_tokens("acc-" + n, "ref-" + n, get_refresh_token().value_or("")).ok()) {
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  auto c = load_credentials();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->api_key, "key");
  EXPECT_EQ(c->organization_name, "Org");
  ASSERT_TRUE(c->access_token.has_value());
  // Both tokens come from the same update.
  EXPECT_EQ(c->access_token->substr(4), c->refresh_token->substr(4));
  EXPECT_EQ(capture.out_lines().size(), 128u);
}

}  // namespace
}  // namespace zarno
