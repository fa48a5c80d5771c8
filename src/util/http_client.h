// HttpClient: the program's one HTTP client, a small request/response API over libcurl.
//
// Every request: http or https only, redirects never followed (a 3xx is an ordinary response),
// TLS peer and host verification on, proxies taken from the environment (http_proxy,
// https_proxy, all_proxy, no_proxy) but never for a loopback host, a connect limit and a total limit, and a cap on the response
// body. Header names must be HTTP tokens and header values may not hold CR, LF or NUL; such a
// request is refused before anything is sent. Error texts name the step and the cause but never a
// header value, a body or a query string, so they may be printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zarno::http {

struct Header {
  std::string name;
  std::string value;
};

using Headers = std::vector<Header>;

struct Request {
  // Any token method; "GET", "POST", "PUT", "PATCH", "DELETE" and "HEAD" are the usual ones.
  std::string method = "GET";
  std::string url;
  // Sent in this order after the client's own (Host, Accept, Content-Length); no User-Agent
  // and no Accept-Encoding go out. A body without a "Content-Type" header goes out without one.
  Headers headers;
  std::string body;
  // Overrides the client's total limit for this request (e.g. image uploads).
  std::optional<std::chrono::milliseconds> timeout;
};

struct Response {
  int status = 0;
  // Header lines of the final response, in the order received.
  Headers headers;
  // The body bytes as received (no content coding is offered, so none is undone).
  std::string body;

  bool is_success() const { return status >= 200 && status <= 299; }
  // Value of the first header of that name (ASCII case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // "{code} {reason}", e.g. "401 Unauthorized" or "599 <unknown status code>".
  std::string status_text() const;
  // The body decoded by the charset that Content-Type declares (UTF-8 when it declares none or
  // one this system cannot decode), with undecodable bytes replaced by U+FFFD.
  std::string text() const;
  // text() as an error text or a console line shows it: cut at 1 KB (cut_peer_text).
  std::string shown_text() const;
};

// "{code} {reason}" with the standard reason phrase, or "{code} <unknown status code>".
std::string status_text(int code);
// The standard reason phrase of a status code, or nothing.
std::optional<std::string_view> reason_phrase(int code);

// Bytes in `charset` as UTF-8, undecodable bytes replaced. An unknown charset decodes as UTF-8.
std::string decode_text(std::string_view bytes, std::string_view charset);

// RFC 3986 percent-encoding of everything but unreserved characters (A-Z a-z 0-9 - . _ ~), for
// a value placed into a query or a path segment.
std::string percent_encode(std::string_view text);

// The address of `path` (which starts with "/" and may carry a query) on the service at `base`:
// `base` without its trailing "/"s, then `path`, so "https://h/" and "https://h" reach the same
// "https://h/path" and a base with a path of its own ("https://h/portal/") keeps it. Every road
// to a service (portal, hosted backend, key fetch, geolocation) joins its address this way.
std::string join_address(std::string_view base, std::string_view path);

// `address` for a console line: without the user information of its authority
// ("https://user:secret@host:8443/x" gives "https://host:8443/x"; "user:secret@host/x", written
// without a scheme, gives "host/x"), otherwise as written. Every printed address goes through it.
std::string without_userinfo(std::string_view address);

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  // For requests that carry an image or another large body (callers pass it as Request::timeout).
  std::chrono::milliseconds upload_timeout{120'000};
  // No reply of the portal or the hosted backend comes near this; a larger one is an error.
  size_t max_response_bytes = 4u << 20;
};

// One client per task or owner. send() may be called from any thread; calls on one client are
// serialised (the client keeps one connection cache, reused between its own requests).
class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const { return options_; }

  // Sends the request and waits for the whole response. Any received response is a value,
  // whatever its status; an error means no complete response arrived (or the request was
  // refused before sending), and its text says why.
  Result<Response> send(const Request& request);

  Result<Response> get(std::string url, Headers headers = {});
  Result<Response> post(std::string url, Headers headers, std::string body);

 private:
  struct Handle;
  ClientOptions options_;
  std::unique_ptr<std::mutex> mutex_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace zarno::http
