// Dab generation along a stroke: batching invariance, distance, time and pixel spacing,
// build-up, smoothing, the dual lane, copies, and hostile input that must stay bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "paint/dabs/generator.hpp"

namespace brevanto::paint {
namespace {

using brush::BrushSettings;
using brush::Control;

// The dabs of both lanes. The defaulted comparison is exact, field by field, so tests that compare
// two runs accept no rounding difference, and a NaN anywhere would make them fail.
struct Output {
  std::vector<Dab> main;
  std::vector<Dab> dual;
  bool operator==(const Output&) const = default;
};

// Feeds raw points in batches of the given sizes (the rest in one batch), each batch smoothed
// into the generator's scratch list and walked, as a live stroke does; then finishes.
Output run(const BrushSettings& b, std::span<const StrokePoint> points,
           const std::vector<std::size_t>& batches = {}, float zoom = 1.0f) {
  DabGenerator g(b, zoom);
  Output o;
  std::size_t at = 0;
  auto push = [&](std::size_t n) {
    // The smoother appends to the list, so points left from the previous batch would be walked a
    // second time.
    g.smoothed.clear();
    for (std::size_t i = 0; i < n; ++i) g.smoother.push(points[at + i], g.smoothed);
    at += n;
    g.walk(g.smoothed, o.main, o.dual);
  };
  // The sizes may add up to more than there are points; min keeps the index inside the span.
  for (std::size_t n : batches) push(std::min(n, points.size() - at));
  // Takes whatever the listed batches left over, possibly nothing, in which case an empty list is
  // walked.
  push(points.size() - at);
  // Finishing comes after the last walk, since it places what is still owed, such as the catch-up
  // to the last raw point.
  g.finish(o.main, o.dual);
  return o;
}

// Times are in milliseconds. Without a time the points all carry 0, which leaves spacing by
// distance as the one source of further dabs.
StrokePoint pt(double x, double y, double time = 0.0, float pressure = 1.0f) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.time = time;
  p.pressure = pressure;
  return p;
}

// A wandering pen path with varying pressure, tilt, rotation and wheel, pauses and repeats.
std::vector<StrokePoint> wandering_path(std::size_t n, unsigned seed) {
  // A fixed seed gives the same path on each call, so runs within a test can be compared.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> step(-6.0, 9.0);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<StrokePoint> pts;
  double x = 100, y = 100, t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    StrokePoint p;
    // Points 5, 42, 79 and so on stay in place while time goes on. Points 3, 14, 25 and so on
    // repeat both place and time, as neither branch runs. The pen readings below change even then.
    if (i % 37 == 5) {
      t += 400;  // a pause at the same place
    } else if (i % 11 != 3) {
      // The range from -6 to 9 averages 1.5, so the path turns back often but drifts away from its
      // start.
      x += step(rng);
      y += step(rng) * 0.7;
      t += 4 + 12 * unit(rng);
    }
    p.x = x;
    p.y = y;
    p.time = t;
    p.pressure = unit(rng);
    p.tilt_x = 60 * unit(rng) - 30;
    p.tilt_y = 60 * unit(rng) - 30;
    p.rotation = 720 * unit(rng) - 360;
    p.wheel = unit(rng);
    pts.push_back(p);
  }
  return pts;
}

// A brush that uses every dynamic, the dual brush and the airbrush.
BrushSettings busy_brush() {
  BrushSettings b;
  b.size = 24;
  b.spacing = 0.15f;
  b.seed = 987654321;
  b.build_up = true;
  b.build_up_rate = 40;
  b.pressure_opacity = true;
  auto& sd = b.shape_dynamics;
  sd.enabled = true;
  // The controls are spread over pressure, direction, fade, wheel and tilt, so the brush depends
  // on most of the pen's readings as well as on the lane's step count.
  sd.size = {.jitter = 0.5f, .control = Control::PenPressure, .fade_steps = 25, .minimum = 0.2f};
  sd.angle = {.jitter = 0.3f, .control = Control::Direction};
  sd.roundness = {.jitter = 0.4f, .control = Control::Fade, .fade_steps = 40, .minimum = 0.3f};
  sd.flip_x_jitter = true;
  sd.brush_projection = true;
  b.scattering.enabled = true;
  b.scattering.scatter = {.jitter = 1.5f, .control = Control::StylusWheel};
  b.scattering.count = 3;
  b.scattering.count_jitter = {.jitter = 0.5f};
  b.color_dynamics.enabled = true;
  b.color_dynamics.fg_bg = {.jitter = 0.5f};
  b.color_dynamics.hue_jitter = 0.2f;
  b.color_dynamics.brightness_jitter = 0.1f;
  b.color = {0.8f, 0.2f, 0.1f, 1.0f};
  b.transfer.enabled = true;
  b.transfer.flow = {.jitter = 0.3f, .control = Control::PenTilt};
  b.texture.enabled = true;
  b.texture.each_tip = true;
  b.texture.depth_jitter = {.jitter = 0.5f};
  b.dual_brush.enabled = true;
  b.dual_brush.size = 12;
  b.dual_brush.scatter = 0.8f;
  b.dual_brush.count = 2;
  b.dual_brush.flip = true;
  return b;
}

struct BatchCase {
  std::string name;
  std::function<BrushSettings()> brush;
};

// Brushes that take different roads through the generator. Each has state that must carry over
// from one batch to the next, such as the distance walked, the time elapsed or the smoothed
// position.
std::vector<BatchCase> batch_cases() {
  return {
      {"busy", busy_brush},
      {"exponential smoothing",
       [] {
         BrushSettings b = busy_brush();
         b.smoothing.amount = 0.6f;
         return b;
       }},
      {"pulled string",
       [] {
         BrushSettings b;
         b.smoothing.amount = 0.2f;
         b.smoothing.pulled_string = true;
         b.dual_brush.enabled = true;
         return b;
       }},
      {"time spacing",
       [] {
         BrushSettings b = busy_brush();
         // With distance spacing off, the times in the path decide where dabs go.
         b.spacing_enabled = false;
         return b;
       }},
      {"pixel steps",
       [] {
         BrushSettings b;
         b.aliased = true;
         b.size = 3;
         // 3 × 0.25 = 0.75 px is less than a pixel, which puts an aliased brush on pixel steps.
         b.spacing = 0.25f;
         return b;
       }},
      {"colour once per stroke",
       [] {
         BrushSettings b = busy_brush();
         b.color_dynamics.per_tip = false;
         return b;
       }},
  };
}

// A live stroke arrives in pieces of whatever size the input delivers, so splitting it differently
// must not move, add or drop a dab. The whole path in one batch is the reference.
TEST(DabGenerator, BatchingDoesNotChangeTheDabs) {
  const std::vector<StrokePoint> pts = wandering_path(testing::scaled(400, 60), 7);
  std::mt19937 rng(11);
  for (const BatchCase& c : batch_cases()) {
    SCOPED_TRACE(c.name);
    const BrushSettings b = c.brush();
    const Output whole = run(b, pts);
    // Makes sure that there is a good number of dabs to compare; two empty outputs would be equal
    // as well.
    ASSERT_GT(whole.main.size(), pts.size() / 2);
    const Output one_by_one = run(b, pts, std::vector<std::size_t>(pts.size(), 1));
    EXPECT_TRUE(one_by_one == whole);
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<std::size_t> sizes;
      for (std::size_t left = pts.size(); left > 0;) {
        // Sizes run from 0 to 8. A 0 leaves the remainder as it was and the loop simply draws
        // again.
        const std::size_t n = std::min<std::size_t>(left, rng() % 9);  // empty batches too
        sizes.push_back(n);
        left -= n;
      }
      EXPECT_TRUE(run(b, pts, sizes) == whole) << "trial " << trial;
    }
    // dabs() is the same road.
    EXPECT_EQ(dabs(Stroke{pts, b}), whole.main);
  }
}

TEST(DabGenerator, SameSeedSameDabsOtherSeedOtherDabs) {
  const std::vector<StrokePoint> pts = wandering_path(80, 3);
  BrushSettings b = busy_brush();
  const Output a = run(b, pts);
  EXPECT_TRUE(run(b, pts) == a);
  b.seed += 1;
  const Output other = run(b, pts);
  // Without dabs the inequality below would say nothing about the seed.
  ASSERT_FALSE(other.main.empty());
  EXPECT_NE(other.main, a.main);
  EXPECT_NE(other.dual, a.dual);
}

// A tap has no segment to walk, yet both lanes must place their first dab, exactly at the point
// and at the full radius of 10.
TEST(DabGenerator, SinglePointStrokeGivesOneDabAndOneDualDab) {
  BrushSettings b;
  b.dual_brush.enabled = true;
  const StrokePoint p = pt(12.5, 40.25);
  const Output o = run(b, std::span(&p, 1));
  ASSERT_EQ(o.main.size(), 1u);
  ASSERT_EQ(o.dual.size(), 1u);
  EXPECT_EQ(o.main[0].x, 12.5);
  EXPECT_EQ(o.main[0].y, 40.25);
  EXPECT_EQ(o.dual[0].x, 12.5);
  EXPECT_EQ(o.main[0].radius, 10.0f);
  // A repeated point gives no movement: the first dab carries direction 0.
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.angle.control = Control::Direction;
  // Two equal points make a segment of length 0, which gives no direction and must not place a
  // second dab.
  const StrokePoint twice[] = {p, p};
  const Output still = run(b, twice);
  ASSERT_EQ(still.main.size(), 1u);
  EXPECT_EQ(still.main[0].angle, 0.0f);
}

// The same line from 0 to 100 is cut in three ways, one of them with a segment of 1e-7 px.
// Distance left over at a point carries into the next segment, so the step of 20 × 0.25 = 5 px
// always gives 21 dabs.
TEST(DabGenerator, DistanceSpacingIsAFractionOfTheSizeWhateverTheSampling) {
  BrushSettings b;
  b.size = 20;
  b.spacing = 0.25f;
  const std::vector<std::vector<double>> samplings = {
      {0, 100}, {0, 33.3, 50, 50.0000001, 99, 100}, {0, 1, 2, 3, 7, 7.5, 8, 61, 62.7, 100}};
  for (const auto& s : samplings) {
    std::vector<StrokePoint> pts;
    for (double x : s) pts.push_back(pt(x, 0));
    const Output o = run(b, pts);
    ASSERT_EQ(o.main.size(), 21u);
    for (std::size_t i = 0; i < o.main.size(); ++i) EXPECT_NEAR(o.main[i].x, 5.0 * i, 1e-9);
  }
  // The spacing follows the dab's own size: at pressure 0.5 the tip is 10 px, the step 2.5.
  const StrokePoint half[] = {pt(0, 0, 0, 0.5f), pt(20, 0, 0, 0.5f)};
  const Output o = run(b, half);
  // 20 / 2.5 = 8 steps plus the first dab make 9.
  ASSERT_EQ(o.main.size(), 9u);
  EXPECT_NEAR(o.main[8].x, 20.0, 1e-9);
  EXPECT_EQ(o.main[0].radius, 5.0f);
}

TEST(DabGenerator, StepLengthHasItsFloors) {
  // max(max(s, 1) × max(spacing, 0.01), 0.5): a tiny tip or zero spacing still steps 0.5 px.
  struct Row {
    float size, spacing, pressure;
    double expected;
  };
  // The size is scaled by the pressure first: 100 at 0.25 gives 25, and at pressure 0 the tip
  // counts as 1 px. A spacing of -3 is raised to 0.01, and 20 × 0.01 = 0.2 is then raised to 0.5.
  // In the last row the size is capped at 5000, so the step is 5000 × 2 = 10000.
  const Row rows[] = {
      {20, 0.25f, 1, 5.0},   {20, 0.0f, 1, 0.5},    {20, -3.0f, 1, 0.5},
      {0.5f, 1.0f, 1, 1.0},  {200, 0.01f, 1, 2.0},  {100, 1.0f, 0.25f, 25.0},
      {100, 1.0f, 0.0f, 1.0}, {1e9f, 2.0f, 1, 10000.0},
  };
  for (const Row& r : rows) {
    BrushSettings b;
    b.size = r.size;
    b.spacing = r.spacing;
    DabGenerator g(b, 1.0f);
    StepInput s;
    s.point.pressure = r.pressure;
    EXPECT_DOUBLE_EQ(g.builder.step_len(s), r.expected) << r.size << " " << r.spacing;
  }
}

TEST(DabGenerator, BuildUpOnAPenHeldStill) {
  std::vector<StrokePoint> pts;
  for (int i = 0; i <= 100; ++i) pts.push_back(pt(50, 50, 10.0 * i));  // 1000 ms at rest
  BrushSettings b;
  // Without build-up the 101 resting points add nothing to the first dab.
  EXPECT_EQ(run(b, pts).main.size(), 1u);
  b.build_up = true;
  b.build_up_rate = 20;  // a dab per 50 ms
  const Output o = run(b, pts);
  // 1000 ms / 50 ms = 20 build-up dabs plus the first one.
  EXPECT_EQ(o.main.size(), 21u);
  for (const Dab& d : o.main) EXPECT_EQ(d.x, 50.0);
  // A pause longer than 512 intervals: one dab at the resting point, the count restarts.
  const StrokePoint pause[] = {pt(0, 0, 0), pt(0, 0, 30000), pt(0, 0, 30040), pt(0, 0, 30060)};
  DabGenerator g(b, 1.0f);
  std::vector<Dab> out, dual;
  // The pause is walked in pieces so that the elapsed time can be read in between. 30000 / 50 is
  // 600 intervals, more than 512, so it gives the first dab and one more.
  g.walk(std::span(pause, 2), out, dual);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(g.main.build_up_elapsed, 0.0);
  g.walk(std::span(pause + 2, 1), out, dual);
  EXPECT_EQ(out.size(), 2u);  // 40 ms: not yet
  g.walk(std::span(pause + 3, 1), out, dual);
  // 40 + 20 = 60 ms pass the interval of 50 once, and the remaining 10 ms are kept for the next
  // dab.
  EXPECT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(g.main.build_up_elapsed, 10.0);
}

// Build-up dabs lie on the segment at the share of its time that has passed. The last 50 ms do not
// fill an interval, and finishing the stroke does not place a dab for them.
TEST(DabGenerator, BuildUpAlongAMovingStrokeInterpolatesInTime) {
  BrushSettings b;
  b.build_up = true;
  b.build_up_rate = 10;  // 100 ms
  b.spacing = 100;       // no distance dabs within the segment
  const StrokePoint pts[] = {pt(0, 0, 0), pt(100, 0, 250)};
  const Output o = run(b, pts);
  // The step is 2000 px, so besides the first dab only build-up places: at 100 and 200 ms of
  // the 250 ms segment, x 40 and 80.
  ASSERT_EQ(o.main.size(), 3u);
  EXPECT_NEAR(o.main[1].x, 40.0, 1e-9);
  EXPECT_NEAR(o.main[2].x, 80.0, 1e-9);
}

TEST(DabGenerator, TimeSpacing) {
  BrushSettings b;
  b.spacing_enabled = false;
  {
    const StrokePoint pts[] = {pt(0, 0, 0), pt(10, 0, 100)};
    DabGenerator g(b, 1.0f);
    std::vector<Dab> out, dual;
    g.walk(pts, out, dual);
    // The interval is 8 ms: 100 / 8 gives 12 dabs after the first, and 100 - 96 = 4 ms are carried
    // over.
    EXPECT_EQ(out.size(), 1u + 12u);
    EXPECT_DOUBLE_EQ(g.main.time_elapsed, 4.0);
    EXPECT_NEAR(out[1].x, 0.8, 1e-12);  // at 8 of 100 ms
    EXPECT_NEAR(out[12].x, 9.6, 1e-12);
  }
  {
    // Capped at two dabs per pixel; the excess time is dropped (840 modulo 8 is 0).
    const StrokePoint pts[] = {pt(0, 0, 0), pt(10, 0, 1000)};
    DabGenerator g(b, 1.0f);
    std::vector<Dab> out, dual;
    g.walk(pts, out, dual);
    // By time alone 1000 / 8 would be 125 dabs, but a 10 px segment takes no more than 20. These
    // use 160 ms and leave 840.
    EXPECT_EQ(out.size(), 1u + 20u);
    EXPECT_EQ(g.main.time_elapsed, 0.0);
  }
  {
    // Without times the brush falls back to distance spacing.
    const StrokePoint pts[] = {pt(0, 0, 0), pt(100, 0, 0)};
    b.size = 20;
    b.spacing = 0.25f;
    // 100 px at 20 × 0.25 = 5 px per step, plus the first dab.
    EXPECT_EQ(run(b, pts).main.size(), 21u);
  }
}

TEST(DabGenerator, PixelStepsOfAliasedBrushes) {
  BrushSettings b;
  b.aliased = true;
  b.spacing = 0.25f;
  const StrokePoint pts[] = {pt(0.2, 0.3), pt(5.7, 2.1)};
  {
    b.size = 3;  // odd: pixel centres
    const Output o = run(b, pts);
    ASSERT_EQ(o.main.size(), 6u);
    EXPECT_EQ(o.main[0].x, 0.2);  // the first point as given
    // The line runs from pixel (0, 0) to pixel (5, 2), so y is round(2k/5) + 0.5. For k = 1 to 5,
    // 2k/5 is 0.4, 0.8, 1.2, 1.6 and 2.
    const double want_y[] = {0.5, 1.5, 1.5, 2.5, 2.5};
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(o.main[k].x, k + 0.5);
      EXPECT_EQ(o.main[k].y, want_y[k - 1]);
    }
  }
  {
    b.size = 2;  // even: pixel corners, ends rounded
    const Output o = run(b, pts);
    // The ends round to (0, 0) and (6, 2), which makes six steps after the first dab, one more
    // than with the odd size.
    ASSERT_EQ(o.main.size(), 7u);
    const double want_y[] = {0, 1, 1, 1, 2, 2};  // round(2k/6), halves away from zero
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(o.main[k].x, k);
      EXPECT_EQ(o.main[k].y, want_y[k - 1]);
    }
  }
  {
    // A step of more than a pixel is spaced by distance again.
    b.size = 8;
    // 8 × 0.25 = 2 px, so no snapping is set up.
    EXPECT_FALSE(DabGenerator(b, 1.0f).main.pixel_snap.has_value());
    b.aliased = false;
    b.size = 2;
    // The step of 0.5 px is short enough, but snapping also needs an aliased brush.
    EXPECT_FALSE(DabGenerator(b, 1.0f).main.pixel_snap.has_value());
  }
}

// An enabled count is kept within 1 to 16, so 0 still places a dab and 40 places 16. With
// scattering off the count has no effect.
TEST(DabGenerator, ScatterCountIsClamped) {
  const StrokePoint p = pt(5, 5);
  const std::pair<std::uint32_t, std::size_t> rows[] = {{0, 1}, {1, 1}, {7, 7}, {16, 16}, {40, 16}};
  for (const auto& [count, want] : rows) {
    BrushSettings b;
    b.scattering.enabled = true;
    b.scattering.count = count;
    EXPECT_EQ(run(b, std::span(&p, 1)).main.size(), want) << count;
    b.scattering.enabled = false;
    EXPECT_EQ(run(b, std::span(&p, 1)).main.size(), 1u) << count;
  }
}

// Both lanes walk the same points but keep their own step, serials and look. The brush has a
// colour, flow and pressure opacity that would show at once if they leaked into the dual dabs.
TEST(DabGenerator, DualLaneHasItsOwnSpacingAndPlainDabs) {
  BrushSettings b;
  b.size = 40;
  b.spacing = 0.5f;  // brush: every 20 px
  b.color = {1, 0, 0, 0.5f};
  b.flow = 0.3f;
  b.pressure_opacity = true;
  b.dual_brush.enabled = true;
  b.dual_brush.size = 20;  // dual: every 5 px (its spacing defaults to 0.25)
  b.dual_brush.angle = 90;
  b.dual_brush.roundness = 0.001f;
  const StrokePoint pts[] = {pt(0, 0, 0, 0.5f), pt(100, 0, 0, 0.5f)};
  const Output o = run(b, pts);
  EXPECT_EQ(o.main.size(), 11u);  // pressure 0.5: a 20 px tip, every 10 px
  // The pressure of 0.5 does not shorten the dual step: 100 / 5 = 20 steps plus the first dab.
  ASSERT_EQ(o.dual.size(), 21u);
  for (std::size_t i = 0; i < o.dual.size(); ++i) {
    const Dab& d = o.dual[i];
    EXPECT_NEAR(d.x, 5.0 * i, 1e-9);
    // The dual lane counts its serials from 0, apart from those of the brush's dabs.
    EXPECT_EQ(d.serial, i);
    EXPECT_EQ(d.color, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(d.flow, 1.0f);
    EXPECT_EQ(d.opacity, 1.0f);
    EXPECT_EQ(d.radius, 10.0f);  // no pressure on the dual tip
    EXPECT_FLOAT_EQ(d.angle, 1.5707964f);
    EXPECT_EQ(d.roundness, 0.01f);
    EXPECT_FALSE(d.flip_x);
  }
  EXPECT_EQ(o.main[0].color, b.color);
  EXPECT_FLOAT_EQ(o.main[0].flow, 0.3f);
  EXPECT_FLOAT_EQ(o.main[0].opacity, 0.5f);
  // No dual lane without the dual brush.
  b.dual_brush.enabled = false;
  EXPECT_TRUE(run(b, pts).dual.empty());
}

// The pen reports full pressure, while the pose sets 0.5 and overrides pressure alone, which
// halves the radius from 10 to 5. Switching the pose off must bring the pen's reading back even
// though its values are still filled in.
TEST(DabGenerator, PoseOverridesThePen) {
  BrushSettings b;
  b.pose = {.enabled = true, .tilt_x = 10, .tilt_y = 20, .rotation = 45, .pressure = 0.5f,
            .override_tilt = false, .override_rotation = false, .override_pressure = true};
  const StrokePoint p = pt(0, 0, 0, 1.0f);
  EXPECT_EQ(run(b, std::span(&p, 1)).main[0].radius, 5.0f);
  b.pose.enabled = false;
  EXPECT_EQ(run(b, std::span(&p, 1)).main[0].radius, 10.0f);
}

TEST(Smoother, AmountZeroPassesPointsThrough) {
  const std::vector<StrokePoint> pts = wandering_path(50, 5);
  Smoother s;
  std::vector<StrokePoint> out;
  for (const StrokePoint& p : pts) s.push(p, out);
  EXPECT_EQ(out, pts);
}

// Amount 0.5 means that half of the remaining distance is left after a frame of 16 ms. Longer gaps
// are split into several steps, each adding a point, so the result follows the time passed rather
// than the number of input events.
TEST(Smoother, ExponentialSmoothingByFrames) {
  Smoother s;
  s.settings.amount = 0.5f;
  std::vector<StrokePoint> out;
  s.push(pt(0, 0, 0), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], pt(0, 0, 0));  // the first point is never moved
  s.push(pt(100, 0, 16), out);     // one frame: halfway
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[1].x, 50.0);
  EXPECT_EQ(out[1].time, 16.0);
  // Two steps of one frame each halve the rest twice: from 50 to 75 and then to 87.5.
  s.push(pt(100, 0, 48), out);  // two frames, each 1 - 0.5^(2/2)
  ASSERT_EQ(out.size(), 4u);
  EXPECT_DOUBLE_EQ(out[2].x, 75.0);
  EXPECT_DOUBLE_EQ(out[3].x, 87.5);
  // 24 ms is 1.5 frames in two steps of 1 - 0.5^0.75 each.
  s.push(pt(200, 0, 72), out);
  ASSERT_EQ(out.size(), 6u);
  // About 0.405 of the remaining way per step, so x goes from 87.5 to about 133.1 and then to
  // about 160.2.
  const double f = 1.0 - std::pow(0.5, 0.75);
  const double x1 = 87.5 + f * (200 - 87.5);
  EXPECT_DOUBLE_EQ(out[4].x, x1);
  EXPECT_DOUBLE_EQ(out[5].x, x1 + f * (200 - x1));
  // A long gap is at most 64 steps.
  s.push(pt(300, 0, 100000), out);
  // The gap of 99928 ms would be over 6000 frames; without the limit one late event could flood
  // the list with points.
  EXPECT_EQ(out.size(), 6u + 64u);
}

// The times are all 0 here, and a move without elapsed time still counts as one frame: the second
// push goes halfway to 50. Repeating the same point goes on to 75 with catch-up and adds nothing
// without it.
TEST(Smoother, APenHeldStillIsCaughtUpOnlyWithCatchUp) {
  for (bool catch_up : {true, false}) {
    Smoother s;
    s.settings.amount = 0.5f;
    s.settings.catch_up = catch_up;
    std::vector<StrokePoint> out;
    s.push(pt(0, 0, 0), out);
    s.push(pt(100, 0, 0), out);
    s.push(pt(100, 0, 0), out);
    EXPECT_EQ(out.size(), catch_up ? 3u : 2u);
    if (catch_up) EXPECT_DOUBLE_EQ(out[2].x, 75.0);
  }
}

TEST(Smoother, PulledStringTrailsByItsLength) {
  struct Row {
    bool adjust;
    float zoom;
    // Expected length of the string in canvas pixels: amount 0.5 gives 50, and adjusting for a
    // zoom of 2 halves that to 25.
    double trail;
  };
  for (const Row& r : {Row{true, 1, 50}, Row{true, 2, 25}, Row{false, 2, 50}}) {
    BrushSettings b;
    b.smoothing.amount = 0.5f;
    b.smoothing.pulled_string = true;
    b.smoothing.adjust_for_zoom = r.adjust;
    DabGenerator g(b, r.zoom);
    std::vector<StrokePoint> out;
    g.smoother.push(pt(0, 0), out);
    g.smoother.push(pt(10, 0), out);  // within the string: nothing moves
    EXPECT_EQ(out.size(), 1u);
    StrokePoint far = pt(200, 0, 5, 0.25f);
    far.tilt_x = 7;
    g.smoother.push(far, out);
    ASSERT_EQ(out.size(), 2u);
    // The point is pulled along until it lies one string length behind the pen. Pressure, tilt and
    // time come straight from the raw point, without smoothing.
    EXPECT_DOUBLE_EQ(out[1].x, 200 - r.trail);
    EXPECT_EQ(out[1].pressure, 0.25f);
    EXPECT_EQ(out[1].tilt_x, 7.0f);
    EXPECT_EQ(out[1].time, 5.0);
  }
}

// Coordinates this large are finite, but their difference can overflow to infinity. A bad point
// must leave the smoother's position usable, so that the next good point still moves it.
TEST(Smoother, BadPointsDoNotPoisonThePath) {
  for (bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "pulled string" : "exponential");
    Smoother s;
    s.settings.amount = 0.5f;
    s.settings.pulled_string = pulled;
    std::vector<StrokePoint> out;
    s.push(pt(-1.7e308, 0, 0), out);
    ASSERT_EQ(out.size(), 1u);
    s.push(pt(std::numeric_limits<double>::quiet_NaN(), 0, 8), out);  // dropped
    s.push(pt(1.7e308, 0, 16), out);  // beyond what a double spans from there: moves nothing
    EXPECT_EQ(out.size(), 1u);
    // 1e300 is tiny beside 1.7e308 but still large enough to change the double, so this is a real
    // move with a finite difference.
    s.push(pt(-1.7e308 + 1e300, 0, 32), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::isfinite(out[1].x));
    EXPECT_LT(out[1].x, -1.6e308);
  }
}

TEST(DabGenerator, FinishCatchesUpToTheLastRawPoint) {
  BrushSettings b;
  b.size = 20;
  b.spacing = 0.5f;
  b.smoothing.amount = 0.5f;
  b.smoothing.pulled_string = true;
  const StrokePoint pts[] = {pt(0, 0), pt(100, 0)};
  const Output with = run(b, pts);
  ASSERT_FALSE(with.main.empty());
  EXPECT_NEAR(with.main.back().x, 100.0, 1e-9);
  b.smoothing.catch_up_on_end = false;
  const Output without = run(b, pts);
  EXPECT_NEAR(without.main.back().x, 50.0, 1e-9);
  // The string is 50 px long and the step is 10 px. With the catch-up dabs reach from 0 to 100,
  // which is 11 of them; without it they end at 50 after 6.
  EXPECT_EQ(with.main.size(), without.main.size() + 5);
}

// Covers the preview of a stroke's end: a clone can be finished and even walked further while the
// original goes on. Any state shared between them would show in one of the two exact comparisons.
TEST(DabGenerator, ACopyEvolvesOnItsOwn) {
  const std::vector<StrokePoint> pts = wandering_path(120, 9);
  BrushSettings b = busy_brush();
  b.smoothing.amount = 0.3f;
  const std::size_t half = 60;
  // The stroke had it ended at `half`.
  const Output ended = run(b, std::span(pts).first(half));

  DabGenerator g(b, 1.0f);
  Output live;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    g.smoothed.clear();
    g.smoother.push(pts[i], g.smoothed);
    g.walk(g.smoothed, live.main, live.dual);
    // Exactly the first 60 points have been walked at this moment, the same ones as in `ended`.
    if (i + 1 == half) {
      // A tail preview: finish a copy; the live generator is untouched.
      DabGenerator copy = g.clone();
      // Finishing appends just the closing dabs, so the tail starts with a copy of those placed so
      // far.
      Output tail = live;
      copy.finish(tail.main, tail.dual);
      EXPECT_TRUE(tail == ended);
      // Walking the copy on does not move the original either.
      copy.smoothed.clear();
      copy.smoother.push(pt(-500, -500, 1e6), copy.smoothed);
      copy.walk(copy.smoothed, tail.main, tail.dual);
    }
  }
  g.finish(live.main, live.dual);
  // The original must end up as if no copy had been made.
  EXPECT_TRUE(live == run(b, pts));
}

TEST(DabGenerator, TheFirstDabTakesTheDirectionOfTheFirstMovement) {
  BrushSettings b;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.angle.control = Control::InitialDirection;
  // The step is 10 × 20 = 200 px, far beyond this path of 2 px, so the first dab is the only one.
  b.spacing = 10;
  // Up the canvas (y decreasing) is +90 degrees.
  const StrokePoint pts[] = {pt(0, 0), pt(0, -1), pt(1, -1)};
  const Output o = run(b, pts);
  ASSERT_EQ(o.main.size(), 1u);
  EXPECT_FLOAT_EQ(o.main[0].angle, 1.5707964f);
}

// Finite position and angles, every factor in its range.
bool sane(const Dab& d) {
  // A comparison with NaN is false, so the range tests reject NaN by themselves; position and
  // angles have no range and need isfinite. The radius ends at 2500, half of the largest size of
  // 5000.
  return std::isfinite(d.x) && std::isfinite(d.y) && d.radius >= 0.5f && d.radius <= 2500.0f &&
         d.flow >= 0 && d.flow <= 1 && d.opacity >= 0 && d.opacity <= 1 &&
         d.roundness >= 0.01f && d.roundness <= 1.0f && std::isfinite(d.angle) &&
         std::isfinite(d.projection_angle) && d.depth >= 0 && d.depth <= 1;
}

// Hostile input: each case must end quickly, stay within the stroke's dab budget and give
// dabs with finite positions and values in range.
// A heavy case runs into the stroke's dab budget (a million dabs); the sanitizer pass keeps
// a share of them.
struct HostileCase {
  std::string name;
  std::function<void(BrushSettings&)> brush;
  std::vector<StrokePoint> points;
  // Marks cases that place a great many dabs, so that a reduced run can leave some of them out.
  bool heavy = false;
};

TEST(DabGenerator, HostileValuesStayBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  auto nothing = [](BrushSettings&) {};
  std::vector<StrokePoint> far_apart;
  // Goes back and forth over 1e12 px, so later segments arrive when the budget is already spent.
  for (int i = 0; i < 40; ++i) far_apart.push_back(pt(i % 2 ? 1e12 : 0, 0, i));
  StrokePoint nan_pen = pt(30, 30, 10);
  nan_pen.pressure = fnan;
  nan_pen.tilt_x = fnan;
  nan_pen.rotation = fnan;
  nan_pen.wheel = fnan;
  const std::vector<HostileCase> cases = {
      {"NaN and infinite positions", nothing,
       {pt(nan, 0), pt(0, 0), pt(nan, nan), pt(inf, 5), pt(10, 0), pt(-inf, inf), pt(20, 0)}},
      {"NaN pen readings",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::PenTilt;
         b.shape_dynamics.size.control = Control::Rotation;
         b.shape_dynamics.brush_projection = true;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 1;
         b.scattering.scatter.control = Control::StylusWheel;
         b.color_dynamics.enabled = true;
         b.color_dynamics.fg_bg.control = Control::PenPressure;
       },
       {pt(0, 0), nan_pen, pt(60, 60, nan)}},
      {"a segment of 1e300 px", nothing, {pt(0, 0), pt(1e300, 0)}, true},
      {"far-apart points, again and again", nothing, far_apart, true},
      {"zero and negative spacing",
       [](BrushSettings& b) {
         b.spacing = 0;
         b.dual_brush.enabled = true;
         b.dual_brush.spacing = -1;
       },
       {pt(0, 0), pt(1000, 0)}},
      {"NaN size and spacing",
       [fnan](BrushSettings& b) {
         b.size = fnan;
         b.spacing = fnan;
         b.dual_brush.enabled = true;
         b.dual_brush.size = fnan;
         b.dual_brush.scatter = fnan;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = fnan;
       },
       {pt(0, 0), pt(50, 50)}},
      {"huge size, count and scatter",
       [](BrushSettings& b) {
         b.size = 1e30f;
         b.scattering.enabled = true;
         // Close to the top of 32 bits: the count has to be clamped before it is used to reserve
         // or to multiply.
         b.scattering.count = 4000000000u;
         b.scattering.scatter.jitter = 1e30f;
       },
       {pt(0, 0), pt(1e5, 1e5)}},
      {"time spacing over an endless pause",
       [](BrushSettings& b) { b.spacing_enabled = false; },
       {pt(0, 0, 0), pt(10, 0, 1e300), pt(20, 0, -1e300), pt(30, 0, nan)}},
      {"airbrush at any rate",
       [fnan](BrushSettings& b) {
         b.build_up = true;
         b.build_up_rate = fnan;
       },
       {pt(0, 0, 0), pt(0, 0, 1e300), pt(0, 0, 2e300)}},
      {"airbrush at the top rate",
       [](BrushSettings& b) {
         b.build_up = true;
         b.build_up_rate = 1e30f;
       },
       {pt(0, 0, 0), pt(0, 0, 511), pt(1, 0, 1022), pt(1, 0, 600000)}},
      {"aliased pixel steps across 1e9 px",
       [](BrushSettings& b) {
         b.aliased = true;
         b.size = 1;
       },
       {pt(0, 0), pt(1e9, 3)},
       true},
      {"smoothing across the whole range of doubles",
       [](BrushSettings& b) { b.smoothing.amount = 0.5f; },
       {pt(-1.7e308, 0, 0), pt(1.7e308, 0, 16), pt(0, 1.7e308, 20), pt(5, 5, 30), pt(25, 5, 40)},
       true},
      {"pulled string across the whole range of doubles",
       [](BrushSettings& b) {
         b.smoothing.amount = 0.5f;
         b.smoothing.pulled_string = true;
       },
       {pt(-1.7e308, 0, 0), pt(1.7e308, -1.7e308, 16), pt(5, 5, 30), pt(200, 5, 40)},
       true},
      {"smoothing with hostile amount and times",
       [](BrushSettings& b) { b.smoothing.amount = 1e30f; },
       {pt(0, 0, 0), pt(5, 5, 1e300), pt(10, 10, nan), pt(1e200, 0, 1)},
       true},
  };
  std::size_t heavy = 0;
  for (const HostileCase& c : cases) {
    // The counter moves on for heavy cases alone, because && skips keep_case for the light ones,
    // which therefore run every time.
    if (c.heavy && !testing::keep_case(heavy++)) continue;
    SCOPED_TRACE(c.name);
    BrushSettings b;
    c.brush(b);
    // The view zoom only reaches the smoothing; nonsense zooms are tried there.
    std::vector<float> zooms{1.0f};
    // A zoom of 0, a negative one and NaN would spoil a string length or step that was divided by
    // them unchecked.
    if (b.smoothing.amount > 0) zooms = {1.0f, 0.0f, -5.0f, fnan};
    for (float zoom : zooms) {
      const Output o = run(b, c.points, {}, zoom);
      EXPECT_LE(o.main.size(), dynamics::kMaxStrokeDabs);
      EXPECT_LE(o.dual.size(), dynamics::kMaxStrokeDabs);
      // The bad dabs are counted first, so a broken case reports one number instead of up to a
      // million failures.
      std::size_t bad = 0;
      for (const std::vector<Dab>* list : {&o.main, &o.dual})
        for (const Dab& d : *list) bad += !sane(d);
      EXPECT_EQ(bad, 0u);
    }
  }
}

TEST(DabGenerator, AStrokeStopsAtItsDabBudget) {
  // 1e7 px at half a pixel: far more steps than a stroke may place.
  BrushSettings b;
  b.size = 1;
  // The way back gives a second segment that starts with the budget already used up.
  const StrokePoint pts[] = {pt(0, 0), pt(1e7, 0), pt(0, 0)};
  DabGenerator g(b, 1.0f);
  std::vector<Dab> out, dual;
  g.walk(pts, out, dual);
  EXPECT_EQ(out.size(), dynamics::kMaxStrokeDabs);
  // Once the budget is spent the lane's index stands at its limit, which ends the lane for the
  // rest of the stroke; finishing must not add a dab either.
  EXPECT_EQ(g.main.index, kMaxLaneSteps);
  g.finish(out, dual);
  EXPECT_EQ(out.size(), dynamics::kMaxStrokeDabs);
}

}  // namespace
}  // namespace brevanto::paint
