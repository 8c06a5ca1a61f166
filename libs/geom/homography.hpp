// A projective transform of the plane: a smart object's four-corner placement, and the
// mapping every four-corner transform of layers, masks and channels resamples through.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "base/record_fwd.hpp"

namespace brevanto {

// Four corners in the order top-left, top-right, bottom-right, bottom-left: clockwise on
// screen with y pointing down. Each corner is (x, y).
using Quad = std::array<std::array<double, 2>, 4>;

// A 3 x 3 projective matrix of 64-bit floats, row by row: a point (x, y) maps to
// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w) with w = m6 x + m7 y + m8.
// The matrix is never normalised: m8 keeps what the construction gives, and matrices
// that differ by a factor describe the same mapping. An affine mapping has m6 = m7 = 0.
// A plain value: copies are whole, equality compares the nine floats by IEEE rules.
struct Homography {
  std::array<double, 9> m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

  bool operator==(const Homography&) const = default;

  // The mapping that takes the rectangle's corners (x0, y0), (x1, y0), (x1, y1), (x0, y1)
  // onto the quad's corners in order; affine when the quad is a parallelogram within
  // 1e-12 in both second differences. None when x1 <= x0 or y1 <= y0, or when the
  // projective system is singular (|den| < 1e-12). Both tolerances are absolute.
  static std::optional<Homography> rect_to_quad(double x0, double y0, double x1, double y1,
                                                const Quad& quad);
  // The product a * b: b applied first, then a.
  static Homography mul(const Homography& a, const Homography& b);
  // The inverse by adjugate and determinant; none when |det| < 1e-12 (absolute).
  std::optional<Homography> inverse() const;
  // The point mapped, dividing by w (infinite or NaN beyond the horizon).
  std::array<double, 2> map(double x, double y) const;

  // The nine numbers as an array, row by row (geom/geom_records.hpp); reading wants
  // exactly nine.
  void serialize(Sink& s) const;
  static record::Result<Homography> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
};

// Whether the corners form a strictly convex quadrilateral turning clockwise on screen at
// every corner (each turn's sine above 0.001) with an area of at least 1 square pixel; false
// for any coordinate that is not finite.
bool convex_quad(const Quad& quad);

// The homography taking the quad onto the upright rectangle (0, 0)-(width, height), corner
// 0 to (0, 0) ... corner 3 to (0, height); none unless width and height are finite and
// positive and the quad is convex.
std::optional<Homography> quad_to_rect(const Quad& quad, double width, double height);

// The natural size of a quad's content: the mean of its top and bottom edge lengths and
// the mean of its left and right edge lengths. A degenerate quad gives a zero size.
std::pair<double, double> quad_size(const Quad& quad);

}  // namespace brevanto
