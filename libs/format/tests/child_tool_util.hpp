// Running the write tool built beside the format tests as a child process, and killing it
// at a chosen moment, for the tests that check what a killed save leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
// when none) and waits for it. A tool that ends by itself must end with status 0.
inline Ran run(const std::vector<std::string>& args,
               std::optional<std::chrono::microseconds> delay) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  Ran ran;
  const int spawned = posix_spawn(&ran.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  EXPECT_EQ(spawned, 0);
  char c = 0;
  EXPECT_EQ(::read(out[0], &c, 1), 1);
  const auto t0 = std::chrono::steady_clock::now();
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(ran.pid, SIGKILL);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(ran.pid, &status, 0), ran.pid);
  ran.span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - t0);
  ::close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  ran.killed = WIFSIGNALED(status);
  return ran;
}

}  // namespace brevanto::child_tool
