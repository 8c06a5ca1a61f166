// The content-aware landing: the band widths and level limits of its tables, the erosion
// against a brute-force window check, the core copied exactly or through the levels
// measured on the ring, a thin mask landing with an empty core, a mask over all of the
// region landing without a fill, cancellation, the band fill's progress span, and the
// writer's size check and transparency lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/retouch/content_aware_move/landing.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_landing_test {

namespace cam = retouch_cmds::content_aware_move;
using paint::retouch::Region;

constexpr PixelFormat kRgba32{ColorMode::Rgb, SampleType::F32, true};
constexpr std::int32_t W = 48, H = 40;

// A document with one F32 RGBA layer "L" filled with `v` in every colour channel, opaque.
Document flat_doc(float v, PixelFormat f = kRgba32) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, f.sample);
  d.layers.push_back(Layer::raster("L", f));
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, W, H}, std::vector<float>{v, v, v, 1.0f});
  return d;
}

cam::LandingTarget target_of(const Document& d) {
  return cam::LandingTarget{d.layers.back().id, channel_cmds::Target{}, false};
}

// A mask over r holding the rectangle `inside` (document coordinates).
std::vector<std::uint8_t> box_mask(const Rect& r, const Rect& inside) {
  std::vector<std::uint8_t> m(static_cast<std::size_t>(r.width() * r.height()), 0);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      if (x >= inside.x0 && x < inside.x1 && y >= inside.y0 && y < inside.y1)
        m[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] = 1;
  return m;
}

Region flat_region(const Rect& r, float v) {
  Region out;
  out.rect = r;
  out.channels = 4;
  out.data.resize(static_cast<std::size_t>(r.width() * r.height()) * 4);
  for (std::size_t i = 0; i < out.data.size(); i += 4) {
    out.data[i] = out.data[i + 1] = out.data[i + 2] = v;
    out.data[i + 3] = 1.0f;
  }
  return out;
}

std::array<float, 4> at(const Document& d, std::int32_t x, std::int32_t y) {
  std::array<float, 4> px{};
  d.layers.back().surface()->read_pixel(x, y, px);
  return px;
}

TEST(ContentAwareLanding, BandWidthsFollowTheStructureAndAreCapped) {
  struct Case {
    std::uint8_t structure;
    std::int64_t side;
    std::uint32_t band;
  };
  const Case cases[] = {{4, 200, 6},  {2, 200, 36},  {1, 200, 60},  {1, 1000, 128}, {1, 20, 12},
                        {2, 10, 9},   {3, 5000, 6},  {7, 0, 6},     {2, 1000, 128}, {1, 0, 12},
                        {2, 125, 23}, {1, 425, 128}, {1, 426, 128}, {0, 200, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.structure) + " " + std::to_string(c.side));
    EXPECT_EQ(cam::band_width(c.structure, c.side), c.band);
  }
}

TEST(ContentAwareLanding, LevelLimitsOfTheColourSetting) {
  struct Case {
    std::uint8_t colour;
    content_aware::ColorLimits core, band;
  };
  const Case cases[] = {
      {0, {1.0f, 1.0f, 0.0f}, {0.9f, 1.1f, 0.04f}},
      {1, {1.0f - 0.033f, 1.05f, 0.04f}, {1.0f - 0.033f, 1.05f, 0.04f}},
      {10, {1.0f - 0.33f, 1.5f, 0.4f}, {1.0f - 0.33f, 1.5f, 0.4f}},
      {12, {1.0f - 0.33f, 1.5f, 0.4f}, {1.0f - 0.33f, 1.5f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.colour));
    const cam::LevelLimits l = cam::level_limits(c.colour);
    EXPECT_FLOAT_EQ(l.core.gain_min, c.core.gain_min);
    EXPECT_FLOAT_EQ(l.core.gain_max, c.core.gain_max);
    EXPECT_FLOAT_EQ(l.core.bias, c.core.bias);
    EXPECT_FLOAT_EQ(l.band.gain_min, c.band.gain_min);
    EXPECT_FLOAT_EQ(l.band.gain_max, c.band.gain_max);
    EXPECT_FLOAT_EQ(l.band.bias, c.band.bias);
  }
  // Colour 10 spans 0.67..1.5.
  EXPECT_NEAR(cam::level_limits(10).core.gain_min, 0.67f, 1e-6f);
  const content_aware::FillSettings f = cam::fill_options(cam::level_limits(0).band);
  EXPECT_TRUE(f.angles.empty());
  EXPECT_FALSE(f.scale);
  EXPECT_FALSE(f.mirror);
  EXPECT_EQ(f.seed, 0xCA4E00u);
}

TEST(ContentAwareLanding, ErosionEqualsTheClippedWindowCheck) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; ++round) {
    const std::size_t w = 1 + rng() % 23, h = 1 + rng() % 19, radius = rng() % 5;
    std::vector<std::uint8_t> m(w * h);
    const unsigned density = 1 + rng() % 9;
    for (auto& b : m) b = rng() % 10 < density ? 1 : 0;
    const std::vector<std::uint8_t> got = cam::erode(w, h, m, radius);
    ASSERT_EQ(got.size(), m.size());
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        bool all = m[y * w + x] != 0;
        for (std::size_t yy = y > radius ? y - radius : 0; all && yy <= std::min(h - 1, y + radius); ++yy)
          for (std::size_t xx = x > radius ? x - radius : 0; all && xx <= std::min(w - 1, x + radius); ++xx)
            all = m[yy * w + xx] != 0;
        ASSERT_EQ(got[y * w + x], all ? 1 : 0) << w << "x" << h << " r" << radius << " at " << x << "," << y;
      }
  }
  // Radius 0 copies; a full buffer erodes to itself (its border does not erode it).
  const std::vector<std::uint8_t> full(12, 1);
  EXPECT_EQ(cam::erode(4, 3, full, 0), full);
  EXPECT_EQ(cam::erode(4, 3, full, 9), full);
}

TEST(ContentAwareLanding, AMaskNoThickerThanTwoBandsHasAnEmptyCore) {
  // Structure 4: band 6. A strip 12 pixels thick in the middle of the region erodes away;
  // one 13 thick keeps its middle row.
  const std::size_t w = 40, h = 40;
  for (const std::size_t thick : {std::size_t{12}, std::size_t{13}}) {
    std::vector<std::uint8_t> m(w * h, 0);
    for (std::size_t y = 10; y < 10 + thick; ++y)
      for (std::size_t x = 5; x < 35; ++x) m[y * w + x] = 1;
    const std::uint32_t band = cam::band_width(4, static_cast<std::int64_t>(thick));
    ASSERT_EQ(band, 6u);
    const std::vector<std::uint8_t> core = cam::erode(w, h, m, band);
    std::size_t set = 0;
    for (auto b : core) set += b;
    EXPECT_EQ(set, thick == 12 ? 0u : 30u - 12u) << thick;
  }
  // Landed: nothing under the thin strip is the source's, everything is synthesised from
  // the surroundings (a flat 0.5 there, the source 0.1).
  Document d = flat_doc(0.5f);
  const Rect r{0, 0, W, H};
  const std::vector<std::uint8_t> mask = box_mask(r, Rect{8, 14, 40, 26});
  const std::vector<std::uint8_t> none(mask.size(), 0);
  const JobCtx ctx;
  auto done = cam::land(d, target_of(d), r, mask, flat_region(r, 0.1f), 1.0f, none, 4, 0, ctx, "Landing");
  ASSERT_TRUE(done) << done.error().message();
  for (std::int32_t y = 14; y < 26; ++y)
    for (std::int32_t x = 8; x < 40; ++x) ASSERT_NEAR(at(d, x, y)[0], 0.5f, 0.0201f) << x << "," << y;
  EXPECT_EQ(ctx.message(), "Landing");
  EXPECT_EQ(ctx.fraction(), 1.0f);
}

TEST(ContentAwareLanding, TheCoreIsCopiedExactlyAtColourZeroAndTowardsTheRingAtTen) {
  // A 30 x 24 object of 0.1 landing on a flat 0.9: the core (the object eroded by 6) is
  // the source itself at colour 0; at colour 10 the gain stays 1 (the source is flat) and
  // the offset is held at 0.4.
  const Rect r{0, 0, W, H};
  const Rect object{9, 8, 39, 32};
  const std::vector<std::uint8_t> mask = box_mask(r, object);
  const std::vector<std::uint8_t> none(mask.size(), 0);
  for (const auto& [colour, want] : {std::pair<std::uint8_t, float>{0, 0.1f}, {10, 0.5f}, {5, 0.3f}}) {
    SCOPED_TRACE(int(colour));
    Document d = flat_doc(0.9f);
    const JobCtx ctx;
    auto done = cam::land(d, target_of(d), r, mask, flat_region(r, 0.1f), 0.4f, none, 4, colour, ctx, "Landing");
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, r);
    for (std::int32_t y = object.y0 + 6; y < object.y1 - 6; ++y)
      for (std::int32_t x = object.x0 + 6; x < object.x1 - 6; ++x) {
        const auto px = at(d, x, y);
        ASSERT_NEAR(px[0], want, 1e-6f) << x << "," << y;
        ASSERT_EQ(px[3], 1.0f);
      }
    // Outside the mask nothing changed; the band fill reported within its span.
    EXPECT_EQ(at(d, 2, 2)[0], 0.9f);
    EXPECT_EQ(at(d, object.x1, object.y1)[0], 0.9f);
    EXPECT_FLOAT_EQ(ctx.fraction(), 0.4f);
  }
  // The gain: a source ring of spread 0.1 under a destination ring of spread 0.3 gives the
  // largest gain of colour 10 (1.5), the offset 0.5 - 0.5 x 1.5.
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(Layer::raster("L", kRgba32));
  Region src = flat_region(r, 0.5f);
  std::vector<float> dst(static_cast<std::size_t>(W * H) * 4);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const bool odd = (x + y) % 2 != 0;
      float* s = src.data.data() + static_cast<std::size_t>(y * W + x) * 4;
      float* t = dst.data() + static_cast<std::size_t>(y * W + x) * 4;
      s[0] = s[1] = s[2] = odd ? 0.6f : 0.4f;
      t[0] = t[1] = t[2] = odd ? 0.8f : 0.2f;
      t[3] = 1.0f;
    }
  layer_builders::pixels_of(d.layers.back()).write_region(r, dst);
  const JobCtx ctx;
  ASSERT_TRUE(cam::land(d, target_of(d), r, mask, src, 1.0f, none, 4, 10, ctx, "Landing"));
  const std::int32_t cx = 20, cy = 20;  // (cx + cy) even: a 0.4 of the source
  EXPECT_NEAR(at(d, cx, cy)[0], 0.4f * 1.5f - 0.25f, 1e-5f);
  EXPECT_NEAR(at(d, cx + 1, cy)[0], 0.6f * 1.5f - 0.25f, 1e-5f);
}

TEST(ContentAwareLanding, AMaskOverTheWholeRegionLandsWithoutAFill) {
  const Rect r{4, 4, 20, 16};
  Document d = flat_doc(0.9f);
  const std::vector<std::uint8_t> mask(static_cast<std::size_t>(r.width() * r.height()), 1);
  const std::vector<std::uint8_t> none(mask.size(), 0);
  const JobCtx ctx;
  ctx.progress("before", 0.0f);
  auto done = cam::land(d, target_of(d), r, mask, flat_region(r, 0.25f), 1.0f, none, 1, 10, ctx, "Landing");
  ASSERT_TRUE(done);
  // No ring: the levels are the identity, the whole mask is core.
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) ASSERT_EQ(at(d, x, y)[0], 0.25f);
  EXPECT_EQ(ctx.message(), "before");
  EXPECT_EQ(ctx.fraction(), 0.0f);
}

TEST(ContentAwareLanding, CancellationAndTheExcludedSources) {
  const Rect r{0, 0, W, H};
  const std::vector<std::uint8_t> mask = box_mask(r, Rect{10, 10, 30, 30});
  const std::vector<std::uint8_t> none(mask.size(), 0);
  {
    Document d = flat_doc(0.9f);
    const Document before = d;
    const JobCtx ctx;
    ctx.cancel();
    auto done = cam::land(d, target_of(d), r, mask, flat_region(r, 0.1f), 1.0f, none, 4, 0, ctx, "Landing");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "cancelled");
    EXPECT_EQ(d.layers.back().surface()->read_region(r), before.layers.back().surface()->read_region(r));
  }
  // The left half of the region 0.2, the right 0.9; with the right half excluded the band
  // is filled from the left alone (within the band fill's level limits: gain 0.9..1.1 and
  // offset 0.04 towards the 0.9 around it).
  Document d = flat_doc(0.2f);
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{24, 0, W, H}, std::vector<float>{0.9f, 0.9f, 0.9f, 1.0f});
  std::vector<std::uint8_t> excluded = box_mask(r, Rect{24, 0, W, H});
  const JobCtx ctx;
  ASSERT_TRUE(cam::land(d, target_of(d), r, mask, flat_region(r, 0.2f), 1.0f, excluded, 4, 0, ctx, "Landing"));
  for (std::int32_t y = 10; y < 30; ++y)
    for (std::int32_t x = 10; x < 30; ++x) ASSERT_NEAR(at(d, x, y)[0], 0.2f, 0.0601f) << x << "," << y;
}

TEST(ContentAwareLanding, TheWriterChecksSizesAndKeepsLockedTransparency) {
  Document d = flat_doc(0.5f);
  // Transparent pixels over the left half.
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, 8, H}, std::vector<float>{0, 0, 0, 0});
  const Rect r{4, 4, 12, 8};
  const std::vector<std::uint8_t> mask(static_cast<std::size_t>(r.width() * r.height()), 1);
  Region region = flat_region(r, 0.75f);
  for (std::size_t i = 3; i < region.data.size(); i += 4) region.data[i] = 0.5f;
  // A Region that disagrees with the mask writes nothing.
  const std::vector<std::uint8_t> short_mask(mask.size() - 1, 1);
  auto refused = cam::replace(d, target_of(d), region, short_mask);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "internal error: fill buffers disagree in size");
  EXPECT_EQ(at(d, 10, 5)[0], 0.5f);
  // Locked: the transparent pixels stay, the others keep their alpha.
  d.layers.back().locks.transparency = true;
  auto written = cam::replace(d, target_of(d), region, mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, r);
  EXPECT_EQ(at(d, 5, 5), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(d, 10, 5), (std::array<float, 4>{0.75f, 0.75f, 0.75f, 1.0f}));
  // Unlocked: every channel is the Region's.
  d.layers.back().locks.transparency = false;
  ASSERT_TRUE(cam::replace(d, target_of(d), region, mask));
  EXPECT_EQ(at(d, 5, 5), (std::array<float, 4>{0.75f, 0.75f, 0.75f, 0.5f}));
  // The coverage of a selection over a rectangle, clamped; its mask.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  sel.fill_rect(Rect{1, 0, 2, 1}, std::vector<float>{1.5f});
  sel.fill_rect(Rect{2, 0, 3, 1}, std::vector<float>{0.25f});
  EXPECT_EQ(retouch_cmds::patch::coverage(sel, Rect{0, 0, 3, 1}), (std::vector<float>{0.0f, 1.0f, 0.25f}));
  EXPECT_EQ(cam::mask(sel, Rect{0, 0, 3, 1}), (std::vector<std::uint8_t>{0, 1, 1}));
}

}  // namespace retouch_landing_test
}  // namespace brevanto
