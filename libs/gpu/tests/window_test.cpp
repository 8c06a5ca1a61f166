// The SDL window under a virtual X server (Xvfb, started and stopped by pid): it opens,
// shows the frame texture upright, and follows a resize. The oracle is the X server's own
// capture of the root window (xwd, converted to raw RGB by ImageMagick).
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "gpu/context/window.hpp"
#include "headless_gpu.hpp"

extern char** environ;

namespace brevanto {
namespace window_test {

using namespace gpu;
using gpu_testing::bytes_of;

// An Xvfb on a display number of its own choosing, stopped by pid when the test ends; the
// process's DISPLAY points at it meanwhile.
class VirtualX {
 public:
  VirtualX(std::uint32_t width, std::uint32_t height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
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
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // Xvfb writes it once ready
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
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  std::optional<std::string> old_display_;
};

// The root window as RGB bytes, or nothing when the capture failed.
std::optional<std::vector<std::uint8_t>> capture_root(const VirtualX& x, const std::filesystem::path& dir) {
  const std::string xwd = (dir / "root.xwd").string(), rgb = (dir / "root.rgb").string();
  testing::ToolSetup quiet{.errors = testing::ToolErrors::Discarded, .collect = false};
  if (testing::run_tool({"/usr/bin/xwd", "-root", "-silent", "-display", x.display(), "-out", xwd}, quiet).status != 0)
    return std::nullopt;
  if (testing::run_tool({"/usr/bin/convert", "xwd:" + xwd, "-depth", "8", "rgb:" + rgb}, quiet).status != 0)
    return std::nullopt;
  std::ifstream in(rgb, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A frame whose every pixel differs from its neighbours, so a flip or shift shows.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &out[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 3);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 7);
      p[3] = 255;
    }
  return out;
}

// Draws the pattern into the window's frame, presents it, and compares the screen's
// pixels under the window with it.
void show_and_compare(Window& window, const VirtualX& x, const std::filesystem::path& dir,
                      std::uint32_t screen_w) {
  Gpu& g = window.gpu();
  Texture frame = window.current_texture();
  const std::uint32_t w = frame.width(), h = frame.height();
  const std::vector<std::uint8_t> bytes = pattern(w, h);
  Texture source = g.device.create_texture({"pattern", {w, h, 1}, 1, TextureDimension::D2,
                                            TextureFormat::Rgba8Unorm, TextureUsageCopySrc | TextureUsageCopyDst});
  g.queue.write_texture({source, 0, {}}, bytes_of(bytes), {0, w * 4, 0}, {w, h, 1});
  CommandEncoder enc = g.device.create_command_encoder("frame");
  enc.copy_texture_to_texture({source, 0, {}}, {frame, 0, {}}, {w, h, 1});
  g.queue.submit(enc.finish());
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window.sdl_window(), &wx, &wy);
  // The X server shows the swap once it has processed our requests; poll its capture.
  std::size_t mismatches = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    window.present();
    SDL_PumpEvents();
    const auto root = capture_root(x, dir);
    ASSERT_TRUE(root.has_value()) << "xwd or convert failed";
    mismatches = 0;
    for (std::uint32_t yy = 0; yy < h; ++yy)
      for (std::uint32_t xx = 0; xx < w; ++xx)
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = ((std::size_t{yy} + wy) * screen_w + xx + wx) * 3 + c;
          if (at >= root->size() || (*root)[at] != bytes[(std::size_t{yy} * w + xx) * 4 + c]) ++mismatches;
        }
    if (mismatches == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(mismatches, 0u) << "window " << w << "x" << h << " at (" << wx << ", " << wy << ")";
  // The screenshot read back from the frame is the frame as drawn.
  auto shot = window.read_pixels();
  ASSERT_TRUE(shot.has_value()) << shot.error().message();
  EXPECT_EQ(*shot, bytes);
}

TEST(GpuWindow, OpensShowsFramesUprightAndResizes) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwd", "/usr/bin/convert"})
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  constexpr std::uint32_t kScreenW = 320, kScreenH = 240;
  VirtualX x(kScreenW, kScreenH);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  testing::TempDir dir("gpu_window");
  auto made = Window::create({.title = "gpu window test", .width = 64, .height = 48, .vsync = false,
                              .position = std::array<int, 2>{0, 0}});
  ASSERT_TRUE(made.has_value()) << made.error().message();
  Window& window = *made;
  EXPECT_EQ(window.size(), (Extent3d{64, 48, 1}));
  show_and_compare(window, x, dir.path, kScreenW);

  SDL_SetWindowSize(window.sdl_window(), 80, 40);
  SDL_PumpEvents();
  EXPECT_EQ(window.size(), (Extent3d{80, 40, 1}));
  EXPECT_EQ(window.current_texture().size(), (Extent3d{80, 40, 1}));
  show_and_compare(window, x, dir.path, kScreenW);
}

}  // namespace window_test
}  // namespace brevanto
