// Starts a program that a test runs beside itself (a virtual X server, the program under
// test, an outside tool) bound to the test's process: the child asks the kernel for SIGTERM
// when the thread that started it ends (PR_SET_PDEATHSIG), so a test killed by a signal or
// by ctest's timeout, whose destructors never run, leaves no program behind. posix_spawn
// cannot ask for that, so this is a vfork and an exec with only async-signal-safe calls in
// between. vfork, not fork: the test process is large (a sanitizer build maps gigabytes),
// and a fork copies its page tables for every program started, which costs more CPU time
// than many of the programs themselves; the vforked child borrows the parent's memory
// until its exec while the starting thread waits. So every file is opened and every
// argument list built in the parent beforehand, and the child only moves descriptors into
// place and reports a failure through a pipe (which serves as well where a sanitizer
// turns the vfork into a fork); it runs with every signal blocked and puts
// back the default action of each one that has a handler before it unblocks them, so that
// no handler of the parent's runs in the borrowed memory. A parent that ended before the
// child asked is seen by the child (its parent is no longer the one that forked it), which
// then ends at once.
//
// The signal comes when the starting thread ends, not only the process: a child that must
// outlive the thread that started it is not started here.
#pragma once

#include <fcntl.h>
#include <pthread.h>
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

namespace detail {

// What the vforked child needs, all prepared by the parent: it reads this and writes nothing
// of the parent's memory.
struct BoundChildPlan {
  char* const* args;
  char* const* envp;
  const int* from;  // the descriptors the child takes as 0, 1 and 2 (-1: left as they are)
  const char* cwd;  // nullptr keeps the parent's folder
  bool own_group;
  pid_t parent;
  int report;                 // the pipe's end for the child's errno
  const sigset_t* old_mask;  // the starting thread's mask, which the program starts with
};

// The child's end on a failure: its errno to the parent, then the child's status 127.
[[noreturn]] inline void bound_child_failed(int report, int e) {
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// The child between the vfork and the exec: only async-signal-safe calls, none that
// allocates; it never returns.
[[noreturn]] __attribute__((noinline)) inline void run_bound_child(const BoundChildPlan& plan) {
  const auto fail = [&plan](int e) { bound_child_failed(plan.report, e); };
  // A handler of the parent's would run in the parent's memory: each signal with one gets
  // its default action back before the signals are unblocked (the exec resets them too).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
  }
  if (plan.own_group && ::setpgid(0, 0) != 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
  // The parent may have ended before the request: the child has then been handed on.
  if (::getppid() != plan.parent) ::_exit(127);
  // Moved up first, out of the way of the standard numbers (a descriptor already at 0, 1
  // or 2 would be overwritten by an earlier move).
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = plan.from[i] < 0 ? -1 : ::fcntl(plan.from[i], F_DUPFD_CLOEXEC, 3);
    if (plan.from[i] >= 0 && moved[i] < 0) fail(errno);
  }
  for (int i = 0; i < 3; ++i)
    if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) fail(errno);
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) fail(errno);
  // A SIGTERM asked for above and already sent is taken here, with its default action.
  if (::pthread_sigmask(SIG_SETMASK, plan.old_mask, nullptr) != 0) fail(EINVAL);
  ::execve(plan.args[0], plan.args, plan.envp);
  bound_child_failed(plan.report, errno);
}

}  // namespace detail

// Starts argv[0] (a path, not looked up in PATH) with argv as its argument list; returns its
// pid, or -1 with `error` set to the errno of what failed (opening a stream's file, the
// vfork, the change of folder or the exec).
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
  sigset_t all, old_mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const detail::BoundChildPlan plan{args.data(), envp, from, setup.cwd.empty() ? nullptr : setup.cwd.c_str(),
                                    setup.own_group, ::getpid(), report[1], &old_mask};
  const pid_t pid = ::vfork();
  if (pid == 0) detail::run_bound_child(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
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
