// Starts a program that a test runs beside itself (a virtual X server, the program under
// test, an outside tool) bound to the test's process: the child asks the kernel for SIGTERM
// when the thread that started it ends (PR_SET_PDEATHSIG), so a test killed by a signal or
// by ctest's timeout, whose destructors never run, leaves no program behind. posix_spawn
// cannot ask for that, so this is a fork and an exec with only async-signal-safe calls in
// between: every file is opened in the parent before the fork, and the child only moves
// descriptors into place. A parent that ended before the child asked is seen by the child
// (its parent is no longer the one that forked it), which then ends at once.
//
// The signal comes when the starting thread ends, not only the process: a child that must
// outlive the thread that started it is not started here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace brevanto::testing {

// One of the child's standard streams: a descriptor of the parent's (`fd` ≥ 0), a file the
// parent opens for it (`path`, with `flags`), or, with neither, the parent's own stream.
struct ChildStream {
  int fd = -1;
  std::string path;
  int flags = O_RDONLY;

  static ChildStream descriptor(int fd) { return {fd, {}, 0}; }
  static ChildStream read_from(std::string path) { return {-1, std::move(path), O_RDONLY}; }
  static ChildStream write_to(std::string path, int flags = O_WRONLY) { return {-1, std::move(path), flags}; }
  static ChildStream null_in() { return read_from("/dev/null"); }
  static ChildStream null_out() { return write_to("/dev/null"); }
};

struct ChildSetup {
  ChildStream in, out, err;
  std::string cwd;        // the child's working folder; empty keeps the parent's
  bool own_group = false;  // leads a process group of its own (killed as a group)
  const std::vector<std::string>* env = nullptr;  // NAME=value entries; none inherits ours
};

// Starts argv[0] (a path, not looked up in PATH) with argv as its argument list; returns its
// pid, or -1 with `error` set to the errno of what failed (opening a stream's file, the
// fork, the change of folder or the exec).
inline pid_t spawn_bound_child(const std::vector<std::string>& argv, const ChildSetup& setup, int& error) {
  error = 0;
  if (argv.empty()) {
    error = EINVAL;
    return -1;
  }
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (setup.env) {
    for (const std::string& e : *setup.env) vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
  }
  char* const* envp = setup.env ? vars.data() : environ;
  // The descriptors the child takes as 0, 1 and 2 (-1: left as they are); those opened
  // here are closed again once the child has them.
  int from[3] = {-1, -1, -1};
  std::vector<int> opened;
  auto close_opened = [&] {
    for (int fd : opened) ::close(fd);
  };
  const ChildStream* streams[3] = {&setup.in, &setup.out, &setup.err};
  for (int i = 0; i < 3; ++i) {
    const ChildStream& s = *streams[i];
    if (s.fd >= 0) {
      from[i] = s.fd;
    } else if (!s.path.empty()) {
      const int fd = ::open(s.path.c_str(), s.flags | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = errno;
        close_opened();
        return -1;
      }
      opened.push_back(fd);
      from[i] = fd;
    }
  }
  // The child's report of what failed before or at the exec: its errno, or nothing (the
  // pipe closes at the exec).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    close_opened();
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto fail = [&](int e) {
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    };
    if (setup.own_group && ::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // The parent may have ended before the request: the child has then been handed on.
    if (::getppid() != parent) ::_exit(127);
    // Moved up first, out of the way of the standard numbers (a descriptor already at 0, 1
    // or 2 would be overwritten by an earlier move).
    int moved[3];
    for (int i = 0; i < 3; ++i) {
      moved[i] = from[i] < 0 ? -1 : ::fcntl(from[i], F_DUPFD_CLOEXEC, 3);
      if (from[i] >= 0 && moved[i] < 0) fail(errno);
    }
    for (int i = 0; i < 3; ++i)
      if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) fail(errno);
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) fail(errno);
    ::execve(args[0], args.data(), envp);
    fail(errno);
  }
  const int fork_error = errno;
  ::close(report[1]);
  close_opened();
  if (pid < 0) {
    ::close(report[0]);
    error = fork_error;
    return -1;
  }
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    // The child ended without running the program: reaped here, as posix_spawn reports.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = child_error;
    return -1;
  }
  return pid;
}

}  // namespace brevanto::testing
