// The SDL window under a virtual X server (Xvfb, started and stopped by pid): it opens,
// shows the frame texture upright, and follows a resize. The oracle is the X server's own
// capture of the root window (xwd, converted to raw RGB by ImageMagick).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "gpu/context/window.hpp"
#include "gpu/context/window_x11.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace window_test {

using namespace gpu;
using gpu_testing::bytes_of;
using testing::VirtualX;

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
void show_and_compare(Window& window, const VirtualX& x, const std::filesystem::path& dir) {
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
    const auto root = x.capture_root(dir);
    ASSERT_TRUE(root.has_value()) << "xwd or convert failed";
    mismatches = 0;
    for (std::uint32_t yy = 0; yy < h; ++yy)
      for (std::uint32_t xx = 0; xx < w; ++xx)
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = ((std::size_t{yy} + wy) * x.width() + xx + wx) * 3 + c;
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

// Only a frame refused during a resize (MIT-SHM PutImage, BadValue or BadMatch) is
// survived; every other error, and any error on a display without MIT-SHM, is not.
TEST(GpuWindow, OnlyAFramePresentedDuringAResizeIsALostFrame) {
  struct Case {
    int major, minor, code, shm;
    bool lost;
  };
  const Case cases[] = {
      {130, 3, 2, 130, true},    // ShmPutImage, BadValue
      {130, 3, 8, 130, true},    // ShmPutImage, BadMatch
      {130, 3, 9, 130, false},   // BadDrawable
      {130, 3, 11, 130, false},  // BadAlloc
      {130, 1, 2, 130, false},   // ShmAttach
      {130, 4, 2, 130, false},   // ShmGetImage
      {72, 0, 2, 130, false},    // core PutImage
      {131, 3, 2, 130, false},   // another extension's request 3
      {130, 3, 2, 0, false},     // no MIT-SHM on the display
      {0, 3, 2, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_lost_resize_frame(c.major, c.minor, c.code, c.shm), c.lost) << c.major << "." << c.minor << " " << c.code;
}

TEST(GpuWindow, OpensShowsFramesUprightAndResizes) {
  if (!VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const VirtualX& x = VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  testing::TempDir dir("gpu_window");
  auto made = Window::create({.title = "gpu window test", .width = 64, .height = 48, .vsync = false,
                              .position = std::array<int, 2>{0, 0}});
  ASSERT_TRUE(made.has_value()) << made.error().message();
  Window& window = *made;
  EXPECT_EQ(window.size(), (Extent3d{64, 48, 1}));
  show_and_compare(window, x, dir.path);

  SDL_SetWindowSize(window.sdl_window(), 80, 40);
  SDL_PumpEvents();
  EXPECT_EQ(window.size(), (Extent3d{80, 40, 1}));
  EXPECT_EQ(window.current_texture().size(), (Extent3d{80, 40, 1}));
  show_and_compare(window, x, dir.path);

  // A window asked larger than the screen opens inside it, whole, as it is drawn.
  auto large = Window::create({.title = "gpu window test, large", .width = 400, .height = 300, .min_width = 200,
                               .min_height = 100, .vsync = false, .position = std::nullopt});
  ASSERT_TRUE(large.has_value()) << large.error().message();
  SDL_PumpEvents();
  int lx = -1, ly = -1, lw = 0, lh = 0;
  SDL_GetWindowPosition(large->sdl_window(), &lx, &ly);
  SDL_GetWindowSize(large->sdl_window(), &lw, &lh);
  EXPECT_EQ((std::array<int, 4>{lx, ly, lw, lh}), (std::array<int, 4>{0, 0, 320, 240}));
  EXPECT_EQ(large->size(), (Extent3d{320, 240, 1}));
  show_and_compare(*large, x, dir.path);
}

// The screen's pixels under a w x h window at (wx, wy) that differ from `expected` (RGBA rows),
// polled until none do or about a second has passed: the X server shows a present once it
// has handled the requests before it.
std::size_t screen_mismatches(const VirtualX& x, const std::filesystem::path& dir, int wx, int wy,
                              std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& expected) {
  std::size_t mismatches = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const auto root = x.capture_root(dir);
    if (!root) return std::size_t(-1);
    mismatches = 0;
    for (std::uint32_t yy = 0; yy < h; ++yy)
      for (std::uint32_t xx = 0; xx < w; ++xx)
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = ((std::size_t{yy} + wy) * x.width() + xx + wx) * 3 + c;
          if (at >= root->size() || (*root)[at] != expected[(std::size_t{yy} * w + xx) * 4 + c]) ++mismatches;
        }
    if (mismatches == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return mismatches;
}

// Frames that change only inside rectangles, each presented as those rectangles alone:
// after each the screen under the window is the frame (a model of the frame texture, kept
// on the side), and a whole present of the last frame shows the same pixels. Through the
// window's back buffer and, where the driver renders in software, from shared memory.
TEST(GpuWindow, APartialPresentShowsWhatAWholePresentShows) {
  if (!VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const VirtualX& x = VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  testing::TempDir dir("gpu_window_partial");
  using R = std::array<std::int32_t, 4>;
  // Each step: the rectangles drawn anew (a pattern of the step's own) and presented.
  const std::vector<std::vector<R>> steps = {
      {{10, 8, 20, 12}},                                  // one
      {{0, 0, 1, 1}, {95, 63, 1, 1}},                     // the corners, far apart: two copies
      {{30, 20, 8, 2}, {30, 30, 8, 2}, {30, 22, 2, 8}, {36, 22, 2, 8}},  // a ring: one box
      {{80, 50, 40, 40}},                                 // partly beyond the frame
      {{0, 10, 96, 3}},                                   // a whole row band
      {{41, 17, 13, 29}, {5, 40, 7, 7}},
  };
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared memory" : "back buffer");
    auto made = Window::create({.title = "gpu window partial", .width = 96, .height = 64, .vsync = false,
                                .position = std::array<int, 2>{0, 0}, .shared_memory_present = shared});
    ASSERT_TRUE(made.has_value()) << made.error().message();
    Window& window = *made;
    Gpu& g = window.gpu();
    const bool software = g.adapter.info().device_type == DeviceType::Cpu;
    // On Xvfb (a local server with MIT-SHM) the software driver's presents go from shared memory.
    EXPECT_EQ(window.presents_from_shared_memory(), shared && software);
    Texture frame = window.current_texture();
    const std::uint32_t w = frame.width(), h = frame.height();
    std::vector<std::uint8_t> model = pattern(w, h);
    g.queue.write_texture({frame, 0, {}}, bytes_of(model), {0, w * 4, 0}, {w, h, 1});
    window.present();
    SDL_PumpEvents();
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window.sdl_window(), &wx, &wy);
    ASSERT_EQ(screen_mismatches(x, dir.path, wx, wy, w, h, model), 0u) << "the whole first frame";
    for (std::size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      for (const auto& [rx, ry, rw, rh] : steps[k]) {
        // The part inside the frame, filled with colours no earlier step used.
        const std::uint32_t x0 = std::uint32_t(rx), y0 = std::uint32_t(ry);
        const std::uint32_t x1 = std::min<std::uint32_t>(w, std::uint32_t(rx + rw));
        const std::uint32_t y1 = std::min<std::uint32_t>(h, std::uint32_t(ry + rh));
        std::vector<std::uint8_t> block(std::size_t{x1 - x0} * (y1 - y0) * 4);
        for (std::uint32_t yy = y0; yy < y1; ++yy)
          for (std::uint32_t xx = x0; xx < x1; ++xx) {
            const std::uint8_t px[4] = {std::uint8_t(200 - 17 * k + xx), std::uint8_t(40 * k + yy * 3),
                                        std::uint8_t(xx * yy + 11 * k), 255};
            std::memcpy(&model[(std::size_t{yy} * w + xx) * 4], px, 4);
            std::memcpy(&block[(std::size_t{yy - y0} * (x1 - x0) + (xx - x0)) * 4], px, 4);
          }
        g.queue.write_texture({frame, 0, {x0, y0, 0}}, bytes_of(block), {0, (x1 - x0) * 4, 0},
                              {x1 - x0, y1 - y0, 1});
      }
      window.present_rects(steps[k]);
      SDL_PumpEvents();
      EXPECT_EQ(screen_mismatches(x, dir.path, wx, wy, w, h, model), 0u);
    }
    // The frame presented whole shows the same, and reads back as the model.
    window.present();
    SDL_PumpEvents();
    EXPECT_EQ(screen_mismatches(x, dir.path, wx, wy, w, h, model), 0u) << "after a whole present";
    auto shot = window.read_pixels();
    ASSERT_TRUE(shot.has_value()) << shot.error().message();
    EXPECT_EQ(*shot, model);
  }
}

TEST(GpuWindow, FitsIntoTheWorkAreaOfItsScreen) {
  struct Case {
    std::array<int, 4> window, area;
    int min_w, min_h;
    std::array<int, 4> fitted;
  };
  const Case cases[] = {
      // The default window on a 1280 x 800 screen, and on one with a 32-pixel top panel.
      {{0, 0, 1440, 900}, {0, 0, 1280, 800}, 760, 480, {0, 0, 1280, 800}},
      {{0, 0, 1440, 900}, {0, 32, 1280, 768}, 760, 480, {0, 32, 1280, 768}},
      // A window that fits stays where it is; one past an edge is centred.
      {{100, 50, 800, 600}, {0, 0, 1280, 800}, 760, 480, {100, 50, 800, 600}},
      {{900, 50, 800, 600}, {0, 0, 1280, 800}, 760, 480, {240, 100, 800, 600}},
      // The second screen of two side by side.
      {{1920, 0, 1440, 900}, {1920, 0, 1366, 740}, 760, 480, {1920, 0, 1366, 740}},
      // Never below the minimum size, even on a smaller screen.
      {{0, 0, 1440, 900}, {0, 0, 640, 400}, 760, 480, {0, 0, 760, 480}},
      // No work area known: as it was.
      {{5, 6, 1440, 900}, {0, 0, 0, 0}, 760, 480, {5, 6, 1440, 900}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_to_work_area(c.window, c.area, c.min_w, c.min_h), c.fitted)
        << c.window[0] << "," << c.window[1] << " " << c.window[2] << "x" << c.window[3];
}

// A framed window: its frame (a 22-pixel title bar, 1-pixel sides, a 4-pixel bottom edge)
// goes into the work area with it.
TEST(GpuWindow, FitsItsFrameIntoTheWorkAreaOfItsScreen) {
  struct Case {
    std::array<int, 4> client, frame, area;
    std::array<int, 4> fitted;
  };
  const Case cases[] = {
      // The screen-sized window below its title bar on a 1280 x 800 screen.
      {{1, 22, 1280, 800}, {22, 1, 4, 1}, {0, 0, 1280, 800}, {1, 22, 1278, 774}},
      // Under a 32-pixel top panel.
      {{1, 54, 1280, 768}, {22, 1, 4, 1}, {0, 32, 1280, 768}, {1, 54, 1278, 742}},
      // A framed window that fits keeps its place and size.
      {{101, 72, 800, 600}, {22, 1, 4, 1}, {0, 0, 1280, 800}, {101, 72, 800, 600}},
      // No frame: as the unframed fit.
      {{0, 0, 1440, 900}, {0, 0, 0, 0}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      // Negative extents count as none.
      {{0, 0, 1440, 900}, {-1, -1, -1, -1}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      // The minimum size holds for the window itself, frame besides.
      {{1, 22, 1440, 900}, {22, 1, 4, 1}, {0, 0, 640, 400}, {1, 22, 760, 480}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_framed_to_work_area(c.client, c.frame, c.area, 760, 480), c.fitted)
        << c.client[0] << "," << c.client[1] << " " << c.client[2] << "x" << c.client[3];
}

TEST(GpuWindow, PresentsManyNearbyRectanglesAsTheirBounds) {
  using R = std::array<std::int32_t, 4>;
  struct Case {
    const char* what;
    std::vector<R> rects, presented;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"one alone", {{10, 20, 30, 40}}, {{10, 20, 30, 40}}},
      // The cells of a band around a square: bounds of 1600 px over 1024 px of rectangles.
      {"a band around a square",
       {{0, 0, 40, 8}, {0, 32, 40, 8}, {0, 8, 8, 24}, {32, 8, 8, 24}},
       {{0, 0, 40, 40}}},
      // Bounds exactly four times the area, and one column more.
      {"four times", {{0, 0, 10, 10}, {70, 0, 10, 10}}, {{0, 0, 80, 10}}},
      {"beyond four times", {{0, 0, 10, 10}, {71, 0, 10, 10}}, {{0, 0, 10, 10}, {71, 0, 10, 10}}},
      // Two small rectangles at opposite corners of a large window stay apart.
      {"far apart", {{0, 0, 16, 16}, {1400, 880, 16, 16}}, {{0, 0, 16, 16}, {1400, 880, 16, 16}}},
      // Coordinates far apart do not overflow the area's arithmetic.
      {"huge",
       {{-2000000000, -2000000000, 1, 1}, {2000000000, 2000000000, 1, 1}},
       {{-2000000000, -2000000000, 1, 1}, {2000000000, 2000000000, 1, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rects_to_present(c.rects), c.presented) << c.what;
}

}  // namespace window_test
}  // namespace brevanto
