// The colour ramp of gradient overlays and gradient paints.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/gradient_style.hpp"

namespace brevanto::effects {

// A position (0 start of the ramp, 1 end) and an opacity (0 transparent, 1 opaque).
using OpacityStops = std::vector<std::pair<float, float>>;

// Nothing is checked, clamped or sorted: stops keep the order they were given in, and
// empty lists are valid (no opacity stops means fully opaque).
struct Gradient {
  ColorStops stops;
  OpacityStops opacity_stops;
  GradientStyle style = GradientStyle::Linear;
  // Degrees, counter-clockwise from the positive x axis (0 runs left to right).
  float angle = 0.0f;
  // Length of the ramp as a factor of the covered extent; 1.0 is 100 %.
  float scale = 1.0f;
  // A point at ramp position t takes the colour and opacity of 1 - t.
  bool reverse = false;
  // Aligned with the layer.
  bool align = true;
  // Shift of the centre as fractions of the covered width and height.
  std::pair<float, float> offset{0.0f, 0.0f};

  // All eight fields; lists element by element in order, floats by value.
  bool operator==(const Gradient&) const = default;

  // The colour at ramp position t, in RGB: an empty list gives grey (t, t, t); at or
  // before the first stop, or with one stop, the first stop's colour; otherwise the
  // colour between the stop before the first later stop (in list order) at or after t
  // and that stop, and past every stop the last one's colour. `t` is the position after
  // clamping and reversal.
  std::array<float, 3> rgb_at(float t) const;
  // The same walk over the opacity stops; an empty list gives 1.
  float opacity_at(float t) const;

  // Eight keys in declared order; all eight required on reading.
  void serialize(Sink& s) const;
  static record::Result<Gradient> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text in the derived form: "Gradient { stops: [(0.0, Color { ... })],
// opacity_stops: [(0.0, 1.0)], style: Linear, angle: 90.0, scale: 1.0, reverse: false,
// align: true, offset: (0.0, 0.0) }".
void append_debug(std::string& out, const Gradient& g);
std::string to_string(const Gradient& g);

}  // namespace brevanto::effects
