// The perspective planes of the Dudivavoz Ezada filter and its two pixel operations:
// pasting a picture onto a plane and cloning along a stroke in perspective.
//
// A plane is a quad drawn on the image, corners in the order top-left, top-right,
// bottom-right, bottom-left; edge 0 (top) runs from corner 0 to 1, edge 1 (right) from 1 to
// 2, edge 2 (bottom) from 2 to 3, edge 3 (left) from 3 to 0. With a pinhole camera (a
// principal point c and a focal length f in pixels) a plane is lifted into 3D camera
// coordinates (the image plane at z = 1, x and y in units of f from c): the vanishing
// points of its two edge pairs give its two 3D directions and so its normal, and each
// corner ray meets the plane n.P = 1. The lift gives the plane's true aspect ratio and
// lets new planes be folded off its edges at an angle.
//
// Degenerate geometry gives none or false (focal, frame, plane_at, tear_off, paste) or zero
// dabs (clone_stroke), never an error; paste passes on the warp's allocation error.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::vanishing {

using Vec3 = std::array<double, 3>;

// A plane lifted into camera space.
struct LiftedPlane {
  std::array<Vec3, 4> points{};
  double cx = 0.0, cy = 0.0;  // the principal point
  double focal = 1.0;
};

struct VpPlane {
  Quad corners{};

  bool operator==(const VpPlane&) const = default;

  LiftedPlane lift(double cx, double cy, double focal) const;
  // The focal length at which the two edge directions are perpendicular in 3D,
  // sqrt(-(v1 - c).(v2 - c)); none when an edge pair is parallel in the image (|det| < 1e-9)
  // or the product is not below -1.
  std::optional<double> focal(double cx, double cy) const;
};

// The unit square onto the plane, and the plane's width and height in lifted units.
struct PlaneFrame {
  Homography h;
  double width = 0.0;
  double height = 0.0;
};

// Edges of a plane.
inline constexpr std::size_t kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;

struct Scene {
  std::vector<VpPlane> planes;  // drawing order: later planes lie on top
  double focal = 1.0;
  double cx = 0.0, cy = 0.0;

  std::optional<PlaneFrame> frame(std::size_t plane) const;
  // The last plane whose unit square (borders included) holds the point.
  std::optional<std::size_t> plane_at(double x, double y) const;
  // Appends a plane folded off `edge` of `plane` at `angle_deg` (180 continues it flat, 90
  // folds at a right angle), `depth` times as deep as the old plane (at least 0.05); false
  // and nothing appended when neither fold direction lies in front of the camera.
  bool tear_off(std::size_t plane, std::size_t edge, double angle_deg, double depth);
};

// `rect` of `source` warped onto the plane with its top-left at plane coordinates `at` and
// its width `width` of the plane's, keeping its aspect ratio in 3D (bicubic), and clipped
// to the plane (alpha 0 outside). None when the frame fails or the rectangle is empty; the
// "too large" error, before anything is drawn, when it would cover more than 2^30 pixels.
std::expected<std::optional<Surface>, AllocationError> paste(const Scene& scene, std::size_t plane,
                                                             const Surface& source, const Rect& rect,
                                                             std::array<double, 2> at, double width);

// Clone strokes in perspective: dabs along `points` on the first point's plane, each
// painting the snapshot's content at the same metric offset from `source` on the source
// point's plane. Returns the number of dabs painted.
std::size_t clone_stroke(const Scene& scene, Surface& target, std::array<double, 2> source,
                         std::span<const std::array<double, 2>> points, double diameter, double hardness,
                         double opacity);

}  // namespace brevanto::vanishing
