#include "util/background_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace zarno {
namespace {

TEST(RunOnThread, RunsTheBodyOnANamedThreadWithTheStackAskedForAndWaits) {
  constexpr size_t kStack = 8 * 1024 * 1024;
  std::thread::id ran_on;
  std::string name;
  size_t stack = 0;
  const int rc = run_on_thread("zarno-a-long-thread-name", kStack, [&] {
    ran_on = std::this_thread::get_id();
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_EQ(rc, 0);
  EXPECT_NE(ran_on, std::thread::id());  // done by the time the call returns
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(name, "zarno-a-long-th");  // the kernel keeps 15 bytes
  EXPECT_GE(stack, kStack);
}

}  // namespace
}  // namespace zarno
