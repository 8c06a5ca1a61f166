/*
 * Checks the area union of vector paths against cairo, used as an independent judge of coverage.
 * Small builders make closed subpaths, and each table case goes through union_area to rings and
 * through rings_path back to a path. oracle_area rasterizes both the inputs and that result into
 * masks of 0 and 1, and the test counts the samples where they differ. Exact equality is not
 * expected, so the allowance grows with the outline length that perimeter measures. The remaining
 * tests pin ring order, winding signs and the errors given for input that is out of range or too
 * complex.
 */
#include "vector/boolean.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vector/flatten.hpp"

namespace brevanto::boolean {
namespace boolean_test {

using vector::FillRule;
using vector::Knot;
using vector::Path;
using vector::PathOp;
using vector::Subpath;

// Both handles sit on the anchor, so a segment between two corners is a straight line.
Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// The first point must not be repeated at the end, since the closed flag supplies the last edge.
// The order of the points sets the winding, which decides what a NonZero fill covers.
Subpath polygon(std::vector<Point> pts, PathOp op = PathOp::Combine) {
  Subpath s;
  s.closed = true;
  s.op = op;
  for (const Point& p : pts) s.knots.push_back(corner(p.x, p.y));
  return s;
}

// The corners run towards +x and then +y, the same turning direction as circle, so nested shapes
// from these two helpers add their windings. A case that needs a hole under NonZero has to list
// its points the other way round.
Subpath rect(double x, double y, double w, double h, PathOp op = PathOp::Combine) {
  return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, op);
}

// A circle of four cubic arcs (the usual 0.5523 handle length).
Subpath circle(double cx, double cy, double r, PathOp op = PathOp::Combine) {
  const double k = 0.5522847498 * r;
  Subpath s;
  s.closed = true;
  s.op = op;
  // The knots go right, +y side, left, -y side. Each out handle and the next in handle lie on the
  // tangents of the quarter between them; for r = 10 they are about 5.52 long.
  s.knots = {Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
             Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
             Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true},
             Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true}};
  return s;
}

Path path_of(std::vector<Subpath> subpaths, FillRule rule = FillRule::NonZero) {
  Path p;
  p.subpaths = std::move(subpaths);
  p.fill_rule = rule;
  return p;
}

// The oracle: cairo fills at kSamples × kSamples point samples per pixel (no
// anti-aliasing), one mask per component, combined sample by sample by the ops.
constexpr int kSize = 64;
// With 16 samples a side, one pixel holds 256 samples and the whole grid is 1024 by 1024. A 10 by
// 10 square therefore covers about 25600 samples.
constexpr int kSamples = 16;
constexpr int kGrid = kSize * kSamples;

using Mask = std::vector<std::uint8_t>;

// All the subpaths go into one cairo path before the single fill, so the rule counts their
// windings together. Filling them one at a time would lose the holes that joined subpaths make.
Mask cairo_mask(const std::vector<const Subpath*>& subpaths, FillRule rule) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kGrid, kGrid);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Scaling lets the path keep document coordinates: x = 8 lands on sample column 128.
  cairo_scale(cr, kSamples, kSamples);
  for (const Subpath* sp : subpaths) {
    if (sp->knots.empty()) continue;
    cairo_move_to(cr, sp->knots[0].anchor.x, sp->knots[0].anchor.y);
    const std::size_t n = sp->knots.size();
    // The index runs up to n and wraps, so the last curve goes from the final knot back to knot 0
    // through their handles. Leaving that to cairo_close_path would replace a curved closing
    // segment with a straight line. The closed flag is not consulted, as a fill treats each
    // outline as closed.
    for (std::size_t i = 1; i <= n; ++i) {
      const Knot& a = sp->knots[i - 1];
      const Knot& b = sp->knots[i % n];
      cairo_curve_to(cr, a.out_ctrl.x, a.out_ctrl.y, b.in_ctrl.x, b.in_ctrl.y, b.anchor.x, b.anchor.y);
    }
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  // cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(surface);
  Mask out(static_cast<std::size_t>(kGrid) * kGrid);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so a row starts at y * stride in cairo's data but at y * kGrid in the
  // mask. Comparing with zero stores exactly 0 or 1, which the bitwise merging and the sample sums
  // rely on.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) out[static_cast<std::size_t>(y) * kGrid + x] = data[y * stride + x] != 0;
  // The pixel data belongs to the surface, so it has to be copied out before this point.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// The path's area by the oracle: each component's mask merged into what came before.
Mask oracle_area(const Path& path) {
  Mask acc(static_cast<std::size_t>(kGrid) * kGrid, 0);
  std::size_t i = 0;
  while (i < path.subpaths.size()) {
    // A component is one subpath plus the run of Join subpaths right after it. The op of its first
    // subpath decides how the whole component merges.
    std::vector<const Subpath*> group{&path.subpaths[i]};
    std::size_t end = i + 1;
    while (end < path.subpaths.size() && path.subpaths[end].op == PathOp::Join) group.push_back(&path.subpaths[end++]);
    const Mask m = cairo_mask(group, path.fill_rule);
    // The first component has nothing before it, so its own op is ignored; taking Subtract or
    // Intersect literally against the empty mask would leave nothing.
    const PathOp op = i == 0 ? PathOp::Combine : path.subpaths[i].op;
    for (std::size_t k = 0; k < acc.size(); ++k) {
      switch (op) {
        case PathOp::Combine:
        case PathOp::Join:
          acc[k] = acc[k] | m[k];
          break;
        case PathOp::Subtract:
          // The logical not turns a mask value of 1 into 0 and 0 into 1, so a sample covered by
          // both gives 1 & 0 = 0.
          acc[k] = acc[k] & !m[k];
          break;
        case PathOp::Intersect:
          acc[k] = acc[k] & m[k];
          break;
        case PathOp::Exclude:
          acc[k] = acc[k] ^ m[k];
          break;
      }
    }
    i = end;
  }
  return acc;
}

// The length of every flattened subpath, closing segment included.
double perimeter(const Path& path) {
  double sum = 0.0;
  for (const Subpath& sp : path.subpaths) {
    // The copy is forced closed so that an open subpath's closing curve is measured too, matching
    // what the fill covers.
    Subpath closed = sp;
    closed.closed = true;
    const auto pts = curves::flatten_subpath(closed, 0.001).points;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      // A closed polyline does not repeat its start, so wrapping the index adds the last chord. An
      // empty subpath adds nothing.
      const auto& b = pts[(i + 1) % pts.size()];
      sum += std::hypot(b.first - a.first, b.second - a.second);
    }
  }
  return sum;
}

// The ring count includes the holes: a plain annulus is 2 rings with 1 hole. A negative hole count
// switches off both count checks for that case and leaves the area comparison in force.
struct Case {
  std::string name;
  std::vector<Path> inputs;  // united
  std::size_t rings;         // the rings expected
  int holes;                 // of which wind negatively
};

// The coordinates must stay between 0 and 64, or the mask would clip the shape and the area sums
// would disagree. Many cases sit on degenerate ground: shared edges, touching corners, exact
// copies and collinear triangles. In the island case the annulus gives an outer ring and a hole,
// and the disc inside adds a third ring.
std::vector<Case> cases() {
  return {
      {"square and circle overlapping", {path_of({rect(8, 8, 30, 30)}), path_of({circle(38, 36, 14)})}, 1, 0},
      {"two circles apart", {path_of({circle(16, 16, 10)}), path_of({circle(46, 46, 10)})}, 2, 0},
      {"edges that coincide", {path_of({rect(10, 10, 20, 30)}), path_of({rect(30, 10, 20, 30)})}, 1, 0},
      {"an edge inside another", {path_of({rect(10, 10, 20, 30)}), path_of({rect(30, 20, 20, 10)})}, 1, 0},
      {"corners touching at a point", {path_of({rect(10, 10, 20, 20)}), path_of({rect(30, 30, 20, 20)})}, 2, 0},
      {"a copy of itself", {path_of({circle(32, 32, 20)}), path_of({circle(32, 32, 20)})}, 1, 0},
      {"zero-area subpaths",
       {path_of({rect(10, 10, 30, 30), polygon({{5, 5}, {55, 55}, {30, 30}}), polygon({{44, 44}, {44, 44}, {44, 44}})})},
       1,
       0},
      {"a ring under EvenOdd", {path_of({circle(32, 32, 24), circle(32, 32, 12, PathOp::Join)}, FillRule::EvenOdd)}, 2, 1},
      {"a ring under NonZero, wound back",
       {path_of({rect(8, 8, 48, 48), polygon({{20, 20}, {20, 44}, {44, 44}, {44, 20}}, PathOp::Join)})},
       2,
       1},
      {"nested, wound alike, under NonZero",
       {path_of({rect(8, 8, 48, 48), rect(20, 20, 24, 24, PathOp::Join)})},
       1,
       0},
      {"a bow tie under NonZero", {path_of({polygon({{8, 8}, {56, 56}, {56, 8}, {8, 56}})})}, 2, 0},
      {"a ring filled by an island", {path_of({circle(32, 32, 24), circle(32, 32, 12, PathOp::Join)}, FillRule::EvenOdd),
                                      path_of({circle(32, 32, 6)})}, 3, 1},
      {"a hole closed by another path",
       {path_of({circle(32, 32, 24), circle(32, 32, 12, PathOp::Join)}, FillRule::EvenOdd), path_of({circle(32, 32, 13)})},
       1,
       0},
      {"subtract and intersect",
       {path_of({rect(6, 6, 52, 52), circle(32, 32, 14, PathOp::Subtract), rect(0, 0, 40, 64, PathOp::Intersect)})},
       1,
       0},
      {"exclude with a joined triangle",
       {path_of({rect(6, 6, 40, 40), polygon({{10, 10}, {50, 14}, {24, 50}}, PathOp::Exclude),
                 polygon({{30, 30}, {60, 34}, {40, 60}}, PathOp::Join)})},
       0,
       -1},
      {"nothing", {path_of({})}, 0, 0},
  };
}

TEST(PathUnion, MatchesCairosFillOfItsInputsInEveryCase) {
  for (const Case& c : cases()) {
    const auto rings = union_area(c.inputs, 0.01);
    ASSERT_TRUE(rings.has_value()) << c.name << ": " << rings.error();
    if (c.holes >= 0) {
      EXPECT_EQ(rings->size(), c.rings) << c.name;
      int holes = 0;
      for (const Ring& r : *rings) holes += signed_area(r) < 0;
      EXPECT_EQ(holes, c.holes) << c.name;
    }
    // The oracle's union of the inputs against the oracle's fill of the result.
    Mask want(static_cast<std::size_t>(kGrid) * kGrid, 0);
    double length = 0.0;
    for (const Path& p : c.inputs) {
      // Each input is resolved with its own fill rule and ops before it is merged, because
      // union_area unites finished areas and not raw outlines.
      const Mask m = oracle_area(p);
      for (std::size_t k = 0; k < want.size(); ++k) want[k] |= m[k];
      length += perimeter(p);
    }
    // The rings must describe the same area under both ops. With Exclude a hole cancels its
    // surroundings as 1 ^ 1 = 0; with Join all rings share one NonZero fill and the hole's
    // opposite winding gives 1 - 1 = 0. A ring wound the wrong way would show up under Join.
    for (const PathOp rest : {PathOp::Exclude, PathOp::Join}) {
      const Path result = rings_path(*rings, rest);
      const Mask got = oracle_area(result);
      std::int64_t off = 0, inside = 0;
      for (std::size_t k = 0; k < want.size(); ++k) {
        off += want[k] != got[k];
        inside += want[k];
      }
      // Only samples within the flattening tolerance (0.01 px) and the grids' rounding
      // (1/1024 px here, 1/4096 px in cairo) of an outline may differ.
      const double bound = length * 0.015 * kSamples * kSamples + 8;
      // For two 20 by 30 rectangles the length is 200, so up to 200 * 0.015 * 256 + 8 = 776
      // samples may differ.
      EXPECT_LE(static_cast<double>(off), bound) << c.name << " (" << static_cast<int>(rest) << ")";
      // The signed areas of the rings add up to the covered area.
      double area = 0.0;
      for (const Ring& r : *rings) area += signed_area(r);
      // Dividing by 256 turns samples into square pixels. Holes have negative area, so the plain
      // sum already subtracts them.
      EXPECT_NEAR(area, static_cast<double>(inside) / (kSamples * kSamples), length * 0.015 + 0.05) << c.name;
    }
  }
}

// A 4 by 4 hole in a 10 by 10 square must come back as its own ring of area -16, not as an outer
// ring of area 84.
TEST(PathUnion, RingsWindOutwardsAndHolesBack) {
  const auto rings = path_area(path_of({rect(0, 0, 10, 10), rect(2, 2, 4, 4, PathOp::Subtract)}), 0.01);
  ASSERT_TRUE(rings.has_value());
  ASSERT_EQ(rings->size(), 2u);
  EXPECT_DOUBLE_EQ(signed_area((*rings)[0]), 100.0);  // the largest comes first
  EXPECT_DOUBLE_EQ(signed_area((*rings)[1]), -16.0);
  const Path p = rings_path(*rings, PathOp::Exclude);
  ASSERT_EQ(p.subpaths.size(), 2u);
  // The first ring becomes Combine whatever op is passed, as it has nothing before it to exclude
  // from.
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, PathOp::Exclude);
  EXPECT_TRUE(p.subpaths[0].closed && p.subpaths[1].closed);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  // An inverted path's own area is what counts.
  Path inverted = path_of({rect(0, 0, 10, 10)});
  inverted.inverted = true;
  ASSERT_EQ(path_area(inverted, 0.01)->size(), 1u);
  // Rings given directly: a bow tie under EvenOdd gives its two triangles.
  const std::vector<Ring> bow{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
  const auto tie = fill_area(bow, FillRule::EvenOdd);
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(tie->size(), 2u);
  // The lines cross at (5, 5), leaving two triangles of base 10 and height 5. The input winds them
  // in opposite directions, yet both must come out positive.
  for (const Ring& r : *tie) EXPECT_DOUBLE_EQ(signed_area(r), 25.0);
}

TEST(PathUnion, RefusesWhatItCannotBoundWithItsMessage) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::string name;
    Path path;
    std::string_view error;
  } cases[] = {
      {"a NaN anchor", path_of({rect(0, 0, 10, 10), polygon({{1, 1}, {kNaN, 2}, {3, 3}})}), kUnionCoordinates},
      {"beyond a million pixels", path_of({rect(0, 0, 2e6, 10)}), kUnionCoordinates},
      {"an infinite handle",
       path_of({Subpath{true,
                        {Knot{{0, 0}, {0, 0}, {std::numeric_limits<double>::infinity(), 0}, false}, corner(5, 5),
                         corner(0, 9)},
                        PathOp::Combine}}),
       kUnionCoordinates},
  };
  for (const auto& c : cases) {
    const auto got = path_area(c.path, 0.01);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  // Curves that flatten into more points than the budget are refused before flattening.
  Path wiggly;
  // The handles stay within a million pixels, so the coordinate check passes and the point budget
  // is what refuses the path.
  for (int i = 0; i < 40; ++i)
    wiggly.subpaths.push_back(Subpath{
        true, {Knot{{0, 0}, {0, 0}, {900000, 900000}, false}, Knot{{1, 0}, {-900000, 900000}, {1, 0}, false}},
        PathOp::Combine});
  // This guards the premise: if the curves needed fewer pieces than the budget, the next check
  // would no longer test the early refusal.
  ASSERT_GT(40.0 * curves::pieces(wiggly.subpaths[0].segments()[0], 1e-4), double(kMaxUnionPoints));
  EXPECT_EQ(path_area(wiggly, 1e-4).error(), kUnionTooComplex);
  // A grid of long thin bars, whose crossings grow with the square of their count.
  Path grid;
  // Each of the 1200 horizontal bars meets each of the 1200 vertical ones, about 1.44 million bar
  // crossings from just 9600 corners. The input's point count alone would not reveal the cost.
  for (int i = 0; i < 1200; ++i) {
    grid.subpaths.push_back(rect(0, i * 0.05, 1000, 0.01));
    grid.subpaths.push_back(rect(i * 0.8, 0, 0.01, 1000));
  }
  EXPECT_EQ(path_area(grid, 0.01).error(), kUnionTooComplex);
  // Rings passed in directly skip flattening but must meet the same coordinate rule.
  const std::vector<Ring> bad{{{0, 0}, {kNaN, 1}, {1, 1}}};
  EXPECT_EQ(fill_area(bad, FillRule::NonZero).error(), kUnionCoordinates);
}

}  // namespace boolean_test
}  // namespace brevanto::boolean
