// Halos of the filter kinds at the values that matter (the worked examples, NaN and
// negative fields, the Relight rule, gallery stacks), the source area a target reads and
// the tile edge a run takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_params.hpp"

namespace brevanto {
namespace filter_halo_test {

namespace fk = filter_kinds;
// Checks three linked answers: the halo a filter reports as a whole-image flag plus a pixel
// margin, the area output_area derives from that halo, and the tile edge tile_edge derives from
// it. Parameters of many kinds convert to FilterParams, so one table can hold them all. Expected
// numbers are written out by hand, so a changed margin formula shows up here first and then in the
// area and tile tests that build on the same margins.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a gallery stack inline, so a table row can hold one; an empty list gives a gallery with
// no effects, whose expected margin is 0.
fk::FilterGallery gallery(std::initializer_list<GalleryEffect> effects) {
  fk::FilterGallery g;
  g.effects = effects;
  return g;
}

TEST(FilterHalo, WorkedValues) {
  fk::IrisBlur iris;
  iris.pins.push_back(IrisPin{.blur = 1.0f});
  iris.pins.push_back(IrisPin{.blur = 250.0f});
  // NaN comes after the largest blur, so a running maximum that let NaN through would lose the 250
  // that sets the expected margin.
  iris.pins.push_back(IrisPin{.blur = kNaN});
  fk::PathBlur path;
  path.paths.push_back(BlurPath{.speed = 3.0f});
  fk::OilPaint oil;
  oil.stylization = 4.0f;
  oil.scale = 1.0f;
  fk::Wave wave;
  wave.generators = 9;
  const struct {
    const char* what;
    FilterParams p;
    // The whole-image flag comes first, then the margin in pixels. Motion 15, for instance,
    // expects 10, which fits half the distance rounded up, 8, plus 2.
    Halo want;
  } cases[] = {
      {"gauss 2.5", fk::GaussianBlur{2.5f}, {false, 9}},
      {"gauss -1", fk::GaussianBlur{-1.0f}, {false, 1}},
      {"gauss NaN", fk::GaussianBlur{kNaN}, {false, 1}},
      {"box 10", fk::BoxBlur{10.0f}, {false, 11}},
      {"lens 15", fk::LensBlur{.radius = 15.0f}, {false, 16}},
      {"motion 15", fk::MotionBlur{0.0f, 15.0f}, {false, 10}},
      {"motion -3", fk::MotionBlur{0.0f, -3.0f}, {false, 4}},
      {"mosaic 0.5", fk::Mosaic{0.5f}, {false, 2}},
      {"crystallize 10", fk::Crystallize{10.0f, 0}, {false, 31}},
      {"pointillize 5", fk::Pointillize{.cellSize = 5.0f}, {false, 11}},
      {"oil 4 1", oil, {false, 27}},
      {"tilt 15", fk::TiltShift{.blur = 15.0f}, {false, 30}},
      {"tilt 600", fk::TiltShift{.blur = 600.0f}, {false, 903}},
      {"iris none", fk::IrisBlur{}, {false, 3}},
      {"iris 1 250 NaN", iris, {false, 453}},
      {"path none", fk::PathBlur{}, {false, 2}},
      {"path 3", path, {false, 4}},
      {"shape 2000", fk::ShapeBlur{2000.0f, BlurShape::Circle}, {false, 1001}},
      {"shape inf", fk::ShapeBlur{std::numeric_limits<float>::infinity(), BlurShape::Circle}, {false, 1}},
      {"relight 0", fk::Relight{}, {false, 0}},
      {"relight 50", fk::Relight{.intensity = 50.0f, .softness = 25.0f}, {false, 321}},
      {"wave", wave, {true, 0}},
      {"wind blast", fk::Wind{WindMethod::Blast, false, 0}, {false, 41}},
      {"wind stagger", fk::Wind{WindMethod::Stagger, false, 0}, {false, 13}},
      {"dry brush + underpainting",
       gallery({GalleryEffect{GalleryFilter::DryBrush, {{"brushSize", 2.0f}}},
                GalleryEffect{GalleryFilter::Underpainting, {{"brushSize", 6.0f}}}}),
       {false, 17}},
      {"underpainting 0", gallery({GalleryEffect{GalleryFilter::Underpainting, {{"brushSize", 0.0f}}}}),
       {false, 2}},
      {"no effects", gallery({}), {false, 0}},
  };
  // The row's label is printed on a mismatch, and EXPECT lets the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(c.p.halo(), c.want) << c.what;
}

// B(sigma) through Neon Glow, whose margin is B(|glowSize| x 0.6 + 0.5) + 1.
TEST(FilterHalo, ThreeBoxReach) {
  const struct {
    float sigma;
    std::uint32_t reach;
  } cases[] = {{0.5f, 1}, {2.0f, 4}, {3.0f, 7}, {5.0f, 13}, {10.0f, 28}, {20.0f, 58}};
  for (const auto& c : cases) {
    // Inverts the glow formula so that the blur gets the wanted sigma: for 5, glowSize is 7.5, and
    // 7.5 x 0.6 + 0.5 is 5 again, giving reach 13 and margin 14.
    const float glow = (c.sigma - 0.5f) / 0.6f;
    const FilterParams p = gallery({GalleryEffect{GalleryFilter::NeonGlow, {{"glowSize", glow}}}});
    // (sigma - 0.5) / 0.6 x 0.6 + 0.5 may land a float step off sigma; B is flat there.
    EXPECT_EQ(p.halo().margin, c.reach + 1) << c.sigma;
  }
}

TEST(FilterHalo, RelightFollowsTheBounds) {
  const FilterParams on = fk::Relight{.intensity = 50.0f, .softness = 25.0f};
  EXPECT_EQ(on.halo_for(Rect{0, 0, 2000, 1000}), (Halo{false, 81}));
  // Empty bounds give no size to work from, so the answer equals the plain halo() value.
  EXPECT_EQ(on.halo_for(Rect{}), (Halo{false, 321}));
  const FilterParams nan = fk::Relight{.intensity = kNaN};
  // A NaN intensity counts as on; only the zero case below drops the margin.
  EXPECT_EQ(nan.halo(), (Halo{false, 321}));
  const FilterParams off = fk::Relight{.intensity = 0.0f, .softness = 25.0f};
  EXPECT_EQ(off.halo_for(Rect{0, 0, 2000, 1000}), (Halo{false, 0}));
  // Uses the margin for these bounds: 2 x 81 = 162 fits in 256, while twice the unbounded 321
  // would not.
  EXPECT_EQ(tile_edge(on, Rect{0, 0, 2000, 1000}), 256);
}

TEST(FilterHalo, OutputArea) {
  const Rect bounds{0, 0, 1000, 800};
  const FilterParams g = fk::GaussianBlur{2.5f};  // margin 9
  EXPECT_EQ(output_area(g, Rect{10, 10, 20, 20}, bounds, std::nullopt), (Rect{1, 1, 29, 29}));
  // The grown area is 1 to 29 on both axes; the clip narrows x to 5 to 25 and leaves y alone.
  EXPECT_EQ(output_area(g, Rect{10, 10, 20, 20}, bounds, Rect{5, 0, 25, 100}), (Rect{5, 1, 25, 29}));
  // A clip that misses the grown area must give exactly the default Rect, not an inverted one.
  EXPECT_EQ(output_area(g, Rect{10, 10, 20, 20}, bounds, Rect{500, 500, 600, 600}), Rect{});
  // A target of zero width stays empty instead of growing by the margin.
  EXPECT_EQ(output_area(g, Rect{10, 10, 10, 20}, bounds, std::nullopt), Rect{});
  // Saturates at the 32-bit edges.
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  // Both x edges would pass the integer limits by several pixels. The -9 in y also shows that,
  // without a clip, a finite margin is not cut to the bounds.
  EXPECT_EQ(output_area(g, Rect{small + 2, 0, big - 3, 5}, bounds, std::nullopt),
            (Rect{small, -9, big, 14}));
  // Whole-image filters read the bounds, cut to the clip.
  const FilterParams twirl = fk::Twirl{30.0f};
  EXPECT_EQ(output_area(twirl, Rect{10, 10, 20, 20}, bounds, std::nullopt), bounds);
  EXPECT_EQ(output_area(twirl, Rect{10, 10, 20, 20}, bounds, Rect{-5, 100, 50, 2000}),
            (Rect{0, 100, 50, 800}));
}

TEST(FilterHalo, TileEdges) {
  const Rect bounds{0, 0, 100, 100};
  EXPECT_EQ(tile_edge(fk::Invert{}, bounds), 256);                // margin 0
  EXPECT_EQ(tile_edge(fk::BoxBlur{299.0f}, bounds), 640);         // margin 300
  // Twice the margin would be 4000, so this row pins the upper limit of 2048.
  EXPECT_EQ(tile_edge(fk::BoxBlur{1999.0f}, bounds), 2048);       // margin 2000
  EXPECT_EQ(tile_edge(fk::Twirl{}, bounds), 256);                 // the whole image
  EXPECT_EQ(tile_edge(fk::GaussianBlur{100.0f}, bounds), 640);    // margin 301: 602 -> 640
}

}  // namespace filter_halo_test
}  // namespace brevanto
