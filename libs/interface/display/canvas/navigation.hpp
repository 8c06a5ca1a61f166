// Canvas navigation input: the wheel (zoom about the pointer, or pan), the Hand Tool's
// pan with flick inertia, the Rotate View Tool's drag, the Zoom Tool's click and scrubby
// drag. Everything changes the frame's View copy; the document is never touched.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// A screen delta in points as a document delta (rotation, mirror, aspect and scale undone).
std::array<double, 2> doc_delta(const ViewXform& x, double dx, double dy);
// A rotation reduced to (-180, 180]; non-finite values are returned as they are.
float wrap_rotation(float degrees);
// Sets the zoom to `zoom` (limited) keeping the document point under screen point `p`.
void zoom_about(View& v, const ViewXform& x, float ppp, float zoom, ui::Vec2 p);

// This frame's wheel input: nothing, a zoom factor or a pan delta in points. `latch` is
// the Alt-zoom latch kept between frames.
struct WheelNav {
  enum class Kind : std::uint8_t { None, Zoom, Pan };
  Kind kind = Kind::None;
  float factor = 1.0f;
  ui::Vec2 pan{0.0f, 0.0f};
};
WheelNav wheel_read(const std::vector<ui::Event>& events, bool wheel_zooms, float line_points, float page_points,
                    bool& latch);

// One rotate drag of the Rotate View Tool (the pointer's angle about the view's centre).
struct RotateDrag {
  float cx = 0.0f, cy = 0.0f, start_angle = 0.0f, start_rotation = 0.0f;
};
// The angle in degrees of a screen vector (0 for a degenerate one).
float screen_angle(double dx, double dy);
// The rotation for a drag at pointer `p`, snapped to 15 degrees with Shift.
float rotate_drag_angle(const RotateDrag& d, ui::Vec2 p, bool shift);

// The frame's gesture on the canvas area as the navigation sees it.
struct NavGesture {
  bool started = false, dragged = false, stopped = false, clicked = false;
  bool double_clicked = false;  // the click completed a double or triple click
  bool holding = false;         // a drag past the threshold is held (the button is down)
  std::optional<ui::Vec2> origin;   // where the primary or middle button went down
  std::optional<ui::Vec2> pointer;  // the pointer now
  ui::Vec2 delta{0.0f, 0.0f};       // pointer motion of this frame while dragged
  bool middle = false;              // dragged with the middle button
  bool hovered = false;
};

// How far, in points, the pointer moves from its press before the gesture is a drag.
inline constexpr float kDragThreshold = 6.0f;

// Applies the navigation of one frame to `v`; answers whether it took the pointer (the
// tools then get no event).
bool navigate(BrevantoApp& app, ui::Context& ctx, View& v, const ViewXform& x, std::size_t slot, bool primary,
              Tool tool, const NavGesture& g, const Mods& mods);

// Plays a gesture given in document points (automation's pointer events) through the
// navigation of the active document's view, as the canvas feeds a pointer's: each point is
// placed on the screen by the view as it stood at the gesture's start, and each event is one
// frame's gesture. Answers false, touching nothing, when `tool` neither pans, zooms nor
// rotates the view or no document is open.
bool navigate_points(BrevantoApp& app, ui::Context& ctx, Tool tool, std::span<const ToolEvent> events,
                     const Mods& mods);

}  // namespace brevanto::interface::canvas
