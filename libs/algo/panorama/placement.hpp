// Where a source image lands on a panorama canvas. A placement centres a pixel on its image
// centre, bends it by a shared radial distortion, projects it onto a plane, a cylinder or a
// sphere of the shared focal length, and maps the projected point onto the canvas with a
// 3 x 3 homography. Layout names the projection a user chooses. Pure and cheap; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "geom/homography.hpp"

namespace brevanto::panorama {

enum class Layout : std::uint8_t { Auto, Perspective, Cylindrical, Spherical, Collage, Reposition };

inline constexpr std::array<std::string_view, 6> kLayoutNames{"auto",     "perspective", "cylindrical",
                                                              "spherical", "collage",     "reposition"};

// The layout whose name is exactly the text (no trimming, no case folding).
std::optional<Layout> parse_layout(std::string_view name);
std::string_view layout_name(Layout l);

enum class Projection : std::uint8_t { Plane, Cylinder, Sphere };

using Point2 = std::array<double, 2>;

struct Placement {
  double focal = 1.0;
  Point2 centre{0.0, 0.0};
  double distortion = 0.0;
  Homography matrix;
  Projection projection = Projection::Plane;

  bool operator==(const Placement&) const = default;

  // The point centred, distorted and projected (the surface point before the matrix).
  Point2 project(double x, double y) const;
  // The canvas point of a source point; infinite or NaN where the mapping is undefined.
  Point2 forward(double x, double y) const;
  // The source point of a canvas point; none behind the projection centre, beyond the
  // projection's 1.55 radian limit or for a singular matrix.
  std::optional<Point2> inverse(double x, double y) const;
  // The source point of a projection-surface point.
  std::optional<Point2> unproject(double u, double v) const;
  // (min x, min y, max x, max y) of the outline of a width x height image, sampled at 33
  // points per side; min above max when no sample is finite.
  std::array<double, 4> bounds(double width, double height) const;
  // The same placement for the images enlarged by s.
  Placement scaled(double s) const;
};

}  // namespace brevanto::panorama
