/*
 * Runs a program to its end and reports how it went, with its standard output collected on
 * request. run finds the program, builds the argument and environment arrays, spawns the child,
 * drains the pipe and then reaps the child. Draining comes before waiting, because a child blocked
 * on a full pipe would never end. One deadline covers both phases, and failures are returned in
 * the Outcome.
 */
#include "shell/services/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

extern char** environ;

namespace brevanto::shell::child {

// The token variable is kept from every child started here. The "=" in the test lets a variable
// whose name merely begins the same way through.
std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("BREVANTO_CONTROL_TOKEN=")) out.emplace_back(entry);
  }
  return out;
}

std::optional<std::string> find_in_path(const std::string& name) {
  // A name with a slash is taken as a path and returned without a check; a wrong one fails at the
  // spawn.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then /b.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Outcome run(const std::vector<std::string>& argv, bool capture) { return run(argv, capture, RunOptions{}); }

Outcome run(const std::vector<std::string>& argv, bool capture, const RunOptions& options) {
  Outcome o;
  if (argv.empty()) return o;
  const auto program = find_in_path(argv[0]);
  if (!program) {
    o.start_error = argv[0] + ": " + std::error_code(ENOENT, std::generic_category()).message();
    return o;
  }
  // The arrays only point into argv and env, so both must stay unchanged until the spawn has
  // returned.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's ends out of other children, where a stray write end would hold
  // back the end of file. The dup2 copy on the child's standard output does not carry the flag.
  if (capture && ::pipe2(fds, O_CLOEXEC) != 0) {
    o.start_error = std::error_code(errno, std::generic_category()).message();
    return o;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                   options.stdin_file ? options.stdin_file->c_str() : "/dev/null", O_RDONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, so rc is what the
  // message is made from.
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      options.timeout ? std::optional<Clock::time_point>(Clock::now() + *options.timeout) : std::nullopt;
  // The milliseconds left before the deadline for poll (-1: no deadline); 0 once it passed.
  auto left_ms = [&]() -> int {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // The cap keeps the value within an int. With 90 s left poll gets 60,000.
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
  };
  auto stop_late_child = [&] {
    ::kill(pid, SIGKILL);
    o.timed_out = true;
  };
  // The parent's write end has to be closed, or read would never see the end of the output.
  if (capture) {
    ::close(fds[1]);
    char buf[4096];
    while (rc == 0) {
      if (deadline) {
        // A child that neither writes nor ends (a clipboard owner that never answers) is
        // stopped at the deadline instead of being waited for without end.
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, left_ms());
        if (ready < 0 && errno == EINTR) continue;
        // A poll that ran out is not yet the deadline, because its wait may have been capped:
        // after 60 of 90 s the loop goes on.
        if (ready == 0 && left_ms() == 0) {
          stop_late_child();
          break;
        }
        if (ready <= 0) continue;
      }
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A dialog answers with a few paths; a child that floods its output is stopped rather
      // than buffered without end (it then counts as killed, status -1).
      if (o.out.size() + static_cast<std::size_t>(n) > options.max_output) {
        ::kill(pid, SIGKILL);
        break;
      }
      o.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
  }
  if (rc != 0) {
    o.start_error = argv[0] + ": " + std::error_code(rc, std::generic_category()).message();
    return o;
  }
  o.started = true;
  int status = 0;
  pid_t waited;
  if (deadline && !o.timed_out) {
    // Its output closed, the child still has until the deadline to end.
    for (;;) {
      waited = ::waitpid(pid, &status, WNOHANG);
      if (waited < 0 && errno == EINTR) continue;
      // WNOHANG returns 0 while the child still runs; the loop ends when it has ended, the wait
      // failed or no time is left. Between tries the thread sleeps at most 10 ms.
      if (waited != 0 || left_ms() == 0) break;
      ::poll(nullptr, 0, std::min(left_ms(), 10));
    }
    // After the kill, control falls through to the blocking wait below, so the killed child is
    // reaped too.
    if (waited == 0) stop_late_child();
    if (waited == pid) {
      if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
      return o;
    }
  }
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A child that ended by itself just before the kill still counts as timed out, and its exit code
  // is not reported.
  if (waited == pid && WIFEXITED(status) && !o.timed_out) o.status = WEXITSTATUS(status);
  return o;
}

}  // namespace brevanto::shell::child
