// The canvas's stylus feed: the pen samples the tablet input writes (from the thread that
// reads the window's events) and the canvas reads once per frame, behind one mutex. A
// frame's pointer events take their pressure from the samples that came with them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/prefs/pressure_curve.hpp"
#include "interface/core/state/tool.hpp"
#include "shell/tablet/tablet.hpp"

namespace brevanto::interface::stylus {

class StylusFeed {
 public:
  static constexpr std::size_t kMaxPending = 1024;
  // No sample: no pen data is current (the pen left, or a mouse moved). A sample is
  // normalised (pressure 0..1 with non-finite 1, tilts -90..90 with non-finite 0, rotation
  // modulo 360), becomes the current one and joins the pending queue, whose oldest sample
  // is dropped beyond 1024.
  void set(std::optional<tablet::Sample> sample);
  std::optional<tablet::Sample> current() const;
  // The pending samples, oldest first; the queue is empty afterwards.
  std::vector<tablet::Sample> take_pending();

 private:
  mutable std::mutex mu_;
  std::optional<tablet::Sample> current_;
  std::deque<tablet::Sample> pending_;
};

// A touch reading of the frame's input: its phase and, for a pressure-sensitive screen,
// its force.
struct TouchEvent {
  enum class Phase : std::uint8_t { Start, Move, End, Cancel };
  Phase phase = Phase::Move;
  std::optional<float> force;
};

// The pen as the canvas sees it, kept on the interface thread: the frame's samples taken
// from the feed (and the force of a touch), the pen values of each point of the stroke
// being drawn, the pressure curve and the switch of the pen's eraser end to the Eraser.
//
// Per frame the caller copies "tools.useTabletPressure" into `use_tablet_pressure`, hands
// "tools.pressureCurve" to `set_pressure_curve`, runs `update` once and then
// `sync_eraser_tool`. Per stroke it calls `begin_stroke` at the press and `record_point`
// for every further point it appends (with `now_ms` set to the point's time), and widens
// the points with `stroke_points` when it sends the stroke. While it replays several
// pointer positions of one frame it sets `interpolated` to the sample of each.
class Stylus {
 public:
  explicit Stylus(std::shared_ptr<StylusFeed> feed) : feed_(std::move(feed)) {}

  // Drains the feed into `frame_samples` (the last of the previous frame kept in
  // `previous_last`), adds touch force, keeps only samples that press when any does and
  // raises `peak_pressure`.
  void update(std::span<const TouchEvent> touches);
  // The pen values for the pointer event being handled, the pressure mapped through the
  // curve; none when pressure is switched off or there is no pen data (callers then use
  // full pressure).
  std::optional<tablet::Sample> sample() const;
  void begin_stroke();
  void record_point();
  // The stroke's [x, y, pressure] points widened with tilt, rotation and, when the pen's
  // points came at different times, the time from the first point: 3, 6 or 7 values a
  // point. A stroke without pen data (a mouse) keeps three.
  std::vector<std::vector<double>> stroke_points(
      std::span<const std::array<double, 3>> points) const;
  // Rebuilds the curve only when the points changed; exactly (0, 0), (1, 1) is no curve.
  void set_pressure_curve(std::span<const prefs::PressurePoint> points);
  // Switches `current` to the Eraser while the pen's eraser end is in use and back to the
  // tool it replaced when the tip returns (unless the user chose another tool meanwhile).
  // Nothing changes during a canvas gesture. True when `current` changed.
  bool sync_eraser_tool(Tool& current, bool gesture_in_progress);

  const std::shared_ptr<StylusFeed>& feed() const { return feed_; }

  // Written by the caller.
  bool use_tablet_pressure = true;
  double now_ms = 0.0;
  std::optional<std::uint64_t> updated_frame;
  std::optional<tablet::Sample> interpolated;
  // Read by the caller.
  std::vector<tablet::Sample> frame_samples;
  std::optional<tablet::Sample> previous_last;
  float peak_pressure = 0.0f;
  std::optional<prefs::PressureCurve> curve;

 private:
  std::shared_ptr<StylusFeed> feed_;
  std::vector<prefs::PressurePoint> curve_points_;
  std::vector<std::array<float, 3>> stroke_pose_;
  std::vector<double> stroke_times_;
  bool stroke_has_pen_ = false;  // some point of the stroke had pen data
  bool touch_force_active_ = false;
  float touch_force_ = 0.0f;
  bool touch_ended_ = false;
  std::optional<bool> eraser_seen_;
  std::optional<Tool> tool_before_eraser_;
};

// The preferences "tools.useTabletPressure" and "tools.pressureCurve" copied into the pen.
void follow_preferences(Stylus& pen, const prefs::Tools& tools);

// The samples of a frame's `n` press and drag events, in order, from the pen samples that
// arrived in the same frame (the rule of `pressures_for`); none where there is no pen data.
std::vector<std::optional<tablet::Sample>> samples_for(
    std::size_t n, const std::vector<tablet::Sample>& samples,
    const std::optional<tablet::Sample>& current);

// The pressures of a frame's `n` press and drag events, in order, from the pen samples
// that arrived in the same frame. Samples of pressure 0 (the pen hovering before the
// press or after the release) are passed over while the frame has others. With m samples
// left, event i takes sample ⌊(i + 1) · m / n⌋ - 1 (at least the first): as many samples
// as events pair one to one, and the last event takes the last sample. Without samples
// every event takes the current sample's pressure, and 1 (a mouse) without a current one.
std::vector<float> pressures_for(std::size_t n, const std::vector<tablet::Sample>& samples,
                                 const std::optional<tablet::Sample>& current);

}  // namespace brevanto::interface::stylus
