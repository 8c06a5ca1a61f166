// Flick panning: a Hand Tool drag released with speed keeps gliding and slows down
// exponentially (time constant 0.18 s) until it falls below 15 points per second. One
// Flick record per view lives in the toolkit's temporary memory; all timing reads the
// toolkit's input clock, so a test drives it with the times it chooses.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::canvas::flick_pan {

inline constexpr double kWindow = 0.08;
inline constexpr double kMaxStep = 0.1;
inline constexpr double kMinSum = 0.0001;
inline constexpr float kMaxSpeed = 6000.0f;
inline constexpr float kMinSpeed = 150.0f;
inline constexpr double kTau = 0.18;
inline constexpr float kStopSpeed = 15.0f;

struct Sample {
  double time = 0.0;
  float dt = 0.0f, dx = 0.0f, dy = 0.0f;
};

struct Flick {
  std::optional<double> last_time;
  std::vector<Sample> samples;
  bool active = false;
  std::array<float, 2> velocity{0.0f, 0.0f};
  bool was_dragging = false;
};

// What one frame of the flick asks of the caller besides the offset.
struct Step {
  std::optional<std::array<float, 2>> offset;
  bool repaint = false;
};

// One frame at input time t: `pressed` (a pointer button went down this frame) and
// `interrupt` (wheel input on the view) stop a coast.
Step advance(Flick& f, double t, bool dragging, bool enabled, bool pressed, bool interrupt, float dx, float dy);

// The frame of the view `id` through the toolkit: its clock, presses and wheel events, its
// temporary memory and its repaint requests.
std::optional<std::array<float, 2>> frame(ui::Context& ctx, ui::Id id, bool dragging, bool enabled, float dx,
                                          float dy);
// Stops the glide stored under `id` (a clamp at the document edge).
void stop(ui::Context& ctx, ui::Id id);

}  // namespace brevanto::interface::canvas::flick_pan
