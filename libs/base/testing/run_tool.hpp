// Runs an outside program from a test or a benchmark (an oracle such as b3sum, unzip,
// Python or ImageMagick, or a helper executable built beside the tests): no shell, the
// argument list passed as it is, standard output collected through a pipe, and the exit
// status waited for. An outside program that ends abnormally (killed by a signal, or a
// wrapper such as xvfb-run or timeout reporting a signal's status, 129 to 192) runs once
// more, and the rerun is logged: on standard error, and as a line of the file that
// BREVANTO_RETRY_LOG names (the test command prints those lines at its end). A program
// built in this tree, or one started to run such a program, is ours and never runs twice.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "base/testing/bound_child.hpp"
#include "base/testing/xvfb_server.hpp"

extern char** environ;

// The running test's name ("Suite.Test"), written into `out` (at most `size` bytes with the
// closing NUL): defined beside every test executable's main (cmake/test_hooks.cpp); absent
// from a benchmark, which has no test.
extern "C" void brevanto_current_test_name(char* out, std::size_t size) __attribute__((weak));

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

namespace run_tool_detail {

// Whether `path` is an executable file inside the build tree this executable runs from
// (the folder above it that holds CMakeCache.txt).
inline bool built_here(const std::filesystem::path& path) {
  static const std::filesystem::path tree = [] {
    std::error_code ec;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !at.empty() && at != at.root_path(); at = at.parent_path())
      if (std::filesystem::exists(at / "CMakeCache.txt", ec)) return std::filesystem::weakly_canonical(at, ec);
    return std::filesystem::path{};
  }();
  if (tree.empty() || path.empty() || path.string().find('/') == std::string::npos) return false;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec) || ::access(file.c_str(), X_OK) != 0) return false;
  const auto [end, _] = std::mismatch(tree.begin(), tree.end(), file.begin(), file.end());
  return end == tree.end();
}

// The abnormal end of a run, in words ("killed by signal 11", "exit status 134"); empty for
// a normal end, whatever its status.
inline std::string abnormal_end(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) > 128 && WEXITSTATUS(wait_status) <= 192)
    return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  return {};
}

// Appends the line "TEST<tab>PROGRAM<tab>HOW" to the file BREVANTO_RETRY_LOG names, after
// `said` on standard error.
inline void append_retry_line(const std::string& said, const std::string& program, const std::string& how) {
  char test[512] = "(no test)";
  if (brevanto_current_test_name != nullptr) brevanto_current_test_name(test, sizeof test);
  std::fprintf(stderr, "[ RERUN    ] %s: %s\n", test, said.c_str());
  const char* log = std::getenv("BREVANTO_RETRY_LOG");
  if (log == nullptr || *log == '\0') return;
  // One write of one line in append mode: lines from tests running at once stay whole.
  const std::string line = std::string(test) + '\t' + program + '\t' + how + '\n';
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// Logs the rerun of `program` that ended so: on standard error, and as a line of the retry
// log.
inline void log_rerun(const std::string& program, const std::string& how) {
  append_retry_line("the outside program " + program + " ended abnormally (" + how + "): it runs once more", program,
                    how);
}

}  // namespace run_tool_detail

// Logs that a helper gave the outside program `program` its input again, having seen that
// the program lost it (`how`: what it saw, and what it did), as a rerun is logged: on
// standard error, and as a line of the retry log that the test command prints.
inline void log_retry(const std::string& program, const std::string& how) {
  run_tool_detail::append_retry_line("the outside program " + program + " lost its input: " + how, program, how);
}

// Runs argv[0] (a path, not looked up in PATH) with argv as its argument list, once;
// `wait_status` gets waitpid's status (-1 when the program did not start).
inline ToolRun run_tool_once(const std::vector<std::string>& argv, const ToolSetup& setup, int& wait_status) {
  wait_status = -1;
  ToolRun run;
  if (argv.empty()) return run;
  int pipe_fds[2] = {-1, -1};
  if (setup.collect && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  ChildSetup child;
  child.in = ChildStream::read_from(setup.input.string());
  child.cwd = setup.cwd.string();
  child.out = setup.collect ? ChildStream::descriptor(pipe_fds[1]) : ChildStream::null_out();
  if (setup.errors == ToolErrors::Discarded)
    child.err = ChildStream::null_out();
  else if (setup.errors == ToolErrors::WithOutput)
    child.err = child.out;
  child.env = setup.env ? &*setup.env : nullptr;
  int error = 0;
  const pid_t pid = spawn_bound_child(argv, child, error);
  const int spawned = pid > 0 ? 0 : error;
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
  if (waited == pid) wait_status = status;
  if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

namespace run_tool_detail {

// `xvfb-run -a` takes the first display number that has no lock file and only then starts
// its server, so a server started beside it (another test's, or another `xvfb-run -a`) can
// take the same number and the program finds no display (a Qt program aborts, "could not
// connect to display"). An argument list that holds `xvfb-run -a` is therefore run without
// it: a server of our own that picks its own number (XvfbServer) and the program under it
// with DISPLAY set. This is the list taken apart: what comes before `xvfb-run` (a
// `timeout`), the server's screen arguments (`-s`, as xvfb-run reads them, with its
// default) and the program with its arguments; none when the list has no `xvfb-run -a`, or
// an option of xvfb-run this does not read.
struct XvfbRunParts {
  std::vector<std::string> before, screen, program;
};

inline std::optional<XvfbRunParts> automatic_xvfb_run(const std::vector<std::string>& argv) {
  std::size_t at = 0;
  while (at < argv.size() && std::filesystem::path(argv[at]).filename() != "xvfb-run") ++at;
  if (at == argv.size()) return std::nullopt;
  XvfbRunParts parts;
  parts.before.assign(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(at));
  std::string screen = "-screen 0 1280x1024x24";  // xvfb-run's own default
  bool automatic = false;
  std::size_t i = at + 1;
  for (; i < argv.size() && argv[i].starts_with('-'); ++i) {
    const std::string& a = argv[i];
    if (a == "-a" || a == "--auto-servernum") {
      automatic = true;
    } else if ((a == "-s" || a == "--server-args") && i + 1 < argv.size()) {
      screen = argv[++i];
    } else if (a.starts_with("--server-args=")) {
      screen = a.substr(std::string("--server-args=").size());
    } else if (a == "--") {
      ++i;
      break;
    } else {
      return std::nullopt;
    }
  }
  if (!automatic || i == argv.size()) return std::nullopt;
  for (std::size_t from = 0; from < screen.size();) {
    const std::size_t to = std::min(screen.find(' ', from), screen.size());
    if (to > from) parts.screen.push_back(screen.substr(from, to - from));
    from = to + 1;
  }
  parts.program.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
  return parts;
}

// The environment `setup` gives (or the test's own) with DISPLAY pointing at `display`.
inline std::vector<std::string> with_display(const ToolSetup& setup, const std::string& display) {
  std::vector<std::string> env;
  if (setup.env) {
    env = *setup.env;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  std::erase_if(env, [](const std::string& e) { return e.starts_with("DISPLAY=") || e.starts_with("XAUTHORITY="); });
  env.push_back("DISPLAY=" + display);
  return env;
}

// Runs the list once: an `xvfb-run -a` in it as described above, with a server of its own
// for this run; any other list as it is.
inline ToolRun run_under_own_display(const std::vector<std::string>& argv, const ToolSetup& setup, int& wait_status) {
  const std::optional<XvfbRunParts> parts = automatic_xvfb_run(argv);
  if (!parts) return run_tool_once(argv, setup, wait_status);
  wait_status = -1;
  XvfbServer server(parts->screen);
  if (server.display().empty()) {
    ToolRun run;
    run.out = "the virtual X server did not start\n";
    return run;
  }
  std::vector<std::string> command = parts->before;
  command.insert(command.end(), parts->program.begin(), parts->program.end());
  ToolSetup under = setup;
  under.env = with_display(setup, server.display());
  return run_tool_once(command, under, wait_status);
}

}  // namespace run_tool_detail

// Runs argv[0] (a path, not looked up in PATH) with argv as its argument list; an outside
// program that ends abnormally runs once more (see the top of this file).
inline ToolRun run_tool(const std::vector<std::string>& argv, const ToolSetup& setup = {}) {
  int wait_status = -1;
  ToolRun run = run_tool_detail::run_under_own_display(argv, setup, wait_status);
  if (wait_status == -1) return run;
  const std::string how = run_tool_detail::abnormal_end(wait_status);
  if (how.empty()) return run;
  for (const std::string& a : argv)
    if (run_tool_detail::built_here(a)) return run;
  run_tool_detail::log_rerun(argv[0], how);
  return run_tool_detail::run_under_own_display(argv, setup, wait_status);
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
    ChildSetup child;
    child.in = ChildStream::null_in();
    child.out = child.err = ChildStream::null_out();
    child.own_group = true;
    child.env = env ? &*env : nullptr;
    int error = 0;
    pid_ = spawn_bound_child(argv, child, error);
    if (pid_ < 0) pid_ = 0;
  }
  // Ends the program and its group (SIGTERM, as a session ends its programs) and reaps it;
  // a child of a fork (a death test's) leaves its parent's program alone.
  ~HeldTool() {
    if (pid_ <= 0 || ::getpid() != owner_) return;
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
  pid_t owner_ = ::getpid();  // the process that started it
};

}  // namespace brevanto::testing
