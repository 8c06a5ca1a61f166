// Adaptive Wide Angle: lines that a wide-angle, fisheye or panoramic lens bent are made
// straight again. Each constraint (two end points, free, horizontal or vertical) becomes the
// arc it really traces under the camera model; a regular grid (48 cells along the longer
// side) is then solved by sparse least squares so that every arc's points fall on one line
// while each cell keeps its shape up to a rotation and a uniform scale. The mesh renders
// with the triangle warp.
//
// JSON: {"constraints": [{"a": [x, y], "b": [x, y], "orientation": "free|horizontal|
// vertical"}], "cropFactor": 1, "focalLength": 0, "model": "auto|fisheye|perspective|
// fullSpherical", "scale": 100}; missing members take their defaults, unknown ones are
// ignored, a member given twice is refused; a constraint may be the array [a, b,
// orientation?], the settings the array [model, focalLength, cropFactor, scale,
// constraints].
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "algo/warp/mesh_warp.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::wideangle {

enum class Orientation : std::uint8_t { Free, Horizontal, Vertical };
enum class WideModel : std::uint8_t { Auto, Fisheye, Perspective, FullSpherical };

struct Constraint {
  Point a, b;
  Orientation orientation = Orientation::Free;
  bool operator==(const Constraint&) const = default;
};

struct WideAngle {
  WideModel model = WideModel::Auto;
  double focal_length = 0;
  double crop_factor = 1;
  double scale = 100;
  std::vector<Constraint> constraints;
  bool operator==(const WideAngle&) const = default;
};

struct Camera {
  double f = 1, cx = 0, cy = 0, w = 1, h = 1;
  WideModel model = WideModel::Perspective;  // never Auto

  // The camera of `settings` over `rect`.
  static Camera of(const WideAngle& settings, const Rect& rect);
  // The unit ray of an image point.
  std::array<double, 3> ray(double px, double py) const;
  // The image point of a direction; none behind a perspective camera.
  std::optional<Point> pixel(const std::array<double, 3>& d) const;
  // The great circle from a's direction to b's, n segments, as image points.
  std::vector<Point> arc(const Point& a, const Point& b, std::size_t n) const;
};

struct WideMesh {
  std::vector<warp::Vertex> vertices;  // (cols + 1)(rows + 1), row by row
  std::vector<std::vector<Point>> arcs;
  std::size_t cols = 0, rows = 0;
  double residual = 0;

  std::vector<warp::Triangle> triangles() const;
  // Where a source point lands in the output.
  Point map(const Rect& rect, const Point& p) const;
};

// The mesh of `settings` over `rect`. Once the interrupt asks, the solve stops early and the
// mesh it returns is unfinished: the caller drops it.
WideMesh solve(const WideAngle& settings, const Rect& rect, const Interrupt& interrupt = interrupt::never());
std::expected<Surface, AllocationError> apply(const Surface& source, const Rect& rect, const WideAngle& settings,
                                              warp::Interp interp);

// The JSON form; the error names what was expected.
std::expected<WideAngle, std::string> from_json(const json::Value& v);
json::Value to_json(const WideAngle& w);
const char* model_word(WideModel m);

}  // namespace brevanto::wideangle
