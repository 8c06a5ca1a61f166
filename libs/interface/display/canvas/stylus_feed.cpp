/*
 * Carries pen data from the tablet thread to the canvas and turns it into per-event pressures,
 * per-point stroke values and tool switches. The feed holds the current sample and a queue under
 * one mutex; the pen drains the queue in its frame update, and later calls in that frame read what
 * it kept. The update must therefore come before a stroke begins or a point is recorded. Stroke
 * values are stored by point index, so each point the caller appends needs exactly one recording.
 */
#include "interface/display/canvas/stylus_feed.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "interface/core/registry/tool_modules.hpp"

namespace brevanto::interface::stylus {

// An empty sample clears only the current one; samples already queued still reach the next
// take_pending.
void StylusFeed::set(std::optional<tablet::Sample> sample) {
  std::lock_guard lock(mu_);
  if (!sample) {
    current_.reset();
    return;
  }
  current_ = tablet::normalise(*sample);
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  pending_.push_back(*current_);
}

std::optional<tablet::Sample> StylusFeed::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::vector<tablet::Sample> StylusFeed::take_pending() {
  std::lock_guard lock(mu_);
  std::vector<tablet::Sample> out(pending_.begin(), pending_.end());
  pending_.clear();
  return out;
}

std::vector<std::optional<tablet::Sample>> samples_for(
    std::size_t n, const std::vector<tablet::Sample>& samples,
    const std::optional<tablet::Sample>& current) {
  std::vector<std::optional<tablet::Sample>> out(n, current);
  std::vector<tablet::Sample> touching;
  for (const tablet::Sample& s : samples)
    if (s.pressure > 0.0f) touching.push_back(s);
  // A frame with no pressing sample uses its samples as they are, so the events get those rather
  // than `current`.
  if (touching.empty()) touching = samples;
  const std::size_t m = touching.size();
  if (m == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    // With 5 samples and 2 events the picks are indices 1 and 4; with 2 samples and 4 events they
    // are 0, 0, 0 and 1. The division is not reached when n is 0.
    const std::size_t k = (i + 1) * m / n;
    out[i] = touching[k == 0 ? 0 : k - 1];
  }
  return out;
}

std::vector<float> pressures_for(std::size_t n, const std::vector<tablet::Sample>& samples,
                                 const std::optional<tablet::Sample>& current) {
  std::vector<float> out;
  out.reserve(n);
  for (const std::optional<tablet::Sample>& s : samples_for(n, samples, current))
    out.push_back(s ? s->pressure : 1.0f);
  return out;
}

void follow_preferences(Stylus& pen, const prefs::Tools& tools) {
  pen.use_tablet_pressure = tools.use_tablet_pressure;
  pen.set_pressure_curve(tools.pressure_curve);
}

void Stylus::update(std::span<const TouchEvent> touches) {
  // The end of a touch takes effect one update late, so that sample() still gives the touch's
  // force during the frame in which it lifts.
  if (std::exchange(touch_ended_, false)) touch_force_active_ = false;
  // Must run before the samples are replaced. A frame without samples leaves the earlier value in
  // place.
  if (!frame_samples.empty()) previous_last = frame_samples.back();
  frame_samples = feed_ ? feed_->take_pending() : std::vector<tablet::Sample>{};
  // Otherwise sample() would go on returning the last replayed position of the previous frame, as
  // this value goes before all other sources.
  interpolated.reset();
  for (const TouchEvent& t : touches) {
    if (t.phase == TouchEvent::Phase::End || t.phase == TouchEvent::Phase::Cancel) {
      touch_ended_ = true;
    } else if (t.force && std::isfinite(*t.force)) {
      touch_force_ = std::clamp(*t.force, 0.0f, 1.0f);
      touch_force_active_ = true;
      frame_samples.push_back(tablet::Sample{touch_force_, 0, 0, 0, false});
    }
  }
  // A frame that presses at all keeps only the samples that press.
  if (std::any_of(frame_samples.begin(), frame_samples.end(),
                  [](const tablet::Sample& s) { return s.pressure > 0.0f; }))
    std::erase_if(frame_samples, [](const tablet::Sample& s) { return !(s.pressure > 0.0f); });
  // The peak is taken from raw pressures, before the curve that sample() applies.
  for (const tablet::Sample& s : frame_samples)
    if (!std::isnan(s.pressure)) peak_pressure = std::max(peak_pressure, s.pressure);
}

// Sources in order: the replayed sample, the feed's current one, the frame's last pressing sample
// if the current one is absent or does not press, then the touch force.
std::optional<tablet::Sample> Stylus::sample() const {
  if (!use_tablet_pressure) return std::nullopt;
  std::optional<tablet::Sample> candidate = interpolated;
  if (!candidate) {
    candidate = feed_ ? feed_->current() : std::nullopt;
    // A pen lifted during the frame still gives the pressure it had.
    if (!frame_samples.empty() && frame_samples.back().pressure > 0.0f &&
        (!candidate || !(candidate->pressure > 0.0f)))
      candidate = frame_samples.back();
  }
  if (!candidate) {
    // Reached when a touch is held without a new reading this frame; the last force still stands.
    if (!touch_force_active_) return std::nullopt;
    candidate = tablet::Sample{touch_force_, 0, 0, 0, false};
  }
  if (curve) candidate->pressure = curve->eval(candidate->pressure);
  return candidate;
}

// Restarts the peak from this frame's samples, since the update that collected them ran before the
// press was handled. The press is recorded as point 0, so `now_ms` must already hold its time.
void Stylus::begin_stroke() {
  previous_last.reset();
  peak_pressure = 0.0f;
  for (const tablet::Sample& s : frame_samples)
    if (!std::isnan(s.pressure)) peak_pressure = std::max(peak_pressure, s.pressure);
  stroke_pose_.clear();
  stroke_times_.clear();
  stroke_has_pen_ = false;
  record_point();
}

void Stylus::record_point() {
  const std::optional<tablet::Sample> s = sample();
  // A point without pen data still takes a zero entry, which keeps the indices in step with the
  // stroke's points.
  stroke_pose_.push_back(s ? std::array<float, 3>{s->tilt_x, s->tilt_y, s->rotation}
                           : std::array<float, 3>{});
  stroke_times_.push_back(now_ms);
  stroke_has_pen_ = stroke_has_pen_ || s.has_value();
}

std::vector<std::vector<double>> Stylus::stroke_points(
    std::span<const std::array<double, 3>> points) const {
  const bool has_pose = std::any_of(
      stroke_pose_.begin(), stroke_pose_.end(),
      [](const std::array<float, 3>& p) { return p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f; });
  // Times are recorded for a mouse as well, so they count only if some point had pen data.
  const bool has_time =
      stroke_has_pen_ && !stroke_times_.empty() && std::any_of(stroke_times_.begin(), stroke_times_.end(),
                                            [&](double t) { return t != stroke_times_.front(); });
  std::vector<std::vector<double>> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::array<double, 3>& p = points[i];
    std::vector<double> q{p[0], p[1], p[2]};
    // Time has to be the seventh value, so a pen without tilt but with times gets three zeros
    // before it. Times 100, 108 and 116 come out as 0, 8 and 16. Points beyond the recorded ones
    // repeat the last entry.
    if (has_pose || has_time) {
      const std::array<float, 3> pose = stroke_pose_.empty()
                                            ? std::array<float, 3>{}
                                            : stroke_pose_[std::min(i, stroke_pose_.size() - 1)];
      q.insert(q.end(), {double(pose[0]), double(pose[1]), double(pose[2])});
      if (has_time)
        q.push_back(stroke_times_[std::min(i, stroke_times_.size() - 1)] - stroke_times_.front());
    }
    out.push_back(std::move(q));
  }
  return out;
}

void Stylus::set_pressure_curve(std::span<const prefs::PressurePoint> points) {
  // The stored points start empty, so an empty first list returns here and leaves no curve.
  if (std::equal(points.begin(), points.end(), curve_points_.begin(), curve_points_.end())) return;
  curve_points_.assign(points.begin(), points.end());
  prefs::PressureCurve built = prefs::PressureCurve::create(points);
  if (built.inputs == std::vector<float>{0.0f, 1.0f} &&
      built.outputs == std::vector<float>{0.0f, 1.0f}) {
    curve.reset();  // the identity: pressures pass unchanged
  } else {
    curve = std::move(built);
  }
}

namespace {

// The tool that the pen's eraser end picks, as its traits say; none picks no tool.
std::optional<Tool> pen_eraser_tool() { return ui_tools::tool_with(&ui_tools::ToolTraits::pen_eraser); }

}  // namespace

bool Stylus::sync_eraser_tool(Tool& current, bool gesture_in_progress) {
  // Returning before `eraser_seen_` changes means that a pen turned over during a gesture is
  // noticed at the first call after it.
  if (gesture_in_progress || !feed_) return false;
  const std::optional<Tool> eraser = pen_eraser_tool();
  if (!eraser) return false;
  const std::optional<tablet::Sample> latest = feed_->current();
  if (!latest) return false;
  // Only a change of end acts, so a tool the user picks while the eraser end stays in use is not
  // overridden. Before any change the tip is assumed.
  if (latest->eraser == eraser_seen_.value_or(false)) return false;
  eraser_seen_ = latest->eraser;
  if (latest->eraser) {
    // With the Eraser already chosen nothing is remembered, so the returning tip leaves it
    // selected.
    if (current == *eraser) return false;
    tool_before_eraser_ = current;
    current = *eraser;
    return true;
  }
  // The remembered tool is cleared even when it is not restored, so it cannot come back at a later
  // turn of the pen.
  const std::optional<Tool> before = std::exchange(tool_before_eraser_, std::nullopt);
  if (!before || current != *eraser) return false;
  current = *before;
  return true;
}

}  // namespace brevanto::interface::stylus
