#include "paint/dabs/generator.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "paint/dabs/float_ops.hpp"

namespace brevanto::paint {

namespace {

constexpr double kMoved = 1e-9;          // a shorter segment is no movement
constexpr double kMinIncrement = 0.25;   // the least advance between two spaced dabs, px
constexpr double kMaxPixelSteps = 1e7;   // longer pixel-stepped segments are spaced by distance
constexpr int kMaxBuildUpDabs = 512;     // per walked point


// The point at t along L → P: position and time in f64, the pen readings in f32.
StrokePoint interpolate(const StrokePoint& a, const StrokePoint& b, double t) {
  const float tf = static_cast<float>(t);
  StrokePoint p;
  p.x = a.x + (b.x - a.x) * t;
  p.y = a.y + (b.y - a.y) * t;
  p.time = a.time + (b.time - a.time) * t;
  p.pressure = a.pressure + (b.pressure - a.pressure) * tf;
  p.tilt_x = a.tilt_x + (b.tilt_x - a.tilt_x) * tf;
  p.tilt_y = a.tilt_y + (b.tilt_y - a.tilt_y) * tf;
  p.rotation = a.rotation + (b.rotation - a.rotation) * tf;
  p.wheel = a.wheel + (b.wheel - a.wheel) * tf;
  return p;
}

// A non-negative remainder.
double mod_positive(double v, double m) {
  double r = std::fmod(v, m);
  if (r < 0.0) r += m;
  return r;
}

// The pen pose of the brush in place of the pen's readings it overrides.
StrokePoint posed(const StrokePoint& raw, const brush::Pose& pose) {
  StrokePoint p = raw;
  if (!pose.enabled) return p;
  if (pose.override_pressure) p.pressure = pose.pressure;
  if (pose.override_tilt) {
    p.tilt_x = pose.tilt_x;
    p.tilt_y = pose.tilt_y;
  }
  if (pose.override_rotation) p.rotation = pose.rotation;
  return p;
}

// The lane's next step input at `at`, with its running index and directions.
StepInput step_at(const DabLane& lane, const StrokePoint& at) {
  StepInput s;
  s.point = at;
  s.index = lane.index;
  s.direction = lane.direction;
  s.initial_direction = lane.initial_direction.value_or(lane.direction);
  return s;
}

// Walks one point P along a lane: the first point is held back; later ones emit the held
// point, then the placed steps of the segment from the lane's last point, then the build-up
// steps. `step_len(step)` gives the distance after a step; `build(step)` makes its dabs.
template <class StepLen, class Build>
void walk_lane(DabLane& lane, const StrokePoint& p, const StepLen& step_len, const Build& build) {
  auto can_emit = [&lane] { return lane.index < kMaxLaneSteps; };
  auto emit = [&](const StrokePoint& at) {
    StepInput s = step_at(lane, at);
    ++lane.index;
    build(s);
    return s;
  };

  if (!lane.last) {
    lane.last = p;
    lane.pending_first = p;
    lane.next_distance = step_len(step_at(lane, p));
    return;
  }
  const StrokePoint l = *lane.last;
  const double dx = p.x - l.x;
  const double dy = p.y - l.y;
  const double dist = std::hypot(dx, dy);
  const double dt = p.time - l.time;
  const bool moved = dist > kMoved;

  if (moved) {
    lane.direction = static_cast<float>(std::atan2(-dy, dx));
    if (!lane.initial_direction) lane.initial_direction = lane.direction;
  }
  if (lane.pending_first) {
    const StrokePoint first = *lane.pending_first;
    lane.pending_first.reset();
    if (can_emit()) emit(first);
  }

  // Placement (a segment too long for a double places nothing).
  if (moved && std::isfinite(dist)) {
    bool placed = false;
    if (lane.time_spacing && dt > 0.0 && std::isfinite(dt)) {
      const double interval = *lane.time_spacing;
      lane.time_elapsed += dt;
      const double cap = fmax_of(std::ceil(2.0 * dist), 1.0);
      double count = 0.0;
      while (lane.time_elapsed >= interval && count < cap && can_emit()) {
        lane.time_elapsed -= interval;
        emit(interpolate(l, p, clamp_of((dt - lane.time_elapsed) / dt, 0.0, 1.0)));
        count += 1.0;
      }
      if (count >= cap) lane.time_elapsed = mod_positive(lane.time_elapsed, interval);
      placed = true;
    } else if (lane.pixel_snap) {
      const double off = *lane.pixel_snap;
      auto snap = [off](double v) { return off > 0.0 ? std::floor(v) : std::round(v); };
      const double x0 = snap(l.x), y0 = snap(l.y), x1 = snap(p.x), y1 = snap(p.y);
      const double n = fmax_of(std::fabs(x1 - x0), std::fabs(y1 - y0));
      if (std::isfinite(n) && n <= kMaxPixelSteps) {
        placed = true;
        for (double k = 1.0; k <= n && can_emit(); k += 1.0) {
          StrokePoint at = interpolate(l, p, k / n);
          at.x = off + x0 + std::round((x1 - x0) * k / n);
          at.y = off + y0 + std::round((y1 - y0) * k / n);
          emit(at);
        }
      }
    }
    if (!placed) {
      while (lane.next_distance <= dist + kMoved && can_emit()) {
        const double t = fmin_of(lane.next_distance / dist, 1.0);
        const StepInput s = emit(interpolate(l, p, t));
        lane.next_distance += fmax_of(step_len(s), kMinIncrement);
      }
      lane.next_distance -= dist;
    }
  }

  // Build-up, also while the pen rests.
  if (lane.build_up_interval && dt > 0.0 && std::isfinite(dt)) {
    const double interval = *lane.build_up_interval;
    if (dt > kMaxBuildUpDabs * interval) {
      // A long pause: one dab where the pen rests, and the accumulator starts again.
      if (can_emit()) emit(p);
      lane.build_up_elapsed = 0.0;
    } else {
      lane.build_up_elapsed += dt;
      for (int i = 0; i < kMaxBuildUpDabs && lane.build_up_elapsed >= interval && can_emit();
           ++i) {
        lane.build_up_elapsed -= interval;
        emit(interpolate(l, p, clamp_of((dt - lane.build_up_elapsed) / dt, 0.0, 1.0)));
      }
    }
  }
  lane.last = p;
}

// Emits a lane's held-back first point, if any (a stroke of one point).
template <class Build>
void flush_first(DabLane& lane, const Build& build) {
  if (!lane.pending_first) return;
  const StepInput s = step_at(lane, *lane.pending_first);
  lane.pending_first.reset();
  if (lane.index >= kMaxLaneSteps) return;
  ++lane.index;
  build(s);
}

}  // namespace

DabGenerator::DabGenerator(const brush::BrushSettings& brush, float zoom) {
  auto b = std::make_shared<brush::BrushSettings>(brush);
  b->size = std::isfinite(b->size) ? clamp_of(b->size, 0.5f, 5000.0f) : 0.5f;
  b->scattering.scatter.jitter = clamp_of(b->scattering.scatter.jitter, 0.0f, 10.0f);
  b->dual_brush.size = std::isfinite(b->dual_brush.size) ? clamp_of(b->dual_brush.size, 0.5f, 5000.0f)
                                                         : 0.5f;
  b->dual_brush.scatter = clamp_of(b->dual_brush.scatter, 0.0f, 10.0f);

  smoother.settings = b->smoothing;
  smoother.zoom = fmax_of(static_cast<double>(zoom), 0.01);

  if (b->build_up) main.build_up_interval = 1000.0 / clamp_of(b->build_up_rate, 0.1f, 1000.0f);
  if (!b->spacing_enabled) main.time_spacing = 8.0;
  if (b->aliased && b->size * fmax_of(b->spacing, 0.01f) <= 1.0f) {
    const long side = std::max(std::lround(b->size), 1L);
    main.pixel_snap = side % 2 == 1 ? 0.5 : 0.0;
  }
  if (b->dual_brush.enabled) dual.emplace();

  std::shared_ptr<const brush::BrushSettings> shared = std::move(b);
  builder.brush = shared;
  builder.seed = shared->seed;
  if (shared->dual_brush.enabled) dual_builder = dynamics::DualBuilder{shared, 0};
}

void DabGenerator::walk_point(const StrokePoint& raw, std::vector<Dab>& out,
                              std::vector<Dab>& dual_out) {
  // A point without a finite position places nothing and does not end the segment.
  if (!std::isfinite(raw.x) || !std::isfinite(raw.y)) return;
  const StrokePoint p = posed(raw, builder.brush->pose);
  walk_lane(
      main, p, [this](const StepInput& s) { return builder.step_len(s); },
      [this, &out](const StepInput& s) { builder.build(s, out); });
  if (dual && dual_builder) {
    const brush::DualBrush& db = builder.brush->dual_brush;
    const double dual_step = static_cast<double>(
        fmax_of(fmax_of(db.size, 1.0f) * fmax_of(db.spacing, 0.01f), 0.5f));
    walk_lane(
        *dual, p, [dual_step](const StepInput&) { return dual_step; },
        [this, &dual_out](const StepInput& s) { dual_builder->build(s, dual_out); });
  }
}

void DabGenerator::walk(std::span<const StrokePoint> points, std::vector<Dab>& out,
                        std::vector<Dab>& dual_out) {
  for (const StrokePoint& p : points) walk_point(p, out, dual_out);
}

void DabGenerator::finish(std::vector<Dab>& out, std::vector<Dab>& dual_out) {
  const brush::Smoothing& sm = smoother.settings;
  if (sm.amount > 0.0f && sm.catch_up_on_end && smoother.last && smoother.previous_input &&
      (smoother.last->x != smoother.previous_input->x ||
       smoother.last->y != smoother.previous_input->y)) {
    smoother.last = smoother.previous_input;
    walk_point(*smoother.previous_input, out, dual_out);
  }
  flush_first(main, [this, &out](const StepInput& s) { builder.build(s, out); });
  if (dual && dual_builder)
    flush_first(*dual, [this, &dual_out](const StepInput& s) { dual_builder->build(s, dual_out); });
}

std::vector<Dab> dabs(const Stroke& stroke) {
  DabGenerator g(stroke.brush, 1.0f);
  for (const StrokePoint& p : stroke.points) g.smoother.push(p, g.smoothed);
  std::vector<Dab> out, dual_out;
  g.walk(g.smoothed, out, dual_out);
  g.finish(out, dual_out);
  return out;
}

}  // namespace brevanto::paint
