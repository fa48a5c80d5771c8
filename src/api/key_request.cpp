#include "api/key_request.h"

#include <fmt/format.h>

#include "encryption/encryption_key.h"
#include "util/console.h"
#include "util/http_client.h"
#include "util/utf8.h"

namespace zarno {
namespace {

constexpr size_t kPreviewChars = 100;

// The first `n` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return text.substr(0, i);
}

}  // namespace

Result<std::string> fetch_device_key(std::string_view portal_base, const std::string& access_token,
                                     const std::string& device_id) {
  http::HttpClient client;
  const std::string url = http::join_address(portal_base, "/api/encryption-keys?device_id=") +
                          http::percent_encode(device_id);
  console::out("🔑 Fetching encryption key from server...");
  auto response = client.get(url, {{"Authorization", "Bearer " + access_token}});
  if (!response.ok()) return std::move(response).take_error();
  const std::string body = response->text();
  if (!response->is_success())
    return Error{
        fmt::format("API returned {}: {}", response->status_text(),
                    cut_peer_text(mask_key_material(body)))};
  auto parsed = parse_key_response(body);
  if (!parsed.ok())
    return Error{fmt::format("Failed to parse response: {} - Body: {}",
                             cut_peer_text(mask_key_material(parsed.error())),
                             first_chars(mask_key_material(body), kPreviewChars))};
  if (!is_valid_key_text(parsed->encryption_key))
    return Error{"Invalid encryption key from server: expected 64 hexadecimal digits"};
  console::out("✅ Encryption key fetched successfully");
  return std::move(parsed->encryption_key);
}

}  // namespace zarno
