// Dab generation: a stroke's smoothed points become the ordered dabs of the brush and of its
// dual brush.
//
// Use per stroke: DabGenerator::create (or the constructor) at stroke start; for each batch of
// raw points, Smoother::push each into `smoothed` (emptied first), then walk over it; finish
// once at the end. dabs() does exactly this for a whole Stroke.
//
// Determinism: all carried state (the distance to the next dab, the time accumulators, the
// counters, the first point held back for its direction) lives in the generator and every
// random draw is keyed (dynamics/random.hpp), so the same brush, seed, points and zoom give
// the same dabs however the points are split across walk calls. A copy (clone) evolves on its
// own: finishing one previews the tail of a live stroke without touching the stroke.
//
// Placement along a segment from the last point L to the new point P (main lane):
//   time spacing (spacingEnabled off, P.time - L.time > 0): a dab every 8 ms of the segment,
//     at most ceil(2 × length) of them, the excess time dropped;
//   pixel steps (aliased brushes whose step is a pixel or less): one dab per pixel step
//     along the snapped line, at pixel centres for odd sizes and corners for even ones;
//   distance spacing otherwise: a dab each step_len along the path, the remainder carried on;
//   build-up (airbrush) adds a dab per 1000 / buildUpRate ms, also while the pen rests.
// The dual lane places its dual dabs by distance only, at its fixed dual step.
//
// Bounds: a lane places at most kMaxLaneSteps step inputs in a stroke and a builder makes at
// most dynamics::kMaxStrokeDabs dabs, so hostile points (huge coordinates or time stamps,
// NaN) can neither hang a walk nor grow its lists without bound. A point whose x or y is not
// finite is skipped (by the smoother and by walk): it places no dab and joins no segment.
// A generator is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "paint/dabs/dab.hpp"
#include "paint/dabs/smoother.hpp"
#include "paint/dynamics/builder.hpp"

namespace brevanto::paint {

inline constexpr std::uint64_t kMaxLaneSteps = std::uint64_t{1} << 20;

// The placement state of one brush (the main tip or the dual tip) along the path.
struct DabLane {
  std::optional<StrokePoint> last;           // the last point walked
  std::optional<StrokePoint> pending_first;  // the first point, until the first movement
  std::optional<double> build_up_interval;   // ms between airbrush dabs
  std::optional<double> time_spacing;        // ms between dabs when spacing is off
  std::optional<double> pixel_snap;          // 0.5 or 0: pixel-stepped aliased brushes
  std::optional<float> initial_direction;    // radians
  double next_distance = 0.0;   // path distance from `last` to the next dab
  std::uint64_t index = 0;      // step inputs emitted
  double build_up_elapsed = 0.0;  // ms toward the next build-up dab
  double time_elapsed = 0.0;      // ms toward the next time-spaced dab
  float direction = 0.0f;         // radians, 0 until the first movement
};

struct DabGenerator {
  Smoother smoother;
  DabLane main;
  std::optional<DabLane> dual;  // present when dualBrush.enabled
  // Reusable scratch into which a caller smooths a batch of raw points before walking it.
  std::vector<StrokePoint> smoothed;
  dynamics::DabBuilder builder;
  std::optional<dynamics::DualBuilder> dual_builder;  // present when dualBrush.enabled

  // A generator for one stroke with `brush`, seen at view zoom `zoom`. It works on a copy
  // with size and dual size in [0.5, 5000] (not finite: 0.5) and the scatter amounts in
  // [0, 10] (NaN: 0).
  DabGenerator(const brush::BrushSettings& brush, float zoom);
  static DabGenerator create(const brush::BrushSettings& brush, float zoom) {
    return DabGenerator(brush, zoom);
  }

  // Appends the dabs that the smoothed points give to `out` (brush) and `dual_out` (dual).
  void walk(std::span<const StrokePoint> points, std::vector<Dab>& out,
            std::vector<Dab>& dual_out);
  // Appends the stroke's closing dabs: the smoothing's catch-up to the real last point and a
  // first point still held back (a one-point stroke). The generator is not walked after it.
  void finish(std::vector<Dab>& out, std::vector<Dab>& dual_out);
  // A deep copy; brush settings are immutable and shared.
  DabGenerator clone() const { return *this; }

 private:
  void walk_point(const StrokePoint& raw, std::vector<Dab>& out, std::vector<Dab>& dual_out);
};

// The brush's dabs of a whole stroke, laid out at zoom 1 (the dual brush's are dropped).
std::vector<Dab> dabs(const Stroke& stroke);

}  // namespace brevanto::paint
