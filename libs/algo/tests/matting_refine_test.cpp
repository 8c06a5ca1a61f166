// Refine Edge matting, its brush, colour decontamination and the masked copy: the
// parameter rules of the matting (unchanged mask, edge shifts as a morphology of the
// unshifted answer, contrast, smart radius), tiling independence, the uniform-tile
// shortcut, the brush's disc and merge rules and limits, and decontamination against a
// numpy transcription.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "algo/matting/brush.hpp"
#include "algo/matting/decontaminate.hpp"
#include "algo/matting/morphology.hpp"
#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace matting_refine_test {

using matting::RefineParams;
using matting::brush::EdgeBrush;
using matting::brush::EdgeStroke;

// The refine helper passes this canvas on every call, and the shift test repeats its size as the
// literals 160 and 120, so the three change together.
constexpr Rect kCanvas{0, 0, 160, 120};

// A picture of a light blob (inside the rectangle (40, 30)-(110, 90), with a soft shaded
// rim) on a dark, textured background.
Surface picture(const Rect& canvas = kCanvas) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  const auto w = static_cast<std::size_t>(canvas.width()), h = static_cast<std::size_t>(canvas.height());
  std::vector<float> px(w * h * 3);
  // The fixed seed gives every call with the same canvas the same pixels, so tests may compare two
  // answers that come from separately built pictures.
  std::mt19937 rng(11);
  testing::UniformFloat noise(-0.05f, 0.05f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Half-open like Rect: columns 40 to 109 and rows 30 to 89 are inside, which matches the
      // mask Rect{40, 30, 110, 90} used by several tests.
      const bool in = x >= 40 && x < 110 && y >= 30 && y < 90;
      // Inside is a constant 0.85; outside the sine moves 0.15 between 0.05 and 0.25. Noise then
      // shifts each sample by up to 0.05, and channels 1 and 2 are raised by 0.05 and 0.10.
      const float base = in ? 0.85f : 0.15f + 0.1f * std::sin(0.3f * static_cast<float>(x));
      for (std::size_t c = 0; c < 3; ++c) px[(y * w + x) * 3 + c] = base + noise(rng) + 0.05f * static_cast<float>(c);
    }
  s.write_region(canvas, px);
  return s;
}

// One coverage byte per pixel, row after row, with the bounds equal to r. Tests that need a
// varying mask overwrite the bytes afterwards and must keep their count.
selection::Region rect_region(const Rect& r, std::uint8_t v = 255) {
  return selection::Region{std::vector<std::uint8_t>(static_cast<std::size_t>(r.width() * r.height()), v), r};
}

// The region as a full canvas plane of floats (0 outside it).
std::vector<float> canvas_plane(const std::optional<selection::Region>& r, const Rect& canvas = kCanvas) {
  const auto w = static_cast<std::size_t>(canvas.width()), h = static_cast<std::size_t>(canvas.height());
  std::vector<float> out(w * h, 0.0f);
  // No region counts as an empty mask, so the plane stays all 0.
  if (!r) return out;
  // Canvas indices are y * w + x with no offset or clipping, so the region must lie inside a
  // canvas that starts at (0, 0). The values stay on the byte scale, 0 to 255.
  for (std::int32_t y = r->bounds.y0; y < r->bounds.y1; ++y)
    for (std::int32_t x = r->bounds.x0; x < r->bounds.x1; ++x)
      out[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
          r->coverage[static_cast<std::size_t>((y - r->bounds.y0) * r->bounds.width() + (x - r->bounds.x0))];
  return out;
}

// Runs the tiled matting with a chosen tile size and strips the outer of two layers: the outer
// says whether the call succeeded, the inner whether there is any mask. A failed call is reported
// here and then returned as no region.
std::optional<selection::Region> refine(const Surface& pic, const selection::Region& mask, const RefineParams& p,
                                        const EdgeBrush* brush = nullptr, std::int32_t tile = 256) {
  segment::SurfaceSampler sampler(pic);
  auto got = matting::detail::refine_tiled(sampler, matting::region_reader(mask), mask.bounds, kCanvas, p, brush, tile);
  EXPECT_TRUE(got.has_value());
  return got ? *got : std::nullopt;
}

TEST(MattingRefine, ZeroParametersReturnTheMaskUnchanged) {
  const Surface pic = picture();
  std::mt19937 rng(3);
  // Starting at 1 keeps every pixel inside the bounds covered, so losing even the faintest byte
  // would show in the comparison.
  std::uniform_int_distribution<int> b(1, 255);
  selection::Region soft = rect_region(Rect{20, 10, 130, 100});
  for (std::uint8_t& v : soft.coverage) v = static_cast<std::uint8_t>(b(rng));
  for (const selection::Region& m : {rect_region(Rect{40, 30, 110, 90}), soft}) {
    const auto got = refine(pic, m, RefineParams{});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, m);
  }
  // Bounds outside the canvas: no result.
  segment::SurfaceSampler sampler(pic);
  const selection::Region far = rect_region(Rect{500, 500, 520, 520});
  const auto none = matting::refine_mask_with(sampler, matting::region_reader(far), far.bounds, kCanvas, RefineParams{}, nullptr);
  // The call itself succeeds; only the inner optional is empty. Both layers are checked so that an
  // error can't pass for an empty answer.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(MattingRefine, ShiftEdgeIsAMorphologyOfTheUnshiftedAnswer) {
  const Surface pic = picture();
  const selection::Region mask = rect_region(Rect{40, 30, 110, 90});
  struct Case {
    float shift, radius;
    int pixels;  // positive: dilation
  };
  // The pixel counts fit shift / 100 times the radius held to 4..64: radius 2 at 100 gives 4,
  // radius 0 at -50 gives -2, radius 250 at -100 gives -64, and 30 % of 6 is 1.8, taken as 2.
  const Case cases[] = {{100, 10, 10}, {100, 2, 4}, {-50, 0, -2}, {100, 100, 64}, {-100, 250, -64}, {30, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("shift " + std::to_string(c.shift) + " radius " + std::to_string(c.radius));
    RefineParams base;
    // Both runs share the radius, because it sets the matting as well as the shift distance; only
    // the shift may differ between them.
    base.radius = c.radius;
    RefineParams shifted = base;
    shifted.shift_edge = c.shift;
    // The unshifted answer is spread over the whole canvas first, so that a dilation has room to
    // grow past the region's own bounds.
    const std::vector<float> plain = canvas_plane(refine(pic, mask, base));
    // Byte quantisation is monotone, so it commutes with the local extreme: the shifted
    // bytes are the morphology of the unshifted ones.
    const std::vector<float> want =
        matting::morph(plain, 160, 120, static_cast<std::size_t>(std::abs(c.pixels)), c.pixels > 0);
    EXPECT_EQ(canvas_plane(refine(pic, mask, shifted)), want);
  }
}

TEST(MattingRefine, ContrastHundredSwitchesAroundOneHalf) {
  const Surface pic = picture();
  selection::Region ramp = rect_region(Rect{10, 10, 138, 12});
  // The rectangle is 128 wide, so both rows hold the same ramp from 64 to 191, about 0.25 to 0.75,
  // which crosses one half in the middle.
  for (std::size_t i = 0; i < ramp.coverage.size(); ++i) ramp.coverage[i] = static_cast<std::uint8_t>(i % 128 + 64);
  RefineParams p;
  p.contrast = 100;
  const auto got = refine(pic, ramp, p);
  ASSERT_TRUE(got);
  const std::vector<float> plane = canvas_plane(got), in = canvas_plane(ramp);
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const float v = in[i] / 255.0f;
    // In bytes, 129 and above must become 255, and 126 and below must become 0. 127 and 128 lie
    // between the two limits and are left unchecked. Pixels outside the ramp are 0 and must stay
    // 0.
    if (v > 0.505f) EXPECT_EQ(plane[i], 255.0f) << i;
    if (v < 0.495f) EXPECT_EQ(plane[i], 0.0f) << i;
  }
}

TEST(MattingRefine, SmartRadiusBelowOneAndAHalfUsesOneAndAHalf) {
  const Surface pic = picture();
  // The mask misses the blob's edges on purpose: 2 pixels too narrow on the left and right, 2 too
  // high at the top and 3 too low at the bottom. Refinement therefore has something to correct,
  // and the band's width can show in the answer.
  const selection::Region mask = rect_region(Rect{42, 28, 108, 93});
  RefineParams smart;
  smart.smart_radius = true;
  smart.radius = 1.0f;
  RefineParams smaller = smart;
  smaller.radius = 0.25f;
  RefineParams plain;
  plain.radius = 1.0f;
  const auto a = refine(pic, mask, smart), b = refine(pic, mask, smaller), c = refine(pic, mask, plain);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);  // both band radii are exactly 1.5
  EXPECT_NE(*a, *c);  // a band of 1 reaches less far than one of 1.5
}

// An adding stroke down the blob's left edge, a subtracting one along its top edge, and a single
// adding dab at its lower right corner.
std::vector<EdgeStroke> some_strokes() {
  return {EdgeStroke{{{38, 40}, {42, 60}, {41, 80}}, 12, true}, EdgeStroke{{{75, 28}, {95, 31}}, 8, false},
          EdgeStroke{{{109, 88}}, 20, true}};
}

TEST(MattingRefine, TileSizeDoesNotChangeTheResult) {
  const Surface pic = picture();
  const selection::Region mask = rect_region(Rect{42, 28, 108, 93});
  const auto strokes = some_strokes();
  const auto brush = EdgeBrush::create(strokes, kCanvas);
  ASSERT_TRUE(brush);
  // The values are positional, so reordering the fields of RefineParams would change what this
  // test exercises while it still compiles.
  RefineParams p{6, 30, 2, 20, 30, true};
  // The 160 x 120 canvas fits within one tile of 256 but not within one of 64, so the second run
  // has to join tiles. A halo too small for the radii would show up as a difference at the seams.
  const auto big = refine(pic, mask, p, &*brush, 256), small = refine(pic, mask, p, &*brush, 64);
  ASSERT_TRUE(big && small);
  EXPECT_EQ(*big, *small);
  RefineParams q{3, 0, 0, 0, -40, false};
  // The same check without a brush and with a negative shift, so an erosion across the seams is
  // covered too.
  EXPECT_EQ(refine(pic, mask, q, nullptr, 256), refine(pic, mask, q, nullptr, 64));
}

// A sampler that records the rectangles read.
class CountingSampler final : public segment::Sampler {
 public:
  explicit CountingSampler(const Surface& s) : inner_(s) {}
  segment::Expected<std::vector<float>> rgba(const Rect& r) override {
    {
      // The lock lets tiles be read from several threads, since push_back on a shared vector is a
      // data race. It is released before the inner read, so the reads themselves aren't
      // serialised.
      std::lock_guard lock(mutex_);
      reads.push_back(r);
    }
    return inner_.rgba(r);
  }
  // Read without the lock by the tests, which is only valid once the matting call has returned.
  std::vector<Rect> reads;

 private:
  segment::SurfaceSampler inner_;
  std::mutex mutex_;
};

TEST(MattingRefine, UniformTilesAreFilledWithoutSampling) {
  const Rect canvas{0, 0, 1024, 1024};
  // Nothing is drawn into this picture: the test is about which rectangles are read, not about
  // their colours.
  Surface pic(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  RefineParams p{10, 20, 1, 10, 20, true};
  {
    // A mask that covers the whole canvas: every halo is all in.
    const selection::Region full = rect_region(canvas);
    CountingSampler sampler(pic);
    auto got = matting::refine_mask_with(sampler, matting::region_reader(full), full.bounds, canvas, p, nullptr);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, full);
    EXPECT_TRUE(sampler.reads.empty());
  }
  // A large square: the tiles deep inside or far outside are never read.
  const selection::Region sq = rect_region(Rect{100, 100, 900, 900});
  CountingSampler sampler(pic);
  auto got = matting::refine_mask_with(sampler, matting::region_reader(sq), sq.bounds, canvas, p, nullptr);
  ASSERT_TRUE(got && *got);
  // Without this, an empty list would let the loop below pass without checking anything.
  EXPECT_FALSE(sampler.reads.empty());
  for (const Rect& r : sampler.reads) {
    const bool inside = r.x0 >= 100 && r.y0 >= 100 && r.x1 <= 900 && r.y1 <= 900;
    // A read must overlap the mask without lying wholly inside it. {50, 50, 300, 300} passes;
    // {300, 300, 500, 500} is all inside and {0, 0, 90, 90} all outside, so neither should have
    // been sampled.
    const bool crosses_edge = !inside && !Rect::intersect(r, sq.bounds).is_empty();
    EXPECT_TRUE(crosses_edge) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
  }
  // A tile of the interior is all 255 in the answer.
  const std::vector<float> plane = canvas_plane(*got, canvas);
  // (500, 500) is 400 pixels from the nearest edge of the square, far beyond the reach of these
  // parameters.
  EXPECT_EQ(plane[500 * 1024 + 500], 255.0f);
}

// ---- The brush --------------------------------------------------------------------------

TEST(MattingBrush, OnePointStrokeIsADiscWithAOnePixelRim) {
  for (const float size : {10.0f, 7.0f, 0.5f}) {
    // Sizes below 1 count as 1, so the 0.5 stroke has a radius of 0.5.
    const float r = 0.5f * std::max(size, 1.0f);
    const auto brush = EdgeBrush::create(std::vector{EdgeStroke{{{20.25f, 19.5f}}, size, true}}, Rect{0, 0, 64, 64});
    ASSERT_TRUE(brush);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // Distances run from the pixel's centre, hence the added 0.5. The stroke's own centre lies
        // off the pixel grid, so the rim isn't symmetric and a half-pixel slip would be noticed.
        const double d = std::hypot(x + 0.5 - 20.25, y + 0.5 - 19.5);
        // Coverage falls linearly from 1 to 0 across one pixel around r and is kept in steps of
        // 1/127. With size 10, pixel (24, 19) is 4.25 away and gives 1; (25, 19) is 5.25 away and
        // gives 0.25 x 127 = 31.75, so 32/127.
        const float want = d <= r - 0.5 ? 1.0f : d >= r + 0.5 ? 0.0f : std::round(static_cast<float>(r + 0.5 - d) * 127.0f) / 127.0f;
        ASSERT_EQ(brush->at(x, y), want) << size << " at " << x << "," << y;
      }
    // The diameter rounded up and held to 4..64: sizes 10 and 7 give 10 and 7, while size 0.5
    // gives 1, raised to 4.
    EXPECT_EQ(brush->estimate_radius(), static_cast<std::uint32_t>(std::clamp(std::ceil(2 * r), 4.0f, 64.0f)));
  }
}

TEST(MattingBrush, MergeRulesAddSubtractAndHalfAdd) {
  const Rect clip{0, 0, 64, 64};
  std::vector<EdgeStroke> s{EdgeStroke{{{20.5f, 20.5f}}, 10, true}, EdgeStroke{{{20.5f, 20.5f}}, 10, false}};
  const auto sub = EdgeBrush::create(s, clip);
  ASSERT_TRUE(sub);
  // The coverage array is relative to the brush's area, not to the clip, so the area's origin is
  // subtracted first. The later subtraction overrides the earlier add completely here, so stroke
  // order matters.
  EXPECT_EQ(sub->coverage()[static_cast<std::size_t>((20 - sub->area().y0) * sub->area().width() + (20 - sub->area().x0))], -127);
  EXPECT_TRUE(sub->add_bounds().is_empty());
  // An add whose rim crosses (20, 20) at exactly 0.5: from -127 to 0.
  s.push_back(EdgeStroke{{{22.5f, 20.5f}}, 4, true});
  const auto half = EdgeBrush::create(s, clip);
  ASSERT_TRUE(half);
  // The pixel's centre is 2 from the new stroke's centre, whose radius is 2, so coverage is 0.5
  // and the value goes half the way from -1 to +1. Pixel 16 is out of the new stroke's reach and
  // keeps -1.
  EXPECT_EQ(half->at(20, 20), 0.0f);
  EXPECT_EQ(half->at(16, 20), -1.0f);
  EXPECT_EQ(half->at(22, 20), 1.0f);
}

TEST(MattingBrush, EstimateRadiusAndAddBounds) {
  const Rect clip{0, 0, 400, 400};
  const auto only_sub = EdgeBrush::create(std::vector{EdgeStroke{{{50, 50}}, 30, false}}, clip);
  ASSERT_TRUE(only_sub);
  // Only adding strokes count towards the estimate, so a brush that just subtracts gets the lower
  // limit of 4.
  EXPECT_EQ(only_sub->estimate_radius(), 4u);
  EXPECT_TRUE(only_sub->add_bounds().is_empty());
  const auto thirty = EdgeBrush::create(std::vector{EdgeStroke{{{50, 50}}, 30, true}}, clip);
  ASSERT_TRUE(thirty);
  EXPECT_EQ(thirty->estimate_radius(), 30u);
  // Radius 15 around 50 gives 35 to 65. The rim adds no column, because the centre of pixel 34 is
  // 15.5 away, where coverage reaches 0.
  EXPECT_EQ(thirty->add_bounds(), (Rect{35, 35, 65, 65}));
  const auto hundred = EdgeBrush::create(std::vector{EdgeStroke{{{150, 150}}, 100, true}}, clip);
  ASSERT_TRUE(hundred);
  EXPECT_EQ(hundred->estimate_radius(), 64u);
}

TEST(MattingBrush, LimitsAndUnusableInput) {
  const Rect clip{0, 0, 2000, 2000};
  // Cost s^2 + L s with s = 1024 and L = 261120: exactly 2^28, still a brush; a pixel
  // longer is refused.
  const EdgeStroke exact{{{0, 1000}, {261120, 1000}}, 1024, true};
  // 1024 x 1024 = 1048576 plus 261120 x 1024 = 267386880 makes 268435456, so the limit itself is
  // still accepted.
  EXPECT_EQ(matting::brush::cost(std::vector{exact}), 268435456.0);
  EXPECT_TRUE(EdgeBrush::create(std::vector{exact}, clip));
  const EdgeStroke over{{{0, 1000}, {261121, 1000}}, 1024, true};
  // Inside the 2000-pixel clip both strokes cover the same cells; the refusal comes from the full,
  // unclipped length.
  EXPECT_FALSE(EdgeBrush::create(std::vector{over}, clip));
  // Two one-pixel clicks in opposite corners of a huge canvas: cheap strokes, but a union
  // box of 300000^2 cells; refused without allocating it.
  const Rect huge{0, 0, 300000, 300000};
  const std::vector<EdgeStroke> corners{EdgeStroke{{{1, 1}}, 1, true}, EdgeStroke{{{299998, 299998}}, 1, true}};
  // The product is about 9 x 10^10, which only a 64-bit type can hold.
  EXPECT_GT(matting::brush::area_of(corners, huge).width() * matting::brush::area_of(corners, huge).height(),
            std::int64_t{1} << 28);
  EXPECT_FALSE(EdgeBrush::create(corners, huge));
  const std::vector<EdgeStroke> near{EdgeStroke{{{1, 1}}, 1, true}, EdgeStroke{{{999, 999}}, 1, true}};
  // The same canvas with a union box of roughly 1000 x 1000 cells is accepted, so the limit
  // applies to the strokes' box and not to the canvas.
  EXPECT_TRUE(EdgeBrush::create(near, huge));
  // Outside the clip, unusable, or nothing left.
  EXPECT_FALSE(EdgeBrush::create(std::vector{EdgeStroke{{{-50, -50}}, 10, true}}, clip));
  // A stroke without points and one with a NaN coordinate are both dropped, which leaves nothing
  // to build a brush from.
  EXPECT_FALSE(EdgeBrush::create(std::vector{EdgeStroke{{}, 10, true}, EdgeStroke{{{NAN, 3}}, 10, true}}, clip));
  EXPECT_FALSE(EdgeBrush::create(std::vector<EdgeStroke>{}, clip));
  const auto b = EdgeBrush::create(std::vector{EdgeStroke{{{10, 10}}, 4, true}}, clip);
  ASSERT_TRUE(b);
  // Positions outside the brush's area read as 0, meaning unpainted, so callers need no bounds
  // check of their own.
  EXPECT_EQ(b->at(500, 500), 0.0f);
  EXPECT_TRUE(b->read(Rect{5, 5, 5, 9}).empty());
  // Size 10000 is 5000.
  EXPECT_EQ(matting::brush::cost(std::vector{EdgeStroke{{{0, 0}}, 10000, true}}), 25e6);
}

TEST(MattingBrush, EstimateKeepsTheMaskWithoutKnownColours) {
  segment::RgbImage img;
  img.width = 30;
  img.height = 10;
  img.pixels.assign(300, segment::Rgb{0.5f, 0.5f, 0.5f});
  std::vector<float> mask(300, 0.0f), brush(300, 0.0f);
  // Foreground (white, mask 1) on the left, background (black, mask 0) on the right, a
  // painted grey pixel between them projects to 0.5; a mask of all 0.6 has no known
  // colour and keeps its value.
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t x = 0; x < 30; ++x) {
      const std::size_t i = y * 30 + x;
      if (x < 12) img.pixels[i] = {1, 1, 1}, mask[i] = 1;
      if (x >= 12 && x <= 17) mask[i] = 0.5f;  // neither known colour
      if (x > 17) img.pixels[i] = {0, 0, 0};
    }
  brush[5 * 30 + 15] = 1.0f;
  // White ends at column 11 and black starts at column 18, 4 and 3 pixels from the painted column
  // 15, so both known colours are within the radius of 4.
  EXPECT_NEAR(matting::brush::estimate(img, mask, brush, 4)[5 * 30 + 15], 0.5f, 1e-6f);
  const std::vector<float> flat(300, 0.6f);
  // Compared exactly, since the fallback has to return the mask value itself and not one
  // recomputed from colours.
  EXPECT_EQ(matting::brush::estimate(img, flat, brush, 4)[5 * 30 + 15], 0.6f);
}

// ---- Decontamination and the masked copy ---------------------------------------------------

namespace fs = std::filesystem;

std::vector<float> decon_oracle(const fs::path& dir, const std::vector<float>& px, const std::vector<std::uint8_t>& m,
                                std::size_t w, std::size_t h, std::size_t c, bool alpha, float radius, float amount) {
  {
    // The script gets one file: all pixel floats first, then the mask bytes. The enclosing block
    // closes the stream, so the data is flushed before Python opens it.
    std::ofstream f(dir / "in", std::ios::binary);
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size() * 4));
    f.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
  }
  char r[32], a[32];
  // Nine significant digits bring any 32-bit float back exactly, so the script works with the same
  // radius and amount as the C++ code.
  std::snprintf(r, sizeof r, "%.9g", static_cast<double>(radius));
  std::snprintf(a, sizeof a, "%.9g", static_cast<double>(amount));
  const auto run = testing::python_oracle(BREVANTO_MATTING_ORACLE,
                                          {"decon", (dir / "in").string(), (dir / "out").string(), std::to_string(w),
                                           std::to_string(h), std::to_string(c), alpha ? "1" : "0", r, a});
  EXPECT_EQ(run.status, 0) << run.out;
  // The buffer starts as zeros, so after a failed run the comparison fails on the values as well
  // as on the status.
  std::vector<float> out(px.size());
  std::ifstream f(dir / "out", std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

TEST(MattingDecontaminate, MatchesANumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  constexpr std::size_t w = 300, h = 90;
  struct Case {
    bool alpha;
    float radius, amount;
  };
  for (const Case c : {Case{false, 3, 100}, Case{true, 1, 60}, Case{false, 5, 100}, Case{true, 7.5f, 100}}) {
    SCOPED_TRACE(std::string(c.alpha ? "alpha" : "no alpha") + " radius " + std::to_string(c.radius));
    const std::size_t ch = c.alpha ? 4 : 3;
    std::mt19937 rng(static_cast<unsigned>(c.radius * 10));
    testing::UniformFloat u(0, 1);
    std::vector<float> px(w * h * ch);
    for (float& v : px) v = u(rng);
    // A core of 255 with a soft rim and isolated fringe bytes at a distance (the 4 v
    // fallback and the no-foreground case), zero elsewhere.
    std::vector<std::uint8_t> m(w * h, 0);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double d = std::hypot(static_cast<double>(x) - 60.0, static_cast<double>(y) - 45.0);
        // Full coverage up to 20 pixels from (60, 45), then a linear fall to 0 at 30. A pixel at
        // distance 25 gives 127.5, cut to 127.
        m[y * w + x] = d < 20 ? 255 : d < 30 ? static_cast<std::uint8_t>(255 * (30 - d) / 10) : 0;
      }
    m[45 * w + 100] = 200;  // beyond v, within 4 v for the larger radii
    m[45 * w + 280] = 120;  // far from any core
    m[10 * w + 290] = 128;
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, c.alpha});
    s.write_region(Rect{0, 0, w, h}, px);
    // The halo of every tile reaches past the picture, where pixels read 0.
    const Rect box{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    selection::Region region{m, box};
    const Surface out = matting::decontaminate(s, region, c.radius, c.amount);
    const std::vector<float> want = decon_oracle(dir.path, px, m, w, h, ch, c.alpha, c.radius, c.amount);
    const std::vector<float> got = out.read_region(box);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5f) << i;
    // Alpha has to come back bit for bit, without the tolerance allowed for colours.
    if (c.alpha)
      for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(got[i * 4 + 3], px[i * 4 + 3]) << i;
  }
}

TEST(MattingDecontaminate, StrengthFollowsCoverage) {
  // Foreground red, fully covered, on the left; the fringe pixels of the same column stand
  // on a blue picture.
  constexpr std::int32_t w = 40, h = 20;
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  std::vector<float> px(static_cast<std::size_t>(w * h * 3), 0.0f);
  std::vector<std::uint8_t> m(static_cast<std::size_t>(w * h), 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const auto i = static_cast<std::size_t>(y * w + x);
      if (x < 20) px[i * 3] = 1.0f, m[i] = 255;
      else px[i * 3 + 2] = 1.0f;
    }
  m[10 * w + 21] = 230;  // coverage 0.902: moves (1 - 0.902) x 4 = 39 % of the way
  // (1 - 0.502) x 4 is 1.99, held at 1, so every coverage of about three quarters or less moves
  // the whole way.
  m[12 * w + 21] = 128;  // coverage 0.502: all the way
  s.write_region(Rect{0, 0, w, h}, px);
  const selection::Region region{m, Rect{0, 0, w, h}};
  const Surface out = matting::decontaminate(s, region, 3, 100);
  const float k = (1.0f - 230.0f / 255.0f) * 4.0f;
  // One-pixel reads of three floats each. Column 21 is 2 pixels from the last red column, 19, so
  // the foreground is within the radius of 3.
  const auto a = out.read_region(Rect{21, 10, 22, 11}), b = out.read_region(Rect{21, 12, 22, 13});
  EXPECT_NEAR(a[0], k, 1e-6f);
  // Blue fades by exactly the share that red gains, which shows a straight blend towards the
  // foreground colour.
  EXPECT_NEAR(a[2], 1.0f - k, 1e-6f);
  EXPECT_NEAR(b[0], 1.0f, 1e-6f);
  EXPECT_NEAR(b[2], 0.0f, 1e-6f);
  // Only 0 and 255, or amount 0: nothing changes.
  std::vector<std::uint8_t> hard = m;
  // The two fringe bytes, 230 and 128, both become 255, which leaves no partly covered pixel to
  // correct.
  for (std::uint8_t& v : hard) v = v > 127 ? 255 : 0;
  EXPECT_EQ(matting::decontaminate(s, selection::Region{hard, Rect{0, 0, w, h}}, 3, 100).read_region(Rect{0, 0, w, h}), px);
  EXPECT_EQ(matting::decontaminate(s, region, 3, 0).read_region(Rect{0, 0, w, h}), px);
}

TEST(MattingMaskedCopy, AlphaIsTheMaskAndEmptyTilesAreNotStored) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  s.fill_rect(Rect{0, 0, 600, 300}, std::vector<float>{0.2f, 0.4f, 0.6f});
  const selection::Region none = rect_region(Rect{0, 0, 600, 300}, 0);
  const Surface empty = matting::masked_copy(s, none);
  EXPECT_TRUE(empty.tiles.empty());
  // Even an empty copy has the alpha channel that the RGB source lacks, so callers always get the
  // same format.
  EXPECT_TRUE(empty.format.alpha);
  selection::Region some = rect_region(Rect{10, 10, 30, 20}, 0);
  // 20 x 10 pixels take the values 0 to 199, which fit a byte without wrapping, so each coverage
  // is tested once.
  for (std::size_t i = 0; i < some.coverage.size(); ++i) some.coverage[i] = static_cast<std::uint8_t>(i);
  const Surface cut = matting::masked_copy(s, some);
  EXPECT_EQ(cut.format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  const std::vector<float> got = cut.read_region(some.bounds);
  for (std::size_t i = 0; i < some.coverage.size(); ++i) {
    EXPECT_NEAR(got[i * 4 + 3], some.coverage[i] / 255.0f, 1e-6f);
    // Colour is only checked where coverage is above 0. The tolerance of 0.003 is less than one
    // 8-bit step of 1/255, about 0.0039.
    if (some.coverage[i] > 0) EXPECT_NEAR(got[i * 4 + 1], 0.4f, 0.003f);
  }
  // (100, 100) lies inside the filled picture but outside the mask's bounds, so it must read as
  // fully transparent.
  EXPECT_EQ(cut.rgba(100, 100)[3], 0.0f);
}

}  // namespace matting_refine_test
}  // namespace brevanto
