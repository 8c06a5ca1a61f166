// The Liquify field, strokes, dabs, replay, cubic rendering and proxy preview, against the
// formulas' numpy transcription (liquify_oracle.py) and the cases they pin down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "algo/liquify/field.hpp"
#include "base/record.hpp"
#include "base/splitmix.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::liquify {
namespace {

namespace fs = std::filesystem;
using Tool = LiquifyTool;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rectangle reads x0, y0, x1, y1, and `step` is only a request: create limits it to 1..64.
// Tests that depend on the spacing therefore read `f.step` back instead of reusing their argument.
LiquifyField field_over(const Rect& r, double step) {
  auto f = LiquifyField::create(r, step);
  EXPECT_TRUE(f.has_value());
  return *f;
}

// Members not set here keep the defaults: density 50, pressure 100, rate 80 and no amount. Several
// expected values below rest on them, such as the full pull of a forward warp at its centre.
LiquifyStroke stroke_of(Tool t, double size, std::vector<std::vector<double>> points = {}) {
  LiquifyStroke s;
  s.tool = t;
  s.size = size;
  s.points = std::move(points);
  return s;
}

// Nodes are stored row by row. Widening j first makes the product 64-bit, so a large field cannot
// wrap it at 32 bits.
std::size_t node(const LiquifyField& f, std::uint32_t i, std::uint32_t j) { return std::size_t{j} * f.cols + i; }

// ---- Field layout -------------------------------------------------------------------------

TEST(LiquifyField, LayoutStepsAndEmptyRectangles) {
  // The node count along a side is ceil(length / step) + 2: 100 / 2 + 2 = 52 columns and 50 / 2 +
  // 2 = 27 rows.
  const LiquifyField f = field_over({10, 20, 110, 70}, 2);
  EXPECT_EQ(f.cols, 52u);
  EXPECT_EQ(f.rows, 27u);
  EXPECT_EQ(f.displacement.size(), 52u * 27u);
  EXPECT_EQ(f.freeze.size(), 52u * 27u);
  // Node (i, j) sits at (x0 + 0.5 + i * step, y0 + 0.5 + j * step).
  EXPECT_EQ(f.rect.x0 + 0.5 + 0 * f.step, 10.5);
  EXPECT_EQ(f.rect.y0 + 0.5 + 0 * f.step, 20.5);
  // The last column, index 51, lies at 112.5, beyond the right edge at 110, so the pixel centres
  // of the rectangle have nodes on both sides.
  EXPECT_EQ(f.rect.x0 + 0.5 + 51 * f.step, 112.5);
  EXPECT_EQ(f.rect.y0 + 0.5 + 26 * f.step, 72.5);
  struct Case {
    Rect r;
    double step, want_step;
    std::uint32_t cols, rows;
  };
  // Steps below 1 and NaN become 1, and steps above 64 become 64: 1000 / 64 rounds up to 16,
  // giving 18 columns. A rectangle with one empty or inverted side collapses to 2 x 2 nodes on
  // both axes, so {5, 5, 5, 9} has 2 rows even though it is 4 high.
  for (const Case& c : {Case{{0, 0, 10, 10}, 0.25, 1, 12, 12}, Case{{0, 0, 1000, 100}, 100, 64, 18, 4},
                        Case{{5, 5, 5, 9}, 2, 2, 2, 2}, Case{{5, 5, 9, 5}, 2, 2, 2, 2}, Case{{3, 3, 1, 1}, 7, 7, 2, 2},
                        Case{{0, 0, 10, 10}, kNaN, 1, 12, 12}}) {
    const LiquifyField g = field_over(c.r, c.step);
    EXPECT_EQ(g.step, c.want_step) << c.step;
    EXPECT_EQ(g.cols, c.cols) << c.step;
    EXPECT_EQ(g.rows, c.rows) << c.step;
  }
}

// A field too large to hold is refused before anything is allocated: 300000 x 300000 at
// step 1 asks for 9 * 10^10 nodes.
TEST(LiquifyField, AnOversizedFieldIsAnAllocationErrorNotAnAllocation) {
  const Rect huge{0, 0, 300000, 300000};
  // 300000 + 2 nodes a side. The count is taken in 64 bits and needs no field, which lets create
  // turn the request down from the count alone.
  EXPECT_EQ(LiquifyField::node_count(huge, 1), 300002ull * 300002ull);
  const auto f = LiquifyField::create(huge, 1);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(), AllocationError::too_large());
  // The widest rectangle the plane holds: the count saturates instead of wrapping.
  const Rect plane{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
  // Each side is 2^32 - 1 long and has 2^32 + 1 nodes. The square of that is just above 2^64, and
  // wrapping would leave 2^33 + 1, a number that looks far smaller than the real demand.
  EXPECT_EQ(LiquifyField::node_count(plane, 1), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(LiquifyField::create(plane, 1).has_value());
  // The same canvas at the coarsest step is within the bound.
  EXPECT_LE(LiquifyField::node_count(huge, 64), kMaxFieldNodes);
}

TEST(LiquifyField, BilinearReadsAndMaxDisplacement) {
  LiquifyField f = field_over({0, 0, 8, 6}, 2);  // 6 x 5 nodes
  // Node (i, j) holds (i + 10j, -j), which is linear along both axes, so a correct bilinear read
  // reproduces the formula between nodes too: (1.25, 2.5) gives 1.25 + 25 = 26.25 and -2.5.
  for (std::uint32_t j = 0; j < f.rows; ++j)
    for (std::uint32_t i = 0; i < f.cols; ++i) f.displacement[node(f, i, j)] = {float(i + 10 * j), float(-1.0 * j)};
  const double lc = f.cols - 1.0, lr = f.rows - 1.0;
  struct Case {
    double gx, gy, dx, dy;
  };
  // Coordinates are in nodes, not pixels. Less than one cell past the last node the read holds
  // that node's value, as at cols - 0.5, where dx is still 5. At cols or rows exactly it drops to
  // zero, and a NaN coordinate reads zero as well.
  for (const Case& c : {Case{-0.5, 0, 0, 0}, Case{-1, 0, 0, 0}, Case{lc, lr, lc + 10 * lr, -lr},
                        Case{f.cols - 0.5, 0, lc, 0}, Case{double(f.cols), 0, 0, 0}, Case{1.25, 2.5, 26.25, -2.5},
                        Case{kNaN, 0, 0, 0}, Case{0, double(f.rows), 0, 0}}) {
    const auto got = bilinear(f.displacement, f.cols, f.rows, c.gx, c.gy);
    EXPECT_DOUBLE_EQ(got[0], c.dx) << c.gx << "," << c.gy;
    EXPECT_DOUBLE_EQ(got[1], c.dy) << c.gx << "," << c.gy;
  }
  LiquifyField z = field_over({0, 0, 8, 6}, 2);
  EXPECT_EQ(z.max_displacement(), 0.0f);
  EXPECT_TRUE(z.all_zero());
  // The maximum is the length of the vector, sqrt(9 + 16) = 5, not its larger component.
  z.displacement[7] = {3, 4};
  EXPECT_EQ(z.max_displacement(), 5.0f);
  z.displacement[7] = {-0.0f, 0.0f};
  EXPECT_FALSE(z.all_zero());  // a negative zero counts as a displacement
  // The NaN node does not take part in the maximum. The remaining nodes have length zero, so 0
  // comes back and not NaN.
  z.displacement[8] = {std::numeric_limits<float>::quiet_NaN(), 0};
  EXPECT_EQ(z.max_displacement(), 0.0f);
}

// ---- Strokes -----------------------------------------------------------------------------

TEST(LiquifyStroke, ObjectAndArrayFormsDefaultsAndRoundTrip) {
  // Members left out of the object take their defaults, so a tool name by itself is a complete
  // stroke.
  const auto pucker = record::read_text<LiquifyStroke>(R"({"tool": "pucker"})");
  ASSERT_TRUE(pucker.has_value());
  EXPECT_EQ(*pucker, (LiquifyStroke{Tool::pucker, 100, 50, 100, 80, {}, std::nullopt}));
  // In the array form values go by position, in the order tool, size, density, pressure, rate,
  // points, amount. A short array leaves the tail at its defaults.
  const auto bloat = record::read_text<LiquifyStroke>(R"(["bloat", 40])");
  ASSERT_TRUE(bloat.has_value());
  EXPECT_EQ(*bloat, (LiquifyStroke{Tool::bloat, 40, 50, 100, 80, {}, std::nullopt}));
  // Three leniencies at once: a tool may be written as a one-member object holding null, a null
  // amount means no amount, and the unknown member `x` is ignored.
  const auto frz = record::read_text<LiquifyStroke>(R"({"tool": {"freeze": null}, "amount": null, "x": 1})");
  ASSERT_TRUE(frz.has_value());
  EXPECT_EQ(frz->tool, Tool::freeze);
  EXPECT_FALSE(frz->amount.has_value());

  // Points with and without a pressure are mixed, since a stroke must keep the length of each
  // point through a round trip: [1, 2] may not come back with a third number filled in.
  const LiquifyStroke full{Tool::lassoMask, 12.5, 0, 30, 100, {{1, 2}, {3, 4, 0.5}, {5, 6}}, 0.25};
  // Written as the object form; as a JSON value its members are sorted by key.
  EXPECT_EQ(record::to_text(record::to_value(full)),
            R"({"amount":0.25,"density":0.0,"points":[[1.0,2.0],[3.0,4.0,0.5],[5.0,6.0]],"pressure":30.0,)"
            R"("rate":100.0,"size":12.5,"tool":"lassoMask"})");
  EXPECT_EQ(record::read_text<LiquifyStroke>(record::to_text(full)).value(), full);
  EXPECT_EQ(record::read_text<LiquifyStroke>(R"(["lassoMask", 12.5, 0, 30, 100, [[1, 2], [3, 4, 0.5], [5, 6]], 0.25])")
                .value(),
            full);
  // An absent amount is left out of the text and not written as null; reading it back must give
  // the same stroke.
  LiquifyStroke no_amount = full;
  no_amount.amount.reset();
  EXPECT_EQ(record::to_text(no_amount).find("amount"), std::string::npos);
  EXPECT_EQ(record::read_text<LiquifyStroke>(record::to_text(no_amount)).value(), no_amount);

  struct Bad {
    const char* text;
    const char* message;
  };
  // Tool names are case-sensitive, a bare string is not taken for a stroke, an array may hold no
  // more than the seven members, and a repeated member is refused instead of the last one winning.
  for (const Bad& b :
       {Bad{R"({"tool": "Freeze"})",
            "unknown variant `Freeze`, expected one of `forwardWarp`, `reconstruct`, `smooth`, `twirlCw`, `twirlCcw`, "
            "`pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `lassoMask`, `reconstructAll`, `freezeAll`, `thawAll`, "
            "`invertFreeze`"},
        Bad{R"("bloat")", "invalid type: string \"bloat\", expected struct LiquifyStroke"},
        Bad{R"(["bloat", 1, 2, 3, 4, [], null, 5])", "invalid length 8, expected fewer elements in array"},
        Bad{R"({"size": "big"})", "invalid type: string \"big\", expected f64"},
        Bad{R"({"size": 1, "size": 2})", "duplicate field `size`"}}) {
    const auto got = record::read_text<LiquifyStroke>(b.text);
    ASSERT_FALSE(got.has_value()) << b.text;
    // The expected message only has to occur within the error, so any text the reader puts around
    // it does not matter here.
    EXPECT_NE(got.error().message().find(b.message), std::string::npos) << b.text << ": " << got.error().message();
  }
}

TEST(LiquifyStroke, Validation) {
  const std::string points = "stroke points are [x, y] or [x, y, pressure]";
  struct Case {
    double size;
    std::vector<std::vector<double>> points;
    std::optional<std::string> error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Both size limits are inclusive, and NaN and infinity fail the range check like any other bad
  // size. A point needs two or three numbers, all finite. The message prints whole sizes without a
  // fraction, as in `0` and `20000`.
  for (const Case& c : std::vector<Case>{
           {0.5, {}, "brush size 0.5 out of range 1..15000"},
           {15000.5, {}, "brush size 15000.5 out of range 1..15000"},
           {kNaN, {}, "brush size NaN out of range 1..15000"},
           {inf, {}, "brush size inf out of range 1..15000"},
           {0, {}, "brush size 0 out of range 1..15000"},
           {20000, {}, "brush size 20000 out of range 1..15000"},
           {1, {}, std::nullopt},
           {15000, {{1, 2}, {1, 2, 0.3}}, std::nullopt},
           {100, {{1}}, points},
           {100, {{1, 2, 3, 4}}, points},
           {100, {{1, 2}, {1, kNaN}}, points},
           {100, {{1, 2}, {inf, 2, 1}}, points},
       }) {
    EXPECT_EQ(stroke_of(Tool::forwardWarp, c.size, c.points).validate(), c.error) << c.size;
  }
}

// ---- Dabs --------------------------------------------------------------------------------

TEST(LiquifyDab, PinnedCases) {
  // A forward warp of (10, 0) gives the node at the brush centre (-10, 0).
  LiquifyField f = field_over({0, 0, 200, 200}, 2);
  // Size is the diameter, so this brush has radius 20.
  const LiquifyStroke warp = stroke_of(Tool::forwardWarp, 40);
  const std::size_t centre = node(f, 50, 50);  // at (100.5, 100.5)
  // The arguments are the centre, the motion and the pressure. The displacement is minus the
  // motion because a render reads its source at the pixel plus the displacement: reading 10 to the
  // left makes the content appear to move 10 to the right.
  f.dab(warp, 100.5, 100.5, 10, 0, 1);
  EXPECT_EQ(f.displacement[centre], (std::array<float, 2>{-10, 0}));
  // A node exactly r away is untouched: (120.5, 100.5) with r = 20.
  EXPECT_EQ(f.displacement[node(f, 60, 50)], (std::array<float, 2>{0, 0}));
  // Node 59 is at 118.5, 18 pixels from the centre and so inside the radius; with node 60 it
  // brackets the brush edge from both sides.
  EXPECT_NE(f.displacement[node(f, 59, 50)], (std::array<float, 2>{0, 0}));

  // Freeze 1 blocks warping; thaw with S*f = 0.25 leaves 0.75.
  LiquifyField g = field_over({0, 0, 200, 200}, 2);
  std::fill(g.freeze.begin(), g.freeze.end(), 1.0f);
  // The dirty rectangle comes from the brush and not from what changed: it is non-empty here
  // although the fully frozen nodes keep their zero displacement.
  EXPECT_NE(g.dab(warp, 100.5, 100.5, 10, 0, 1), Rect{});
  EXPECT_TRUE(g.all_zero());
  LiquifyStroke thaw = stroke_of(Tool::thaw, 40);
  thaw.density = 0;
  // Pressure 25 gives a strength S of 0.25, and the falloff f is 1 at the centre, so a node frozen
  // at 1 is left with 1 - 0.25 = 0.75.
  thaw.pressure = 25;
  g.dab(thaw, 100.5, 100.5, 0, 0, 1);
  EXPECT_EQ(g.freeze[centre], 0.75f);
  EXPECT_EQ(g.freeze[node(f, 0, 0)], 1.0f);

  // Zero strength and the lasso tool change nothing.
  LiquifyField h = field_over({0, 0, 200, 200}, 2);
  // The last argument is the pressure; at 0 the dab is dropped. The calls after it cover a tool
  // that has no dab, a centre far off the field and a NaN centre. All of them must return exactly
  // the empty rectangle, which callers can compare against.
  EXPECT_EQ(h.dab(warp, 100.5, 100.5, 10, 0, 0), Rect{});
  EXPECT_EQ(h.dab(stroke_of(Tool::lassoMask, 40), 100.5, 100.5, 10, 0, 1), Rect{});
  EXPECT_EQ(h.dab(warp, 1e6, 100.5, 10, 0, 1), Rect{});
  EXPECT_EQ(h.dab(warp, kNaN, 100.5, 10, 0, 1), Rect{});
  EXPECT_TRUE(h.all_zero());

  // The dirty rectangle of centre (100.5, 50.2), size 20 on (0, 0, 1000, 1000).
  LiquifyField big = field_over({0, 0, 1000, 1000}, 2);
  // The rectangle is the centre widened by the radius plus one step, 10 + 2, then rounded outward:
  // 88.5 to 112.5 becomes 88 to 113, and 38.2 to 62.2 becomes 38 to 63.
  EXPECT_EQ(big.dab(stroke_of(Tool::bloat, 20), 100.5, 50.2, 0, 0, 1), (Rect{88, 38, 113, 63}));
}

// A field with the given tool's dabs applied by hand at the listed centres and motions.
LiquifyField by_hand(LiquifyField f, const LiquifyStroke& s, std::vector<std::array<double, 5>> dabs) {
  // The five numbers are centre x, centre y, motion x, motion y and pressure. Order matters, since
  // each dab works on the field the previous one left.
  for (const auto& d : dabs) f.dab(s, d[0], d[1], d[2], d[3], d[4]);
  return f;
}

TEST(LiquifyReplay, SubStepsAndSpacing) {
  const LiquifyField empty = field_over({0, 0, 300, 200}, 2);
  // A 35-px segment at size 100 makes four sub-steps: in place at t = 0.25 .. 1, moving at
  // t = 0 .. 0.75, each with the motion delta / 4.
  const PathPoint a{100, 100, 1}, b{135, 100, 1};
  // Sub-steps are at most 0.2 r apart. With r = 50 that is 10 pixels, so 35 pixels need ceil(3.5)
  // = 4 of them, each 35 / 4 = 8.75 long.
  const LiquifyStroke bloat = stroke_of(Tool::bloat, 100), warp = stroke_of(Tool::forwardWarp, 100);
  LiquifyField f = empty;
  f.stroke_segment(bloat, a, b);
  // A tool that works in place dabs at the end of each sub-step, so it reaches b and leaves out a,
  // and its motion is zero.
  EXPECT_EQ(f, by_hand(empty, bloat, {{108.75, 100, 0, 0, 1}, {117.5, 100, 0, 0, 1}, {126.25, 100, 0, 0, 1}, {135, 100, 0, 0, 1}}));
  f = empty;
  f.stroke_segment(warp, a, b);
  // A tool that pushes along the path dabs where each sub-step begins and carries the motion to
  // the next one, so the last centre is 126.25 and not b.
  EXPECT_EQ(f, by_hand(empty, warp, {{100, 100, 8.75, 0, 1}, {108.75, 100, 8.75, 0, 1}, {117.5, 100, 8.75, 0, 1}, {126.25, 100, 8.75, 0, 1}}));
  // Size 2 (r = 1) spaces the sub-steps 0.5 px apart, not 0.2.
  const LiquifyStroke small = stroke_of(Tool::pucker, 2);
  f = empty;
  f.stroke_segment(small, {50.5, 50.5, 1}, {51.5, 50.5, 1});
  // One pixel at a spacing of 0.5 gives two dabs; a spacing of 0.2 would give five and a much
  // stronger pucker.
  EXPECT_EQ(f, by_hand(empty, small, {{51, 50.5, 0, 0, 1}, {51.5, 50.5, 0, 0, 1}}));
  // A zero-length segment: bloat dabs at b, push left places nothing.
  f = empty;
  EXPECT_NE(f.stroke_segment(bloat, b, b), Rect{});
  // Without length there is still one dab at the point for an in-place tool.
  EXPECT_EQ(f, by_hand(empty, bloat, {{135, 100, 0, 0, 1}}));
  // Push left gets its effect from the motion, and between two equal points there is none.
  EXPECT_EQ(f.stroke_segment(stroke_of(Tool::pushLeft, 100), b, b), Rect{});
  // A segment wholly beyond r + 2h of the node span places nothing.
  f = empty;
  // The radius is 50 and the step 2, so the reach is 54. The line at y = -100 runs 100.5 above the
  // first node row and is skipped, although it crosses the whole width of the field.
  EXPECT_EQ(f.stroke_segment(bloat, {-60, -100, 1}, {400, -100, 1}), Rect{});
  EXPECT_EQ(f, empty);
  // One-point strokes: pucker dabs once, forward warp nothing.
  f = empty;
  // The point has no third number, and the comparison by hand shows that its pressure then counts
  // as 1.
  f.apply_stroke(stroke_of(Tool::pucker, 50, {{80, 90}}));
  EXPECT_EQ(f, by_hand(empty, stroke_of(Tool::pucker, 50), {{80, 90, 0, 0, 1}}));
  f = empty;
  // A single point has no motion for a warp to follow, so the stroke reports an empty rectangle
  // and the field stays equal to the untouched one.
  EXPECT_EQ(f.apply_stroke(stroke_of(Tool::forwardWarp, 50, {{80, 90}})), Rect{});
  EXPECT_EQ(f, empty);
}

TEST(LiquifyReplay, WholeFieldToolsAndLasso) {
  LiquifyField f = field_over({0, 0, 100, 100}, 2);
  for (auto& d : f.displacement) d = {4, -2};
  f.freeze[0] = 1;
  f.freeze[1] = 0.5f;
  LiquifyStroke all = stroke_of(Tool::reconstructAll, 100);
  // For this tool the amount is a percentage. A node keeps 1 - 0.5 * (1 - freeze) of its
  // displacement: the frozen node 0 keeps all of it, node 1 at freeze 0.5 keeps three quarters (4
  // becomes 3), and the free node 2 keeps half.
  all.amount = 50;
  EXPECT_EQ(f.apply_stroke(all), f.rect);
  EXPECT_EQ(f.displacement[0], (std::array<float, 2>{4, -2}));
  EXPECT_EQ(f.displacement[1], (std::array<float, 2>{3, -1.5f}));
  EXPECT_EQ(f.displacement[2], (std::array<float, 2>{2, -1}));
  // No amount means the full 100 percent. The free node goes to zero, while node 0 still holds its
  // displacement because freezing protects it even then.
  all.amount.reset();
  f.apply_stroke(all);
  EXPECT_EQ(f.displacement[2], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(f.displacement[0], (std::array<float, 2>{4, -2}));

  // Inverting maps a weight w to 1 - w, so 0.5 stays as it is. Whole-field tools report the full
  // rectangle as dirty, and their size plays no part.
  EXPECT_EQ(f.apply_stroke(stroke_of(Tool::invertFreeze, 1)), f.rect);
  EXPECT_EQ(f.freeze[0], 0.0f);
  EXPECT_EQ(f.freeze[1], 0.5f);
  EXPECT_EQ(f.freeze[2], 1.0f);
  EXPECT_EQ(f.apply_stroke(stroke_of(Tool::freezeAll, 1)), f.rect);
  EXPECT_EQ(std::count(f.freeze.begin(), f.freeze.end(), 1.0f), std::ptrdiff_t(f.freeze.size()));
  EXPECT_EQ(f.apply_stroke(stroke_of(Tool::thawAll, 1)), f.rect);
  EXPECT_EQ(std::count(f.freeze.begin(), f.freeze.end(), 0.0f), std::ptrdiff_t(f.freeze.size()));

  // The square (10, 10) .. (30, 30) at step 2 freezes columns and rows 5 to 14.
  LiquifyStroke lasso = stroke_of(Tool::lassoMask, 1, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
  // The dirty rectangle is the bounding box of the polygon, without the extra step a dab adds.
  EXPECT_EQ(f.apply_stroke(lasso), (Rect{10, 10, 30, 30}));
  for (std::uint32_t j = 0; j < f.rows; ++j)
    for (std::uint32_t i = 0; i < f.cols; ++i) {
      // Nodes sit at 0.5 + 2i, so 5 lies at 10.5 and 14 at 28.5, both inside, while 4 at 8.5 and
      // 15 at 30.5 fall outside.
      const bool inside = i >= 5 && i <= 14 && j >= 5 && j <= 14;
      ASSERT_EQ(f.freeze[node(f, i, j)], inside ? 1.0f : 0.0f) << i << "," << j;
    }
  struct Amount {
    std::optional<double> amount;
    float value;
  };
  // For the lasso the amount is a switch and not a blend: above 0.5 the inside becomes 1, at 0.5
  // or below it becomes 0, and no amount counts as 1.
  for (const Amount& a : {Amount{0, 0}, Amount{0.5, 0}, Amount{0.6, 1}, Amount{1, 1}, Amount{std::nullopt, 1}}) {
    LiquifyField g = field_over({0, 0, 100, 100}, 2);
    // Starting from 0.5 tells a node that was set from one that was left alone, whichever of the
    // two values the lasso writes.
    std::fill(g.freeze.begin(), g.freeze.end(), 0.5f);
    lasso.amount = a.amount;
    g.apply_stroke(lasso);
    EXPECT_EQ(g.freeze[node(g, 10, 10)], a.value);
    // Node (20, 20) is at 40.5, outside the polygon, and must keep its weight.
    EXPECT_EQ(g.freeze[node(g, 20, 20)], 0.5f);
  }
  LiquifyField g = field_over({0, 0, 100, 100}, 2);
  // Two points enclose no area, so the stroke does nothing.
  EXPECT_EQ(g.apply_stroke(stroke_of(Tool::lassoMask, 1, {{10, 10}, {30, 30}})), Rect{});
  EXPECT_EQ(g, field_over({0, 0, 100, 100}, 2));
}

// ---- The numpy transcription -------------------------------------------------------------

void write_floats(const fs::path& p, const float* data, std::size_t n) {
  // The file is bare floats in the machine's own byte order with no header, so the reader has to
  // learn the count from elsewhere; the JSON written beside it carries the dimensions.
  std::ofstream o(p, std::ios::binary);
  o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(float)));
}

std::vector<float> read_floats(const fs::path& p, std::size_t n) {
  std::vector<float> v(n);
  std::ifstream i(p, std::ios::binary);
  i.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(float)));
  // The vector is already full length and zeroed, so a short or missing file would pass for zeros
  // if the byte count were not checked.
  EXPECT_EQ(static_cast<std::size_t>(i.gcount()), n * sizeof(float)) << p;
  return v;
}

std::string field_meta(const LiquifyField& f) {
  // The step is the one member that can be fractional, as with 3.5, and it goes through the record
  // writer; the others are whole numbers.
  return "{\"x0\":" + std::to_string(f.rect.x0) + ",\"y0\":" + std::to_string(f.rect.y0) +
         ",\"x1\":" + std::to_string(f.rect.x1) + ",\"y1\":" + std::to_string(f.rect.y1) +
         ",\"step\":" + record::to_text(f.step) + ",\"cols\":" + std::to_string(f.cols) +
         ",\"rows\":" + std::to_string(f.rows) + "}";
}

// A smooth random field: a few random dabs of every warping tool, then random freeze weights.
LiquifyField random_field(std::uint64_t seed, const Rect& r, double step) {
  SplitMix64 rng(seed);
  // The shift leaves 53 random bits, as many as a double holds exactly, and dividing by 2^53 gives
  // a fraction from 0 up to but not including 1.
  const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(rng.next() >> 11) / 9007199254740992.0; };
  LiquifyField f = field_over(r, step);
  for (int k = 0; k < 12; ++k) {
    // The first eight tools are the ones that warp. Twelve rounds use each of them once and the
    // first four a second time, by then on a field that is already displaced.
    LiquifyStroke s = stroke_of(static_cast<Tool>(k % 8), uniform(10, 40));
    s.density = uniform(0, 100);
    s.rate = uniform(0, 100);
    f.dab(s, uniform(r.x0, r.x1), uniform(r.y0, r.y1), uniform(-6, 6), uniform(-6, 6), uniform(0.3, 1));
  }
  // Drawing from -0.5 to 1 and cutting at 0 leaves about a third of the nodes wholly free and the
  // rest partly frozen. The weights come after the dabs because freezing would have held the dabs
  // back.
  for (float& w : f.freeze) w = static_cast<float>(std::max(0.0, uniform(-0.5, 1)));
  return f;
}

// Runs the Python transcription on a field through files in a temporary directory. `dir` must stay
// the first member, since the paths after it are built from it in declaration order. The same
// files are overwritten by each run, so runs on one Oracle have to follow one another.
struct Oracle {
  testing::TempDir dir;
  fs::path meta = dir.path / "meta.json", disp = dir.path / "disp.raw", frz = dir.path / "freeze.raw";
  fs::path out_d = dir.path / "out_disp.raw", out_w = dir.path / "out_freeze.raw";

  // The oracle's field after `mode` ("dab" or "stroke"), and the rectangle it printed.
  std::pair<LiquifyField, std::string> run(const char* mode, const LiquifyField& f, const std::string& extra) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Python starts. `extra` is pasted in after the field and must be empty or begin with a
    // comma.
    std::ofstream(meta) << "{\"field\":" << field_meta(f) << extra << "}";
    // The nodes are contiguous pairs of floats, so the whole array goes out as x, y, x, y and so
    // on, two floats a node.
    write_floats(disp, f.displacement.data()->data(), f.displacement.size() * 2);
    write_floats(frz, f.freeze.data(), f.freeze.size());
    const auto run = testing::python_oracle(BREVANTO_LIQUIFY_ORACLE,
                                            {mode, meta.string(), disp.string(), frz.string(), out_d.string(), out_w.string()});
    EXPECT_EQ(run.status, 0) << mode << extra;
    // Copying the input keeps the rectangle, step and dimensions, so only the two arrays have to
    // be replaced and the result can be compared node by node.
    LiquifyField g = f;
    const std::vector<float> d = read_floats(out_d, f.displacement.size() * 2), w = read_floats(out_w, f.freeze.size());
    for (std::size_t n = 0; n < g.displacement.size(); ++n) g.displacement[n] = {d[2 * n], d[2 * n + 1]};
    g.freeze = w;
    // The trailing newline is removed so that the printed line can be compared with `rect_text`,
    // which has none.
    std::string rect = run.out;
    while (!rect.empty() && rect.back() == '\n') rect.pop_back();
    return {g, rect};
  }
};

std::string rect_text(const Rect& r) {
  return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
}

// The largest absolute difference over displacements and freeze weights together, so one bound
// covers both. The loop follows the size of `a`, so both fields must have the same layout.
double worst_difference(const LiquifyField& a, const LiquifyField& b) {
  double worst = 0;
  for (std::size_t n = 0; n < a.displacement.size(); ++n) {
    for (int c = 0; c < 2; ++c) worst = std::max(worst, std::abs(double(a.displacement[n][c]) - b.displacement[n][c]));
    worst = std::max(worst, std::abs(double(a.freeze[n]) - b.freeze[n]));
  }
  return worst;
}

TEST(LiquifyOracle, DabsAndStrokesOfEveryToolEqualTheTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  Oracle oracle;
  // The origin is negative on one axis and odd on both, which shows up code that assumes a field
  // starting at zero.
  const Rect r{-7, 3, 93, 73};
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    // Seed 2 uses a fractional step, which puts nodes off the pixel centres: 100 / 3.5 rounds up
    // to 29, making 31 columns.
    const LiquifyField base = random_field(seed, r, seed == 2 ? 3.5 : 2);
    for (int t = 0; t < 15; ++t) {
      // The path mixes points with and without pressure, holds a segment of one pixel and ends
      // left of the field. The size is 25, 32 and 39 for the three seeds.
      LiquifyStroke s = stroke_of(static_cast<Tool>(t), 18 + 7 * double(seed), {{10, 20, 0.8}, {35, 31}, {36, 31, 0.4}, {80, 60}, {-20, 64}});
      s.density = 20.0 * double(seed);
      s.rate = 95 - 10.0 * double(seed);
      s.pressure = 70;
      if (s.tool == Tool::reconstructAll) s.amount = 30;
      // 0.2 is below the lasso's switch point, so seed 3 clears the polygon while the other two
      // seeds freeze it.
      if (s.tool == Tool::lassoMask) s.amount = seed == 3 ? std::optional<double>(0.2) : std::nullopt;
      const std::string st = ",\"stroke\":" + record::to_text(s);
      // Whole-field tools and the lasso have no dab, so for them only the stroke below is
      // compared.
      if (is_brush_tool(s.tool)) {
        LiquifyField mine = base;
        const Rect dirty = mine.dab(s, 40.3, 33.9, 3.5, -2.25, 0.9);
        const auto [theirs, rect] = oracle.run("dab", base, st + ",\"cx\":40.3,\"cy\":33.9,\"mx\":3.5,\"my\":-2.25,\"p\":0.9");
        EXPECT_LE(worst_difference(mine, theirs), 1e-6) << "dab " << record::name_of(s.tool) << " seed " << seed;
        EXPECT_EQ(rect_text(dirty), rect) << record::name_of(s.tool);
      }
      // The stroke starts from the base field again, as the oracle does, and not from the result
      // of the dab above.
      LiquifyField mine = base;
      const Rect dirty = mine.apply_stroke(s);
      const auto [theirs, rect] = oracle.run("stroke", base, st);
      EXPECT_LE(worst_difference(mine, theirs), 1e-6) << "stroke " << record::name_of(s.tool) << " seed " << seed;
      EXPECT_EQ(rect_text(dirty), rect) << record::name_of(s.tool);
    }
  }
}

// ---- Rendering ---------------------------------------------------------------------------

// An RGBA float surface whose pixels inside `r` are a random texture with varied alpha.
Surface texture(const Rect& r, std::uint64_t seed, bool alpha) {
  const PixelFormat fmt{ColorMode::Rgb, SampleType::F32, alpha};
  SplitMix64 rng(seed);
  const std::size_t n = fmt.channels();
  std::vector<float> px(static_cast<std::size_t>(r.width() * r.height()) * n);
  // 24 random bits over 2^24 fit a float exactly, so the samples lie from 0 up to but not
  // including 1 without rounding.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = float(rng.next() >> 40) / 16777216.0f;
  // Alpha is the last channel of a pixel. Values under 0.2 are cut to 0, so about a fifth of the
  // pixels are fully transparent while their colour samples stay random; a render that let such
  // colour leak into its neighbours would differ.
  if (alpha)
    for (std::size_t i = n - 1; i < px.size(); i += n)
      if (px[i] < 0.2f) px[i] = 0;
  Surface s(fmt);
  s.write_region(r, px);
  return s;
}

TEST(LiquifyRender, ZeroAndWholePixelFieldsAndClampedEdges) {
  const Rect r{0, 0, 600, 300};
  const Surface src = texture(r, 7, true);
  // A zero field returns the source bit for bit, its tiles shared.
  const LiquifyField zero = field_over(r, 2);
  const Surface same = apply_liquify(src, zero).value();
  // The loop below stops only at the end of `same`, so the counts must agree before both iterators
  // are advanced together.
  ASSERT_EQ(same.tiles.size(), src.tiles.size());
  for (auto it = same.tiles.begin(), jt = src.tiles.begin(); it != same.tiles.end(); ++it, ++jt)
    EXPECT_EQ(it->second.identity(), jt->second.identity());

  // A uniform (5, 0) shows the pixel 5 to the right exactly; past the right edge, the edge.
  LiquifyField shift = zero;
  for (auto& d : shift.displacement) d = {5, 0};
  const Surface moved = apply_liquify(src, shift).value();
  // The last two points reach the edges of the source: (300, 299) lies in the bottom row, and 594
  // + 5 = 599 reads the last column without clamping.
  for (const auto [x, y] : {std::pair{0, 0}, std::pair{17, 200}, std::pair{300, 299}, std::pair{594, 5}}) {
    std::vector<float> a(4), b(4);
    moved.read_pixel(x, y, a);
    src.read_pixel(x + 5, y, b);
    if (b[3] == 0) b = {0, 0, 0, 0};  // a transparent pixel keeps no colour
    EXPECT_EQ(a, b) << x << "," << y;
  }
  // 595 + 5 is the first read past the last column, 599. All three positions must repeat that
  // column instead of fading out.
  for (const int x : {595, 597, 599}) {
    std::vector<float> a(4), b(4);
    moved.read_pixel(x, 40, a);
    src.read_pixel(599, 40, b);
    if (b[3] == 0) b = {0, 0, 0, 0};
    EXPECT_EQ(a, b) << x;
  }
  // Only tiles near the displaced nodes are rendered: one displaced corner node leaves the
  // far tiles shared.
  LiquifyField corner = zero;
  // Index 0 is the top-left node, so its influence ends within the neighbouring cells and the tile
  // at (2, 1) has nothing to redraw.
  corner.displacement[0] = {3, 3};
  const Surface c = apply_liquify(src, corner).value();
  EXPECT_EQ(c.tiles.find({2, 1})->identity(), src.tiles.find({2, 1})->identity());
  EXPECT_NE(c.tiles.find({0, 0})->identity(), src.tiles.find({0, 0})->identity());
}

TEST(LiquifyOracle, RenderEqualsACatmullRomTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  testing::TempDir dir;
  const fs::path meta = dir.path / "meta.json", disp = dir.path / "disp.raw", src_p = dir.path / "src.raw",
                 out = dir.path / "out.raw";
  const Rect r{0, 0, 300, 270};  // two tile columns and rows
  for (const bool alpha : {false, true}) {
    const Surface src = texture(r, alpha ? 11 : 12, alpha);
    const LiquifyField f = random_field(alpha ? 5 : 6, r, 3);
    const std::size_t n = src.channels();
    std::ofstream(meta) << "{\"field\":" << field_meta(f) << ",\"w\":300,\"h\":270,\"n\":" << n
                        << ",\"alpha\":" << (alpha ? "true" : "false") << "}";
    write_floats(disp, f.displacement.data()->data(), f.displacement.size() * 2);
    const std::vector<float> px = src.read_region(r);
    write_floats(src_p, px.data(), px.size());
    // This has to be an assertion: if the script fails there is no output to compare with.
    ASSERT_EQ(testing::python_oracle(BREVANTO_LIQUIFY_ORACLE, {"render", meta.string(), disp.string(), src_p.string(), out.string()}).status, 0);
    const std::vector<float> want = read_floats(out, px.size());
    const std::vector<float> got = apply_liquify(src, f).value().read_region(r);
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Colour is compared premultiplied where alpha is small.
      const std::size_t a = i - i % n + n - 1;
      // `a` is the index of the alpha sample of the same pixel: with four channels, i = 6 gives 6
      // - 2 + 3 = 7. A colour error is scaled by that alpha because the division by a small alpha
      // magnifies rounding; alpha itself, and surfaces without alpha, count in full.
      const double k = alpha && i != a ? double(want[a]) : 1.0;
      worst = std::max(worst, std::abs(double(got[i]) - want[i]) * k);
    }
    EXPECT_LE(worst, 1e-5) << "alpha " << alpha;
  }
}

// The render's exact bits, pinned per format: random fields over the whole canvas, over a
// rectangle off the tile grid (cells of odd widths) and over one half, and uniform fractional,
// whole and long moves, on a source whose lowest rows are left at the default pixel. A change
// of the summing order or of a rounding shows here first; when one is made on purpose, the
// failure prints the new digest to put in its place.
TEST(LiquifyRender, PinnedDigestsOfEveryFormat) {
  const Rect canvas{0, 0, 600, 300};
  const std::pair<PixelFormat, std::uint64_t> cases[] = {
      {{ColorMode::Rgb, SampleType::F32, true}, 0x8f6135ba3167db38},
      {{ColorMode::Rgb, SampleType::F32, false}, 0xd068f695c6f9e4e2},
      {{ColorMode::Rgb, SampleType::U8, true}, 0xba079e7068ff9392},
      {{ColorMode::Grayscale, SampleType::U16, true}, 0x3e0efd454fd890c5},
      {{ColorMode::Cmyk, SampleType::F32, true}, 0x7a7c1c9c3cdfdc28},
      {{ColorMode::Grayscale, SampleType::F32, false}, 0xee4b0ee3160e9f3f},
  };
  // The order of the fields is part of the digest, since the hash runs on from one to the next.
  // Adding, removing or reordering one changes all the expected values.
  std::vector<LiquifyField> fields;
  fields.push_back(random_field(5, canvas, 3));
  fields.push_back(random_field(6, Rect{37, 11, 560, 290}, 2));
  fields.push_back(random_field(7, Rect{300, 0, 600, 300}, 3.5));
  LiquifyField u = field_over(canvas, 2);
  for (const std::array<float, 2> d : {std::array<float, 2>{5.5f, -2.25f}, {-7.0f, 3.0f}, {30.3f, 0.0f}}) {
    for (auto& node : u.displacement) node = d;
    fields.push_back(u);
  }
  int k = 0;
  for (const auto& [fmt, want] : cases) {
    const std::size_t n = fmt.channels();
    // Each format gets its own seed. `k` is advanced here, which is why the failure message below
    // prints k - 1.
    SplitMix64 rng(99 + k++);
    std::vector<float> px(600 * 260 * n);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = float(rng.next() >> 40) / 16777216.0f;
    if (fmt.alpha)
      for (std::size_t i = n - 1; i < px.size(); i += n)
        if (px[i] < 0.2f) px[i] = 0;
    Surface src(fmt);
    src.write_region(Rect{0, 0, 600, 260}, px);
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over every field's samples
    for (const LiquifyField& f : fields) {
      const std::vector<float> got = apply_liquify(src, f).value().read_region(canvas);
      // The hash takes the bytes of the floats as they lie in memory, so even a 0 turning into a
      // -0, which compares equal as a number, changes the digest.
      const auto* b = reinterpret_cast<const unsigned char*>(got.data());
      for (std::size_t i = 0; i < got.size() * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, want) << "format " << k - 1 << ": " << text;
  }
}

// ---- The proxy ----------------------------------------------------------------------------

TEST(LiquifyProxy, SizesAndTheBilinearTranscription) {
  const Surface blank(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  // The scale is the longer side over the limit, rounded up: 4000 / 1600 = 2.5 gives 3. The sizes
  // round up too, 4000 / 3 becoming 1334, so no source column is dropped.
  const ProxyImage big = ProxyImage::create(blank, {0, 0, 4000, 3000}, 1600).value();
  EXPECT_EQ(big.scale, 3);
  EXPECT_EQ(big.width, 1334u);
  EXPECT_EQ(big.height, 1000u);
  const ProxyImage same = ProxyImage::create(blank, {0, 0, 1600, 900}, 1600).value();
  EXPECT_EQ(same.scale, 1);
  EXPECT_EQ(same.width, 1600u);
  // A side needing blocks of more than 2^22 pixels is refused before anything is read.
  EXPECT_EQ(ProxyImage::create(blank, {0, 0, 1600 * 2049, 10}, 1600).error(), AllocationError::too_large());
  // At 2048 a block has 2048 * 2048 = 2^22 pixels, exactly the limit, which is still allowed.
  EXPECT_TRUE(ProxyImage::create(blank, {0, 0, 1600 * 2048, 10}, 1600).has_value());
  // Without alpha the proxy is opaque.
  Surface opaque(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  // 10 / 4 rounds up to scale 3 and a 4 x 4 proxy that spans 12 pixels. The blocks of the last row
  // and column reach past the rectangle, and alpha must be 1 there as well.
  const ProxyImage o = ProxyImage::create(opaque, {0, 0, 10, 10}, 4).value();
  for (const auto& p : o.pixels) EXPECT_EQ(p[3], 1.0f);

  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  testing::TempDir dir;
  const fs::path meta = dir.path / "meta.json", disp = dir.path / "disp.raw", src_p = dir.path / "src.raw",
                 out = dir.path / "out.raw";
  const Rect r{0, 0, 91, 62};  // f = 3 at side 40: 31 x 21, the last column half outside
  const Surface src = texture(r, 21, true);
  const LiquifyField f = random_field(8, r, 2);
  const ProxyImage proxy = ProxyImage::create(src, r, 40).value();
  ASSERT_EQ(proxy.width, 31u);
  ASSERT_EQ(proxy.height, 21u);
  std::vector<std::array<float, 4>> rgba(static_cast<std::size_t>(r.width() * r.height()));
  src.read_rgba_into(r, rgba);
  std::ofstream(meta) << "{\"field\":" << field_meta(f) << ",\"w\":91,\"h\":62,\"alpha\":true,\"maxSide\":40}";
  write_floats(disp, f.displacement.data()->data(), f.displacement.size() * 2);
  write_floats(src_p, rgba.data()->data(), rgba.size() * 4);
  const auto run = testing::python_oracle(BREVANTO_LIQUIFY_ORACLE, {"proxy", meta.string(), disp.string(), src_p.string(), out.string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "31 21\n");
  // The buffer covers the whole proxy, and a region is written at its own place in it, so both
  // calls below share one buffer.
  std::vector<std::array<std::uint8_t, 4>> got(31 * 21);
  // Rendered in two regions, the second starting where the first ended.
  proxy.render(f, 0, 0, 31, 9, got);
  // The end at 99 lies beyond the 31 x 21 proxy and is clamped to it.
  proxy.render(f, 0, 9, 99, 99, got);
  std::vector<std::array<std::uint8_t, 4>> want(got.size());
  std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(want.data()->data()), std::streamsize(want.size() * 4));
  // Counts differing bytes with no tolerance: the rounding to 8 bits must agree with the
  // transcription too.
  int off = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 4; ++c) off += got[i][c] != want[i][c];
  EXPECT_EQ(off, 0);
  // A region starting beyond the proxy does nothing.
  const std::vector<std::array<std::uint8_t, 4>> nines(got.size(), {9, 9, 9, 9});
  // Filled with nines so that any write shows. The regions below start exactly at the width and at
  // the height, the first positions that no longer belong to the proxy.
  std::vector<std::array<std::uint8_t, 4>> untouched = nines;
  proxy.render(f, 31, 0, 40, 21, untouched);
  proxy.render(f, 0, 21, 31, 30, untouched);
  EXPECT_EQ(untouched, nines);
}

TEST(LiquifyProxy, FullResolutionRendersTheVisibleAreaOrSaysFalse) {
  const Rect r{0, 0, 120, 80};
  const Surface src = texture(r, 31, true);
  LiquifyField f = field_over(r, 2);
  // Working memory handed in by the caller, so that repeated calls can reuse it.
  std::vector<std::array<float, 4>> scratch;
  // The fill is a recognisable value, which lets the checks below tell a pixel that was never
  // written from one rendered as zero.
  std::vector<std::array<std::uint8_t, 4>> out(120 * 80, {1, 2, 3, 4});
  const auto keep = out;
  // Outside the field, one pixel short, a non-finite displacement: false, output untouched.
  EXPECT_FALSE(ProxyImage::render_full_resolution(src, f, r, {200, 200, 300, 300}, out, scratch));
  std::vector<std::array<std::uint8_t, 4>> short_out(120 * 80 - 1);
  EXPECT_FALSE(ProxyImage::render_full_resolution(src, f, r, r, short_out, scratch));
  // One infinite node is enough to have the whole call refused.
  f.displacement[node(f, 3, 3)] = {std::numeric_limits<float>::infinity(), 0};
  EXPECT_FALSE(ProxyImage::render_full_resolution(src, f, r, r, out, scratch));
  EXPECT_EQ(out, keep);
  // A zero field renders the premultiplied layer itself.
  f.displacement[node(f, 3, 3)] = {0, 0};
  ASSERT_TRUE(ProxyImage::render_full_resolution(src, f, r, {10, 10, 50, 40}, out, scratch));
  const auto px = src.rgba(20, 30);
  // The output is laid out over the full 120-wide rectangle and not over the visible part, so
  // pixel (20, 30) is at 30 * 120 + 20. Colours are multiplied by alpha before they become bytes.
  EXPECT_EQ(out[30 * 120 + 20], (std::array<std::uint8_t, 4>{preview_byte(px[0] * px[3]), preview_byte(px[1] * px[3]),
                                                            preview_byte(px[2] * px[3]), preview_byte(px[3])}));
  EXPECT_EQ(out[0], keep[0]);  // outside the visible area
  // A source beyond 8,388,608 pixels: false.
  const Rect wide{0, 0, 4000, 3000};
  // 4000 x 3000 is 12,000,000 pixels. The buffer has the full size and the field is finite, so the
  // pixel limit is the reason for the refusal.
  LiquifyField g = field_over(wide, 8);
  std::vector<std::array<std::uint8_t, 4>> wide_out(4000 * 3000);
  EXPECT_FALSE(ProxyImage::render_full_resolution(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}), g, wide, wide,
                                                  wide_out, scratch));
}

}  // namespace
}  // namespace brevanto::liquify
