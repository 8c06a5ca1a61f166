// The Render generators' primitives and their compositor: Prim::bounds and Spine::at as
// tables, coverage areas against the shapes' areas, the blend formulas on one pixel, the
// mask, and composite against a plain single-threaded rasterisation of the whole list
// (no cells, no pool) bit for bit.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "algo/render_generators/composite.hpp"
#include "algo/render_generators/prim.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace render_composite_test {

using namespace render2;

// Tests the drawing of primitives from the bottom up: geometry first, then coverage per pixel,
// then whole composites on a surface. The reference rasteriser calls Prim::bounds and coverage_at
// itself, so the final bit-for-bit comparison rests on those two, and the bounds table and the
// area sums test them separately. Blending is worked out twice, by hand for single pixels and by
// loop for 300 random primitives. Each test builds its own surfaces and primitives, so the tests
// share only the constants here and can run in any order.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Rgba kRed{1, 0, 0, 1};

// Bounds round outwards to whole pixels. For the first case the margin is 1 + 1 = 2 and the larger
// radius 4, so x runs from 10 - 6 = 4 to 30.5 + 6 = 36.5, rounded up to 37, and y from 5 - 6 = -1
// to 20 + 6 = 26. Geometry that is not finite gives the empty rectangle, while a NaN softness only
// falls back to 1.
TEST(RenderPrim, BoundsTable) {
  struct Case {
    const char* what;
    Prim p;
    Rect want;
  } cases[] = {
      // Margin max(soft, 1) + 1 around the ends grown by the larger radius.
      {"segment", Prim::segment({10, 20}, {30.5f, 5}, 2, 4, kRed, kRed, 1, PrimBlend::Over), Rect{4, -1, 37, 26}},
      {"segment, soft 3", Prim::segment({0, 0}, {0, 0}, 1, 0, kRed, kRed, 3, PrimBlend::Add), Rect{-5, -5, 5, 5}},
      {"segment, soft NaN counts as 1", Prim::segment({0, 0}, {0, 0}, 1, 0, kRed, kRed, kNan, PrimBlend::Add), Rect{-3, -3, 3, 3}},
      {"segment, soft below 1 counts as 1", Prim::segment({0.5f, 0.5f}, {0.5f, 0.5f}, 0, 0, kRed, kRed, 0.2f, PrimBlend::Add), Rect{-2, -2, 3, 3}},
      {"axis-aligned ellipse", Prim::ellipse({50, 40}, 10, 5, 0, kRed, kRed, 1, PrimBlend::Over), Rect{38, 33, 62, 47}},
      {"ellipse turned a quarter", Prim::ellipse({50, 40}, 10, 5, std::numbers::pi_v<float> / 2, kRed, kRed, 1, PrimBlend::Over),
       Rect{43, 28, 57, 52}},
      {"NaN point", Prim::segment({kNan, 0}, {3, 3}, 1, 1, kRed, kRed, 1, PrimBlend::Over), Rect{0, 0, 0, 0}},
      {"NaN radius", Prim::segment({0, 0}, {3, 3}, kNan, 1, kRed, kRed, 1, PrimBlend::Over), Rect{0, 0, 0, 0}},
      {"infinite centre", Prim::ellipse({kInf, 0}, 1, 1, 0, kRed, kRed, 1, PrimBlend::Over), Rect{0, 0, 0, 0}},
      {"NaN angle", Prim::ellipse({0, 0}, 1, 1, kNan, kRed, kRed, 1, PrimBlend::Over), Rect{0, 0, 0, 0}},
      {"far out, clamped", Prim::segment({-1e12f, 0}, {1e12f, 0}, 1, 1, kRed, kRed, 1, PrimBlend::Over),
       Rect{-100'000'000, -3, 100'000'000, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p.bounds(), c.want) << c.what;
}

// The wanted points hold the position followed by the unit tangent. Distances outside the path
// clamp to its ends, and the degenerate spines have fixed tangents: (1, 0) with no vertex, (0, -1)
// with one.
TEST(RenderSpine, AtTable) {
  const Spine none({});
  const Spine one({{{4, 5}}});
  // The repeated vertex at (10, 0) adds a segment of length 0, so the cumulative lengths hold 10
  // twice and a lookup at 10 has two candidates.
  const Spine path({{{0, 0}}, {{10, 0}}, {{10, 0}}, {{10, 20}}});
  EXPECT_EQ(none.length(), 0.0f);
  EXPECT_EQ(path.cum, (std::vector<float>{0, 10, 10, 30}));
  struct Case {
    const char* what;
    const Spine& s;
    float at;
    SpinePoint want;
  } cases[] = {
      {"no vertex", none, 3, {0, 0, 1, 0}},
      {"one vertex", one, 7, {4, 5, 0, -1}},
      {"start", path, 0, {0, 0, 1, 0}},
      {"before the start", path, -5, {0, 0, 1, 0}},
      {"inside the first segment", path, 2.5f, {2.5f, 0, 1, 0}},
      // An exact hit on a cumulative length takes that vertex: the first of the two at 10,
      // whose segment to the next has no length (tangent over the 0.000001 floor: 0).
      {"exact hit on the doubled vertex", path, 10, {10, 0, 0, 0}},
      {"inside the last segment", path, 15, {10, 5, 0, 1}},
      {"the end", path, 30, {10, 20, 0, 1}},
      {"beyond the end", path, 99, {10, 20, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.s.at(c.at), c.want) << c.what;
}

// Each pixel has area 1, so the sum of coverages approximates the area of the shape. Only pixels
// inside bounds() are visited, so bounds that cut into the shape would also make the sum too
// small.
double coverage_sum(const Prim& p) {
  const Rect b = p.bounds();
  double sum = 0;
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x) sum += coverage_at(p, x, y).coverage;
  return sum;
}

TEST(RenderPrim, CoverageAreas) {
  // The segment below runs along (0.6, 0.8), a unit vector, so its length is exactly L in exact
  // arithmetic while its edges cross the pixel grid at a slant.
  const float r = 20.0f, L = 60.0f;
  const double pi = std::numbers::pi;
  EXPECT_NEAR(coverage_sum(Prim::ellipse({100.3f, 80.7f}, r, r, 0.4f, kRed, kRed, 1, PrimBlend::Over)), pi * r * r,
              0.01 * pi * r * r);
  // A rectangle of 2r by L plus two half discs: 2400 + 1256.6 = 3656.6, so the 1 % tolerance
  // allows about 37 pixels of area.
  const double capsule = 2 * r * L + pi * r * r;
  EXPECT_NEAR(coverage_sum(Prim::segment({50.2f, 60}, {50.2f + L * 0.6f, 60 + L * 0.8f}, r, r, kRed, kRed, 1, PrimBlend::Over)),
              capsule, 0.01 * capsule);
  // A zero semi-axis counts as 0.05 pixels: at most 10 % coverage anywhere.
  const Prim flat = Prim::ellipse({20, 20}, 10, 0, 0.3f, kRed, kRed, 1, PrimBlend::Over);
  const Rect b = flat.bounds();
  float most = 0;
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x) most = std::max(most, coverage_at(flat, x, y).coverage);
  // The flat ellipse must still leave a trace; the upper limit alone would also pass if nothing
  // were drawn.
  EXPECT_GT(most, 0.0f);
  EXPECT_LE(most, 0.1f);
  // A segment of radius 0.25 is a 0.5-pixel core at half coverage; ends that coincide draw a
  // round dot of radius w0.
  EXPECT_EQ(coverage_at(Prim::segment({5.5f, 5.5f}, {9.5f, 5.5f}, 0.25f, 0.25f, kRed, kRed, 1, PrimBlend::Over), 7, 5).coverage,
            0.5f);
  // With w0 = 12 and w1 = 3 the expected area is 144 pi, about 452; a dot that used w1 would give
  // only about 28.
  const double dot = coverage_sum(Prim::segment({30, 30}, {30, 30}, 12, 3, kRed, kRed, 1, PrimBlend::Over));
  EXPECT_NEAR(dot, pi * 144, 0.01 * pi * 144);
}

// Samples are interleaved, four per pixel in row order, which matches the format with alpha. The
// size comes from r, so r may start at any coordinate.
Surface rgba_surface(const Rect& r, const Rgba& fill) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  std::vector<float> px;
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i) px.insert(px.end(), fill.begin(), fill.end());
  s.write_region(r, px);
  return s;
}

// Two discs covering pixel (10, 10) fully, the second over the first, on a transparent
// surface: the straight colour and alpha each blend gives.
TEST(RenderComposite, OverAddMaxFollowTheirFormulas) {
  // Half alpha keeps the three blends apart. With opaque colours Add and Max would both give (1,
  // 0, 1, 1) here.
  const Rgba red{1, 0, 0, 0.5f}, blue{0, 0, 1, 0.5f};
  struct Case {
    PrimBlend blend;
    // The formulas work on colour multiplied by alpha, whereas the surface stores straight colour,
    // hence the divisions: 0.25 / 0.75 for the red left under Over, and 0.5 / 0.5 = 1 for Max.
    Rgba want;  // straight RGBA
  } cases[] = {
      // Over: A = (0.5, 0, 0, 0.5), then (0, 0, 1, 1)·0.5 + A·0.5 = (0.25, 0, 0.5, 0.75).
      {PrimBlend::Over, {0.25f / 0.75f, 0, 0.5f / 0.75f, 0.75f}},
      // Add: rgb sums (0.5, 0, 0.5), alpha 0.5 + 0.5·(1 − 0.5).
      {PrimBlend::Add, {0.5f / 0.75f, 0, 0.5f / 0.75f, 0.75f}},
      // Max: (0.5, 0, 0.5, 0.5).
      {PrimBlend::Max, {1, 0, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    // Radius 30 about the centre of pixel (10, 10) keeps the soft edge far away, so coverage is 1
    // and only the blend decides the result.
    const Prim prims[] = {Prim::ellipse({10.5f, 10.5f}, 30, 30, 0, red, red, 1, c.blend),
                          Prim::ellipse({10.5f, 10.5f}, 30, 30, 0, blue, blue, 1, c.blend)};
    composite(s, prims, Rect{0, 0, 64, 64}, nullptr);
    std::vector<float> px(4);
    s.read_pixel(10, 10, px);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.want[k], 1e-6) << static_cast<int>(c.blend) << " " << k;
  }
  // Max does not depend on the order.
  Surface a(PixelFormat{ColorMode::Rgb, SampleType::F32, true}), b(a.format);
  // The two shapes overlap and both have colour gradients, so the order could show in any channel.
  // The comparison below is exact because taking a maximum gives the same float either way round.
  const Prim one = Prim::ellipse({20, 20}, 12, 7, 0.5f, red, blue, 2, PrimBlend::Max);
  const Prim two = Prim::segment({5, 5}, {30, 28}, 3, 6, blue, Rgba{0, 1, 0, 0.8f}, 1.5f, PrimBlend::Max);
  const Prim ab[] = {one, two}, ba[] = {two, one};
  EXPECT_EQ(composite(a, ab, Rect{0, 0, 40, 40}, nullptr), composite(b, ba, Rect{0, 0, 40, 40}, nullptr));
  EXPECT_EQ(a.read_region(Rect{0, 0, 40, 40}), b.read_region(Rect{0, 0, 40, 40}));
}

TEST(RenderComposite, NothingReachedLeavesTheSurface) {
  const Rect area{0, 0, 50, 50};
  Surface s = rgba_surface(area, {0.2f, 0.4f, 0.6f, 1});
  const Surface before = s;
  EXPECT_EQ(composite(s, {}, area, nullptr), (Rect{0, 0, 0, 0}));
  // The first disc is finite but ends far outside the area; the other two have a NaN or infinite
  // coordinate, for which bounds() is empty.
  const Prim outside[] = {Prim::ellipse({500, 500}, 10, 10, 0, kRed, kRed, 1, PrimBlend::Over),
                          Prim::segment({kNan, 3}, {10, 10}, 5, 5, kRed, kRed, 1, PrimBlend::Over),
                          Prim::ellipse({20, kInf}, 10, 10, 0, kRed, kRed, 1, PrimBlend::Over)};
  EXPECT_EQ(composite(s, outside, area, nullptr), (Rect{0, 0, 0, 0}));
  // The comparison is exact and covers the whole surface, so even a pixel rewritten with a
  // slightly rounded value would fail.
  EXPECT_EQ(s, before);
}

TEST(RenderComposite, MaskZeroKeepsThePixelAndOpaqueSurfacesStayOpaque) {
  const Rect area{0, 0, 40, 40};
  Surface s = rgba_surface(area, {0.2f, 0.4f, 0.6f, 0.5f});
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> m(40 * 40);
  // Columns 0 to 19 are masked out and columns 20 to 39 let half through.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = (i % 40) < 20 ? 0.0f : 0.5f;
  mask.write_region(area, m);
  const std::vector<float> before = s.read_region(area);
  // The farthest pixel centre is about 27.6 from (20, 20), inside the radius of 30 by more than
  // the soft edge, so the mask alone makes the two halves differ.
  const Prim disc[] = {Prim::ellipse({20, 20}, 30, 30, 0, kRed, kRed, 1, PrimBlend::Over)};
  // The returned rectangle is the full area although the mask blocks its left half: masking does
  // not shrink it.
  EXPECT_EQ(composite(s, disc, area, &mask), area);
  const std::vector<float> after = s.read_region(area);
  for (std::size_t p = 0; p < 40 * 40; ++p)
    for (int k = 0; k < 4; ++k) {
      if (p % 40 < 20) {
        // Exact equality: a masked pixel must keep its bits, not be mixed with weight 0 and
        // divided by its alpha again.
        ASSERT_EQ(after[4 * p + k], before[4 * p + k]) << p;
      }
    }
  // Mask 0.5 at (30, 20): a' = 0.5 over alpha 0.5: out.a = 0.75, colour (1·0.5 + 0.2·0.25)/0.75.
  std::vector<float> px(4);
  s.read_pixel(30, 20, px);
  EXPECT_NEAR(px[3], 0.75f, 1e-6);
  EXPECT_NEAR(px[0], (0.5f + 0.2f * 0.25f) / 0.75f, 1e-6);
  // The red disc adds nothing to green, so only the old colour's share remains: 0.4 · 0.25 / 0.75
  // = 0.133.
  EXPECT_NEAR(px[1], 0.4f * 0.25f / 0.75f, 1e-6);
  // Without alpha the result is the colour mixed by a'.
  Surface rgb(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  rgb.write_region(area, std::vector<float>(40 * 40 * 3, 0.5f));
  composite(rgb, disc, area, &mask);
  std::vector<float> q(3);
  rgb.read_pixel(30, 20, q);
  EXPECT_NEAR(q[0], 0.5f * 1 + 0.5f * 0.5f, 1e-6);
  EXPECT_NEAR(q[1], 0.25f, 1e-6);
}

// The whole list rasterised in order over the clip with one accumulator, then blended:
// composite without cells or pool.
std::vector<float> reference(const Surface& s, std::span<const Prim> prims, const Rect& clip, const Surface* mask) {
  const std::size_t w = static_cast<std::size_t>(clip.width()), h = static_cast<std::size_t>(clip.height());
  // One RGBA entry per clip pixel, colour multiplied by alpha, starting transparent. The surface
  // takes no part until the whole list has been accumulated.
  std::vector<float> acc(4 * w * h, 0.0f);
  for (const Prim& p : prims) {
    const Rect b = p.bounds();
    for (std::int32_t y = std::max(b.y0, clip.y0); y < std::min(b.y1, clip.y1); ++y)
      for (std::int32_t x = std::max(b.x0, clip.x0); x < std::min(b.x1, clip.x1); ++x) {
        const Coverage cv = coverage_at(p, x, y);
        // Written as a negated comparison so that a NaN coverage is skipped too; the tests of al
        // and ap below work the same way.
        if (!(cv.coverage > 0)) continue;
        Rgba k = p.c0;
        // Equal end colours bypass the mix, so the colour stays exactly c0 whatever t is.
        if (p.c0 != p.c1)
          for (int c = 0; c < 4; ++c) k[c] = p.c0[c] + cv.t * (p.c1[c] - p.c0[c]);
        const float al = std::clamp(cv.coverage * k[3], 0.0f, 1.0f);
        if (!(al > 0)) continue;
        // Indices count from the clip's corner: with a clip starting at (-3, 5), pixel (0, 5) is
        // column 3 of row 0, at offset 12.
        float* A = acc.data() + 4 * (std::size_t(y - clip.y0) * w + std::size_t(x - clip.x0));
        if (p.blend == PrimBlend::Over) {
          for (int c = 0; c < 3; ++c) A[c] = k[c] * al + A[c] * (1 - al);
          A[3] = al + A[3] * (1 - al);
        } else if (p.blend == PrimBlend::Add) {
          // The sums are not limited here and can exceed the alpha: two white layers at 0.5 give
          // colour 1 with alpha 0.75. The clamp after the division by alpha brings this back to 1.
          for (int c = 0; c < 3; ++c) A[c] = A[c] + k[c] * al;
          // Algebraically the same as the alpha under Over, but rounding can differ between the
          // two forms, so rearranging this line can break the bit-for-bit comparison.
          A[3] = A[3] + al * (1 - A[3]);
        } else {
          for (int c = 0; c < 3; ++c) A[c] = std::max(A[c], k[c] * al);
          A[3] = std::max(A[3], al);
        }
      }
  }
  std::vector<float> px = s.read_region(clip);
  const std::size_t ch = s.channels();
  for (std::size_t i = 0; i < w * h; ++i) {
    const float* A = acc.data() + 4 * i;
    std::vector<float> mv(1);
    const std::int32_t x = clip.x0 + static_cast<std::int32_t>(i % w), y = clip.y0 + static_cast<std::int32_t>(i / w);
    if (mask) mask->read_pixel(x, y, mv);
    const float ap = std::clamp(A[3], 0.0f, 1.0f) * (mask ? std::clamp(mv[0], 0.0f, 1.0f) : 1.0f);
    // Pixels that nothing reaches keep the samples read from the surface, without a conversion to
    // RGBA and back.
    if (!(ap > 0)) continue;
    const auto d = to_rgba(s.format, std::span<const float>(px.data() + ch * i, ch));
    // A format without alpha counts as opaque, which turns the formula below into a plain mix by
    // ap.
    const float da = s.format.alpha ? d[3] : 1.0f;
    const float oa = ap + (1 - ap) * da;
    std::array<float, 4> out{0, 0, 0, oa};
    // Guards the division: at a vanishing result alpha the colour stays black instead of becoming
    // huge or NaN.
    if (oa > 0.0000001f)
      for (int c = 0; c < 3; ++c)
        out[c] = (std::clamp(A[c] / std::max(A[3], 0.000001f), 0.0f, 1.0f) * ap + d[c] * da * (1 - ap)) / oa;
    // Only the first ch values are copied back, since a grey or opaque format has fewer than four
    // channels.
    const auto back = from_rgba(s.format, out);
    std::copy_n(back.begin(), ch, px.begin() + std::ptrdiff_t(ch * i));
  }
  // Stored as the surface stores samples (8-bit formats round).
  Surface stored = s;
  // Writing to a copy and reading back applies the same sample rounding that composite's result
  // goes through; without it the 8-bit case would compare unrounded floats.
  stored.write_region(clip, px);
  return stored.read_region(clip);
}

TEST(RenderComposite, EqualsASingleThreadedRasterisationBitForBit) {
  // The fixed seed repeats the list from run to run. No recorded values depend on it: both sides
  // of each comparison draw the same list.
  std::mt19937 rng(11);
  // Positions run from -40 to 440, past every side of the canvas, so some shapes are cut by the
  // clip or miss it.
  testing::UniformFloat pos(-40, 440), unit(0, 1), rad(0, 30);
  std::vector<Prim> prims;
  for (int i = 0; i < 300; ++i) {
    const Rgba a{unit(rng), unit(rng), unit(rng), unit(rng)}, b{unit(rng), unit(rng), unit(rng), unit(rng)};
    // The blend cycles by three while the shape alternates by two, so over six steps both shapes
    // meet all three blends, and the blends interleave within one list.
    const auto blend = static_cast<PrimBlend>(i % 3);
    if (i % 2 == 0)
      prims.push_back(Prim::segment({pos(rng), pos(rng)}, {pos(rng) * 0.2f + 150, pos(rng) * 0.2f + 100}, rad(rng) * 0.3f,
                                    rad(rng) * 0.3f, a, i % 5 == 0 ? a : b, unit(rng) * 4, blend));
    else
      prims.push_back(Prim::ellipse({pos(rng), pos(rng)}, rad(rng), rad(rng), unit(rng) * 6, a, b, unit(rng) * 5, blend));
  }
  // The clip starts at a negative x and lies strictly inside the canvas, leaving a border on each
  // side.
  const Rect clip{-3, 5, 390, 300};
  const Rect canvas{-10, 0, 400, 320};
  // The three formats exercise different paths: float with alpha, 8-bit rounding, and a single
  // channel without alpha.
  for (const PixelFormat f : {PixelFormat{ColorMode::Rgb, SampleType::F32, true}, PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                              PixelFormat{ColorMode::Grayscale, SampleType::F32, false}}) {
    Surface base(f);
    std::vector<float> px;
    for (std::int32_t y = canvas.y0; y < canvas.y1; ++y)
      for (std::int32_t x = canvas.x0; x < canvas.x1; ++x)
        for (std::size_t c = 0; c < f.channels(); ++c) px.push_back(static_cast<float>((x * 3 + y * 5 + c * 7) % 17) / 16.0f);
    base.write_region(canvas, px);
    Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    std::vector<float> m;
    for (std::int32_t y = canvas.y0; y < canvas.y1; ++y)
      for (std::int32_t x = canvas.x0; x < canvas.x1; ++x) m.push_back(static_cast<float>((x + y) % 9) / 8.0f);
    mask.write_region(canvas, m);
    // The casts give both list entries one type; a bare nullptr beside a Surface pointer would not
    // let the loop deduce it.
    for (const Surface* mk : {static_cast<const Surface*>(nullptr), static_cast<const Surface*>(&mask)}) {
      const std::vector<float> want = reference(base, prims, clip, mk);
      Surface one = base, all = base;
      Rect u1, u8;
      // An arena limits how many threads may join, here one and then up to eight. Each execute
      // returns only when its work is done, so the captured references stay valid and the results
      // can be read straight after.
      tbb::task_arena(1).execute([&] { u1 = composite(one, prims, clip, mk); });
      tbb::task_arena(8).execute([&] { u8 = composite(all, prims, clip, mk); });
      EXPECT_EQ(u1, u8);
      EXPECT_EQ(one.read_region(clip), want);
      EXPECT_EQ(all.read_region(clip), want);
      // Nothing outside the clip changes.
      EXPECT_EQ(one.read_region(Rect{canvas.x0, canvas.y0, canvas.x1, clip.y0}),
                base.read_region(Rect{canvas.x0, canvas.y0, canvas.x1, clip.y0}));
    }
  }
}

}  // namespace render_composite_test
}  // namespace brevanto
