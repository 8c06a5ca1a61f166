// Stroking and dashing of flattened polylines.
//
// The stroker never builds one clean outline: each maximal run of smoothly connected
// segments becomes one polygon, each corner its own small join polygon and each open end
// its own cap polygon, all oriented to a positive signed area. The band rasterizer fills
// them together as one non-zero component, which paints their union. Dashing cuts the
// polylines into dashes before they are stroked.
//
// All functions are pure; nothing persists between calls.
#pragma once

#include <span>
#include <vector>

#include "doc/content/vector.hpp"
#include "geom/geom.hpp"
#include "vector/flatten.hpp"
#include "vector/raster.hpp"

namespace brevanto::stroke {

using raster::Polygon;

// The stroke geometry, in document pixels. The stroke is always centred on the polyline;
// inside and outside alignment are applied by the caller through the width it passes.
struct StrokeStyle {
  double width = 0.0;        // full width; the stroker works with width / 2
  double miter_limit = 1.0;  // largest miter length / width, at least 1
  std::vector<double> dashes;  // dash, gap, dash, ...; empty: solid
  double dash_offset = 0.0;  // how far the pattern is advanced before the walk begins
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;

  bool operator==(const StrokeStyle&) const = default;
};

// The polygons whose union is the stroke of every polyline, each with positive signed
// area, in the order emitted. `arc_tolerance` is the greatest distance allowed between a
// circular arc and the chords standing for it in round joins and caps. Empty when the
// width is not a positive finite number or the miter limit is not finite and at least 1;
// a polyline with a non-finite point is skipped.
std::vector<Polygon> stroke_polygons(std::span<const curves::Polyline> polylines,
                                     const StrokeStyle& style, double arc_tolerance);

// The dashes of a polyline under a pattern (entries alternate dash and gap; an odd-length
// pattern is walked twice) advanced by `offset`. Empty when the pattern or offset is
// invalid, the pattern total is 1e-9 or less, the polyline has fewer than 2 points or the
// walk would take more than 100,000 steps. An empty pattern gives the polyline itself.
std::vector<curves::Polyline> dash_polyline(const curves::Polyline& polyline,
                                             std::span<const double> dashes, double offset);

// Appends the polygons of one (undashed) polyline.
void stroke_one(const curves::Polyline& polyline, const StrokeStyle& style,
                std::vector<Polygon>& out, double arc_tolerance);

// Appends `polygon` with a positive signed area (reversing it when needed), or drops it
// when its area is below 1e-12 in magnitude.
void emit(std::vector<Polygon>& out, Polygon polygon);

// A regular polygon of 8 to 629 points with the same area as the circle, its chords
// within `arc_tolerance` of the arc, starting on the positive x axis.
Polygon circle(double cx, double cy, double radius, double arc_tolerance);

// Appends the cap at the end point `end` of an open polyline; `dir` is the outward unit
// direction and `hw` the half width.
void cap_piece(LineCap cap, std::vector<Polygon>& out, Point end, Point dir, double hw,
               double arc_tolerance);

}  // namespace brevanto::stroke

namespace brevanto {
using stroke::StrokeStyle;
}  // namespace brevanto
