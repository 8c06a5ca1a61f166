// A virtual X server (Xvfb) that picks its own display number: started with -displayfd, so
// the server itself takes the first number no other server holds and writes it once it is
// ready to accept clients (no number is chosen by looking first, which two servers started
// side by side can both do); stopped by its pid when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace brevanto::testing {

class XvfbServer {
 public:
  static constexpr const char* kProgram = "/usr/bin/Xvfb";

  // Whether the server is installed.
  static bool available() { return std::filesystem::exists(kProgram); }

  // `screen`: the server's screen arguments ("-screen", "0", "1280x1024x24", …).
  explicit XvfbServer(const std::vector<std::string>& screen) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv = {kProgram, "-displayfd", std::to_string(fds[1])};
    argv.insert(argv.end(), screen.begin(), screen.end());
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      ::close(fds[0]);
      return;
    }
    // The number, written once the server is ready; the end of the pipe without one means
    // the server stopped before it was ready.
    std::string number;
    char c;
    for (;;) {
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Stops the server and reaps it; a child of a fork (a death test's) leaves its parent's
  // server alone.
  void stop() {
    if (pid_ <= 0 || ::getpid() != owner_) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

  // ":N"; empty when the server did not start.
  const std::string& display() const { return display_; }
  // The server's process; 0 when it did not start or has been stopped.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  pid_t owner_ = ::getpid();  // the process that started the server
  std::string display_;
};

}  // namespace brevanto::testing
