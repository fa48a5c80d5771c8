// The credential address check against libcurl's own parse of the address a request is sent to:
// whatever the check lets through goes, as libcurl reads the joined address, over https or to
// this computer.
#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "api/portal_client.h"
#include "fuzz_checks.h"
#include "util/credential_address.h"
#include "util/http_client.h"

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* url, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(url, which, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(zarno::fuzz::as_text(data, size));
  const zarno::Status checked = zarno::check_credential_address(address, "PORTAL_URL");
  if (!checked.ok()) {
    if (checked.error().empty()) std::abort();
    return 0;
  }
  for (const char* path : {"/api/desktop/auth", "/api/encryption-keys?device_id="}) {
    const std::string sent = zarno::http::join_address(address, path);
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, sent.c_str(), 0) != CURLUE_OK) continue;
    std::string scheme = part(url.get(), CURLUPART_SCHEME);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string host = part(url.get(), CURLUPART_HOST);
    if (scheme == "https" && !host.empty()) continue;
    if (scheme == "http" && zarno::is_loopback_host(host)) continue;
    std::abort();  // a secret would go somewhere else in clear text
  }
  return 0;
}
