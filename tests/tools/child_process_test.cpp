// The test runner's children end with it: a test that dies (an abort, a crash, a kill) leaves no
// program behind that would answer the next test's start in its place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fixtures/child_process.h"

namespace zarno {
namespace {

// Running, not a zombie: an orphan's reaper (init or a subreaper) may take its time.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
         line[end_of_name + 2] != 'Z';
}

TEST(ChildProcess, AChildEndsWhenTheTestProcessDiesWithoutCleaningUp) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {  // stands for a test that dies before any destructor runs
    ::close(pipe_fds[0]);
    auto* child = new testing::ChildProcess({"sleep", "60"});
    const pid_t pid = child->pid();
    (void)!::write(pipe_fds[1], &pid, sizeof pid);
    ::pause();  // killed below
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(pipe_fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pipe_fds[0]);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(alive(child));
  ::kill(test_process, SIGKILL);
  ::waitpid(test_process, nullptr, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (alive(child) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive(child)) << "sleep " << child << " outlived the process that started it";
  if (alive(child)) ::kill(child, SIGKILL);
}

TEST(ChildProcess, AProgramThatCannotBeRunIsNoChild) {
  testing::ChildProcess missing({"/nonexistent/program-of-no-one"});
  EXPECT_EQ(missing.pid(), 0);
  testing::ChildOptions options;
  options.argv = {"true"};
  options.cwd = "/nonexistent/folder-of-no-one";
  testing::ChildProcess no_folder(options);
  EXPECT_EQ(no_folder.pid(), 0);
  testing::ChildProcess runs({"true"});
  EXPECT_GT(runs.pid(), 0);
  EXPECT_EQ(runs.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace zarno
