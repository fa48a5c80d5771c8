#include "shell/link_policy.h"

#include <gtest/gtest.h>

namespace zarno::shell {
namespace {

TEST(LinkPolicy, OnlyAbsoluteHttpAndHttpsAddressesLeaveForTheBrowser) {
  const std::pair<const char*, bool> cases[] = {
      {"https://zarno.app/privacy", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/a?b#c", true},
      {"https://user@example.com:8443/", true},
      {"https://", false},
      {"https:///path", false},
      {"https://:80/", false},
      {"https://user@/x", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"zarno://app/index.html", false},
      {"mailto:a@b.c", false},
      {"//example.com", false},
      {"/relative", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_browser_link(url), ok) << url;
}

}  // namespace
}  // namespace zarno::shell
