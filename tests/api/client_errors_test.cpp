#include "api/client_errors.h"

#include <gtest/gtest.h>

#include <thread>

#include "encryption/credentials.h"
#include "fixtures/home_dir.h"
#include "fixtures/scripted_server.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::TempHome;

TEST(ClientErrors, PrefixForms) {
  EXPECT_EQ(client_error_message("a@x", "Org", "boom"), "[a@x | Org] boom");
  EXPECT_EQ(client_error_message("a@x", "", "boom"), "[a@x] boom");
  EXPECT_EQ(client_error_message("", "Org", "boom"), "boom");
  EXPECT_EQ(client_error_message("", "", "boom"), "boom");
}

TEST(ClientErrors, ReportIsPostedInTheBackground) {
  struct Case {
    const char* name;
    std::optional<std::string> organization;  // nullopt: no credentials file at all
    bool has_file;
    std::string message;
  };
  const Case cases[] = {
      {"email and organisation", "Acme", true, "[a@x.io | Acme] refresh failed"},
      {"email only", std::nullopt, true, "[a@x.io] refresh failed"},
      {"empty organisation", "", true, "[a@x.io] refresh failed"},
      {"no credentials file", std::nullopt, false, "refresh failed"},
  };
  for (const auto& c : cases) {
    TempHome home;
    ScriptedServer server;
    server.reply("POST", "/api/client-errors", ScriptedReply::text(500, "ignored"));
    if (c.has_file) {
      ASSERT_TRUE(save_credentials("k", "u", "a@x.io", std::nullopt, c.organization).ok());
    }
    console::Capture capture;
    report_client_error(server.url() + "//", "user-7", "desktop_force_refresh", "refresh failed");
    ASSERT_TRUE(server.wait_for_requests(1, 5s)) << c.name;
    const auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/client-errors") << c.name;
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_FALSE(req.has_header("X-API-Key"));
    EXPECT_EQ(req.body,
              R"({"endpoint":"desktop_force_refresh","error_message":")" + c.message +
                  R"(","error_type":"token_refresh_failed","source":"desktop","user_id":"user-7"})")
        << c.name;
    std::this_thread::sleep_for(50ms);  // the reply, whatever its status, prints nothing
    EXPECT_TRUE(capture.lines().empty()) << c.name;
  }
}

TEST(ClientErrors, UnreachablePortalPrintsOneLine) {
  TempHome home;
  console::Capture capture;
  send_client_error_report(testing::unused_local_url(), "", "", "m", "e", "u");
  const auto err = capture.err_lines();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(
      err[0].starts_with("⚠️ Failed to report token refresh error to portal: error sending "
                         "request for url ("))
      << err[0];
  EXPECT_TRUE(capture.out_lines().empty());
}

}  // namespace
}  // namespace zarno
