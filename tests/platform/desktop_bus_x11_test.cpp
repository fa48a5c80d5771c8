// DesktopBus on the session bus this suite runs in (it starts one beside its X server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/desktop_bus.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;

bool request_name(DesktopBus& bus, const std::string& name, bool take) {
  auto reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        take ? "RequestName" : "ReleaseName",
                        take ? g_variant_new("(su)", name.c_str(), 0u)
                             : g_variant_new("(s)", name.c_str()),
                        G_VARIANT_TYPE("(u)"));
  return reply.ok();
}

// What watched_owner says once it says `expected` ("" for no owner), or its last answer after
// two seconds.
std::string owner_seen(DesktopBus& watcher, const std::string& name, const std::string& expected) {
  std::string seen;
  for (int tries = 0; tries < 100; ++tries) {
    auto owner = watcher.watched_owner(name);
    seen = owner.ok() ? *owner : "";
    if (seen == expected) break;
    std::this_thread::sleep_for(20ms);
  }
  return seen;
}

// The owner kept between calls follows the name from one owner to the next and to none: a kept
// answer never names a connection that gave the name up.
TEST(DesktopBus, AWatchedOwnerFollowsTheNameFromOwnerToOwner) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  auto watcher = DesktopBus::open();
  auto first = DesktopBus::open();
  auto second = DesktopBus::open();
  ASSERT_TRUE(watcher.ok() && first.ok() && second.ok());
  const std::string name = "app.zarno.tests.Watched" + std::to_string(::getpid());

  EXPECT_FALSE((*watcher)->watched_owner(name).ok());
  ASSERT_TRUE(request_name(**first, name, true));
  EXPECT_EQ(owner_seen(**watcher, name, (*first)->unique_name()), (*first)->unique_name());
  for (int pass = 0; pass < 3; ++pass) {
    auto kept = (*watcher)->watched_owner(name);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(*kept, (*first)->unique_name());
  }

  ASSERT_TRUE(request_name(**first, name, false));
  ASSERT_TRUE(request_name(**second, name, true));
  EXPECT_EQ(owner_seen(**watcher, name, (*second)->unique_name()), (*second)->unique_name());

  ASSERT_TRUE(request_name(**second, name, false));
  EXPECT_EQ(owner_seen(**watcher, name, ""), "");
}

}  // namespace
}  // namespace zarno
