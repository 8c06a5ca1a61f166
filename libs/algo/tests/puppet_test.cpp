// Puppet Warp: the mesh's numbers, the pin record, the solver's fixed points and rigid
// motions, the band factor against conjugate gradients, the numpy energy oracle, the draw
// order and the size bound of the rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include "algo/puppet/puppet.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/splitmix.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::puppet {
namespace {

namespace fs = std::filesystem;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

// Fills each rectangle with 0.5 in the colour channels. The value a goes into the last channel
// when the format has alpha and is ignored otherwise. Pixels outside the rectangles keep the
// surface's default, so the rectangles alone decide which cells the mesh builder can mark.
Surface opaque(const std::vector<Rect>& rects, PixelFormat f = kRgbaF, float a = 1.0f) {
  Surface s(f);
  for (const Rect& r : rects) {
    std::vector<float> px(f.channels(), 0.5f);
    if (f.alpha) px.back() = a;
    s.fill_rect(r, px);
  }
  return s;
}

// The flags as the solver takes them.
struct Flags {
  // A plain bool array, because std::vector<bool> packs its bits and cannot be viewed as a span of
  // bool.
  std::unique_ptr<bool[]> v;
  std::size_t n;
  // One element more than the list is allocated, so an empty list still gets an array. The extra
  // element stays unset and outside the span, which covers the first n.
  explicit Flags(std::initializer_list<bool> f) : v(new bool[f.size() + 1]), n(f.size()) {
    std::size_t i = 0;
    for (const bool b : f) v[i++] = b;
  }
  // The view borrows the array, so the Flags object must outlive each use of the span. The tests
  // keep it in a named local for that reason.
  std::span<const bool> span() const { return {v.get(), n}; }
};

// Largest distance between vertices of equal index, so one stray vertex fails a test that an
// average would let pass. The loop runs over a, so b must be at least as long; two empty lists
// give 0.
double max_dist(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::hypot(a[i][0] - b[i][0], a[i][1] - b[i][1]));
  return worst;
}

// ---- Mesh ---------------------------------------------------------------------------------

TEST(PuppetMesh, GridNumbers) {
  struct Case {
    // The fields are the bounds, density and expansion that go in, then the expected spacing, cell
    // size, margin, columns and rows.
    Rect r;
    PuppetDensity d;
    double e;
    double p;
    std::int64_t q, m, cols, rows;
  };
  // The counts follow from cell and margin: in the first row (100 + 2 * 3) / 1 = 106 columns and
  // (50 + 6) / 1 = 56 rows, in the fifth (1200 + 2 * 25) / 25 = 50 columns. The three 10 x 10 rows
  // share a spacing of 2 whatever the density, which pins the lower limit. In the last row the
  // margin of 202 is 200 plus one cell of 2, although the expansion asked for is 400.
  const Case cases[] = {
      {{0, 0, 100, 50}, PuppetDensity::normal, 2, 5, 1, 3, 106, 56},
      {{0, 0, 10, 10}, PuppetDensity::fewer, 2, 2, 1, 3, 16, 16},
      {{0, 0, 10, 10}, PuppetDensity::normal, 2, 2, 1, 3, 16, 16},
      {{0, 0, 10, 10}, PuppetDensity::more, 2, 2, 1, 3, 16, 16},
      {{0, 0, 1200, 600}, PuppetDensity::fewer, -5, 100, 25, 25, 50, 26},
      {{0, 0, 320, 100}, PuppetDensity::more, 400, 10, 2, 202, 362, 252},
  };
  for (const Case& c : cases) {
    const MeshGrid g = mesh_grid(c.r, c.d, c.e);
    EXPECT_EQ(g.spacing, c.p);
    EXPECT_EQ(g.cell, c.q);
    EXPECT_EQ(g.margin, c.m);
    EXPECT_EQ(g.columns, c.cols);
    EXPECT_EQ(g.rows, c.rows);
  }
  // The mesh must report the same spacing as the grid computed from the same bounds, density and
  // expansion in the first row of the table.
  const PuppetMesh m = build_mesh(opaque({{0, 0, 100, 50}}), {0, 0, 100, 50}, PuppetDensity::normal, 2);
  EXPECT_EQ(m.spacing, 5);
  EXPECT_FALSE(m.triangles.empty());
}

// Empty bounds must give an empty mesh with spacing 0 even though the surface has visible pixels.
// The second half checks the shape of an ordinary mesh.
TEST(PuppetMesh, EmptyBoundsAndLatticeShape) {
  const PuppetMesh empty = build_mesh(opaque({{0, 0, 10, 10}}), Rect{}, PuppetDensity::normal, 2);
  EXPECT_TRUE(empty.vertices.empty());
  EXPECT_TRUE(empty.triangles.empty());
  EXPECT_EQ(empty.spacing, 0);
  const PuppetMesh m = build_mesh(opaque({{0, 0, 40, 40}}), {0, 0, 40, 40}, PuppetDensity::normal, 0);
  // Every vertex on the lattice, used by a triangle, each triangle half a cell.
  std::vector<int> used(m.vertices.size(), 0);
  for (const auto& t : m.triangles) {
    for (const std::size_t v : t) used[v] = 1;
    const Vec2 &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
    // Half the absolute cross product of two edges, so the winding of the triangle does not
    // matter. A right triangle whose legs are both one spacing long has the area spacing * spacing
    // / 2.
    const double area = std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    EXPECT_DOUBLE_EQ(area, m.spacing * m.spacing / 2);
  }
  // A vertex that no triangle uses would still take part in the solve without being tied to its
  // neighbours, so the builder must leave none behind.
  for (const int u : used) EXPECT_EQ(u, 1);
}

TEST(PuppetMesh, AlphaThreshold) {
  const Rect r{0, 0, 40, 40};
  // Only the threshold pixel: exactly 0.05 marks nothing, just above marks its cell.
  for (const auto& [a, marks] : {std::pair{0.05f, false}, std::pair{std::nextafter(0.05f, 1.0f), true}}) {
    // A single visible pixel in an otherwise empty surface makes the result depend on its alpha
    // alone: either its cell is marked and triangles appear, or the mesh is empty. The two alphas
    // are adjacent floats, so the comparison must be strict and made without rounding.
    Surface s(kRgbaF);
    s.write_pixel(20, 20, std::vector<float>{1, 1, 1, a});
    EXPECT_EQ(!build_mesh(s, r, PuppetDensity::normal, 0).triangles.empty(), marks) << a;
  }
}

// A cell is marked by any pixel above the threshold, wherever it lies in the cell: the mesh
// of scattered dots (some cells reached only by their last pixel line, some grid rows marked
// whole by their first) equals the mesh of the marked cells filled whole, the marks found
// here pixel by pixel.
TEST(PuppetMesh, MarksEveryCellAnyOfWhosePixelsIsVisible) {
  // The bounds start at (3, 5), not at the origin, so code that measured cells from 0 instead of
  // from the grid's own corner would mark the wrong ones.
  const Rect r{3, 5, 803, 485};
  const auto w = static_cast<std::size_t>(r.width());
  const MeshGrid g = mesh_grid(r, PuppetDensity::fewer, 0);
  // The cell must be several pixels high, or its first and last pixel lines would be too close
  // together to tell a full scan of the cell from a partial one.
  ASSERT_GT(g.cell, 4);
  // The grid starts one margin outside the bounds. The expected marks below are snapped to this
  // same corner.
  const std::int64_t gx0 = std::int64_t{r.x0} - g.margin, gy0 = std::int64_t{r.y0} - g.margin;
  Surface dots(kRgbaF);
  const std::vector<float> on{0.5f, 0.5f, 0.5f, 1.0f}, faint{0.5f, 0.5f, 0.5f, 0.04f};
  // The first pixel line of the bounds visible throughout: its grid row is marked whole by it.
  dots.fill_rect(Rect{r.x0, r.y0, r.x1, r.y0 + 1}, on);
  // A later grid row's first line visible but for one cell, reached only by its last line.
  const auto row1 = static_cast<std::int32_t>(gy0 + 2 * g.cell);
  const auto gap0 = static_cast<std::int32_t>(gx0 + 3 * g.cell), gap1 = static_cast<std::int32_t>(gap0 + g.cell);
  // These checks keep the constructed row and its gap inside the bounds. If a change to the grid
  // sizes moved them out, the special cases below would silently stop being tested.
  ASSERT_GE(row1, r.y0);
  ASSERT_LE(row1 + g.cell, r.y1);
  ASSERT_LE(gap1, r.x1);
  dots.fill_rect(Rect{r.x0, row1, gap0, row1 + 1}, on);
  dots.fill_rect(Rect{gap1, row1, r.x1, row1 + 1}, on);
  // The one visible pixel of the gap cell, on line row1 + cell - 1. A scan that stopped after the
  // first line, or one line early, would leave this cell unmarked.
  dots.write_pixel(gap0 + 1, row1 + static_cast<std::int32_t>(g.cell) - 1, on);
  // Scattered dots, and faint pixels below the threshold that mark nothing.
  SplitMix64 rng(17);
  for (int k = 0; k < 60; ++k) {
    // x runs from 3 to 802 and y from 205 to 484, so each dot falls inside the bounds. The first
    // 200 lines are left to the rows built above.
    const auto x = static_cast<std::int32_t>(r.x0 + rng.next() % w), y = static_cast<std::int32_t>(r.y0 + 200 + rng.next() % 280);
    dots.write_pixel(x, y, k % 3 == 0 ? faint : on);
  }
  Surface cells(kRgbaF);
  // The expected marks are read back from the finished surface, not collected while drawing,
  // because a later faint dot may replace an earlier visible one.
  const std::vector<float> px = dots.read_region(r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      if (!(px[(static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(x - r.x0)) * 4 + 3] > 0.05f)) continue;
      // Integer division snaps the pixel to its cell's corner. The offsets from the grid corner
      // are not negative here, so truncation is the same as rounding down: with a cell of 16, an
      // offset of 37 becomes 37 / 16 * 16 = 32.
      const std::int64_t cx = gx0 + (x - gx0) / g.cell * g.cell, cy = gy0 + (y - gy0) / g.cell * g.cell;
      // The cell is clipped to the bounds, since cells at the edge may reach past them and the
      // dots have no pixels out there to compare with.
      const Rect cell = Rect::intersect(Rect{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy),
                                             static_cast<std::int32_t>(cx + g.cell), static_cast<std::int32_t>(cy + g.cell)},
                                        r);
      cells.fill_rect(cell, on);
    }
  const PuppetMesh a = build_mesh(dots, r, PuppetDensity::fewer, 0), b = build_mesh(cells, r, PuppetDensity::fewer, 0);
  ASSERT_FALSE(a.triangles.empty());
  // The whole meshes are compared, so vertex order and triangle order must match as well as the
  // covered area.
  EXPECT_EQ(a, b);
}

// The surface has no pixels written at all. With no alpha channel there is nothing to threshold,
// so the mesh must span the full width of the bounds, from 0 or less to 40 or more.
TEST(PuppetMesh, WithoutAlphaCoversBounds) {
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  const Rect r{0, 0, 40, 20};
  const PuppetMesh m = build_mesh(Surface(rgb), r, PuppetDensity::normal, 0);
  ASSERT_FALSE(m.triangles.empty());
  double x0 = 1e9, x1 = -1e9;
  for (const Vec2& v : m.vertices) x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]);
  EXPECT_LE(x0, 0);
  EXPECT_GE(x1, 40);
}

TEST(PuppetMesh, ExpansionClampAndRounding) {
  // A large opaque block at fewer points: Q = 25, so -200 shrinks by 8 cells and leaves a core.
  const Rect r{0, 0, 1200, 1200};
  const Surface s = opaque({r});
  // The block is 1200 / 25 = 48 cells wide. Taking 8 cells from each side leaves 32, so the mesh
  // is smaller but not empty. Asking for -300 must give the same mesh as -200, the lower limit.
  const PuppetMesh a = build_mesh(s, r, PuppetDensity::fewer, -200), b = build_mesh(s, r, PuppetDensity::fewer, -300);
  EXPECT_FALSE(a.triangles.empty());
  EXPECT_EQ(a, b);
  EXPECT_LT(a.triangles.size(), build_mesh(s, r, PuppetDensity::fewer, 0).triangles.size());
  // An expansion below half a cell changes nothing but the margin's origin.
  const PuppetMesh c = build_mesh(s, r, PuppetDensity::fewer, -12), d = build_mesh(s, r, PuppetDensity::fewer, 0);
  EXPECT_EQ(c.triangles.size(), d.triangles.size());
  // Growing adds cells.
  EXPECT_GT(build_mesh(s, r, PuppetDensity::fewer, 200).triangles.size(), d.triangles.size());
}

// The islands are 120 pixels apart. A shared vertex would join them into one piece, and a pin on
// one would then drag the other along.
TEST(PuppetMesh, IslandsShareNoVertex) {
  const Rect r{0, 0, 200, 40};
  const Surface s = opaque({{0, 0, 40, 40}, {160, 0, 200, 40}});
  const PuppetMesh m = build_mesh(s, r, PuppetDensity::normal, 0);
  std::set<std::size_t> left, right;
  for (const auto& t : m.triangles) {
    // Triangles are sorted by the x of their centroid, with 100 as the middle of the gap. The
    // vertices are gathered per side and the two sets must not meet.
    const double cx = (m.vertices[t[0]][0] + m.vertices[t[1]][0] + m.vertices[t[2]][0]) / 3;
    for (const std::size_t v : t) (cx < 100 ? left : right).insert(v);
  }
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  for (const std::size_t v : left) EXPECT_EQ(right.count(v), 0u);
}

TEST(PuppetMesh, ModeAndDensityNames) {
  EXPECT_EQ(parse_mode("Rigid"), PuppetMode::rigid);
  EXPECT_EQ(parse_mode("DISTORT"), PuppetMode::distort);
  EXPECT_EQ(parse_mode("Normal"), PuppetMode::normal);
  // Names match whole and without regard to case: a trailing space or an empty text is refused.
  // The suffix "points" is accepted after fewer and more but not after normal, as the lines below
  // show.
  EXPECT_EQ(parse_mode("rigid "), std::nullopt);
  EXPECT_EQ(parse_mode(""), std::nullopt);
  EXPECT_EQ(parse_density("FEWER"), PuppetDensity::fewer);
  EXPECT_EQ(parse_density("MorePoints"), PuppetDensity::more);
  EXPECT_EQ(parse_density("fewerpoints"), PuppetDensity::fewer);
  EXPECT_EQ(parse_density("normal"), PuppetDensity::normal);
  EXPECT_EQ(parse_density("normalpoints"), std::nullopt);
  // Whatever spelling was parsed, the record writes the one lower-case name.
  EXPECT_EQ(json::write_compact(record::to_value(*parse_density("FEWER"))), "\"fewer\"");
  EXPECT_EQ(json::write_compact(record::to_value(PuppetMode::distort)), "\"distort\"");
}

TEST(PuppetMesh, PinRecord) {
  // A pin without rotation and with depth 0 leaves both fields out. Keys come out in alphabetical
  // order and coordinates are written as reals, so 3 becomes 3.0, while depth stays an integer.
  EXPECT_EQ(json::write_compact(record::to_value(PuppetPin{{1, 2}, {3, 4.5}, std::nullopt, 0})),
            R"({"dst":[3.0,4.5],"src":[1.0,2.0]})");
  EXPECT_EQ(json::write_compact(record::to_value(PuppetPin{{1, 2}, {3, 4}, 90.0, -2})),
            R"({"depth":-2,"dst":[3.0,4.0],"rotate":90.0,"src":[1.0,2.0]})");
  const auto read = [](std::string_view text) { return record::read_text<PuppetPin>(text); };
  // Reading is more lenient than writing: null counts as no rotation and unknown keys are skipped.
  // A plain array in the order src, dst, rotate, depth is also taken, and its last two places may
  // be missing.
  EXPECT_EQ(*read(R"({"src":[1,2],"dst":[3,4],"rotate":null,"extra":1})"), (PuppetPin{{1, 2}, {3, 4}, std::nullopt, 0}));
  EXPECT_EQ(*read(R"([[1,2],[3,4],45,7])"), (PuppetPin{{1, 2}, {3, 4}, 45.0, 7}));
  EXPECT_EQ(*read(R"([[1,2],[3,4]])"), (PuppetPin{{1, 2}, {3, 4}, std::nullopt, 0}));
  // The refused inputs are a missing dst, a depth that is not an integer and a repeated key, which
  // is an error even when both values agree.
  EXPECT_FALSE(read(R"({"src":[1,2]})"));
  EXPECT_FALSE(read(R"({"src":[1,2],"dst":[3,4],"depth":1.5})"));
  EXPECT_FALSE(read(R"({"src":[1,2],"src":[1,2],"dst":[3,4]})"));
  const auto bad = read("5");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("struct PuppetPin"), std::string::npos) << bad.error().message();
}

// ---- Solver -------------------------------------------------------------------------------

PuppetMesh block_mesh(const std::vector<Rect>& rects, const Rect& bounds, PuppetDensity d = PuppetDensity::normal) {
  // Expansion 0 keeps the mesh close to the given rectangles, so the tests can tell islands apart
  // by plain x coordinates.
  return build_mesh(opaque(rects), bounds, d, 0);
}

TEST(PuppetSolver, NoPinsGiveRestShape) {
  const PuppetMesh m = block_mesh({{0, 0, 60, 30}}, {0, 0, 60, 30});
  const PuppetSolver s = PuppetSolver::create(m, {}, {});
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort})
    EXPECT_LT(max_dist(s.solve({}, {}, mode, 10), m.vertices), 1e-9);
}

// The pin goes from (20, 20) to (27, 15), so its island must shift by (7, -5) with no turn,
// although the pin leaves the rotation free. The second island has no pin and must stay at rest,
// which also shows that a piece without a constraint is still solvable.
TEST(PuppetSolver, OnePinMovesItsPieceRigidly) {
  const PuppetMesh m = block_mesh({{0, 0, 40, 40}, {160, 0, 200, 40}}, {0, 0, 200, 40});
  const Vec2 pin{20, 20};
  const Flags f{false};
  const PuppetSolver s = PuppetSolver::create(m, std::span(&pin, 1), f.span());
  const Vec2 to{27, 15};
  const std::optional<double> rot;
  const std::vector<Vec2> x = s.solve(std::span(&to, 1), std::span(&rot, 1), PuppetMode::rigid, 40);
  for (std::size_t v = 0; v < x.size(); ++v) {
    const bool left = m.vertices[v][0] < 100;
    const double dx = left ? 7 : 0, dy = left ? -5 : 0;
    EXPECT_NEAR(x[v][0], m.vertices[v][0] + dx, 1e-6);
    EXPECT_NEAR(x[v][1], m.vertices[v][1] + dy, 1e-6);
  }
}

TEST(PuppetSolver, RigidMotionOfEveryPin) {
  const PuppetMesh m = block_mesh({{0, 0, 80, 40}}, {0, 0, 80, 40});
  // Three pins that are not on one line fix both the turn and the shift of the block.
  const std::vector<Vec2> pins{{5, 5}, {70, 10}, {40, 35}};
  const double th = 0.4, tx = 13, ty = -8;
  // A turn by 0.4 radians about the origin followed by a shift. Pins and vertices go through the
  // same function, so the expected mesh is an exact rigid image of the rest mesh.
  const auto move = [&](const Vec2& p) {
    return Vec2{std::cos(th) * p[0] - std::sin(th) * p[1] + tx, std::sin(th) * p[0] + std::cos(th) * p[1] + ty};
  };
  std::vector<Vec2> to, moved;
  for (const Vec2& p : pins) to.push_back(move(p));
  for (const Vec2& v : m.vertices) moved.push_back(move(v));
  const Flags f{false, false, false};
  const std::vector<std::optional<double>> rot(3);
  const PuppetSolver s = PuppetSolver::create(m, pins, f.span());
  // From the rest shape the rotation is found by the iterations themselves (the rigid and
  // normal fits converge to it); from the moved shape every mode stays there.
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal})
    EXPECT_LT(max_dist(s.solve(to, rot, mode, 400), moved), 1e-6) << int(mode);
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort})
    EXPECT_LT(max_dist(s.solve(to, rot, mode, 40, moved), moved), 1e-6) << int(mode);
  // A pure translation is reached at once.
  std::vector<Vec2> shifted, tt;
  // With no turn the identity rotations of the rest shape already fit, so 40 iterations are enough
  // in each mode, distort included.
  for (const Vec2& v : m.vertices) shifted.push_back({v[0] + tx, v[1] + ty});
  for (const Vec2& p : pins) tt.push_back({p[0] + tx, p[1] + ty});
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort})
    EXPECT_LT(max_dist(s.solve(tt, rot, mode, 40), shifted), 1e-6) << int(mode);
}

TEST(PuppetSolver, DistortFixedPointAtDoubleScale) {
  const PuppetMesh m = block_mesh({{0, 0, 60, 40}}, {0, 0, 60, 40});
  const std::vector<Vec2> pins{{10, 10}, {50, 30}};
  // Each target is twice its pin, so scaling the whole mesh by 2 meets the pins and leaves no
  // distortion beyond the scale itself.
  const std::vector<Vec2> to{{20, 20}, {100, 60}};
  const Flags f{false, false};
  const std::vector<std::optional<double>> rot(2);
  const PuppetSolver s = PuppetSolver::create(m, pins, f.span());
  std::vector<Vec2> twice;
  for (const Vec2& v : m.vertices) twice.push_back({2 * v[0], 2 * v[1]});
  // In distort mode the fitted matrix may scale, so each must be 2 times the identity. The rigid
  // fit of the same positions must drop the scale and keep a column of length 1.
  for (const Matrix2& a : s.local(twice, PuppetMode::distort, rot)) {
    EXPECT_NEAR(a[0], 2, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_NEAR(a[2], 0, 1e-9);
    EXPECT_NEAR(a[3], 2, 1e-9);
  }
  for (const Matrix2& a : s.local(twice, PuppetMode::rigid, rot)) EXPECT_NEAR(std::hypot(a[0], a[2]), 1, 1e-12);
  // Feeding the fitted matrices to the global step must return the doubled mesh: one round of both
  // steps changes nothing, which is what makes it a fixed point.
  EXPECT_LT(max_dist(s.global(s.local(twice, PuppetMode::distort, rot), to, twice), twice), 1e-6);
}

// The pin's target is its own position, so the whole motion comes from the fixed angle of 90
// degrees. The flag given at creation and the angle given to solve belong together.
TEST(PuppetSolver, FixedRotationTurnsPiece) {
  const PuppetMesh m = block_mesh({{0, 0, 40, 40}}, {0, 0, 40, 40});
  const Vec2 pin{20, 20};
  const Flags f{true};
  const std::optional<double> rot = 90.0;
  const PuppetSolver s = PuppetSolver::create(m, std::span(&pin, 1), f.span());
  const std::vector<Vec2> x = s.solve(std::span(&pin, 1), std::span(&rot, 1), PuppetMode::rigid, 40);
  // +x turns towards +y: (x, y) - pin -> (-(y - py), x - px).
  double worst = 0;
  for (std::size_t v = 0; v < x.size(); ++v) {
    // For example, the point (30, 20) lies 10 to the right of the pin and must end at (20, 30), 10
    // further along +y.
    const double ex = pin[0] - (m.vertices[v][1] - pin[1]), ey = pin[1] + (m.vertices[v][0] - pin[0]);
    worst = std::max(worst, std::hypot(x[v][0] - ex, x[v][1] - ey));
  }
  EXPECT_LT(worst, 1e-3);
}

TEST(PuppetSolver, PinOutsideBindsToNearestVertex) {
  const PuppetMesh m = block_mesh({{0, 0, 40, 40}}, {0, 0, 40, 40});
  const Vec2 pin{500, 500};
  const Flags f{false};
  const PuppetSolver s = PuppetSolver::create(m, std::span(&pin, 1), f.span());
  ASSERT_EQ(s.bindings().size(), 1u);
  const auto& b = s.bindings()[0];
  // A binding holds vertex indices with weights. For a pin outside the mesh they collapse to a
  // single vertex with weight 1, so that vertex is carried to the target itself and not moved by
  // the pin's offset of 20.
  EXPECT_EQ(b.v[0], b.v[1]);
  EXPECT_EQ(b.w[0], 1.0);
  const Vec2 to{520, 500};
  const std::optional<double> rot;
  const std::vector<Vec2> x = s.solve(std::span(&to, 1), std::span(&rot, 1), PuppetMode::rigid, 40);
  EXPECT_NEAR(x[b.v[0]][0], 520, 1e-3);
  // Earlier positions of another length are ignored.
  const std::vector<Vec2> wrong(3, Vec2{1e6, 1e6});
  // The start positions have 3 entries instead of one per vertex. The result must equal that of a
  // solve without them.
  EXPECT_LT(max_dist(s.solve(std::span(&to, 1), std::span(&rot, 1), PuppetMode::rigid, 40, wrong), x), 1e-9);
}

TEST(PuppetSolver, BandFactorAgreesWithConjugateGradients) {
  const PuppetMesh m = block_mesh({{0, 0, 120, 80}}, {0, 0, 120, 80});
  const std::vector<Vec2> pins{{10, 10}, {110, 70}, {60, 40}};
  // A moderate bend: far-stretched meshes fold, and a fold's fitted rotations may flip
  // between two nearly equal solutions, which no solver tolerance can make agree.
  const std::vector<Vec2> to{{5, 14}, {115, 66}, {62, 44}};
  const Flags f{false, false, true};
  const std::vector<std::optional<double>> rot{std::nullopt, std::nullopt, 10.0};
  const PuppetSolver band = PuppetSolver::create(m, pins, f.span());
  // The last argument of 0 keeps the solver from building the band factor, so the same system is
  // solved by conjugate gradients. The two checks below make sure the comparison really runs both
  // paths.
  const PuppetSolver cg = PuppetSolver::create(m, pins, f.span(), 0);
  EXPECT_TRUE(band.factored());
  EXPECT_FALSE(cg.factored());
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort}) {
    // Both solvers repeat 20 local and global rounds, so small differences can add up. The
    // tolerance of 1e-5 is therefore wider than for a single solve.
    const std::vector<Vec2> a = band.solve(to, rot, mode, 20), b = cg.solve(to, rot, mode, 20);
    EXPECT_LT(max_dist(a, b), 1e-5) << int(mode);
  }
}

// The numpy transcription of the local and global steps evaluates the rigid energy of each
// iteration's positions, with its own best rotations; it must never rise.
TEST(PuppetSolver, EnergyNeverRisesNumpyOracle) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy missing";
  const PuppetMesh m = block_mesh({{0, 0, 60, 40}, {20, 40, 40, 90}}, {0, 0, 60, 90});
  const std::vector<Vec2> pins{{5, 5}, {55, 5}, {30, 85}};
  const std::vector<Vec2> to{{-10, 15}, {70, -5}, {60, 80}};
  const Flags f{false, false, false};
  const std::vector<std::optional<double>> rot(3);
  const PuppetSolver s = PuppetSolver::create(m, pins, f.span());
  const testing::TempDir dir;
  const fs::path in = dir.path / "puppet.json";
  json::Array verts, tris, iters, pj, tj;
  for (const Vec2& v : m.vertices) verts.push_back(json::Array{v[0], v[1]});
  for (const auto& t : m.triangles)
    tris.push_back(json::Array{static_cast<unsigned long long>(t[0]), static_cast<unsigned long long>(t[1]),
                               static_cast<unsigned long long>(t[2])});
  for (std::size_t k = 0; k < pins.size(); ++k) {
    pj.push_back(json::Array{pins[k][0], pins[k][1]});
    tj.push_back(json::Array{to[k][0], to[k][1]});
  }
  // Zero iterations give the starting positions, which become the first entry of the record.
  std::vector<Vec2> x = s.solve(to, rot, PuppetMode::rigid, 0);
  for (int it = 0; it <= 12; ++it) {
    json::Array pos;
    for (const Vec2& p : x) pos.push_back(json::Array{p[0], p[1]});
    iters.push_back(std::move(pos));
    // Solving one iteration at a time from the last positions exposes each intermediate shape,
    // since solve returns just the final one. Thirteen shapes are stored; the result of the last
    // call is not used.
    x = s.solve(to, rot, PuppetMode::rigid, 1, x);
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the oracle opens it.
  std::ofstream(in) << json::write_compact(json::Value(json::Object{{"vertices", verts},
                                                                    {"triangles", tris},
                                                                    {"pins", pj},
                                                                    {"targets", tj},
                                                                    {"iterations", iters}}));
  const auto run = testing::python_oracle(BREVANTO_PUPPET_ORACLE, {"energy", in.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("ok"), std::string::npos) << run.out;
}

// ---- Rendering ----------------------------------------------------------------------------

TEST(PuppetRender, DrawOrderByDepth) {
  const PuppetMesh m = block_mesh({{0, 0, 200, 40}}, {0, 0, 200, 40});
  const std::vector<Vec2> pins{{20, 20}, {180, 20}};
  const Flags f{false, false};
  const PuppetSolver s = PuppetSolver::create(m, pins, f.span());
  const std::size_t t = m.triangles.size();
  std::vector<std::size_t> identity(t);
  std::iota(identity.begin(), identity.end(), std::size_t{0});
  // Equal depths, or a single pin, give no reason to reorder, so the triangles keep their mesh
  // order.
  EXPECT_EQ(s.draw_order(std::vector<std::int32_t>{0, 0}, pins), identity);
  EXPECT_EQ(s.draw_order(std::vector<std::int32_t>{5}, std::span(pins.data(), 1)), identity);
  // Assigns a triangle to the nearer pin by the x of its rest centroid. The pins sit at 20 and
  // 180, so the border is at 100, and a tie goes to the left pin.
  const auto near_left = [&](std::size_t tri) {
    const auto& q = m.triangles[tri];
    const double cx = m.vertices[q[0]][0] / 3 + m.vertices[q[1]][0] / 3 + m.vertices[q[2]][0] / 3;
    return std::abs(cx - 20) <= std::abs(cx - 180);
  };
  // Depth 1 on the left pin: its triangles come last; -1: first.
  for (const int d : {1, -1}) {
    const std::vector<std::size_t> o = s.draw_order(std::vector<std::int32_t>{d, 0}, pins);
    ASSERT_EQ(o.size(), t);
    // The walk passes the group that must be drawn first: the right pin's triangles for depth 1,
    // the left pin's for depth -1. All that follow must belong to the other pin, and inside each
    // group the indices must still rise.
    std::size_t split = 0;
    while (split < t && near_left(o[split]) == (d < 0)) ++split;
    for (std::size_t i = split; i < t; ++i) EXPECT_EQ(near_left(o[i]), d > 0) << i;
    EXPECT_TRUE(std::is_sorted(o.begin(), o.begin() + split));
    EXPECT_TRUE(std::is_sorted(o.begin() + split, o.end()));
  }
}

TEST(PuppetRender, DeepPinCoversWhereFolded) {
  // Two islands dragged over each other: the depth-1 pin's colour shows.
  Surface s(kRgbaF);
  s.fill_rect({0, 0, 30, 30}, std::vector<float>{1, 0, 0, 1});
  s.fill_rect({70, 0, 100, 30}, std::vector<float>{0, 0, 1, 1});
  for (const int depth : {1, -1}) {
    PuppetParams p;
    // Both islands are centred on (50, 15), so that pixel is covered by red and blue. Nearest
    // sampling keeps the colours unmixed and lets the checks compare with exactly 1 and 0.
    p.pins = {PuppetPin{{15, 15}, {50, 15}, std::nullopt, depth}, PuppetPin{{85, 15}, {50, 15}, std::nullopt, 0}};
    const auto out = puppet_warp(s, {0, 0, 100, 30}, p, Interp::Nearest);
    ASSERT_TRUE(out && *out);
    const auto c = (*out)->rgba(50, 15);
    EXPECT_EQ(c[0], depth > 0 ? 1.0f : 0.0f) << depth;
    EXPECT_EQ(c[2], depth > 0 ? 0.0f : 1.0f) << depth;
  }
}

TEST(PuppetRender, NoTrianglesReturnsInput) {
  // The default pixel is fully transparent, so no cell is marked and the pin has nothing to move.
  // The result must be the input surface, not an error or an empty optional.
  Surface s = Surface::with_default(PixelFormat{ColorMode::Rgb, SampleType::F32, true}, std::vector<float>{0, 0, 0, 0});
  PuppetParams p;
  p.pins = {PuppetPin{{1, 1}, {9, 9}, std::nullopt, 0}};
  const auto out = puppet_warp(s, {0, 0, 10, 10}, p, Interp::Bicubic);
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(**out, s);
}

TEST(PuppetRender, SizeBound) {
  // Two small islands; the right one is dragged far away so the deformed box is w x h.
  struct Case {
    double w, h;
    bool renders;
  };
  // 40000 x 30000 is 1.2e9 pixels and must not be rendered; 32000 x 32000 is 1.024e9 and must be.
  // The larger side alone does not decide it, only the two products bracket the bound.
  for (const Case c : {Case{40000, 30000, false}, Case{32000, 32000, true}}) {
    const Surface s = opaque({{0, 0, 8, 8}, {72, 0, 80, 8}});
    PuppetParams p;
    p.expansion = 0;
    p.mode = PuppetMode::rigid;
    // The right island's vertices all move by (dx, dy) and the left one stays, so the box
    // spans from the left island's top-left corner to the moved right island's far corner.
    const Deformation rest = deform(s, {0, 0, 80, 8}, p, 0);
    const double rx0 = 60;  // between the islands
    double right_w = -1e9, right_h = -1e9, left_x = 1e9, left_y = 1e9;
    for (const Vec2& v : rest.solver.mesh().vertices)
      if (v[0] > rx0) right_w = std::max(right_w, v[0]), right_h = std::max(right_h, v[1]);
      else left_x = std::min(left_x, v[0]), left_y = std::min(left_y, v[1]);
    // The area counts pixels with both ends included, so a width of 40000 needs the corners 39999
    // apart. The shift is that wanted far corner minus where the right island's corner lies at
    // rest.
    const double dx = left_x + c.w - 1 - right_w, dy = left_y + c.h - 1 - right_h;
    p.pins = {PuppetPin{{4, 4}, {4, 4}, std::nullopt, 0}, PuppetPin{{76, 4}, {76 + dx, 4 + dy}, std::nullopt, 0}};
    const Deformation d = deform(s, {0, 0, 80, 8}, p, 40);
    EXPECT_NEAR(deformed_area(d.positions), c.w * c.h, c.w * c.h * 1e-9);
    const auto out = puppet_warp(s, {0, 0, 80, 8}, p, Interp::Bilinear);
    ASSERT_TRUE(out);
    // Passing the bound is not an error: the call succeeds in both cases and the inner optional is
    // empty when nothing was rendered.
    EXPECT_EQ(out->has_value(), c.renders);
    if (c.renders) EXPECT_GT((*out)->rgba(static_cast<std::int32_t>(76 + dx), static_cast<std::int32_t>(4 + dy))[3], 0.9f);
  }
}

TEST(PuppetRender, MovedPinMovesPixels) {
  Surface s(kRgbaF);
  s.fill_rect({0, 0, 40, 40}, std::vector<float>{0.2f, 0.4f, 0.6f, 1});
  s.write_pixel(10, 10, std::vector<float>{1, 1, 1, 1});
  PuppetParams p;
  p.mode = PuppetMode::rigid;
  // The pin moves by (10, 5), so the white pixel at (10, 10) must arrive at (20, 15). The block
  // then starts near (10, 5), which leaves (2, 2) uncovered, and its alpha must be 0 instead of
  // keeping the old pixel.
  p.pins = {PuppetPin{{20, 20}, {30, 25}, std::nullopt, 0}};
  const auto out = puppet_warp(s, {0, 0, 40, 40}, p, Interp::Nearest);
  ASSERT_TRUE(out && *out);
  EXPECT_EQ((*out)->rgba(20, 15)[0], 1.0f);
  EXPECT_EQ((*out)->rgba(2, 2)[3], 0.0f);
}

}  // namespace
}  // namespace brevanto::puppet
