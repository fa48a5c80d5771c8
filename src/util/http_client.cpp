#include "util/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "util/credential_address.h"
#include "util/debug_quote.h"
#include "util/text_case.h"
#include "util/utf8.h"

namespace zarno::http {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool has_forbidden_byte(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct CurlFreeDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFreeDeleter>;

std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return {};
  CurlString owned(out);
  return std::string(owned.get());
}

// The address without user info, query or fragment: safe to show in an error text.
std::string display_url(CURLU* u) {
  std::string text = url_part(u, CURLUPART_SCHEME) + "://" + url_part(u, CURLUPART_HOST);
  const std::string port = url_part(u, CURLUPART_PORT);
  if (!port.empty()) text += ":" + port;
  return text + url_part(u, CURLUPART_PATH);
}

struct Transfer {
  Response* response;
  size_t max_bytes;
  bool too_large = false;
  bool headers_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->response->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->response->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) response's headers are dropped.
    t->response->headers.clear();
    t->headers_done = false;
    return n;
  }
  const std::string_view content = trim(line);
  if (content.empty()) {
    t->headers_done = true;
    return n;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  t->response->headers.push_back(
      {std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))});
  return n;
}

constexpr std::array<std::pair<int, std::string_view>, 63> kReasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {0, ""},
}};

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type) {
  size_t pos = 0;
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::string_view param = content_type.substr(pos);
    param = param.substr(0, param.find(';'));
    param = trim(param);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equals_ascii_case_blind(trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

// The peer's certificate (or a proxy's) was refused: not signed by a trusted authority, or not
// for the host asked for.
bool is_certificate_refusal(CURLcode rc) {
  return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
         rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

}  // namespace

struct HttpClient::Handle {
  struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, EasyDeleter> easy;
};

std::optional<std::string_view> reason_phrase(int code) {
  for (const auto& [c, text] : kReasons)
    if (c == code && c != 0) return text;
  return std::nullopt;
}

std::string status_text(int code) {
  if (auto reason = reason_phrase(code)) return fmt::format("{} {}", code, *reason);
  return fmt::format("{} <unknown status code>", code);
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equals_ascii_case_blind(h.name, name)) return h.value;
  return std::nullopt;
}

std::string Response::status_text() const { return http::status_text(status); }

std::string Response::text() const {
  return decode_text(body, charset_of(header("Content-Type").value_or("")));
}

std::string Response::shown_text() const { return cut_peer_text(text()); }

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || equals_ascii_case_blind(charset, "utf-8") ||
      equals_ascii_case_blind(charset, "utf8"))
    return utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  const std::string name(charset);
  UConverter* conv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return utf8_lossy(bytes);
  std::unique_ptr<UConverter, decltype(&ucnv_close)> owned(conv, &ucnv_close);
  // Undecodable input becomes U+FFFD rather than the converter's own substitute character.
  const UChar replacement[] = {0xFFFD};
  ucnv_setSubstString(conv, replacement, 1, &status);
  status = U_ZERO_ERROR;
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), conv, status);
  if (U_FAILURE(status)) return utf8_lossy(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

std::string join_address(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base).append(path);
}

std::string without_userinfo(std::string_view address) {
  const size_t scheme_end = address.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t end = address.find_first_of("/?#", start);
  const std::string_view authority =
      address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)).append(address.substr(start + at + 1));
}

HttpClient::HttpClient(ClientOptions options)
    : options_(options),
      mutex_(std::make_unique<std::mutex>()),
      handle_(std::make_unique<Handle>()) {
  global_init_once();
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Result<Response> HttpClient::get(std::string url, Headers headers) {
  Request r;
  r.method = "GET";
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(r);
}

Result<Response> HttpClient::post(std::string url, Headers headers, std::string body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return send(r);
}

Result<Response> HttpClient::send(const Request& request) {
  if (!is_token(request.method)) return Error{"Invalid HTTP method"};

  UrlPtr url(curl_url());
  if (!url) return Error{"Invalid URL: out of memory"};
  if (request.url.empty()) return Error{"Invalid URL: empty address"};
  if (has_forbidden_byte(request.url)) return Error{"Invalid URL: it contains CR, LF or NUL"};
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
      rc != CURLUE_OK)
    return Error{fmt::format("Invalid URL: {}", curl_url_strerror(rc))};
  const std::string scheme = to_lower_ascii(url_part(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https")
    return Error{fmt::format("Invalid URL: unsupported scheme {}; only http and https are allowed",
                             debug_quote(scheme))};
  const std::string shown = display_url(url.get());
  const bool loopback = is_loopback_host(url_part(url.get(), CURLUPART_HOST));

  SlistPtr header_list;
  const auto append = [&header_list](const std::string& line) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)header_list.release();
    header_list.reset(next);
    return true;
  };
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    if (!is_token(h.name)) return Error{fmt::format("Invalid header name {}", debug_quote(h.name))};
    if (has_forbidden_byte(h.value))
      return Error{fmt::format("Invalid value for header {}: it contains CR, LF or NUL", h.name)};
    if (equals_ascii_case_blind(h.name, "Content-Type")) has_content_type = true;
    // "Name;" is libcurl's form for a header with an empty value ("Name:" would remove it).
    const std::string_view value = trim(h.value);
    if (!append(value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return Error{"Failed to build request headers: out of memory"};
  }
  // No "Expect: 100-continue" round trip, and no form content type made up for a bare body.
  if (!append("Expect:")) return Error{"Failed to build request headers: out of memory"};
  if (!has_content_type && !append("Content-Type:"))
    return Error{"Failed to build request headers: out of memory"};

  std::lock_guard guard(*mutex_);
  if (!handle_->easy) {
    handle_->easy.reset(curl_easy_init());
    if (!handle_->easy) return Error{"Failed to create an HTTP handle"};
  } else {
    curl_easy_reset(handle_->easy.get());
  }
  CURL* c = handle_->easy.get();

  Response response;
  Transfer transfer{&response, options_.max_response_bytes};
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  const auto total = request.timeout.value_or(options_.total_timeout);

  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // This computer is reached directly: a proxy would see plain http to localhost in clear text.
  if (loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // A proxy's answer to CONNECT is not the response: its headers never reach on_header.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options_.max_response_bytes));
  // No User-Agent and no Accept-Encoding: the peers' contracts name every header a request
  // carries, and a body arrives as it was sent (libcurl decodes nothing it did not offer).
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  const std::string& method = request.method;
  if (method == "GET" && request.body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  // The handle must not keep pointers into this call's locals.
  curl_easy_setopt(c, CURLOPT_CURLU, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  if (rc != CURLE_OK) {
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return Error{fmt::format("error reading response body from {}: body exceeds {} bytes", shown,
                               options_.max_response_bytes)};
    const std::string cause =
        errbuf[0] != '\0' ? std::string(errbuf.data()) : curl_easy_strerror(rc);
    if (is_certificate_refusal(rc)) {
      return Error{fmt::format(
          "error sending request for url ({}): the server's certificate is not trusted on this "
          "computer ({}). When an organisation's proxy or certificate authority sits in between, "
          "its CA certificate must be in the system's certificate store",
          shown, cause)};
    }
    if (transfer.headers_done)
      return Error{fmt::format("error reading response body from {}: {}", shown, cause)};
    return Error{fmt::format("error sending request for url ({}): {}", shown, cause)};
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  response.status = static_cast<int>(code);
  return response;
}

}  // namespace zarno::http
