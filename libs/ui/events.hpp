// The frame's raw input: what the window shell collected since the last frame, as a list
// of events in the order they happened. The shell translates the window system's events
// into these (ui/sdl/sdl_input.hpp); plug-ins and the logic pass may edit or consume them
// before any widget sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/id.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr std::size_t pointer_button_count = 5;

namespace event {
struct PointerMoved {
  Vec2 pos;
};
struct PointerGone {};
struct PointerButtonEv {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Modifiers modifiers;
};
// How a wheel event's delta is measured: in wheel lines (notches, as the window shell
// reports a mouse wheel, fractions from precise wheels), in points (a trackpad's pixel
// scrolling), or in pages.
enum class WheelUnit : std::uint8_t { Line, Point, Page };
// Wheel motion; positive y scrolls content down (the wheel turned away from the user),
// positive x to the right.
struct MouseWheel {
  Vec2 delta;
  Modifiers modifiers;
  WheelUnit unit = WheelUnit::Line;
};
// A key going down or up. `key` is the key as the keyboard layout names it (without
// Shift); the window shell adds, when it knows them, the key at that position of a US
// keyboard (`physical`, from the scancode) and the character the layout gives the key with
// Shift held (`shifted`, 0 when unknown), so that shortcuts can tell a shifted symbol
// ("Shift+;" is ":" on a US layout, "Shift+." on a German one) from the key's own.
struct KeyEv {
  KeyEv() = default;
  KeyEv(Key k, bool down, bool again, Modifiers mods, std::optional<Key> at = std::nullopt,
        char32_t with_shift = 0)
      : key(k), pressed(down), repeat(again), modifiers(mods), physical(at), shifted(with_shift) {}

  Key key = Key::A;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
  std::optional<Key> physical;
  char32_t shifted = 0;
};
// Text typed, after the keyboard layout and any input method.
struct Text {
  std::string text;
};
// Input-method composition: the text being composed (preedit), or the composition ended.
struct ImePreedit {
  std::string text;
};
struct ImeCommit {
  std::string text;
};
// Made from the key presses that mean copy, cut and paste (the window system sends none);
// a paste carries the clipboard's text.
struct Copy {};
struct Cut {};
struct Paste {
  std::string text;
};
struct WindowFocused {
  bool focused = false;
};
// The picture a viewport::Screenshot command asked for, taken after the frame was drawn:
// premultiplied RGBA in physical pixels, rows top down.
struct Screenshot {
  std::uint64_t user = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};
}  // namespace event

using Event =
    std::variant<event::PointerMoved, event::PointerGone, event::PointerButtonEv, event::MouseWheel,
                 event::KeyEv, event::Text, event::ImePreedit, event::ImeCommit, event::Copy,
                 event::Cut, event::Paste, event::WindowFocused, event::Screenshot>;

struct DroppedFile {
  std::string path;
};

// A request of assistive technology (a screen reader's action) addressed to one widget by
// the id its accessibility node carries: step the value down or up, or set it to `value`.
// A widget that answers a kind takes the requests addressed to it in order
// (InputState::take_access_requests); the others stay for other widgets and are dropped at
// the end of the pass.
struct AccessRequest {
  enum class Kind : std::uint8_t { Decrement, Increment, SetValue };
  Id target;
  Kind kind = Kind::Increment;
  double value = 0.0;  // SetValue only
  bool operator==(const AccessRequest&) const = default;
};

struct RawInput {
  std::vector<Event> events;
  // Seconds of the process's monotonic clock at the frame's start; 0 = unknown (the
  // context then advances its own clock by 1/60 s per frame).
  double time = 0.0;
  // The window's inner size in points, and physical pixels per point.
  Vec2 screen_size{1280.0f, 720.0f};
  float pixels_per_point = 1.0f;
  // The physical pixels per point the window system reports for the window, before the
  // context's zoom factor; none when the shell does not know it.
  std::optional<float> native_pixels_per_point;
  bool focused = true;
  // The window's state as the window system reports it.
  bool maximized = false;
  bool fullscreen = false;
  // The window's own rectangle in display coordinates and the size of the monitor it is
  // on, in points; none when the shell does not know them.
  std::optional<Rect> outer_rect;
  std::optional<Vec2> monitor_size;
  // The part of that monitor left to windows (its panels and docks taken off), in display
  // coordinates and points, as the window system reports it; none when it does not.
  std::optional<Rect> monitor_work_area;
  // This frame's two-finger pinch as a zoom factor (above 1 spreads the fingers apart),
  // where the window system reports touch gestures; 1 without one.
  float pinch = 1.0f;
  // The user asked to close the window (its close button, the desktop's quit).
  bool close_requested = false;
  // The rotation of this frame's multi-finger gestures, in radians (their sum; positive
  // turns counter-clockwise), and whether the window system has a touch device that can
  // report such gestures at all.
  float gesture_rotation = 0.0f;
  bool gestures_possible = false;
  Modifiers modifiers;
  std::vector<std::string> hovered_files;
  std::vector<DroppedFile> dropped_files;
  // Requests of assistive technology, in the order they were made; a pass takes the first
  // kMaxAccessRequests and drops the rest (each widget looks through the list).
  std::vector<AccessRequest> access_requests;
  static constexpr std::size_t kMaxAccessRequests = 256;
};

}  // namespace brevanto::ui
