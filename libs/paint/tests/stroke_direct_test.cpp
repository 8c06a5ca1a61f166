// The stroke renderer's direct paths against the general ones they stand in for:
//   - dabs rasterized straight into coverage cells against rasterize_into followed by
//     CoverageMap::accumulate of the same dabs (taken from the renderer's dab log), cell by
//     cell and value by value;
//   - composite on 8-bit targets (the tile-byte path) against composite_general, byte by
//     byte, whole strokes and cell-by-cell live composites;
//   - a stroke whose new target tiles come from blocks the tile pool kept (holding another
//     surface's bytes) against the same stroke into freshly zeroed tiles.
// The cases cover dab sizes from under a pixel to past a cell, hardness, opacity and flow,
// spacing, round, supersampled, sampled and aliased tips, noise and per-tip texture, a
// canvas clip, strokes across cell and tile edges, selection masks, locked transparency,
// erasing, dissolve, per-dab colour, wet edges, the dual brush, a stroke texture, colour
// modes with and without alpha, a base with a default pixel, 16-bit targets, and float
// targets and other blend modes (which keep the general path, so must match it trivially).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "paint/brush/tile.hpp"
#include "paint/render/coverage.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::paint::render {
namespace {

using brush::BrushSettings;

// Places n points evenly in x from x0 to x0 + length, both ends included, with y on a sine over
// six radians, a little under one full period. Pressures are drawn from the seeded generator
// between 0.3 and 1, so the same arguments give the same stroke each run, with dabs that vary
// along it. Times step by 8 per point.
std::vector<StrokePoint> cell_test_wave(double x0, double y0, double length, int n, double amplitude, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> pressure(0.3f, 1.0f);
  std::vector<StrokePoint> out;
  for (int i = 0; i < n; ++i) {
    // A single point would otherwise divide 0 by 0 and get NaN coordinates. With n = 60, i = 59
    // gives t = 1, so a wave from -30 with length 380 ends at 350.
    const double t = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
    StrokePoint p;
    p.x = x0 + length * t;
    p.y = y0 + amplitude * std::sin(6.0 * t);
    p.pressure = pressure(rng);
    p.time = 8.0 * i;
    out.push_back(p);
  }
  return out;
}

// A tip of unrelated random samples over the full 16-bit range, repeatable by seed. Neighbouring
// samples differ widely, so two paths that read the tip at slightly different places give
// different values.
std::shared_ptr<const tile::GrayTile> cell_test_tip(std::uint32_t w, std::uint32_t h, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Widening w first keeps the product from being computed in 32 bits.
  std::vector<std::uint16_t> data(std::size_t{w} * h);
  for (auto& s : data) s = static_cast<std::uint16_t>(rng() % 65536);
  return std::make_shared<const tile::GrayTile>(tile::GrayTile{w, h, std::move(data)});
}

// One row of the dab test. The numbers and flags go into the brush through brush_of; clip does
// not, and is set on the renderer by the test. An empty clip means the stroke is not clipped.
struct RasterCase {
  std::string name;
  float size = 20.0f, hardness = 1.0f, flow = 1.0f, opacity = 1.0f, spacing = 0.25f;
  bool sampled = false, aliased = false, square = false, noise = false, texture = false;
  float roundness = 1.0f, angle = 0.0f;
  std::optional<Rect> clip;
};

// A case with its name, size, hardness, flow, opacity and spacing, then `more` applied.
RasterCase raster_case(std::string name, float size, float hardness, float flow, float opacity, float spacing,
                       void (*more)(RasterCase&) = nullptr) {
  RasterCase c;
  c.name = std::move(name);
  c.size = size;
  c.hardness = hardness;
  c.flow = flow;
  c.opacity = opacity;
  c.spacing = spacing;
  // Applied last, so the callback can override the values passed by position as well as set flags.
  if (more != nullptr) more(c);
  return c;
}

// Copies the case onto a brush. Colour and blend mode stay at their defaults because the test that
// uses this overload compares coverage and does not composite. The seed is fixed so that a case
// builds the same brush on every run.
BrushSettings brush_of(const RasterCase& c) {
  BrushSettings b;
  b.size = c.size;
  b.hardness = c.hardness;
  b.flow = c.flow;
  b.opacity = c.opacity;
  b.spacing = c.spacing;
  b.pressure_opacity = true;  // dab opacities that differ along the stroke
  b.roundness = c.roundness;
  b.angle = c.angle;
  b.aliased = c.aliased;
  b.square = c.square;
  b.noise = c.noise;
  b.seed = 7;
  if (c.sampled) b.tip.value = brush::TipShape::Sampled{cell_test_tip(23, 17, 3)};
  if (c.texture) {
    b.texture.enabled = true;
    // The texture takes part in each dab's own values here, so it belongs to the rasterizing being
    // compared. The composite cases set each_tip to false instead.
    b.texture.each_tip = true;
    b.texture.scale = 0.7f;
  }
  return b;
}

// Draws a stroke with the dab log on, then replays the logged dabs one by one through the general
// rasterizer into a second map. The two maps must agree in bounds, in the set of cells, in the
// bits of each coverage value and in the dirty set. The replay takes its dabs from the renderer
// itself, so dab placement is not what this test checks.
TEST(StrokeDirect, DabsIntoCellsMatchRasterizeThenAccumulate) {
  // The numbers in a row are size, hardness, flow, opacity and spacing, in that order: "medium" is
  // 40 across, hardness 0.6, flow 1, opacity 0.4, spacing 0.25.
  const std::vector<RasterCase> cases = {
      raster_case("hair", 0.7f, 1.0f, 1.0f, 1.0f, 0.25f),
      raster_case("supersampled", 4.5f, 0.3f, 0.8f, 1.0f, 0.1f),
      raster_case("small hard", 10.0f, 1.0f, 1.0f, 1.0f, 0.25f),
      raster_case("small soft", 10.0f, 0.0f, 0.5f, 0.7f, 0.05f),
      raster_case("medium", 40.0f, 0.6f, 1.0f, 0.4f, 0.25f),
      raster_case("wide spacing", 33.0f, 0.9f, 0.9f, 1.0f, 1.0f),
      raster_case("past a cell", 130.0f, 0.5f, 0.6f, 1.0f, 0.3f),
      raster_case("small, mid hardness", 7.0f, 0.75f, 0.6f, 0.8f, 0.15f),
      raster_case("large soft", 300.0f, 0.5f, 0.7f, 0.9f, 0.1f),
      raster_case("large hard, low opacity", 210.0f, 1.0f, 1.0f, 0.3f, 0.2f),
      raster_case("elliptic", 50.0f, 0.4f, 1.0f, 1.0f, 0.2f, [](RasterCase& c) { c.roundness = 0.3f, c.angle = 0.7f; }),
      raster_case("sampled", 37.0f, 1.0f, 0.9f, 1.0f, 0.2f, [](RasterCase& c) { c.sampled = true; }),
      raster_case("aliased", 9.0f, 1.0f, 1.0f, 1.0f, 0.25f, [](RasterCase& c) { c.aliased = true; }),
      raster_case("square", 12.0f, 1.0f, 1.0f, 1.0f, 0.5f, [](RasterCase& c) { c.aliased = c.square = true; }),
      raster_case("noise", 25.0f, 0.2f, 1.0f, 1.0f, 0.25f, [](RasterCase& c) { c.noise = true; }),
      raster_case("per-tip texture", 30.0f, 0.5f, 1.0f, 1.0f, 0.25f, [](RasterCase& c) { c.texture = true; }),
      raster_case("zero flow", 20.0f, 1.0f, 0.0f, 1.0f, 0.25f),
      raster_case("canvas clip", 45.0f, 0.7f, 1.0f, 1.0f, 0.2f, [](RasterCase& c) { c.clip = Rect{70, 90, 301, 233}; }),
      raster_case("small dabs, canvas clip", 11.0f, 0.6f, 1.0f, 1.0f, 0.1f, [](RasterCase& c) { c.clip = Rect{70, 103, 301, 157}; }),
  };
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No target format is given, since the stroke is read back as coverage and not composited.
    StrokeRenderer r(brush_of(c), std::nullopt, 1.0f);
    // The log and the clip must both be in place before the first push. A dab laid earlier would
    // be missing from the replay, or would be drawn unclipped in one map and clipped in the other.
    r.dab_log.emplace();
    r.clip = c.clip;
    // Across the cells at 64 and 128 and the tiles at 256, and into negative coordinates.
    const std::vector<StrokePoint> pts = cell_test_wave(-30.0, 100.0, 380.0, 60, 70.0, 11);
    // Two pushes of 30 points each, so the coverage is also built across a batch boundary. The log
    // is read after finish(), which puts any dabs laid at the end into the comparison too.
    r.push(std::span<const StrokePoint>(pts).first(30));
    r.push(std::span<const StrokePoint>(pts).subspan(30));
    r.finish();
    // Without any dabs both maps would be empty and the checks below would pass without comparing
    // anything.
    ASSERT_FALSE(r.dab_log->empty());

    CoverageMap oracle;
    // One buffer serves all the dabs in turn. The rect given to accumulate must be the one
    // rasterize_into was given, because the values are laid out for it.
    std::vector<float> values;
    for (const Dab& d : *r.dab_log) {
      // The unclipped rect is kept apart from the clipped one: the first decides the bounds, the
      // second what is rasterized.
      const Rect whole = r.dab_rect(d, false);
      Rect rect = whole;
      if (c.clip) {
        // A dab wholly outside the clip adds no coverage. In "canvas clip" the clip starts at x =
        // 70, while the first dab sits near x = -30 and is 45 across at most, so it is skipped
        // here but still widens the bounds below.
        rect = Rect::intersect(whole, *c.clip);
        if (rect.is_empty()) rect = Rect{};
      }
      if (!rect.is_empty()) {
        rasterize_into(r.context, d, false, rect, values, nullptr);
        // Neither per-pixel colour nor edge values are passed, which is why both planes are
        // expected to be empty in the cells compared below.
        oracle.accumulate(rect, values, std::nullopt, std::nullopt, d.opacity);
      }
      // Bounds follow the whole dab rect even where the clip cut it, so they are set here and not
      // left to accumulate. The first dab replaces the empty rect, which avoids depending on how a
      // union treats an empty operand.
      oracle.bounds = oracle.bounds.is_empty() ? whole : Rect::union_(oracle.bounds, whole);
    }
    EXPECT_EQ(r.coverage.bounds, oracle.bounds);
    // Equal counts, together with finding each oracle key in the loop below, show that both maps
    // hold the same set of cells.
    ASSERT_EQ(r.coverage.tiles.size(), oracle.tiles.size());
    std::size_t differing = 0;
    for (const auto& [key, tile] : oracle.tiles) {
      const CovTile* mine = r.coverage.tile(key);
      ASSERT_NE(mine, nullptr) << key.cx << "," << key.cy;
      // Bits are compared, not float values, so 0.0 against -0.0 counts as a difference.
      // Differences are counted and reported once, because a wrong cell could otherwise print
      // thousands of failures.
      for (std::size_t i = 0; i < kCellPixels; ++i)
        if (std::bit_cast<std::uint32_t>(mine->coverage[i]) != std::bit_cast<std::uint32_t>(tile.coverage[i])) ++differing;
      EXPECT_TRUE(mine->edge.empty());
      EXPECT_TRUE(mine->color.empty());
    }
    EXPECT_EQ(differing, 0u);
    // The dirty set decides what the next live composite repaints, so right coverage with a wrong
    // dirty set would still leave stale pixels on screen.
    EXPECT_EQ(r.coverage.dirty, oracle.dirty);
  }
}

// One row of the composite test. Most fields go onto the brush through brush_of, but lock and mask
// are arguments to the composite calls and base_default goes to random_base. Opacity stands before
// flow here, the reverse of RasterCase.
struct CompositeCase {
  std::string name;
  PixelFormat format{};
  BlendMode mode = BlendMode::Normal;
  bool erase = false, lock = false, mask = false, colour_dynamics = false, wet = false, dual = false,
       stroke_texture = false, base_default = false;
  float size = 30.0f, hardness = 0.5f, opacity = 1.0f, flow = 1.0f;
  float colour_alpha = 0.8f;
};

CompositeCase composite_case(std::string name, PixelFormat format, void (*more)(CompositeCase&) = nullptr) {
  CompositeCase c;
  c.name = std::move(name);
  c.format = format;
  if (more != nullptr) more(c);
  return c;
}

// The fields are colour mode, sample type and whether there is an alpha channel. Alpha counts as a
// channel, so this format has four and kFmtRgb8 has three.
constexpr PixelFormat kFmtRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kFmtRgb8{ColorMode::Rgb, SampleType::U8, false};
constexpr PixelFormat kFmtGrayA8{ColorMode::Grayscale, SampleType::U8, true};
constexpr PixelFormat kFmtGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kFmtCmykA8{ColorMode::Cmyk, SampleType::U8, true};
constexpr PixelFormat kFmtLab8{ColorMode::Lab, SampleType::U8, false};
constexpr PixelFormat kFmtRgba16{ColorMode::Rgb, SampleType::U16, true};
constexpr PixelFormat kFmtRgb16{ColorMode::Rgb, SampleType::U16, false};
// This one has alpha although its name does not say so, unlike kFmtGray8; the locked-transparency
// case needs the alpha.
constexpr PixelFormat kFmtGray16{ColorMode::Grayscale, SampleType::U16, true};
constexpr PixelFormat kFmtRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// A base of random pixels over part of the stroke's area (alpha from transparent to
// opaque, some pixels fully transparent), the rest left at the default pixel.
Surface random_base(PixelFormat f, bool with_default, std::uint64_t seed) {
  Surface s(f);
  if (with_default) {
    // The default covers every channel, alpha included, so unpainted pixels are a quarter opaque
    // and not clear.
    std::vector<float> def(f.channels(), 0.25f);
    s = Surface::with_default(f, def);
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // The composite strokes run from x = -25 to 345, past both sides of this rect, so their ends
  // paint over pixels that hold the default.
  const Rect r{-20, 40, 330, 190};
  std::vector<float> px(static_cast<std::size_t>(r.width() * r.height()) * f.channels());
  for (std::size_t i = 0; i < px.size(); ++i) {
    // Alpha is the last sample of each pixel. With four channels, indices 3, 7, 11 and so on are
    // alpha; formats without alpha have none.
    const bool alpha_sample = f.alpha && i % f.channels() == f.channels() - 1;
    // About one alpha in five becomes 0 while the colour samples beside it stay random. The extra
    // draw happens for alpha samples alone, so formats with and without alpha get different
    // sequences from one seed, each still repeatable.
    px[i] = alpha_sample && rng() % 5 == 0 ? 0.0f : unit(rng);
  }
  s.write_region(r, px);
  return s;
}

// A diagonal ramp that climbs and then drops back to 0 every 97 steps of x + 2y, so the selection
// strength changes from pixel to pixel and jumps sharply at the wraps. At x = 100, y = 50 the
// value is 200 / 97 = 2.06, which wraps to about 0.06.
Surface gradient_mask() {
  Surface m(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const Rect r{-40, 0, 360, 260};
  std::vector<float> v(static_cast<std::size_t>(r.width() * r.height()));
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      v[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] =
          std::fmod(static_cast<float>(x + 2 * y) / 97.0f, 1.0f);
  m.write_region(r, v);
  return m;
}

// Builds the brush from the case's paint settings. Spacing and seed are the same for each case, so
// cases differ in the features they switch on.
BrushSettings brush_of(const CompositeCase& c) {
  BrushSettings b;
  b.size = c.size;
  b.hardness = c.hardness;
  b.opacity = c.opacity;
  b.flow = c.flow;
  b.spacing = 0.2f;
  b.color = {0.9f, 0.3f, 0.1f, c.colour_alpha};
  b.mode = c.mode;
  b.erase = c.erase;
  b.wet_edges = c.wet;
  b.seed = 5;
  if (c.colour_dynamics) {
    // Jittered hue and brightness give dabs of one stroke different colours, so colour has to be
    // stored along with coverage.
    b.color_dynamics.enabled = true;
    b.color_dynamics.hue_jitter = 0.5f;
    b.color_dynamics.brightness_jitter = 0.3f;
  }
  if (c.dual) {
    b.dual_brush.enabled = true;
    b.dual_brush.size = 9.0f;
    b.dual_brush.spacing = 0.4f;
    b.dual_brush.scatter = 1.0f;
  }
  if (c.stroke_texture) {
    b.texture.enabled = true;
    // With each_tip off the texture belongs to the stroke as a whole, so it is the composite step
    // that has to apply it.
    b.texture.each_tip = false;
    b.texture.depth = 0.8f;
  }
  return b;
}

// Compares the stored bytes of the two surfaces over r. The reported index is a byte offset in the
// interleaved rows: for an 8-bit format with four channels, offset 4002 is channel 2 of pixel
// 1000. In 16-bit and float formats one sample takes several bytes.
void expect_same_pixels(const Surface& a, const Surface& b, const Rect& r) {
  const std::vector<std::uint8_t> x = a.to_interleaved(r), y = b.to_interleaved(r);
  // A fatal assertion returns from this helper and not from the test that called it, so the caller
  // goes on to its next check.
  ASSERT_EQ(x.size(), y.size());
  // x.size() stands for "no difference found yet", as no real index can equal it.
  std::size_t differing = 0, first = x.size();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) {
      ++differing;
      if (first == x.size()) first = i;
    }
  EXPECT_EQ(differing, 0u) << "first differing byte " << first;
}

// Runs two clones of one renderer in lockstep, one through composite and one through
// composite_general, against the same untouched base. Returned rects and target bytes must match
// after live composites of the dirty cells, and again after one composite of the whole stroke.
TEST(StrokeDirect, CompositeMatchesTheGeneralPath) {
  using C = CompositeCase&;
  // Each row starts from size 30, hardness 0.5, full opacity and flow, and colour alpha 0.8. The
  // callback changes just what the row's name tells.
  const std::vector<CompositeCase> cases = {
      composite_case("rgba8", kFmtRgba8),
      composite_case("rgb8 no alpha", kFmtRgb8),
      composite_case("gray with alpha", kFmtGrayA8),
      composite_case("gray", kFmtGray8),
      composite_case("cmyk with alpha", kFmtCmykA8),
      composite_case("lab", kFmtLab8),
      composite_case("dissolve", kFmtRgba8, [](C c) { c.mode = BlendMode::Dissolve; }),
      composite_case("multiply (general)", kFmtRgba8, [](C c) { c.mode = BlendMode::Multiply; }),
      composite_case("erase", kFmtRgba8, [](C c) { c.erase = true; }),
      composite_case("erase locked", kFmtRgba8, [](C c) { c.erase = c.lock = true; }),
      composite_case("locked transparency", kFmtRgba8, [](C c) { c.lock = true; }),
      composite_case("selection mask", kFmtRgba8, [](C c) { c.mask = true; }),
      composite_case("mask, gray, locked", kFmtGrayA8, [](C c) { c.mask = c.lock = true; }),
      composite_case("per-dab colour", kFmtRgba8, [](C c) { c.colour_dynamics = true; }),
      composite_case("per-dab colour, no alpha", kFmtRgb8, [](C c) { c.colour_dynamics = true; }),
      composite_case("wet edges", kFmtRgba8, [](C c) { c.wet = true; }),
      composite_case("dual brush", kFmtRgba8, [](C c) { c.dual = true; }),
      composite_case("stroke texture", kFmtRgba8, [](C c) { c.stroke_texture = true; }),
      composite_case("default pixel", kFmtRgba8, [](C c) { c.base_default = true; }),
      composite_case("tiny soft", kFmtRgba8, [](C c) { c.size = 2.0f, c.hardness = 0.0f; }),
      composite_case("large, low opacity and flow", kFmtRgba8,
                     [](C c) { c.size = 150.0f, c.hardness = 0.8f, c.opacity = 0.35f, c.flow = 0.5f; }),
      composite_case("opaque colour, hard", kFmtRgba8, [](C c) { c.colour_alpha = 1.0f, c.hardness = 1.0f; }),
      composite_case("clear colour", kFmtRgba8, [](C c) { c.colour_alpha = 0.0f; }),
      composite_case("small, soft, half opacity", kFmtRgba8, [](C c) { c.size = 6.0f, c.hardness = 0.2f, c.opacity = 0.5f; }),
      composite_case("rgba16", kFmtRgba16),
      composite_case("rgba16 erase with mask", kFmtRgba16, [](C c) { c.erase = c.mask = true; }),
      composite_case("gray16 locked, per-dab colour", kFmtGray16, [](C c) { c.lock = c.colour_dynamics = true; }),
      composite_case("rgb16 dissolve", kFmtRgb16, [](C c) { c.mode = BlendMode::Dissolve; }),
      composite_case("float (general)", kFmtRgbaF32),
  };
  const Surface mask = gradient_mask();
  for (const CompositeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Surface base = random_base(c.format, c.base_default, 21);
    const std::vector<StrokePoint> pts = cell_test_wave(-25.0, 120.0, 370.0, 50, 60.0, 4);
    StrokeRenderer r(brush_of(c), c.format, 1.0f);
    // A null mask means that no selection applies.
    const Surface* m = c.mask ? &mask : nullptr;

    // Live: two pushes, each followed by a composite of the dirty cells, on both paths.
    StrokeRenderer general = r.clone();
    Surface live_direct = base, live_general = base;
    // The first 20 points, then the other 30. The second composite lands on a target that already
    // holds the first one's pixels.
    for (const auto part : {std::span<const StrokePoint>(pts).first(20), std::span<const StrokePoint>(pts).subspan(20)}) {
      r.push(part);
      general.push(part);
      // With the last argument false just the dirty cells are composited, and doing so uses up the
      // dirty marks. This is why each path needs a renderer of its own: a second call on r would
      // find nothing left to paint.
      const Rect a = r.composite(base, live_direct, m, c.lock, false);
      const Rect b = general.composite_general(base, live_general, m, c.lock, false);
      EXPECT_EQ(a, b);
      // Two empty rects would compare equal, so this makes sure that paint was really laid.
      ASSERT_FALSE(a.is_empty());
    }
    // No live composite follows, so dabs that finish() adds are absent from both live surfaces
    // alike. The whole composites below include them.
    r.finish();
    general.finish();
    // The fixed rect encloses the random part of the base with a margin of 10, so pixels the
    // stroke should have left alone are compared too.
    const Rect area = Rect::union_(r.coverage.bounds, Rect{-30, 30, 340, 200});
    expect_same_pixels(live_direct, live_general, area);

    // Whole: every cell at once, over a fresh copy of the base.
    Surface whole_direct = base, whole_general = base;
    // Cloned before the composite on the next line, so both paths start from the same dirty state.
    StrokeRenderer again = r.clone();
    const Rect a = r.composite(base, whole_direct, m, c.lock, true);
    const Rect b = again.composite_general(base, whole_general, m, c.lock, true);
    EXPECT_EQ(a, b);
    expect_same_pixels(whole_direct, whole_general, area);
    // The stroke changed something (so the comparison is not between two untouched bases);
    // erasing with locked transparency and a clear colour are the cases that change nothing.
    if (!(c.erase && c.lock) && c.colour_alpha > 0.0f) EXPECT_NE(whole_direct.to_interleaved(area), base.to_interleaved(area));
  }
}

// Pixels no dab reaches get the base's bytes whatever the target held there: targets that
// share all, some or none of the base's tiles, that lack tiles the base has or have tiles
// it lacks, and defaults that differ, composited whole and live.
TEST(StrokeDirect, CompositeIntoATargetUnlikeItsBase) {
  // Describes how the base is made and how to build a target from it. A plain function pointer is
  // enough because the lambdas in the table capture nothing.
  struct TargetCase {
    const char* name;
    bool base_empty, base_default;
    Surface (*target)(const Surface& base, PixelFormat f);
  };
  const std::vector<TargetCase> targets = {
      {"other pixels everywhere", false, false, [](const Surface&, PixelFormat f) { return random_base(f, false, 99); }},
      {"some tiles shared", false, false,
       [](const Surface& base, PixelFormat f) {
         Surface t = base;
         // This square of 20 by 20 pixels lies inside a single tile, so the target's other tiles
         // stay as copied from the base.
         const Rect r{130, 60, 150, 80};
         t.write_region(r, std::vector<float>(static_cast<std::size_t>(r.width() * r.height()) * f.channels(), 0.6f));
         return t;
       }},
      {"empty target over a painted base", false, false, [](const Surface&, PixelFormat f) { return Surface(f); }},
      {"painted target over an empty base", true, false, [](const Surface&, PixelFormat f) { return random_base(f, false, 98); }},
      {"empty target, base of another default", true, true, [](const Surface&, PixelFormat f) { return Surface(f); }},
  };
  // Four, one and three channels, the last in 16 bits, so different pixel strides are covered.
  for (const PixelFormat format : {kFmtRgba8, kFmtGray8, kFmtRgb16}) {
    for (const TargetCase& t : targets) {
      SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(format.channels()) + " channels, " +
                   (format.sample == SampleType::U16 ? "16" : "8") + "-bit");
      CompositeCase c = composite_case("", format);
      // Thin strokes leave a large part of each touched cell without a dab, and those are the
      // pixels that must be reset to the base.
      c.size = 9.0f;
      Surface base = t.base_empty ? Surface(format) : random_base(format, false, 21);
      // Replaces the surface built on the line above. The base then has no painted pixels but a
      // default of 0.25, so a missing tile does not mean the same in base and target.
      if (t.base_default) base = Surface::with_default(format, std::vector<float>(format.channels(), 0.25f));
      const std::vector<StrokePoint> pts = cell_test_wave(-25.0, 120.0, 370.0, 50, 60.0, 4);
      // The edges are multiples of 64, so the area is made of whole cells and holds the entire
      // stroke.
      const Rect area{-64, 0, 384, 256};
      StrokeRenderer r(brush_of(c), format, 1.0f);
      StrokeRenderer general = r.clone();
      // The factory is called once per path. Its random fills use a fixed seed, so the two targets
      // start out equal.
      Surface live_direct = t.target(base, format), live_general = t.target(base, format);
      for (const auto part : {std::span<const StrokePoint>(pts).first(20), std::span<const StrokePoint>(pts).subspan(20)}) {
        r.push(part);
        general.push(part);
        // Each call uses its own renderer and its own target, so the order in which the two
        // arguments are evaluated makes no difference.
        EXPECT_EQ(r.composite(base, live_direct, nullptr, false, false),
                  general.composite_general(base, live_general, nullptr, false, false));
      }
      r.finish();
      general.finish();
      expect_same_pixels(live_direct, live_general, area);
      // New targets, because the live ones already hold correct pixels that could hide a cell the
      // whole composite forgets.
      Surface whole_direct = t.target(base, format), whole_general = t.target(base, format);
      StrokeRenderer again = r.clone();
      EXPECT_EQ(r.composite(base, whole_direct, nullptr, false, true),
                again.composite_general(base, whole_general, nullptr, false, true));
      expect_same_pixels(whole_direct, whole_general, area);
    }
  }
}

// Paints one stroke twice onto an empty surface: first with the tile pool emptied, then with the
// pool full of another surface's bytes. If a new tile were not set to the default before use, the
// old bytes would show wherever no dab landed.
TEST(StrokeDirect, NewTilesFromKeptBlocksMatchFreshlyZeroedOnes) {
  for (const bool with_default : {false, true}) {
    SCOPED_TRACE(with_default ? "default pixel 0.25" : "transparent default");
    Surface empty(kFmtRgba8);
    if (with_default) empty = Surface::with_default(kFmtRgba8, std::vector<float>(4, 0.25f));
    const BrushSettings brush = brush_of(composite_case("rgba8", kFmtRgba8));
    const std::vector<StrokePoint> pts = cell_test_wave(-25.0, 120.0, 700.0, 60, 90.0, 9);

    // Must come before the first stroke: with blocks left from earlier tests in the pool, the
    // reference itself could be built on used memory.
    purge_tile_blocks();
    Surface fresh = empty;
    const Rect a = render_stroke(fresh, brush, pts, nullptr, false, 1.0f);

    // Blocks of another surface's bytes, released into the pool.
    {
      Surface other(kFmtRgba8);
      // This rect spans 5 by 2 tiles, while the stroke, at x from about -40 to 690 and y from 15
      // to 225, needs 4. The surface dies at the closing brace, and that is what hands its blocks
      // to the pool.
      const Rect r{-256, 0, 1024, 512};
      other.write_region(r, std::vector<float>(static_cast<std::size_t>(r.width() * r.height()) * 4, 0.7f));
    }
    // With fewer bytes pooled than the stroke's tiles need, part of the second run could use new
    // memory and the test would check less than it seems to.
    ASSERT_GE(pooled_tile_bytes(), fresh.tiles.tile_bytes());
    Surface kept = empty;
    const Rect b = render_stroke(kept, brush, pts, nullptr, false, 1.0f);

    EXPECT_EQ(a, b);
    ASSERT_FALSE(a.is_empty());
    EXPECT_EQ(fresh.tiles.size(), kept.tiles.size());
    // Reaches well past the painted rect, so the unpainted parts of the new tiles are compared;
    // leftover 0.7 values would appear there.
    expect_same_pixels(fresh, kept, Rect::union_(a, Rect{-300, -100, 1100, 600}));
  }
}

}  // namespace
}  // namespace brevanto::paint::render
