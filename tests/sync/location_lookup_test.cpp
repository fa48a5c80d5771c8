#include "sync/location_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixtures/scripted_server.h"
#include "testing/fake_clock.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;
using namespace std::chrono_literals;

TEST(LocationLookupTest, TakesShortPrintableStringsWhateverTheStatus) {
  ScriptedServer server;
  const std::string long_name(201, 'a');
  std::string u200;
  for (int i = 0; i < 200; ++i) u200 += "\xC3\xBC";
  struct Case {
    ScriptedReply reply;
    std::optional<std::string> city;
    std::optional<std::string> country;
  } cases[] = {
      {ScriptedReply::text(200, R"({"city":"Oslo","country":"Norway","lat":1})"), "Oslo", "Norway"},
      {ScriptedReply::text(500, R"({"city":"Rome","country":null})"), "Rome", std::nullopt},
      {ScriptedReply::text(200, R"({"city":5,"country":"Peru"})"), std::nullopt, "Peru"},
      {ScriptedReply::text(200, "not json"), std::nullopt, std::nullopt},
      {ScriptedReply::text(200, R"(["Oslo"])"), std::nullopt, std::nullopt},
      // Control characters (C0, DEL, C1) go; what is left must be 1 to 200 characters.
      {ScriptedReply::text(200,
                           R"({"city":"Os\u0000lo\r\n\u001b[2J","country":"No\u007fr\u0085way"})"),
       "Oslo[2J", "Norway"},
      {ScriptedReply::text(200, R"({"city":"\n\t","country":""})"), std::nullopt, std::nullopt},
      {ScriptedReply::text(
           200, R"({"city":")" + long_name + R"(","country":")" + std::string(200, 'b') + R"("})"),
       std::nullopt, std::string(200, 'b')},
      // Characters, not bytes: 200 two-byte letters fit.
      {ScriptedReply::text(200, R"({"city":")" + u200 + R"(","country":"Z\u00fcrich"})"), u200,
       "Z\xC3\xBC"
       "rich"},
      // Read without a tree: deep nesting beside the two members is skipped.
      {ScriptedReply::text(200, R"({"city":"Oslo","deep":)" + std::string(30'000, '[') +
                                    std::string(30'000, ']') + R"(,"country":"Norway"})"),
       "Oslo", "Norway"},
  };
  for (const auto& c : cases) {
    server.set_reply("GET", "/json/", c.reply);
    const auto location = lookup_location(server.url(), 5s);
    EXPECT_EQ(location.city, c.city) << c.reply.body;
    EXPECT_EQ(location.country, c.country) << c.reply.body;
  }
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/json/");
  EXPECT_FALSE(req.has_header("apikey"));
  EXPECT_FALSE(req.has_header("Authorization"));
  EXPECT_TRUE(lookup_location(testing::unused_local_url(), 5s).empty());
}

// A service that accepts the connection and never answers costs the look-up its own limit.
TEST(LocationLookupTest, AServiceThatNeverAnswersEndsAtTheLimit) {
  ScriptedServer server;
  ScriptedReply never = ScriptedReply::json(200, {{"city", "Oslo"}});
  never.delay = 1h;
  server.set_reply("GET", "/json/", never);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(lookup_location(server.url(), 300ms).empty());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
}

TEST(LocationCacheTest, KeepsAFindForTheSessionAndRetriesANothingHourly) {
  ScriptedServer server;
  FakeClock clock;
  const std::string url = server.url();
  server.set_reply("GET", "/json/", ScriptedReply::text(500, "down"));

  LocationCache cache;
  EXPECT_TRUE(cache.get(url, 5s, clock).empty());
  clock.advance(59min);
  EXPECT_TRUE(cache.get(url, 5s, clock).empty());
  EXPECT_EQ(server.request_count(), 1u);

  server.set_reply("GET", "/json/", ScriptedReply::json(200, {{"city", "Oslo"}}));
  clock.advance(1min);
  EXPECT_EQ(cache.get(url, 5s, clock).city, "Oslo");
  clock.advance(48h);
  server.set_reply("GET", "/json/", ScriptedReply::json(200, {{"city", "Rome"}}));
  EXPECT_EQ(cache.get(url, 5s, clock).city, "Oslo");
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace zarno
