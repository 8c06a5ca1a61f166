/*
 * Tests how shape layers turn into pixels. Most tests build a ShapeLayer from axis-aligned
 * rectangles, render it through render_shape or through CompiledShape::create followed by render,
 * and compare samples exactly, which works because whole-pixel edges give coverage of exactly 0 or
 * 1. Others go below that level and inspect the rasterizer components made for fills and strokes,
 * or the values of a vector mask. Rectangles are half-open, so Rect{0, 5, 30, 6} is one row of 30
 * pixels. Besides colours, the tests check which tiles exist, since untouched areas must not
 * allocate any.
 */
#include "vector/shape_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>

#include "color/convert.hpp"

namespace brevanto {
namespace shape_render_test {
// Colours carry four component slots whatever the mode; RGB leaves the fourth at 0, and alpha is
// held apart from them.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0}, a}; }

// Both control points sit on the anchor, so segments between two such knots are straight lines.
Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// The corners run clockwise on screen from (x0, y0), with y pointing down. Passing closed = false
// leaves out the outline's last edge, the left side from (x0, y1) back to (x0, y0).
Subpath rect_sub(double x0, double y0, double x1, double y1, PathOp op = PathOp::Combine,
                 bool closed = true) {
  return Subpath{closed, {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)}, op};
}

// Sets no stroke, so whatever the layer paints comes from its fill until a test adds one.
ShapeLayer filled(Path path, Color c = rgb(1, 0, 0)) {
  ShapeLayer s;
  s.path = std::move(path);
  s.fill = Fill{Fill::Solid{c}};
  return s;
}

// Opacity and dashes keep their defaults; tests that need other values set them on the layer's
// stroke afterwards.
ShapeStroke stroke_of(float width, Color c = rgb(0, 0, 1), StrokeAlign align = StrokeAlign::Center) {
  ShapeStroke st;
  st.width = width;
  st.paint = Fill{Fill::Solid{c}};
  st.align = align;
  return st;
}

// Float samples with alpha: expected values can be compared exactly, without the rounding an 8-bit
// format would add.
const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// Alpha of pixel (x, y) of an RGBA float surface.
float alpha_at(const Surface& s, int x, int y) {
  // Four floats match the RGBA layout, with alpha at index 3, so the helper fits only surfaces of
  // four channels.
  float px[4] = {0, 0, 0, 0};
  s.read_pixel(x, y, px);
  return px[3];
}

TEST(ShapeRender, NothingToDrawGivesAnEmptySurface) {
  // Has a path but neither fill nor stroke. The two copies below inherit the missing fill, so only
  // their stroke could paint, and a width of 0 or an opacity of 0 rules that out.
  ShapeLayer none;
  none.path.subpaths = {rect_sub(2, 2, 8, 8)};
  ShapeLayer zero_width = none;
  zero_width.stroke = stroke_of(0.0f);
  ShapeLayer zero_opacity = none;
  zero_opacity.stroke = stroke_of(3.0f);
  zero_opacity.stroke->opacity = 0.0f;
  for (const ShapeLayer& s : {none, zero_width, zero_opacity}) {
    const Surface out = render_shape(s, kRgbaF32, Rect{0, 0, 100, 100});
    EXPECT_EQ(out.tiles.size(), 0u);
    EXPECT_FALSE(CompiledShape::create(s, Rect{0, 0, 100, 100}, 0.01).bounds.has_value());
  }
}

TEST(ShapeRender, SmallShapeOnALargeCanvasTouchesOneTile) {
  const ShapeLayer s = filled(Path{{rect_sub(10, 10, 20, 20)}});
  const CompiledShape c = CompiledShape::create(s, Rect{0, 0, 1000, 1000}, 0.01);
  ASSERT_TRUE(c.bounds.has_value());
  // The compiled bounds may reach one pixel past the shape at the right and bottom, 21 instead of
  // 20. The content bounds checked below are tight because they come from the painted pixels.
  EXPECT_EQ(*c.bounds, (Rect{10, 10, 21, 21}));
  const Surface out = c.render(kRgbaF32, Rect{0, 0, 1000, 1000});
  ASSERT_EQ(out.tiles.size(), 1u);
  EXPECT_TRUE(out.tiles.contains(TileCoord{0, 0}));
  EXPECT_EQ(out.content_bounds(), (Rect{10, 10, 20, 20}));
  float px[4];
  out.read_pixel(15, 15, px);
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(px[3], 1.0f);
}

// Checks how a colour is encoded in each mode's channels. The three single-channel modes hold
// luma, 0.299 for pure red. Lab is scaled into 0..1 as L / 100 and (a + 128) / 255, so neutral
// white has a and b at 128 / 255.
TEST(ShapeRender, EveryColourMode) {
  // Pure red and white squares side by side, in every mode, as floats.
  struct Case {
    ColorMode mode;
    std::vector<float> red;    // colour channels of (1, 0, 0)
    std::vector<float> white;  // colour channels of (1, 1, 1)
    float tolerance;
  };
  // The expected CMYK and Lab values come from the conversion functions themselves, so the test
  // pins down channel order and scaling, not the conversion formulas.
  const std::array<float, 4> red_cmyk = rgb_to_cmyk(1, 0, 0);
  const std::array<float, 4> white_cmyk = rgb_to_cmyk(1, 1, 1);
  const std::array<float, 3> red_lab = srgb_to_lab(1, 0, 0);
  const Case cases[] = {
      {ColorMode::Bitmap, {0.299f}, {1.0f}, 1e-6f},
      {ColorMode::Grayscale, {0.299f}, {1.0f}, 1e-6f},
      {ColorMode::Duotone, {0.299f}, {1.0f}, 1e-6f},
      {ColorMode::Indexed, {1, 0, 0}, {1, 1, 1}, 0.0f},
      {ColorMode::Rgb, {1, 0, 0}, {1, 1, 1}, 0.0f},
      {ColorMode::Multichannel, {1, 0, 0}, {1, 1, 1}, 0.0f},
      {ColorMode::Cmyk,
       {red_cmyk[0], red_cmyk[1], red_cmyk[2], red_cmyk[3]},
       {white_cmyk[0], white_cmyk[1], white_cmyk[2], white_cmyk[3]},
       0.0f},
      {ColorMode::Lab,
       {red_lab[0] / 100, (red_lab[1] + 128) / 255, (red_lab[2] + 128) / 255},
       {1.0f, 128.0f / 255.0f, 128.0f / 255.0f},
       2e-3f},
  };
  ShapeLayer s = filled(Path{{rect_sub(0, 0, 4, 4)}});
  ShapeLayer w = filled(Path{{rect_sub(4, 0, 8, 4)}}, rgb(1, 1, 1));
  for (const Case& c : cases) {
    const PixelFormat f{c.mode, SampleType::F32, true};
    const Surface red = render_shape(s, f, Rect{0, 0, 16, 16});
    const Surface white = render_shape(w, f, Rect{0, 0, 16, 16});
    // Sized for the format's colour channels plus alpha, which comes last; that is why px.back()
    // is the alpha in every mode.
    std::vector<float> px(f.channels());
    red.read_pixel(1, 1, px);
    for (std::size_t k = 0; k < c.red.size(); ++k) EXPECT_NEAR(px[k], c.red[k], c.tolerance) << int(c.mode) << " " << k;
    EXPECT_EQ(px.back(), 1.0f);
    white.read_pixel(5, 2, px);
    for (std::size_t k = 0; k < c.white.size(); ++k) EXPECT_NEAR(px[k], c.white[k], c.tolerance) << int(c.mode) << " " << k;
    EXPECT_EQ(px.back(), 1.0f);
    // Outside the shape every sample stays zero.
    red.read_pixel(6, 6, px);
    for (float v : px) EXPECT_EQ(v, 0.0f);
  }
}

// A CMYK transform that answers one fixed colour, to tell which space converted a pixel.
class FixedCmyk : public ColorTransform {
 public:
  // Ignores its input. The size check in the loop keeps writes inside an output span shorter than
  // four values.
  void eval_fast(std::span<const float>, std::span<float> out) const override {
    const float v[4] = {0.11f, 0.22f, 0.33f, 0.44f};
    for (std::size_t i = 0; i < out.size() && i < 4; ++i) out[i] = v[i];
  }
};

TEST(ShapeRender, CmykBandsUseTheCallersColourSpace) {
  auto space = std::make_shared<CmykSpace>();
  space->to_srgb = std::make_shared<FixedCmyk>();
  space->from_srgb = std::make_shared<FixedCmyk>();
  // The result needs a name: an unnamed one would be destroyed at the end of this statement,
  // before the rendering below starts.
  const Restore guard = install_cmyk_space(space);
  // Five tile rows, so the bands run as several pool tasks.
  const ShapeLayer s = filled(Path{{rect_sub(0, 0, 40, 1200)}});
  const PixelFormat f{ColorMode::Cmyk, SampleType::F32, true};
  const Surface out = render_shape(s, f, Rect{0, 0, 40, 1200});
  const std::vector<float> px = out.read_region(Rect{0, 0, 40, 1200});
  // Five floats per pixel, C, M, Y, K and alpha, so i / 5 is the pixel index printed on failure.
  // Every pixel is checked because a single band converted through another space would show
  // different ink values only in its own rows.
  for (std::size_t i = 0; i < px.size(); i += 5) {
    ASSERT_EQ(px[i], 0.11f) << i / 5;
    ASSERT_EQ(px[i + 3], 0.44f) << i / 5;
    ASSERT_EQ(px[i + 4], 1.0f);
  }
}

TEST(ShapeRender, SurfaceMatchesTheRgbaRendering) {
  // A circle crossing tile rows and columns: bands and pieces reassemble the direct
  // rendering exactly, with half-covered pixels at the edge.
  const double cx = 300.5, cy = 260.25, r = 120.0, k = 0.5522847498 * r;
  Subpath circle{true,
                 {Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true},
                  Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
                  Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
                  Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true}},
                 PathOp::Combine};
  ShapeLayer s = filled(Path{{circle}}, rgb(0.2f, 0.6f, 0.4f, 0.8f));
  s.stroke = stroke_of(6.0f, rgb(0.9f, 0.1f, 0.3f));
  s.stroke->opacity = 0.7f;
  const Rect region{0, 0, 700, 600};
  const CompiledShape c = CompiledShape::create(s, region, 0.01);
  const Surface out = c.render(kRgbaF32, region);
  const Rect b = *c.bounds;
  const std::vector<std::array<float, 4>> want = c.render_rgba(b);
  const std::vector<float> got = out.read_region(b);
  std::size_t partial = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Where alpha is 0 the surface must read as four zeros, whatever colour the direct rendering
    // holds there, so the colour is compared only for visible pixels.
    const bool visible = want[i][3] > 0.0f;
    for (int ch = 0; ch < 4; ++ch) {
      ASSERT_EQ(got[i * 4 + ch], visible ? want[i][ch] : 0.0f) << i;
    }
    partial += visible && want[i][3] < 0.99f;
  }
  EXPECT_GT(partial, 100u);
  // Only the tiles the shape touches exist: columns 0..1, rows 0..1.
  EXPECT_EQ(out.tiles.size(), 4u);
  // The area matches the circle: fill coverage sums to pi r^2 plus the outer half of the
  // stroke.
  double alpha = 0;
  for (std::size_t i = 0; i < want.size(); ++i) alpha += want[i][3] > 0 ? 1.0 : 0.0;
  // The disc alone covers about 45239 pixels. Each visible pixel counts as a whole 1 and the
  // stroke reaches 3 pixels past the radius, so the count has to be larger.
  EXPECT_GT(alpha, std::numbers::pi * r * r);
}

// An inverted fill has no outline to limit it, so the region does: the content bounds equal the
// whole 300 by 40 region, and both tiles it spans exist although the square lies in the first one
// only.
TEST(ShapeRender, InvertedFillPaintsEverythingButTheShape) {
  Path p{{rect_sub(10, 10, 20, 20)}};
  p.inverted = true;
  const ShapeLayer s = filled(p);
  const Rect region{0, 0, 300, 40};
  const Surface out = render_shape(s, kRgbaF32, region);
  EXPECT_EQ(out.content_bounds(), region);
  EXPECT_EQ(alpha_at(out, 15, 15), 0.0f);
  EXPECT_EQ(alpha_at(out, 9, 15), 1.0f);
  EXPECT_EQ(alpha_at(out, 299, 39), 1.0f);
  EXPECT_EQ(out.tiles.size(), 2u);
}

// A pattern fill contributes no pixels, yet it must not suppress the stroke. The 2-pixel stroke
// centred on x = 10 covers columns 9 and 10, so pixel (10, 15) is fully covered. Its green stays
// 1.0 while alpha is 0.5, because colour is not premultiplied.
TEST(ShapeRender, PatternFillDrawsNothingButItsStrokeShows) {
  ShapeLayer s;
  s.path.subpaths = {rect_sub(10, 10, 20, 20)};
  s.fill = Fill{Fill::Pattern{}};
  EXPECT_EQ(render_shape(s, kRgbaF32, Rect{0, 0, 64, 64}).tiles.size(), 0u);
  s.stroke = stroke_of(2.0f, rgb(0, 1, 0));
  s.stroke->opacity = 0.5f;
  const Surface out = render_shape(s, kRgbaF32, Rect{0, 0, 64, 64});
  float px[4];
  out.read_pixel(10, 15, px);  // on the outline: full coverage, half opacity
  EXPECT_EQ(px[1], 1.0f);
  EXPECT_FLOAT_EQ(px[3], 0.5f);
  EXPECT_EQ(alpha_at(out, 15, 15), 0.0f);
}

TEST(ShapeRender, StrokeAlignment) {
  // A 20-pixel square from 10 to 30, stroke width 4: the painted columns along row 20.
  struct Case {
    StrokeAlign align;
    bool open_subpath;
    int lo, hi;  // columns [lo, hi) painted on the left side
  };
  const Case cases[] = {
      {StrokeAlign::Inside, false, 10, 14},
      {StrokeAlign::Outside, false, 6, 10},
      {StrokeAlign::Center, false, 8, 12},
      // An open subpath anywhere makes the stroke centred.
      {StrokeAlign::Inside, true, 8, 12},
      {StrokeAlign::Outside, true, 8, 12},
  };
  for (const Case& c : cases) {
    ShapeLayer s;
    s.path.subpaths = {rect_sub(10, 10, 30, 30)};
    // The extra square lies away from row 20 and columns 0 to 19, where the samples are taken, so
    // it can affect them only by changing the alignment of the whole stroke.
    if (c.open_subpath) s.path.subpaths.push_back(rect_sub(50, 50, 55, 55, PathOp::Combine, false));
    s.stroke = stroke_of(4.0f, rgb(0, 0, 1), c.align);
    const Surface out = render_shape(s, kRgbaF32, Rect{0, 0, 64, 64});
    // Stops at column 20, in the middle of the square, so the stroke along the right edge at x =
    // 30 stays out of the comparison.
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(alpha_at(out, x, 20), (x >= c.lo && x < c.hi) ? 1.0f : 0.0f)
          << static_cast<int>(c.align) << " open " << c.open_subpath << " x " << x;
    }
  }
}

// The stroke is centred on x = 10 and covers columns 8 to 11. Column 11 therefore lies over the
// fill, column 9 over nothing, and column 20 shows fill only.
TEST(ShapeRender, StrokeCompositesOverTheFill) {
  ShapeLayer s = filled(Path{{rect_sub(10, 10, 30, 30)}}, rgb(1, 0, 0));
  s.stroke = stroke_of(4.0f, rgb(0, 0, 1));
  Surface out = render_shape(s, kRgbaF32, Rect{0, 0, 64, 64});
  float px[4];
  out.read_pixel(11, 20, px);  // under the stroke's inner half: the stroke hides the fill
  EXPECT_EQ((std::array<float, 4>{px[0], px[1], px[2], px[3]}), (std::array<float, 4>{0, 0, 1, 1}));
  out.read_pixel(20, 20, px);
  EXPECT_EQ((std::array<float, 4>{px[0], px[1], px[2], px[3]}), (std::array<float, 4>{1, 0, 0, 1}));
  // At half opacity column 11 mixes 0.5 blue with 0.5 red, and alpha is 0.5 + 1 * (1 - 0.5) = 1.
  // Column 9 has nothing beneath, so its blue stays 1 and only alpha drops.
  s.stroke->opacity = 0.5f;
  out = render_shape(s, kRgbaF32, Rect{0, 0, 64, 64});
  out.read_pixel(11, 20, px);  // half opacity over an opaque fill: alpha 1, the mean colour
  EXPECT_FLOAT_EQ(px[0], 0.5f);
  EXPECT_FLOAT_EQ(px[2], 0.5f);
  EXPECT_EQ(px[3], 1.0f);
  out.read_pixel(9, 20, px);  // outer half of the stroke: over nothing
  EXPECT_EQ(px[2], 1.0f);
  EXPECT_FLOAT_EQ(px[3], 0.5f);
}

TEST(ShapeRender, DashesAreStoredInStrokeWidths) {
  ShapeLayer s;
  s.path.subpaths = {Subpath{false, {corner(0, 10), corner(48, 10)}, PathOp::Combine}};
  s.stroke = stroke_of(4.0f);
  s.stroke->dashes = {2, 1};  // 8 pixels on, 4 off
  const Surface out = render_shape(s, kRgbaF32, Rect{0, 0, 64, 32});
  // The 48-pixel line holds four periods of 12. Columns 48 to 51 would begin a fifth dash, so
  // going on to 52 proves that painting stops at the end of the line. The stroke is 4 wide around
  // y = 10 and fills rows 8 to 11, which the checks after the loop confirm.
  for (int x = 0; x < 52; ++x) {
    EXPECT_EQ(alpha_at(out, x, 9), (x < 48 && x % 12 < 8) ? 1.0f : 0.0f) << x;
  }
  EXPECT_EQ(alpha_at(out, 4, 7), 0.0f);
  EXPECT_EQ(alpha_at(out, 4, 8), 1.0f);
  EXPECT_EQ(alpha_at(out, 4, 11), 1.0f);
  EXPECT_EQ(alpha_at(out, 4, 12), 0.0f);
}

// With no alpha channel, a black pixel has only zero samples, the same as an unpainted one, so the
// black square leaves no tile behind. Grey gives non-zero samples and keeps its tile.
TEST(ShapeRender, WithoutAlphaBlackIsNoShape) {
  const ShapeLayer black = filled(Path{{rect_sub(10, 10, 20, 20)}}, rgb(0, 0, 0));
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, false};
  EXPECT_EQ(render_shape(black, rgb8, Rect{0, 0, 600, 600}).tiles.size(), 0u);
  const ShapeLayer grey = filled(Path{{rect_sub(10, 10, 20, 20)}}, rgb(0.5f, 0.5f, 0.5f));
  const Surface out = render_shape(grey, rgb8, Rect{0, 0, 600, 600});
  EXPECT_EQ(out.tiles.size(), 1u);
  EXPECT_EQ(out.content_bounds(), (Rect{10, 10, 20, 20}));
}

TEST(ShapeRender, JoinSubpathsShareTheirComponent) {
  // Big square; a Subtract square on the left with a Join square on the right: both are
  // holes. Were the right one its own Combine component, it would not be.
  Path p{{rect_sub(0, 0, 30, 10, PathOp::Exclude), rect_sub(2, 2, 8, 8, PathOp::Subtract),
          rect_sub(20, 2, 26, 8, PathOp::Join)}};
  // Three subpaths give two components, because Join adds its square to the Subtract component
  // before it.
  const raster::Rasterizer r = fill_rasterizer(p, 0.01);
  EXPECT_EQ(r.components().size(), 2u);
  EXPECT_EQ(r.components()[0].op, PathOp::Combine);  // the first subpath's op is not used
  EXPECT_EQ(r.components()[1].op, PathOp::Subtract);
  // Row 5 runs through both small squares, which span rows 2 to 7, so one row shows both holes.
  const std::vector<float> cov = r.render(Rect{0, 5, 30, 6});
  for (int x = 0; x < 30; ++x) {
    const bool hole = (x >= 2 && x < 8) || (x >= 20 && x < 26);
    EXPECT_EQ(cov[x], hole ? 0.0f : 1.0f) << x;
  }
}

// All subpaths of a stroked path go into one component, whatever their ops. NonZero matters there:
// stroke pieces overlap at corners, and even-odd filling would cut holes where two of them meet.
TEST(ShapeRender, StrokeRasterizerIgnoresOpsAndInversion) {
  Path p{{rect_sub(10, 10, 30, 30), rect_sub(15, 15, 25, 25, PathOp::Subtract)}};
  p.inverted = true;
  p.fill_rule = FillRule::EvenOdd;
  StrokeStyle st;
  st.width = 2;
  st.miter_limit = 10;
  const raster::Rasterizer r = stroke_rasterizer(p, st, 0.01);
  EXPECT_FALSE(r.inverted());
  ASSERT_EQ(r.components().size(), 1u);
  EXPECT_EQ(r.components()[0].fill_rule, FillRule::NonZero);
  // Row 20 crosses the vertical edges at x = 10, 15, 25 and 30. Each is painted one pixel to
  // either side, including those of the Subtract square.
  const std::vector<float> cov = r.render(Rect{0, 20, 40, 21});
  for (int x = 0; x < 40; ++x) {
    const bool painted = (x >= 9 && x < 11) || (x >= 14 && x < 16) || (x >= 24 && x < 26) ||
                         (x >= 29 && x < 31);
    EXPECT_EQ(cov[x], painted ? 1.0f : 0.0f) << x;
  }
}

// Mask values are stored row by row, so v[0] and v[7] are columns 0 and 7 of the first row, inside
// and outside the 5-pixel-wide square. Density d lifts a coverage c to 1 - d * (1 - c), hence 1 -
// 0.25 = 0.75 where nothing covers.
TEST(VectorMask, Coverage) {
  const Rect rect{0, 0, 10, 4};
  VectorMask m;
  m.path.subpaths = {rect_sub(0, 0, 5, 4)};
  m.density = 1.0f;
  std::vector<float> v = vector_mask_values(m, rect);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[7], 0.0f);
  // Density 0.25: uncovered pixels show 0.75, covered ones stay 1.
  m.density = 0.25f;
  v = vector_mask_values(m, rect);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[7], 0.75f);
  const CompiledVectorMask c = CompiledVectorMask::create(m);
  EXPECT_EQ(c.render_sequential(rect), v);
  // render and render_sequential must agree exactly, also on a rectangle much larger than the
  // mask's path.
  EXPECT_EQ(c.render(Rect{0, 0, 400, 300}), c.render_sequential(Rect{0, 0, 400, 300}));
  // Disabled: 1 everywhere, density ignored.
  m.enabled = false;
  for (float x : vector_mask_values(m, rect)) EXPECT_EQ(x, 1.0f);
  // Enabled without knots: 1, or 0 when inverted.
  VectorMask empty;
  // The subpath exists but holds no knots, so a check for an empty subpath list alone would not
  // catch this case.
  empty.path.subpaths = {Subpath{}};
  for (float x : vector_mask_values(empty, rect)) EXPECT_EQ(x, 1.0f);
  empty.path.inverted = true;
  for (float x : vector_mask_values(empty, rect)) EXPECT_EQ(x, 0.0f);
  for (float x : CompiledVectorMask::create(empty).render_sequential(rect)) EXPECT_EQ(x, 0.0f);
  // A NaN density is not applied.
  m.enabled = true;
  m.density = std::nanf("");
  EXPECT_FALSE(CompiledVectorMask::create(m).apply_density);
  EXPECT_EQ(vector_mask_values(m, rect)[7], 0.0f);
}

}  // namespace
}  // namespace brevanto
