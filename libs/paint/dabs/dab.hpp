// The records a brush stroke is made of: the pointer samples that arrive from the canvas,
// automation or a stored path (StrokePoint), a stroke (its points and its brush), one
// placed position before the brush's dynamics (StepInput) and one rasterizable dab (Dab).
//
// Units: positions in document pixels, pixel (x, y) centred at (x + 0.5, y + 0.5); time in
// milliseconds; pressure and wheel 0..1; tilt and rotation in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/record_fwd.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::paint {

// One pointer sample. Its JSON form is an object of the keys "x", "y", "pressure", "tiltX",
// "tiltY", "rotation", "time", "wheel", written in that order. Reading takes an object only:
// every key is optional and keeps the default below, unknown keys are skipped, a key given
// twice in a text is refused ("duplicate field `x`"), and anything that is not an object
// fails with "invalid type: sequence, expected struct StrokePoint" (the positional array
// form of the stroke commands is theirs to read). Present keys must hold numbers: null is
// "invalid type: null, expected f64" (or f32); a number beyond the 32-bit range in a f32
// key is refused as the brush reader refuses it. A non-finite value is written as null.
struct StrokePoint {
  double x = 0.0;
  double y = 0.0;
  float pressure = 1.0f;
  float tilt_x = 0.0f;
  float tilt_y = 0.0f;
  float rotation = 0.0f;
  double time = 0.0;
  float wheel = 1.0f;

  bool operator==(const StrokePoint&) const = default;

  void serialize(Sink& s) const;
  static record::Result<StrokePoint> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Stroke {
  std::vector<StrokePoint> points;
  brush::BrushSettings brush;
};

// One placed position of a lane, before the brush's dynamics make dabs of it.
struct StepInput {
  StrokePoint point;                // interpolated along the path
  std::uint64_t index = 0;          // running number of the lane's step inputs, from 0
  float direction = 0.0f;           // radians, the lane's current stroke direction
  float initial_direction = 0.0f;   // radians, the first direction, or `direction` if none yet
};

// One dab, as the rasterizer takes it.
struct Dab {
  double x = 0.0, y = 0.0;                          // centre, document pixels
  std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};  // RGBA 0..1
  std::uint64_t serial = 0;       // the builder's running dab number, key of its random draws
  float radius = 0.5f;            // half the dab size, at least 0.5
  float flow = 1.0f;              // 0..1, strength of the dab's coverage
  float angle = 0.0f;             // radians, tip rotation
  float roundness = 1.0f;         // 0.01..1, minor / major axis
  float opacity = 1.0f;           // 0..1, the dab's factor (the brush's opacity is applied when compositing)
  float depth = 1.0f;             // 0..1, texture depth
  float projection_angle = 0.0f;  // radians, direction of the pen tilt (0 when not projected)
  float projection_scale = 1.0f;  // 0.05..1, foreshortening by tilt (1 when not projected)
  float wetness = 1.0f;           // mixer brush wetness factor, otherwise 1
  float mix = 1.0f;               // mixer brush mix factor, otherwise 1
  bool flip_x = false, flip_y = false;

  bool operator==(const Dab&) const = default;
};

}  // namespace brevanto::paint
