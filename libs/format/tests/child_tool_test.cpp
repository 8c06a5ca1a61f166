// child_tool::run starts its tool bound to the test: a test process killed while its tool
// runs (as ctest's timeout kills one, with no destructor run) takes the tool with it.
#include "format/tests/child_tool_util.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/testing/bound_child.hpp"
#include "base/testing/test_in_child.hpp"

namespace brevanto {
namespace child_tool_test {

constexpr const char* kToolRunner = "BREVANTO_CHILD_TOOL_RUNNER";

// The test process that is killed while its tool runs: started by the test below as a child
// of its own (this test executable, running that one test), it runs through child_tool::run
// a shell that writes its ready byte, reports its pid on standard error and then sleeps as
// the same process, far longer than the test waits.
[[noreturn]] void run_tool_until_killed() {
  child_tool::run({"/bin/sh", "-c", "printf r; echo \"tool $$\" >&2; exec /bin/sleep 600"},
                  std::nullopt);
  std::_Exit(1);  // not reached: the test kills this process before the tool ends
}

// The parent process of `pid` as /proc says; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), {}};
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Kills and reaps the process started here, however the test leaves.
struct Reaped {
  pid_t pid = -1;
  ~Reaped() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
};

// Closes a descriptor, however the test leaves.
struct Closed {
  int fd = -1;
  ~Closed() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(ChildTool, AToolEndsWithTheKilledTestThatRanIt) {
  if (std::getenv(kToolRunner) != nullptr) run_tool_until_killed();
  const auto child =
      testing::test_in_child(testing::current_test_name(), {std::string(kToolRunner) + "=1"});
  ASSERT_TRUE(child.has_value());
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const Closed report{err[0]};
  testing::ChildSetup setup;
  setup.in = testing::ChildStream::null_in();
  setup.out = testing::ChildStream::null_out();
  setup.err = testing::ChildStream::descriptor(err[1]);
  setup.env = &child->env;
  int error = 0;
  Reaped runner{testing::spawn_bound_child(child->argv, setup, error)};
  ::close(err[1]);
  ASSERT_GT(runner.pid, 0) << std::strerror(error);
  // The tool's report, or the end of the pipe if the runner ended first.
  std::string said;
  char buf[512];
  while (said.find("tool ") == std::string::npos ||
         said.find('\n', said.find("tool ")) == std::string::npos) {
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  pid_t tool = 0;
  if (const std::size_t at = said.find("tool "); at != std::string::npos)
    std::istringstream(said.substr(at + 5)) >> tool;
  ASSERT_GT(tool, 0) << said;
  // Watched through a descriptor of its own, which tells of its end whoever reaps it.
  const Closed watch{static_cast<int>(::syscall(SYS_pidfd_open, tool, 0))};
  ASSERT_GE(watch.fd, 0) << std::strerror(errno);
  EXPECT_EQ(parent_of(tool), runner.pid) << "the tool is not the runner's child";
  pollfd running{watch.fd, POLLIN, 0};
  EXPECT_EQ(::poll(&running, 1, 0), 0) << "the tool ended before the runner was killed";

  ASSERT_EQ(::kill(runner.pid, SIGKILL), 0);
  int status = 0;
  while (::waitpid(runner.pid, &status, 0) < 0 && errno == EINTR) {
  }
  runner.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  pollfd ended{watch.fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, 30'000);
  } while (ready < 0 && errno == EINTR);
  EXPECT_EQ(ready, 1) << "the tool outlived the killed test that ran it";
  // A tool left behind is ended here; one handed to this process (a reaper of orphans) is
  // reaped here.
  if (ready != 1) ::syscall(SYS_pidfd_send_signal, watch.fd, SIGKILL, nullptr, 0);
  ::waitpid(tool, nullptr, WNOHANG);
}

}  // namespace child_tool_test
}  // namespace brevanto
