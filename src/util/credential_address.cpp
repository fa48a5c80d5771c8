#include "util/credential_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace zarno {
namespace {

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of an address after "http://": the authority without userinfo and port, an IPv6
// literal with its brackets.
std::string_view host_of(std::string_view after_scheme) {
  std::string_view authority = after_scheme.substr(0, after_scheme.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  const std::string lower = to_ascii_lower(host);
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
  constexpr std::string_view kPlain = "http://";
  if (address.size() < kPlain.size() ||
      to_ascii_lower(address.substr(0, kPlain.size())) != kPlain) {
    return ok_status();
  }
  const std::string_view host = host_of(address.substr(kPlain.size()));
  if (is_loopback_host(host)) return ok_status();
  return Error{fmt::format("Refusing plain http to {}: set {} to an https:// address",
                           host.empty() ? std::string_view("(no host)") : host, setting)};
}

}  // namespace zarno
