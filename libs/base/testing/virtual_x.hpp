// A virtual X server (Xvfb) for tests of windows: started on a display number of its own
// choosing, stopped by its pid when the object goes, with DISPLAY pointing at it meanwhile;
// and a capture of its root window as RGB bytes (xwd, converted by ImageMagick), the
// independent view of what the window shows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"

extern char** environ;

namespace brevanto::testing {

class VirtualX {
 public:
  // Whether the programs this needs are installed (Xvfb; xwd and convert for captures).
  static bool available() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwd", "/usr/bin/convert"})
      if (!std::filesystem::exists(tool)) return false;
    return true;
  }

  VirtualX(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen,          "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // written once it is ready
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~VirtualX() {
    if (old_display_)
      ::setenv("DISPLAY", old_display_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  VirtualX(const VirtualX&) = delete;
  VirtualX& operator=(const VirtualX&) = delete;

  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // The root window as width × height × 3 RGB bytes, rows top down; nothing when a tool
  // failed. `dir` holds the intermediate files.
  std::optional<std::vector<std::uint8_t>> capture_root(const std::filesystem::path& dir) const {
    const std::string xwd = (dir / "root.xwd").string(), rgb = (dir / "root.rgb").string();
    ToolSetup quiet{.errors = ToolErrors::Discarded, .collect = false};
    if (run_tool({"/usr/bin/xwd", "-root", "-silent", "-display", display_, "-out", xwd}, quiet)
            .status != 0)
      return std::nullopt;
    if (run_tool({"/usr/bin/convert", "xwd:" + xwd, "-depth", "8", "rgb:" + rgb}, quiet).status !=
        0)
      return std::nullopt;
    std::vector<std::uint8_t> out = read_file_bytes<std::vector<std::uint8_t>>(rgb);
    if (out.size() != std::size_t{width_} * height_ * 3) return std::nullopt;
    return out;
  }

 private:
  pid_t pid_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  std::string display_;
  std::optional<std::string> old_display_;
};

}  // namespace brevanto::testing
