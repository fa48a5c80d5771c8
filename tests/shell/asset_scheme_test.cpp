#include "shell/asset_scheme.h"

#include <gtest/gtest.h>

#include "fixtures/brotli.h"

namespace zarno::shell {
namespace {

using testing::brotli;

TEST(AssetScheme, ServesExactPathsAndPutsThePolicyOnTheEntryPageOnly) {
  const std::string page = "<p>page</p>", script = "let x = 1;";
  const std::string page_z = brotli(page), script_z = brotli(script);
  const EmbeddedAsset entries[] = {
      {"/index.html", "text/html", reinterpret_cast<const uint8_t*>(page_z.data()), page_z.size(),
       page.size()},
      {"/assets/a.js", "text/javascript", reinterpret_cast<const uint8_t*>(script_z.data()),
       script_z.size(), script.size()},
  };
  const AssetTable table{entries};
  AppContext context;
  context.assets = &table;
  context.content_security_policy = "default-src 'self'";
  WindowConfig main;
  main.entry_page = "index.html";
  context.windows.push_back(main);

  auto index = serve_asset_request(context, "zarno://app/index.html");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, page);
  EXPECT_EQ(index.content_type, "text/html");
  ASSERT_EQ(index.headers.size(), 1u);
  EXPECT_EQ(index.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(index.headers[0].second, "default-src 'self'");
  // Query and fragment are not part of the path.
  EXPECT_EQ(serve_asset_request(context, "zarno://app/index.html?x=1#top").status, 200);

  auto js = serve_asset_request(context, "zarno://app/assets/a.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, script);
  EXPECT_TRUE(js.headers.empty());

  for (const char* miss :
       {"zarno://app/Index.html", "zarno://app/", "zarno://app", "zarno://other/index.html",
        "zarno://appx/index.html", "zarno://app/assets/A.js", "zarno://app/assets/a.js/",
        "zarno://app/assets/%61.js", "zarno://app//index.html", "https://app/index.html",
        "file:///index.html"})
    EXPECT_EQ(serve_asset_request(context, miss).status, 404) << miss;
}

TEST(AssetScheme, AnswerAddressesCarryTheirTokenAndNeverNameAnAsset) {
  const std::string token = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  EXPECT_EQ(answer_url(token), "zarno://app/__answer/" + token);
  EXPECT_EQ(answer_token(answer_url(token)), token);
  EXPECT_EQ(answer_token(answer_url(token) + "?x=1#y"), token);
  for (const char* other : {"zarno://app/index.html", "zarno://other/__answer/x",
                            "https://app/__answer/x", "zarno://app/x/__answer/y", ""})
    EXPECT_FALSE(answer_token(other)) << other;
  // Even an asset stored under that path is not served from it.
  const std::string body = "[1]", body_z = brotli(body);
  const EmbeddedAsset entries[] = {{"/__answer/x", "application/json",
                                    reinterpret_cast<const uint8_t*>(body_z.data()),
                                    body_z.size(), body.size()}};
  const AssetTable table{entries};
  AppContext context;
  context.assets = &table;
  EXPECT_EQ(serve_asset_request(context, "zarno://app/__answer/x").status, 404);
}

TEST(AssetScheme, OwnOriginTest) {
  EXPECT_EQ(asset_url("index.html"), "zarno://app/index.html");
  EXPECT_TRUE(is_app_uri("zarno://app/index.html"));
  EXPECT_TRUE(is_app_uri("zarno://app/"));
  for (const char* other : {"zarno://app", "zarno://app.evil/", "zarno://apps/", "ZARNO://app/",
                            "https://app/", "about:blank", ""})
    EXPECT_FALSE(is_app_uri(other)) << other;
}

}  // namespace
}  // namespace zarno::shell
