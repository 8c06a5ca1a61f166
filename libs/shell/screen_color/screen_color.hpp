// The screen colour picker's capture: every monitor of the desktop read on the thread
// "screen-color-picker", turned into opaque RGBA, with its geometry, its profile and the
// window shell's monitor it matches, answered once over a channel. Every step has a size
// budget, checked for all monitors before any pixel is read and again for each image, and
// every failure is a plain sentence for the user.
//
// The pixels come through a ScreenSource: the X server's root window per RandR monitor in
// the program, a fake in the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "shell/screen_color/screen_picker_records.hpp"

namespace brevanto::screen_color {

inline constexpr std::uint64_t kMaxPixels = 64ull << 20;
inline constexpr std::uint64_t kMaxProfileBytes = 1u << 20;
inline constexpr std::uint64_t kMaxStrideSlack = 4096;
inline constexpr std::uint64_t kMaxBufferBytes = 256ull << 20;
inline constexpr std::size_t kMaxDisplays = 16;

inline constexpr const char* kNoScreen = "No supported screen is available";
inline constexpr const char* kOverBudget = "Screen capture exceeds the 64 MP memory budget";
inline constexpr const char* kCombinedOverBudget =
    "Combined displays exceed the screen picker memory budget";
inline constexpr const char* kProfileOverBudget = "Screen profile exceeds the memory budget";
inline constexpr const char* kBadRow = "Invalid screen row";
inline constexpr const char* kBadStride = "Invalid screen row stride";
inline constexpr const char* kBufferOverBudget = "Screen buffer exceeds the memory budget";
inline constexpr const char* kBadFormat = "Unsupported screen capture pixel format";
inline constexpr const char* kNoPixels = "Screen image has no pixels";
inline constexpr const char* kBadBuffer = "Invalid screen pixel buffer";
inline constexpr const char* kBadGeometry = "Invalid display geometry";
inline constexpr const char* kCaptureFailed = "Screen capture failed";
inline constexpr const char* kNotAvailable = "Screen color picking is not available in this session";

// A monitor of the window shell: index, position and size in pixels.
struct MonitorGeometry {
  std::size_t index = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// One display as the source lists it (before capturing).
struct SourceDisplay {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// One display's image as the source reads it: 32-bit pixels of 8-bit components whose
// bytes hold R, G and B at the given positions, rows `stride` bytes apart.
struct SourceImage {
  std::uint32_t width = 0, height = 0;
  std::uint64_t stride = 0;
  std::uint32_t bits_per_pixel = 32;
  std::uint32_t bits_per_component = 8;
  std::uint8_t r_at = 2, g_at = 1, b_at = 0;
  std::vector<std::uint8_t> bytes;
  std::optional<std::vector<std::uint8_t>> icc;
  float bounds[4] = {0, 0, 0, 0};
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The displays, in the system's order; an error text when they cannot be listed.
  virtual std::expected<std::vector<SourceDisplay>, std::string> displays() = 0;
  // The image of display `i` of that list.
  virtual std::expected<SourceImage, std::string> capture(std::size_t i) = 0;
};

// The bytes the pixel rows need (stride × height), or the budget's text.
std::expected<std::uint64_t, std::string> checked_stride(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t stride);

// The whole capture on the calling thread: the budget pass, then each display (the cancel
// flag read before each one), converted and matched to `monitors`.
std::expected<screen_picker::Capture, std::string> capture_all(
    ScreenSource& source, const std::vector<MonitorGeometry>& monitors,
    const std::atomic<bool>& cancel);

using Answer = std::expected<screen_picker::Capture, std::string>;

// A started capture: its one answer and the flag that stops it before the next display.
struct CaptureJob {
  Receiver<Answer> answer;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// Starts the thread "screen-color-picker" over `source`; after the answer is sent `wake`
// runs (the interface's repaint request). A thread that cannot start answers "Could not
// start screen color picker: " and the system's reason.
CaptureJob start(std::unique_ptr<ScreenSource> source, std::vector<MonitorGeometry> monitors,
                 std::function<void()> wake);

// The X server's monitors (RandR) over the root window of the display named by DISPLAY;
// on a session without an X server (Wayland) every capture answers kNotAvailable.
std::unique_ptr<ScreenSource> x11_source();

// The window shell's monitor list (SDL's displays), numbered from 0.
std::vector<MonitorGeometry> window_shell_monitors();

}  // namespace brevanto::screen_color
