// Running the write tool built beside the format tests as a child process, and killing it
// at a chosen moment, for the tests that check what a killed save leaves behind. The tool
// starts through spawn_bound_child, as every program a test starts beside itself does: a
// test killed while its tool runs (by a signal, or by ctest's timeout) takes the tool with
// it instead of leaving it writing into a folder nobody watches.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/bound_child.hpp"
#include "base/testing/run_tool.hpp"

namespace brevanto::child_tool {

// brevanto_format_write_tool beside this test executable; none when it was not built.
inline std::optional<std::filesystem::path> write_tool() {
  return testing::tool_beside_tests("brevanto_format_write_tool");
}

struct Ran {
  std::chrono::microseconds span{0};  // from the tool's ready byte to its end
  pid_t pid = 0;
  bool killed = false;  // ended by the kill, not by itself
};

// Runs `args` (the tool's path first), which writes one byte to its standard output when it
// starts the work to be interrupted; kills it with SIGKILL `delay` after that byte (never,
// when none) and waits for it. A tool that ends by itself must end with status 0. A tool
// that cannot start fails the test, and the result has pid 0 (nothing was killed or waited
// for). The tool is bound to the calling thread, which waits for it here.
inline Ran run(const std::vector<std::string>& args,
               std::optional<std::chrono::microseconds> delay) {
  Ran ran;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the tool's ready byte: " << std::strerror(errno);
    return ran;
  }
  testing::ChildSetup setup;
  setup.out = testing::ChildStream::descriptor(out[1]);
  int error = 0;
  const pid_t pid = testing::spawn_bound_child(args, setup, error);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    ADD_FAILURE() << "the tool " << (args.empty() ? std::string("(none)") : args[0])
                  << " did not start: " << std::strerror(error);
    return ran;
  }
  ran.pid = pid;
  char c = 0;
  ssize_t n;
  do {
    n = ::read(out[0], &c, 1);
  } while (n < 0 && errno == EINTR);
  EXPECT_EQ(n, 1) << "the tool ended before its ready byte";
  const auto t0 = std::chrono::steady_clock::now();
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ran.span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ::close(out[0]);
  EXPECT_EQ(waited, pid);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  ran.killed = WIFSIGNALED(status);
  return ran;
}

}  // namespace brevanto::child_tool
