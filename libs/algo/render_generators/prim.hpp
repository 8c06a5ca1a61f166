// The drawing primitives of the Render generators (Flame, Tree, Picture Frame) and the
// arc-length polyline their flames and limbs are built along.
//
// A generator returns a list of Prim in drawing order; composite (composite.hpp) lays it
// onto a layer. A primitive is a tapered round-capped segment or a rotated ellipse, with a
// colour gradient along it (segment: from start to end; ellipse: from centre to rim), a soft
// edge of `soft` pixels (at least 1) and the way it is laid into the accumulator.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::render2 {

enum class PrimKind : std::uint8_t { Segment = 0, Ellipse = 1 };
enum class PrimBlend : std::uint8_t { Over = 0, Add = 1, Max = 2 };

using Rgba = std::array<float, 4>;  // straight RGBA, 0..1

struct Prim {
  PrimKind kind = PrimKind::Segment;
  // Segment: radius at the start and at the end, start and end points.
  float w0 = 0, w1 = 0;
  std::array<float, 2> p0{}, p1{};
  // Ellipse: semi-axes, rotation of the rx axis from +x (radians, y down), centre.
  float rx = 0, ry = 0, angle = 0;
  std::array<float, 2> centre{};
  Rgba c0{}, c1{};
  float soft = 1;
  PrimBlend blend = PrimBlend::Over;

  bool operator==(const Prim&) const = default;

  static Prim segment(std::array<float, 2> p0, std::array<float, 2> p1, float w0, float w1, Rgba c0, Rgba c1,
                      float soft, PrimBlend blend) {
    Prim p;
    p.kind = PrimKind::Segment;
    p.p0 = p0, p.p1 = p1, p.w0 = w0, p.w1 = w1, p.c0 = c0, p.c1 = c1, p.soft = soft, p.blend = blend;
    return p;
  }
  static Prim ellipse(std::array<float, 2> centre, float rx, float ry, float angle, Rgba c0, Rgba c1, float soft,
                      PrimBlend blend) {
    Prim p;
    p.kind = PrimKind::Ellipse;
    p.centre = centre, p.rx = rx, p.ry = ry, p.angle = angle, p.c0 = c0, p.c1 = c1, p.soft = soft, p.blend = blend;
    return p;
  }

  // The integer rectangle the primitive can touch; {0, 0, 0, 0} when a coordinate of its
  // box is not finite.
  Rect bounds() const;
};

// A point and the unit tangent there.
struct SpinePoint {
  float x, y, tx, ty;
  bool operator==(const SpinePoint&) const = default;
};

// A polyline with the cumulative length at each vertex (the first 0).
struct Spine {
  std::vector<std::array<float, 2>> points;
  std::vector<float> cum;

  explicit Spine(std::vector<std::array<float, 2>> pts);
  float length() const { return cum.empty() ? 0.0f : cum.back(); }
  // The point and tangent at arc length s (clamped to the spine): no vertex gives (0, 0)
  // with tangent (1, 0), one vertex that vertex with tangent (0, -1).
  SpinePoint at(float s) const;
};

}  // namespace brevanto::render2
