#include "util/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"

namespace zarno::http {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedServer;

TEST(HttpClient, SendsMethodRawTargetHeadersAndBody) {
  ScriptedServer server;
  server.reply("POST", "//api/x", ScriptedReply::json(201, {{"ok", true}}));
  HttpClient client;
  auto r = client.post(server.url() + "//api/x?device_id=a%20b&q=1+2",
                       {{"Content-Type", "application/json"}, {"X-Custom", "v1"}}, R"({"a":1})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->header("content-type"), "application/json");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "//api/x?device_id=a%20b&q=1+2");
  EXPECT_EQ(reqs[0].path, "//api/x");
  EXPECT_EQ(reqs[0].query, "device_id=a%20b&q=1+2");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("X-Custom"), "v1");
  // No header of the client's own beyond what HTTP needs.
  for (const char* name : {"User-Agent", "Accept-Encoding", "Expect"})
    EXPECT_FALSE(reqs[0].has_header(name)) << name;
  EXPECT_EQ(reqs[0].body, R"({"a":1})");
}

TEST(HttpClient, MethodsAndBodiesWithoutContentType) {
  ScriptedServer server;
  HttpClient client;
  for (const std::string method : {"GET", "DELETE", "PATCH", "PUT"}) {
    Request req;
    req.method = method;
    req.url = server.url() + "/m";
    if (method == "PATCH") req.body = "raw";
    auto r = client.send(req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 404);  // the fallback reply is still a response
  }
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[2].method, "PATCH");
  EXPECT_EQ(reqs[2].body, "raw");
  EXPECT_FALSE(reqs[2].has_header("Content-Type"));
  EXPECT_EQ(reqs[3].method, "PUT");
}

TEST(HttpClient, AddressesForConsoleLinesLoseTheirUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@host:8080/api?x=1", "http://host:8080/api?x=1"},
      {"https://user@host", "https://host"},
      {"https://a:b@c@host/p@q", "https://host/p@q"},  // the authority ends at the first "/"
      {"http://host/path@x?u=a@b#c@d", "http://host/path@x?u=a@b#c@d"},
      {"user:secret@host/x", "host/x"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
      {"", ""},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(without_userinfo(address), shown) << address;
}

TEST(HttpClient, StatusTexts) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {201, "201 Created"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
  Response r;
  r.status = 401;
  EXPECT_EQ(r.status_text(), "401 Unauthorized");
}

TEST(HttpClient, RedirectsAreNotFollowed) {
  ScriptedServer server;
  ScriptedReply redirect = ScriptedReply::text(302, "moved");
  redirect.headers = {{"Location", server.url() + "/elsewhere"}};
  server.reply("GET", "/start", redirect);
  HttpClient client;
  auto r = client.get(server.url() + "/start");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->status_text(), "302 Found");
  EXPECT_EQ(r->header("Location"), server.url() + "/elsewhere");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, RefusesBadAddressesAndHeadersBeforeSending) {
  ScriptedServer server;
  HttpClient client;
  const std::pair<std::string, std::string> bad_urls[] = {
      {"", "Invalid URL"},
      {"ftp://127.0.0.1/x", "only http and https"},
      {"file:///etc/passwd", "only http and https"},
      {"127.0.0.1:" + std::to_string(server.port()) + "/x", "Invalid URL"},
      {"/api/desktop/auth", "Invalid URL"},
      {server.url() + "/a\r\nX: y", "Invalid URL"},
  };
  for (const auto& [url, expected] : bad_urls) {
    auto r = client.get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().find(expected), std::string::npos) << url << " -> " << r.error();
  }
  const Header bad_headers[] = {{"Authorization", "Bearer a\r\nX-Evil: 1"},
                                {"Authorization", "Bearer a\nb"},
                                {"Authorization", std::string("Bearer a\0b", 10)},
                                {"Bad Name", "v"},
                                {"", "v"}};
  for (const auto& h : bad_headers) {
    auto r = client.get(server.url() + "/h", {h});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().find("Bearer"), std::string::npos) << "value leaked: " << r.error();
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, ResponseBodyIsCapped) {
  ScriptedServer server;
  server.reply("GET", "/big", ScriptedReply::text(200, std::string(2000, 'x')));
  server.reply("GET", "/fits", ScriptedReply::text(200, std::string(1000, 'y')));
  HttpClient client(ClientOptions{.max_response_bytes = 1000});
  auto big = client.get(server.url() + "/big");
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("exceeds 1000 bytes"), std::string::npos) << big.error();
  auto fits = client.get(server.url() + "/fits");
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->body.size(), 1000u);
}

TEST(HttpClient, HungServerFailsWithinTheTimeLimit) {
  ScriptedServer server;
  ScriptedReply slow = ScriptedReply::text(200, "late");
  slow.delay = 10s;
  server.reply("GET", "/hang", slow);
  HttpClient client(ClientOptions{.total_timeout = 300ms});
  const auto start = std::chrono::steady_clock::now();
  auto r = client.get(server.url() + "/hang");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_LT(elapsed, 3s);
  // A per-request limit overrides the client's.
  Request req;
  req.url = server.url() + "/hang";
  req.timeout = 200ms;
  HttpClient patient(ClientOptions{.total_timeout = 60s});
  const auto start2 = std::chrono::steady_clock::now();
  EXPECT_FALSE(patient.send(req).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start2, 3s);
}

TEST(HttpClient, ConnectionFailureNamesTheAddressWithoutQuery) {
  HttpClient client;
  const std::string base = testing::unused_local_url();
  auto r = client.get(base + "/api/encryption-keys?secret=abc");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("error sending request for url (" + base + "/api/encryption-keys)"),
            std::string::npos)
      << r.error();
  EXPECT_EQ(r.error().find("secret"), std::string::npos);
}

TEST(HttpClient, DecodesBodyByDeclaredCharset) {
  ScriptedServer server;
  server.reply("GET", "/latin",
               ScriptedReply::text(200, "caf\xe9", "text/plain; charset=ISO-8859-1"));
  server.reply("GET", "/quoted",
               ScriptedReply::text(200, "caf\xe9", "text/plain; charset=\"latin1\""));
  server.reply("GET", "/bad",
               ScriptedReply::text(200,
                                   "a\xff"
                                   "b",
                                   "application/json"));
  server.reply("GET", "/unknown",
               ScriptedReply::text(200, "ok\xc3\xa9", "text/plain; charset=x-nope"));
  HttpClient client;
  EXPECT_EQ(client.get(server.url() + "/latin")->text(), "caf\xc3\xa9");
  EXPECT_EQ(client.get(server.url() + "/quoted")->text(), "caf\xc3\xa9");
  EXPECT_EQ(client.get(server.url() + "/bad")->text(),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(client.get(server.url() + "/unknown")->text(), "ok\xc3\xa9");
}

TEST(HttpClient, ProxyComesFromTheEnvironment) {
  ScriptedServer proxy;
  testing::ScopedEnv http_proxy("http_proxy", proxy.url().c_str());
  testing::ScopedEnv no_proxy("no_proxy", nullptr);
  testing::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  HttpClient client;
  auto r = client.get("http://portal.example.invalid/api/x");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "http://portal.example.invalid/api/x");

  // This computer is reached directly: plain http to it never crosses a proxy in clear text.
  ScriptedServer local;
  local.reply("POST", "/api/desktop/auth", ScriptedReply::text(200, "{}"));
  testing::ScopedEnv all_proxy("ALL_PROXY", proxy.url().c_str());
  const std::string port = std::to_string(local.port());
  for (const std::string& address : {local.url(), "http://localhost:" + port,
                                     "http://LOCALHOST:" + port, "http://127.1:" + port}) {
    auto direct = client.post(address + "/api/desktop/auth", {}, R"({"password":"pw"})");
    ASSERT_TRUE(direct.ok()) << address << ": " << direct.error();
  }
  EXPECT_EQ(local.request_count(), 4u);
  EXPECT_EQ(proxy.request_count(), 1u);
}

// A certificate this computer does not trust is refused before anything is sent, and the error
// says what the user can do about it.
TEST(HttpClient, AnUntrustedCertificateSaysWhatToDo) {
  testing::TempDir dir;
  const std::string key = (dir.path() / "key.pem").string();
  const std::string cert = (dir.path() / "cert.pem").string();
  int status = -1;
  testing::run_and_read({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                         "/CN=127.0.0.1", "-keyout", key, "-out", cert},
                        &status);
  ASSERT_EQ(status, 0) << "openssl could not make a certificate";
  const std::string port = std::to_string(testing::free_local_port());
  testing::ChildProcess server(
      {"openssl", "s_server", "-quiet", "-www", "-accept", port, "-cert", cert, "-key", key});
  // The handshake counts against the connect timeout: generous, for a loaded machine.
  HttpClient client(ClientOptions{.connect_timeout = 15s, .total_timeout = 20s});
  Result<Response> r = Error{"not tried"};
  for (int i = 0; i < 50; ++i) {  // until the server listens
    r = client.get("https://127.0.0.1:" + port + "/");
    if (r.ok() || r.error().find("Couldn't connect") == std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("the server's certificate is not trusted on this computer"),
            std::string::npos)
      << r.error();
  EXPECT_NE(r.error().find("must be in the system's certificate store"), std::string::npos);
  EXPECT_TRUE(r.error().starts_with("error sending request for url (https://127.0.0.1:" + port))
      << r.error();
}

TEST(HttpClient, OneClientPerThreadUnderLoad) {
  ScriptedServer server;
  server.reply_with("GET", "/n", [](const testing::RecordedRequest& req) {
    return ScriptedReply::text(200, req.query);
  });
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      HttpClient client;
      for (int i = 0; i < 20; ++i) {
        const std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto r = client.get(server.url() + "/n?" + q);
        if (r.ok() && r->body == q) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 160);
  EXPECT_EQ(server.request_count(), 160u);
}

TEST(HttpClient, PercentEncode) {
  EXPECT_EQ(percent_encode("device-my host"), "device-my%20host");
  EXPECT_EQ(percent_encode("a&b=c/d?e#f+g"), "a%26b%3Dc%2Fd%3Fe%23f%2Bg");
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
}

}  // namespace
}  // namespace zarno::http
