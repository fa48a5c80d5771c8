#include "util/credential_address.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>

#include "util/text_case.h"

namespace zarno {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  const std::string lower = to_lower_ascii(host);
  if (lower == "localhost" || lower == "[::1]") return true;
  std::string_view rest = lower;
  int parts = 0;
  bool first_is_127 = false;
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    if (parts == 0) first_is_127 = part == "127";
    ++parts;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 4 && first_is_127;
}

Status check_credential_address(std::string_view address, std::string_view setting) {
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Error{"Invalid URL: out of memory"};
  // The same call and flags as the HTTP client's, on the text as it will be sent.
  const std::string text(address);
  if (text.find('\0') != std::string::npos) {
    return Error{fmt::format("Invalid URL in {}: it contains NUL", setting)};
  }
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
      rc != CURLUE_OK) {
    return Error{fmt::format("Invalid URL in {}: {}", setting, curl_url_strerror(rc))};
  }
  const std::string scheme = to_lower_ascii(url_part(url.get(), CURLUPART_SCHEME));
  std::string host = url_part(url.get(), CURLUPART_HOST);
  if (scheme == "https" && !host.empty()) return ok_status();
  if (scheme == "http" && is_loopback_host(host)) return ok_status();
  if (host.empty()) host = "(no host)";
  if (scheme == "http") {
    return Error{fmt::format("Refusing plain http to {}: set {} to an https:// address", host,
                             setting)};
  }
  return Error{fmt::format("Refusing {} to {}: set {} to an https:// address", scheme, host,
                           setting)};
}

}  // namespace zarno
