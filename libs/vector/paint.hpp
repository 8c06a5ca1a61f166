// The colour source of a shape's fill or stroke: transparent, one solid colour, or a
// gradient sampled at pixel centres.
//
// All colour work happens when the paint is built: stops are converted to sRGB floats and
// sorted once, and a linear or reflected gradient is re-aimed once so that its ends fall
// on whole pixel coordinates. `at` is then a small pure function, safe to call from any
// number of threads. Colours are sRGB 0..1 with straight (not premultiplied) alpha.
#pragma once

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/fill.hpp"
#include "doc/effects/gradient_style.hpp"

namespace brevanto {

struct Paint {
  // Every colour is (0, 0, 0, 0). Pattern fills yield this: shapes draw nothing for them.
  struct Clear {
    bool operator==(const Clear&) const = default;
  };

  struct Solid {
    std::array<float, 4> rgba{0.0f, 0.0f, 0.0f, 0.0f};

    bool operator==(const Solid&) const = default;
  };

  struct Gradient {
    // Position and (r, g, b, a), sorted stably by position.
    std::vector<std::pair<float, std::array<float, 4>>> stops;
    // Entry j: where between colour stops j and j + 1 the colour is half-way (0.5 when
    // there is no entry).
    std::vector<float> midpoints;
    // Position and opacity, sorted stably by position.
    std::vector<std::pair<float, float>> opacity_stops;
    float angle = 0.0f;  // degrees; 0 points to +x, 90 upwards
    float scale = 1.0f;
    std::pair<float, float> offset{0.0f, 0.0f};  // fractions of the box width and height
    std::array<double, 4> box{0.0, 0.0, 0.0, 0.0};  // min x, min y, max x, max y
    bool reverse = false;
    bool dither = false;
    effects::GradientStyle style = effects::GradientStyle::Linear;

    bool operator==(const Gradient&) const = default;
  };

  std::variant<Clear, Solid, Gradient> value;

  // The paint of a fill. `shape_box` (the control bounds of the shape's path) lays out a
  // gradient aligned with the layer, `region_box` (the rectangle being rendered) one that
  // is not. Boxes are (min x, min y, max x, max y).
  static Paint from_fill(const Fill& fill, const std::array<double, 4>& shape_box,
                         const std::array<double, 4>& region_box);

  // The colour at document position (x, y), usually a pixel centre: (r, g, b, a).
  std::array<float, 4> at(double x, double y) const;

  bool operator==(const Paint&) const = default;
};

}  // namespace brevanto
