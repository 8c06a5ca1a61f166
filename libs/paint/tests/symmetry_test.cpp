// Painting symmetry presets: axes, mirrored passes and the visible axis segments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "paint/symmetry/symmetry.hpp"
#include "paint/symmetry/symmetry_records.hpp"

namespace brevanto::paint::symmetry {
namespace {

StrokePoint at(double x, double y) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  return p;
}

void expect_at(const StrokePoint& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

TEST(PresetSymmetry, MirrorsAPointInEveryMode) {
  struct Row {
    SymmetryMode mode;
    double rotation;
    std::vector<Vec2> images;  // of (130, 20) about (100, 50), pass by pass
  };
  const Row rows[] = {
      {SymmetryMode::Vertical, 0, {{70, 20}}},
      {SymmetryMode::Horizontal, 0, {{130, 80}}},
      {SymmetryMode::Dual, 0, {{70, 20}, {130, 80}, {70, 80}}},
      // Across the 45° line the offsets from the centre swap: (30, -30) becomes (-30, 30).
      {SymmetryMode::Diagonal, 0, {{70, 80}}},
      // A vertical axis turned by 90° is horizontal; a horizontal one turned by 180° is itself.
      {SymmetryMode::Vertical, 90, {{130, 80}}},
      {SymmetryMode::Horizontal, 180, {{130, 80}}},
      // 45° more than the diagonal is the vertical line.
      {SymmetryMode::Diagonal, 45, {{70, 20}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(record::name_of(r.mode)) + " " + std::to_string(r.rotation));
    const PresetSymmetry s{{100, 50}, r.rotation, r.mode};
    const StrokePoint p = at(130, 20);
    const auto passes = s.reflected_passes(std::span(&p, 1));
    ASSERT_EQ(passes.size(), r.images.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
      ASSERT_EQ(passes[i].size(), 1u);
      expect_at(passes[i][0], r.images[i][0], r.images[i][1]);
    }
  }
}

TEST(PresetSymmetry, DirectionsAreUnitAxes) {
  const PresetSymmetry dual{{0, 0}, 30, SymmetryMode::Dual};
  const auto d = dual.directions();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_NEAR(d[0][0], std::cos(120 * std::numbers::pi / 180), 1e-12);
  EXPECT_NEAR(d[0][1], std::sin(120 * std::numbers::pi / 180), 1e-12);
  EXPECT_NEAR(d[1][0], -d[0][1], 1e-15);
  EXPECT_NEAR(d[1][1], d[0][0], 1e-15);
  for (SymmetryMode m : {SymmetryMode::Vertical, SymmetryMode::Horizontal, SymmetryMode::Diagonal}) {
    const auto one = PresetSymmetry{{0, 0}, 17, m}.directions();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(std::hypot(one[0][0], one[0][1]), 1.0, 1e-15);
  }
}

TEST(PresetSymmetry, PassesCopyThePenAndKeepTheLength) {
  StrokePoint p = at(130, 20);
  p.pressure = 0.3f;
  p.tilt_x = 20;
  p.tilt_y = -35;
  p.rotation = 80;
  p.time = 77;
  p.wheel = 0.6f;
  const StrokePoint pts[] = {at(1, 2), p, at(3, 4)};
  const PresetSymmetry s{{100, 50}, 10, SymmetryMode::Dual};
  const auto passes = s.reflected_passes(pts);
  ASSERT_EQ(passes.size(), 3u);
  for (const auto& pass : passes) {
    ASSERT_EQ(pass.size(), 3u);
    const StrokePoint& m = pass[1];
    EXPECT_EQ(m.pressure, p.pressure);
    EXPECT_EQ(m.tilt_x, p.tilt_x);  // tilt and rotation are not mirrored
    EXPECT_EQ(m.tilt_y, p.tilt_y);
    EXPECT_EQ(m.rotation, p.rotation);
    EXPECT_EQ(m.time, p.time);
    EXPECT_EQ(m.wheel, p.wheel);
    // A mirror keeps the distance to the centre.
    EXPECT_NEAR(std::hypot(m.x - 100, m.y - 50), std::hypot(30, 30), 1e-9);
  }
  // Mirroring twice gives the point back.
  const auto back = s.reflected_passes(passes[0]);
  expect_at(back[0][1], 130, 20);
  // No points: as many passes, all empty.
  const auto none = s.reflected_passes({});
  ASSERT_EQ(none.size(), 3u);
  for (const auto& pass : none) EXPECT_TRUE(pass.empty());
}

void expect_segment(const Segment& s, Vec2 from, Vec2 to) {
  EXPECT_NEAR(s.from[0], from[0], 1e-9);
  EXPECT_NEAR(s.from[1], from[1], 1e-9);
  EXPECT_NEAR(s.to[0], to[0], 1e-9);
  EXPECT_NEAR(s.to[1], to[1], 1e-9);
}

TEST(PresetSymmetry, SegmentsClipTheAxesToTheCanvas) {
  {
    const auto segs = PresetSymmetry{{100, 50}, 0, SymmetryMode::Vertical}.segments(200, 100);
    ASSERT_EQ(segs.size(), 1u);
    expect_segment(segs[0], {100, 0}, {100, 100});
  }
  {
    const auto segs = PresetSymmetry{{100, 50}, 0, SymmetryMode::Dual}.segments(200, 100);
    ASSERT_EQ(segs.size(), 2u);
    expect_segment(segs[0], {100, 0}, {100, 100});
    expect_segment(segs[1], {200, 50}, {0, 50});  // in the direction of its axis, (-1, 0)
  }
  {
    // The diagonal through (100, 50) meets the top at x 50 and the bottom at x 150.
    const auto segs = PresetSymmetry{{100, 50}, 0, SymmetryMode::Diagonal}.segments(200, 100);
    ASSERT_EQ(segs.size(), 1u);
    expect_segment(segs[0], {50, 0}, {150, 100});
  }
  // A vertical axis left or right of the canvas, a horizontal one above it: no segment.
  EXPECT_TRUE(PresetSymmetry({{-1, 50}, 0, SymmetryMode::Vertical}).segments(200, 100).empty());
  EXPECT_TRUE(PresetSymmetry({{201, 50}, 0, SymmetryMode::Vertical}).segments(200, 100).empty());
  EXPECT_TRUE(PresetSymmetry({{100, -3}, 0, SymmetryMode::Horizontal}).segments(200, 100).empty());
  // A tilted axis that passes beside the canvas.
  EXPECT_TRUE(PresetSymmetry({{-100, -100}, 0, SymmetryMode::Diagonal}).segments(50, 50).size() == 1u);
  EXPECT_TRUE(PresetSymmetry({{-100, 0}, 0, SymmetryMode::Diagonal}).segments(50, 50).empty());
  // On the canvas edge the axis still counts; a centre that is not a number gives nothing.
  EXPECT_EQ(PresetSymmetry({{200, 50}, 0, SymmetryMode::Vertical}).segments(200, 100).size(), 1u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(PresetSymmetry({{nan, 50}, 0, SymmetryMode::Dual}).segments(200, 100).empty());
  EXPECT_TRUE(PresetSymmetry({{100, 50}, nan, SymmetryMode::Dual}).segments(200, 100).empty());
}

TEST(PresetSymmetry, ModeNames) {
  const std::pair<SymmetryMode, std::string_view> names[] = {{SymmetryMode::Vertical, "vertical"},
                                                             {SymmetryMode::Horizontal, "horizontal"},
                                                             {SymmetryMode::Dual, "dual"},
                                                             {SymmetryMode::Diagonal, "diagonal"}};
  for (const auto& [mode, name] : names) {
    EXPECT_EQ(record::name_of(mode), name);
    SymmetryMode back{};
    ASSERT_TRUE(record::read(json::Value(std::string(name)), back));
    EXPECT_EQ(back, mode);
  }
  SymmetryMode m{};
  EXPECT_EQ(record::read(json::Value("radial"), m).error().msg,
            "unknown variant `radial`, expected one of `vertical`, `horizontal`, `dual`, `diagonal`");
}

}  // namespace
}  // namespace brevanto::paint::symmetry
