// The .af* model's own geometry: points, affine transforms and paths of cubic Bezier
// contours. The document builder converts them to the document's types once.
#pragma once

#include <array>
#include <vector>

namespace brevanto::affinity {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  static Affine identity() { return {}; }
  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  // This transform first, then `other`.
  Affine then(const Affine& other) const;
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  bool finite() const;
  bool operator==(const Affine&) const = default;
};

// A cubic segment: first control point, second control point, end point.
using Segment = std::array<Point, 3>;

struct SubPath {
  std::vector<Segment> segments;
  Point start;
  bool closed = false;
  bool operator==(const SubPath&) const = default;
};

struct Path {
  std::vector<SubPath> subpaths;
  Path transformed(const Affine& m) const;
  bool operator==(const Path&) const = default;
};

}  // namespace brevanto::affinity
