// Runs an outside program from a test or a benchmark (an oracle such as b3sum, unzip,
// Python or ImageMagick, or a helper executable built beside the tests): no shell, the
// argument list passed as it is, standard output collected through a pipe, and the exit
// status waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"

extern char** environ;

namespace brevanto::testing {

// The program a test starts: BREVANTO_TEST_PROGRAM when set (the sanitizer pass points it
// at the sanitizer build of the program), else `built`, the program built beside the tests.
inline const char* program_under_test(const char* built) {
  const char* set = std::getenv("BREVANTO_TEST_PROGRAM");
  return set != nullptr && *set != '\0' ? set : built;
}

// A helper program built beside the test executable: `name`, or `name`_asan, its build with
// the sanitizer libraries, when the tests run with those; none when it was not built.
inline std::optional<std::filesystem::path> tool_beside_tests(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const std::filesystem::path tool =
      self.parent_path() / (address_sanitizer_linked() ? name + "_asan" : name);
  if (!std::filesystem::exists(tool, ec)) return std::nullopt;
  return tool;
}

// Where the program's standard error goes.
enum class ToolErrors {
  Inherited,  // to the test's own standard error
  Discarded,  // to /dev/null
  WithOutput, // into the collected output, interleaved with standard output
};

struct ToolSetup {
  std::filesystem::path cwd{};                 // empty: the test's working folder
  std::filesystem::path input = "/dev/null";   // standard input
  ToolErrors errors = ToolErrors::Inherited;
  bool collect = true;                         // false: standard output goes to /dev/null
  // The program's environment as NAME=value entries; none inherits the test's own.
  std::optional<std::vector<std::string>> env{};
};

struct ToolRun {
  int status = -1;  // the exit status; -1 when the program did not start or was killed
  std::string out;  // what it wrote to standard output (and standard error, if asked)
};

// Runs argv[0] (a path, not looked up in PATH) with argv as its argument list.
inline ToolRun run_tool(const std::vector<std::string>& argv, const ToolSetup& setup = {}) {
  ToolRun run;
  if (argv.empty()) return run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (setup.collect && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, setup.input.c_str(), O_RDONLY, 0);
  if (setup.collect)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (setup.errors == ToolErrors::Discarded)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  else if (setup.errors == ToolErrors::WithOutput)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> env;
  if (setup.env) {
    for (const std::string& e : *setup.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, args[0], &actions, nullptr, args.data(), setup.env ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (setup.collect) {
    ::close(pipe_fds[1]);
    // Read to the end before waiting, so that a program with much to say never blocks on
    // a full pipe.
    char buf[4096];
    while (spawned == 0) {
      const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  if (spawned != 0) return run;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// An outside program that runs beside the test until the object goes (a window manager, a
// tool that serves the clipboard from the foreground), in a process group of its own:
// whatever it starts goes with it. Standard output and standard error go to /dev/null.
class HeldTool {
 public:
  // `env`: the program's environment as NAME=value entries; none inherits the test's own.
  explicit HeldTool(const std::vector<std::string>& argv,
                    const std::optional<std::vector<std::string>>& env = std::nullopt) {
    if (argv.empty()) return;
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
      for (const std::string& e : *env) vars.push_back(const_cast<char*>(e.c_str()));
      vars.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env ? vars.data() : environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Ends the program and its group (SIGTERM, as a session ends its programs) and reaps it.
  ~HeldTool() {
    if (pid_ <= 0) return;
    // Not reaped before this, so the group's number is still the program's own.
    ::kill(-pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  HeldTool(const HeldTool&) = delete;
  HeldTool& operator=(const HeldTool&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether it still runs (an ended program is left unreaped for the destructor).
  bool running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace brevanto::testing
