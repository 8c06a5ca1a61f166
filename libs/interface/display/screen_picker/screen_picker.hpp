// The screen colour picker: one pick at a time, asked for by a control's "Pick screen
// color" button. tick starts the host's capture (every display read on the thread
// "screen-color-picker", answered once over a channel), checks what arrives, turns each
// display into a snapshot (texture plus the transform from the display's profile to
// built-in sRGB) and, once the user clicked a pixel, hands the colour to the control that
// asked, in a frame in which its button (or take) asks for it. A change of the active
// document or of the topmost dialog, Escape, a close request of the main window or cancel
// end a pick without a colour.
//
// The pick state (Runtime) lives in the interface's temporary memory under one fixed id,
// shared and behind a mutex; every user runs on the interface thread and holds the lock
// for one step. The snapshots are shown over the main window, each at its display's place,
// drawn above everything, with a magnifier of 11 x 11 pixels beside the pointer.
//
// Messages: "Invalid or oversized screen capture", "This display exceeds the GPU's screen
// picker texture limit", "Screen color picker disconnected", "Screen profile must describe
// RGB pixels", "Screen pixel is out of bounds", and the host's and colour engine's texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "shell/screen_color/screen_color.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::transform {
struct Transform;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::screen_picker {

using Rgb = std::array<float, 3>;
using ScreenImage = brevanto::screen_picker::ScreenImage;

inline constexpr const char* kInvalidCapture = "Invalid or oversized screen capture";
inline constexpr const char* kTextureLimit = "This display exceeds the GPU's screen picker texture limit";
inline constexpr const char* kDisconnected = "Screen color picker disconnected";
inline constexpr const char* kNotRgbProfile = "Screen profile must describe RGB pixels";
inline constexpr const char* kOutOfBounds = "Screen pixel is out of bounds";
inline constexpr std::size_t kMaxImages = 16;
inline constexpr std::uint64_t kMaxTotalPixels = 64ull << 20;

// The host's capture service: starts a capture and answers the channel that delivers its
// one message.
using CaptureHost = std::function<Receiver<screen_color::Answer>(ui::Context&)>;

struct Snapshot {
  std::shared_ptr<const ScreenImage> image;
  std::uint64_t texture = 0;
  std::shared_ptr<const transform::Transform> to_srgb;  // null: pixels taken as they are
};

struct Finished {
  std::optional<Rgb> color;  // none: finished without a colour
};
using Outcome = std::variant<std::monostate, Finished, std::string>;

struct PickContext {
  std::optional<std::uint64_t> document;
  std::optional<std::uint64_t> dialog;
  bool operator==(const PickContext&) const = default;
};

struct Runtime {
  std::mutex mutex;
  ui::Id requested_by;
  ui::Id active_for;
  PickContext context;
  std::optional<Receiver<screen_color::Answer>> pending;
  std::vector<Snapshot> snapshots;
  Outcome outcome;
  ui::Id result_for;
  Rgb result{};
  std::uint32_t zoom = 12;
  std::uint64_t generation = 0;
  bool waiting = false;  // windows open, waiting for a pick
};

std::shared_ptr<Runtime> runtime(ui::Context& ctx);

// A capture's own check: "Screen image is too large or empty" or "Invalid screen image
// geometry".
std::optional<std::string> validate(const ScreenImage& image);
// The capture's checks in order (count and total, each geometry, each side against
// `max_side`); the error to end the pick with, or nothing.
std::optional<std::string> check_capture(const std::vector<ScreenImage>& images, std::uint32_t max_side);
// The transform from a display profile to built-in sRGB; the colour engine's message or
// kNotRgbProfile.
std::expected<std::shared_ptr<const transform::Transform>, std::string> profile_transform(
    const std::vector<std::uint8_t>& icc);
// The colour of pixel (x, y) through the snapshot's transform, clamped to 0..1.
std::expected<Rgb, std::string> pixel_color(const Snapshot& s, std::uint64_t x, std::uint64_t y);

// The button: enabled when the host offers capture and no pick is requested or active; a
// colour waiting for `key`, taken.
std::optional<Rgb> button(ui::Ui& ui, ui::Id key);
std::optional<Rgb> take(ui::Context& ctx, ui::Id key);
// Advances the pick once per frame; `host` null: no capture is offered.
void tick(BrevantoApp& app, ui::Context& ctx, const CaptureHost& host);
// Draws the snapshots over the main window and handles the pointer, wheel, click and
// Escape there.
void show(BrevantoApp& app, ui::Ui& ui);
bool busy(ui::Context& ctx);
bool showing(ui::Context& ctx);
void cancel(ui::Context& ctx);

// The four seams, with the host's capture service.
void install(Seams& seams, CaptureHost host);
// The program's host: the X server's displays through screen_color.
CaptureHost x11_host();

}  // namespace brevanto::interface::screen_picker
