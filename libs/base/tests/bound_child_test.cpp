// spawn_bound_child: what a test starts beside itself ends when the test's process ends,
// also when the process is killed and no destructor runs; a program that cannot start is
// reported with the system's error, as posix_spawn reports it.
#include "base/testing/bound_child.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/test_in_child.hpp"
#include "base/testing/xvfb_server.hpp"

namespace brevanto {
namespace {

constexpr const char* kHolder = "BREVANTO_BOUND_CHILD_HOLDER";

// Whether process `pid` has ended: gone, or a zombie waiting for its new parent to reap it.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), {}};
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// Waits for `pid` to end, polling its state, for at most `bound`.
bool ends_within(pid_t pid, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The test process that holds what it started: started by the test below as a child of its
// own (this test executable, running this one test), it starts a virtual X server and a
// held tool, reports their pids on standard output and waits to be killed.
[[noreturn]] void hold_and_wait() {
  testing::XvfbServer server({"-screen", "0", "64x64x24"});
  testing::HeldTool tool({"/bin/sleep", "600"});
  std::printf("\nheld %d %d\n", static_cast<int>(server.pid()), static_cast<int>(tool.pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST(BoundChild, WhatAKilledTestStartedEndsWithIt) {
  if (std::getenv(kHolder) != nullptr) hold_and_wait();
  if (!testing::XvfbServer::available()) BREVANTO_TOOL_MISSING() << "Xvfb is not installed";
  const auto child = testing::test_in_child(testing::current_test_name(), {std::string(kHolder) + "=1"});
  ASSERT_TRUE(child.has_value());
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  testing::ChildSetup setup;
  setup.in = testing::ChildStream::null_in();
  setup.out = testing::ChildStream::descriptor(out[1]);
  setup.env = &child->env;
  int error = 0;
  const pid_t holder = testing::spawn_bound_child(child->argv, setup, error);
  ::close(out[1]);
  ASSERT_GT(holder, 0) << std::strerror(error);
  // The report, or the end of the pipe if the holder ended first.
  std::string said;
  char buf[512];
  for (ssize_t n; said.find("\nheld ") == std::string::npos || !said.ends_with('\n');) {
    n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int server = 0, tool = 0;
  std::istringstream(said.substr(said.find("\nheld ") + 6)) >> server >> tool;
  ASSERT_GT(server, 0) << said;
  ASSERT_GT(tool, 0) << said;
  EXPECT_FALSE(ended(server));
  EXPECT_FALSE(ended(tool));
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  while (::waitpid(holder, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(ends_within(server, std::chrono::seconds(30))) << "the virtual X server outlived its test";
  EXPECT_TRUE(ends_within(tool, std::chrono::seconds(30))) << "the held tool outlived its test";
}

TEST(BoundChild, StreamsFolderAndEnvironmentReachTheChild) {
  const testing::TempDir dir;
  const std::string input = (dir.path / "in.txt").string();
  std::ofstream(input) << "given";
  const std::vector<std::string> env{"MARK=m1"};
  // Standard error into the file; standard input from a file; the folder and the
  // environment as given.
  testing::ChildSetup setup;
  setup.in = testing::ChildStream::read_from(input);
  setup.out = testing::ChildStream::null_out();
  setup.err = testing::ChildStream::write_to((dir.path / "err.txt").string(), O_WRONLY | O_CREAT | O_TRUNC);
  setup.cwd = dir.path.string();
  setup.env = &env;
  int error = 0;
  const pid_t pid = testing::spawn_bound_child(
      {"/bin/sh", "-c", "read line; echo \"$line $MARK $(pwd)\" >&2; echo lost"}, setup, error);
  ASSERT_GT(pid, 0) << std::strerror(error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream err(dir.path / "err.txt");
  const std::string text{std::istreambuf_iterator<char>(err), {}};
  EXPECT_EQ(text, "given m1 " + std::filesystem::canonical(dir.path).string() + "\n");
}

TEST(BoundChild, AProgramThatCannotStartIsReported) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string cwd, input;
    int error;
  };
  const Case cases[] = {
      {"no such program", {"/nonexistent/program"}, "", "", ENOENT},
      {"not executable", {"/dev/null"}, "", "", EACCES},
      {"no such folder", {"/bin/true"}, "/nonexistent/folder", "", ENOENT},
      {"no such input", {"/bin/true"}, "", "/nonexistent/input", ENOENT},
      {"no argument list", {}, "", "", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ChildSetup setup;
    setup.cwd = c.cwd;
    if (!c.input.empty()) setup.in = testing::ChildStream::read_from(c.input);
    int error = 0;
    EXPECT_EQ(testing::spawn_bound_child(c.argv, setup, error), -1);
    EXPECT_EQ(error, c.error) << std::strerror(error);
  }
}

// The SigBlk line of /proc/<who>/status: the blocked signals, in hex.
std::string blocked_signals(const std::string& status_text) {
  std::istringstream in(status_text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigBlk:")) return line;
  return {};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The child starts with the starting thread's signal mask (blocked only while the child is
// made), and the thread has its own mask back afterwards, after a start and after a failure.
TEST(BoundChild, TheChildAndTheParentKeepTheStartingThreadsSignalMask) {
  sigset_t usr1, before;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
  const std::string mine = blocked_signals(read_text("/proc/thread-self/status"));
  ASSERT_FALSE(mine.empty());
  const testing::TempDir dir;
  testing::ChildSetup setup;
  setup.out = testing::ChildStream::write_to((dir.path / "status.txt").string(), O_WRONLY | O_CREAT | O_TRUNC);
  int error = 0;
  const pid_t pid = testing::spawn_bound_child({"/bin/cat", "/proc/self/status"}, setup, error);
  EXPECT_EQ(blocked_signals(read_text("/proc/thread-self/status")), mine);
  ASSERT_GT(pid, 0) << std::strerror(error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(blocked_signals(read_text(dir.path / "status.txt")), mine);
  EXPECT_EQ(testing::spawn_bound_child({"/nonexistent/program"}, {}, error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(blocked_signals(read_text("/proc/thread-self/status")), mine);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

// The child is bound to the thread that started it: it ends when that thread ends, while
// the process goes on.
TEST(BoundChild, AChildEndsWithTheThreadThatStartedIt) {
  pid_t pid = -1;
  int error = 0;
  std::thread([&] { pid = testing::spawn_bound_child({"/bin/sleep", "600"}, {}, error); }).join();
  ASSERT_GT(pid, 0) << std::strerror(error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace brevanto
