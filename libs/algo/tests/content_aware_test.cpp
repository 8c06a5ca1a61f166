// Content-aware fill: the atlas and variant sizes, the option tables, the sampling window,
// the colour match, the atlas budget, the fill's outcomes, its large buffers taken from the
// pool of kept blocks, and the automatic sampling area.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "algo/content_aware/sampling.hpp"
#include "algo/inpaint/membrane.hpp"
#include "base/block_pool.hpp"
#include "base/sanitizers.hpp"

namespace brevanto {
namespace content_aware_test {

using namespace content_aware;

std::vector<float> stripes(std::size_t w, std::size_t h, std::size_t channels) {
  std::vector<float> v(w * h * channels);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < channels; ++c)
        v[(y * w + x) * channels + c] = 0.3f + 0.05f * static_cast<float>(c) + ((x + 2 * y) % 10 < 5 ? 0.4f : 0.0f);
  return v;
}

std::vector<std::uint8_t> rect_mask(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0, std::size_t x1,
                                    std::size_t y1) {
  std::vector<std::uint8_t> m(w * h, 0);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1;
  return m;
}

TEST(ContentAwareFill, AtlasAndVariantSizes) {
  FillSettings full;
  full.angles = rotation_level("full");
  // Three variants of 60 x 100, 100 x 60 and 60 x 100, stacked at rows 0, 108 and 176 from
  // column 108: 208 x 284.
  EXPECT_EQ(variant_size(100, 60, 90.0f, 1.0f), (std::pair<std::size_t, std::size_t>{60, 100}));
  EXPECT_EQ(variant_size(100, 60, 180.0f, 1.0f), (std::pair<std::size_t, std::size_t>{100, 60}));
  EXPECT_EQ(variant_size(100, 60, 270.0f, 1.0f), (std::pair<std::size_t, std::size_t>{60, 100}));
  EXPECT_EQ(atlas_size(100, 60, full), (std::pair<std::uint64_t, std::uint64_t>{208, 284}));
  EXPECT_EQ(atlas_size(100, 60, FillSettings{}), (std::pair<std::uint64_t, std::uint64_t>{100, 60}));
  EXPECT_EQ(variant_size(10, 10, 0.0f, 0.8f), (std::pair<std::size_t, std::size_t>{8, 8}));
  EXPECT_EQ(variant_size(10, 10, 0.0f, 1.25f), (std::pair<std::size_t, std::size_t>{13, 13}));
  // The budget: a 10000 x 10000 window with mirror, full rotation and scale is refused.
  FillSettings all = full;
  all.mirror = all.scale = true;
  auto big = atlas_samples(10000, 10000, 4, all);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, FillError::Kind::TooLarge);
  EXPECT_GT(big.error().samples, kAtlasBudgetSamples);
  EXPECT_EQ(big.error().message(), "the sampling atlas would hold " + std::to_string(big.error().samples) +
                                       " samples, more than the 2147483648 allowed");
  // The largest window the command accepts, plain, fits.
  EXPECT_EQ(*atlas_samples(20000, 20000, 4, FillSettings{}), 1'600'000'000u);
  EXPECT_FALSE(atlas_samples(std::size_t{1} << 40, std::size_t{1} << 40, 4, FillSettings{}));
}

TEST(ContentAwareFill, VariantsSkipPixelsTouchingUnusableSources) {
  const std::size_t w = 10, h = 10;
  const auto img = stripes(w, h, 2);
  std::vector<std::uint8_t> usable(w * h, 1);
  usable[0] = 0;  // a hole pixel in the corner
  const Variant v = variant(View{w, h, 2, img, usable}, false, 0.0f, 1.0f);
  ASSERT_EQ(v.width, 10u);
  EXPECT_EQ(v.mask[0], 0);
  EXPECT_EQ(v.pixels[0], 0.0f);
  EXPECT_EQ(v.mask[11], 1);
  EXPECT_EQ(v.pixels[11 * 2], img[11 * 2]);
  const Variant m = variant(View{w, h, 2, img, usable}, true, 0.0f, 1.0f);
  EXPECT_EQ(m.mask[9], 0);  // the mirror of the corner
  EXPECT_EQ(m.pixels[(3 * w + 2) * 2 + 1], img[(3 * w + 7) * 2 + 1]);
}

// The variant as one pass in raster order computes it: the bilinear sample of the view,
// zero with mask 0 where its footprint leaves the view or touches an unusable pixel.
Variant variant_one_by_one(const View& view, bool mirror, float angle, float scale) {
  const float theta = angle * -0.017453292f;
  const float s = std::sin(theta), c = std::cos(theta);
  const auto [wv, hv] = variant_size(view.width, view.height, angle, scale);
  const std::size_t ch = view.channels, w = view.width, h = view.height;
  Variant out;
  out.width = wv, out.height = hv;
  out.pixels.assign(wv * hv * ch, 0.0f);
  out.mask.assign(wv * hv, 0);
  const float wm = static_cast<float>(w) - 1.0f, hm = static_cast<float>(h) - 1.0f;
  for (std::size_t y = 0; y < hv; ++y)
    for (std::size_t x = 0; x < wv; ++x) {
      const float dx = (static_cast<float>(x) - (static_cast<float>(wv) - 1.0f) * 0.5f) / scale;
      const float dy = (static_cast<float>(y) - (static_cast<float>(hv) - 1.0f) * 0.5f) / scale;
      float sx = wm * 0.5f + c * dx - s * dy;
      const float sy = hm * 0.5f + s * dx + c * dy;
      if (mirror) sx = wm - sx;
      if (!(sy <= hm) || !(sx <= wm) || !(sy >= 0.0f) || !(sx >= 0.0f)) continue;
      const auto x0 = static_cast<std::size_t>(std::floor(sx)), y0 = static_cast<std::size_t>(std::floor(sy));
      const std::size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const float tx = sx - static_cast<float>(x0), ty = sy - static_cast<float>(y0);
      const std::size_t q[4] = {y0 * w + x0, y0 * w + x1, y1 * w + x0, y1 * w + x1};
      if (!view.usable[q[0]] || !view.usable[q[1]] || !view.usable[q[2]] || !view.usable[q[3]]) continue;
      for (std::size_t k = 0; k < ch; ++k) {
        const float p00 = view.pixels[q[0] * ch + k], p10 = view.pixels[q[1] * ch + k];
        const float p01 = view.pixels[q[2] * ch + k], p11 = view.pixels[q[3] * ch + k];
        const float top = p00 + tx * (p10 - p00), bottom = p01 + tx * (p11 - p01);
        out.pixels[(y * wv + x) * ch + k] = top + ty * (bottom - top);
      }
      out.mask[y * wv + x] = 1;
    }
  return out;
}

TEST(ContentAwareFill, VariantRowsOnThePoolMatchOnePassInRasterOrder) {
  struct Case {
    std::size_t w, h, channels;
    bool mirror;
    float angle, scale;
  };
  const Case cases[] = {
      {37, 61, 3, false, 0.0f, 1.0f}, {37, 61, 3, true, 0.0f, 1.0f},   {64, 40, 4, false, 35.0f, 1.0f},
      {64, 40, 1, false, -10.0f, 1.0f}, {50, 50, 3, false, 0.0f, 0.8f}, {50, 50, 3, false, 0.0f, 1.25f},
      {23, 90, 2, false, 270.0f, 1.0f}, {1, 30, 3, false, 90.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " x " << c.channels << " mirror " << c.mirror
                                      << " angle " << c.angle << " scale " << c.scale);
    const auto img = stripes(c.w, c.h, c.channels);
    std::vector<std::uint8_t> usable(c.w * c.h, 1);
    for (std::size_t i = 0; i < usable.size(); i += 7) usable[i] = 0;  // scattered unusable pixels
    const View view{c.w, c.h, c.channels, img, usable};
    const Variant want = variant_one_by_one(view, c.mirror, c.angle, c.scale);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      Variant got;
      tbb::task_arena(threads).execute([&] { got = variant(view, c.mirror, c.angle, c.scale); });
      ASSERT_EQ(got.width, want.width);
      ASSERT_EQ(got.height, want.height);
      EXPECT_TRUE(std::equal(got.mask.begin(), got.mask.end(), want.mask.begin(), want.mask.end()));
      ASSERT_EQ(got.pixels.size(), want.pixels.size());
      EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(float)), 0);
    }
  }
}

// The hole is found wherever its one pixel lies, by bit 0 alone: without it the fill is an
// exact copy with no progress; with it the fill runs and reports.
TEST(ContentAwareFill, TheHoleScanFindsOnePixelAnywhere) {
  struct Case {
    const char* name;
    std::size_t x, y;
    std::uint8_t value;
    bool hole;
  };
  constexpr std::size_t w = 24, h = 200;
  const Case cases[] = {
      {"first pixel", 0, 0, 1, true},           {"last pixel", w - 1, h - 1, 1, true},
      {"end of a middle row", w - 1, 117, 1, true}, {"bit 0 among others", 5, 60, 0xFF, true},
      {"other bits only", 5, 60, 0xFE, false},  {"nothing", 0, 0, 0, false},
  };
  const auto img = stripes(w, h, 1);
  const std::vector<std::uint8_t> all(w * h, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> hole(w * h, 0);
    hole[c.y * w + c.x] = c.value;
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      int reports = 0;
      const Interrupt cb{[] { return false; }, [&](float) { ++reports; }};
      std::vector<float> out;
      tbb::task_arena(threads).execute([&] {
        const auto r = fill_with(w, h, 1, img, hole, all, FillSettings{}, cb);
        out.assign(r->begin(), r->end());
      });
      EXPECT_EQ(reports > 0, c.hole);
      if (!c.hole) EXPECT_EQ(out, img);
    }
  }
}

TEST(ContentAwareFill, OptionTables) {
  EXPECT_EQ(rotation_level("low"), (std::vector<float>{-10, 10}));
  EXPECT_EQ(rotation_level("medium"), (std::vector<float>{-20, 20}));
  EXPECT_EQ(rotation_level("high"), (std::vector<float>{-35, 35}));
  EXPECT_EQ(rotation_level("full"), (std::vector<float>{90, 180, 270}));
  EXPECT_TRUE(rotation_level("none").empty());
  EXPECT_TRUE(rotation_level("Medium").empty());
  EXPECT_EQ(color_level("none"), (ColorLimits{1.0f, 1.0f, 0.0f}));
  EXPECT_EQ(color_level("high"), (ColorLimits{0.8f, 1.25f, 0.08f}));
  EXPECT_EQ(color_level("veryHigh"), (ColorLimits{0.67f, 1.5f, 0.14f}));
  EXPECT_EQ(color_level("default"), (ColorLimits{0.9f, 1.1f, 0.04f}));
  EXPECT_EQ(color_level("unknown"), (ColorLimits{0.9f, 1.1f, 0.04f}));
  EXPECT_EQ(color_level("VeryHigh"), (ColorLimits{0.9f, 1.1f, 0.04f}));

  const Rect image{0, 0, 2000, 2000};
  EXPECT_EQ(sampling_window(Rect{500, 500, 510, 510}, image), (Rect{405, 405, 605, 605}));
  EXPECT_EQ(sampling_window(Rect{0, 0, 10, 10}, image), (Rect{0, 0, 200, 200}));
  EXPECT_EQ(sampling_window(Rect{500, 500, 510, 510}, Rect{0, 0, 150, 2000}), (Rect{0, 405, 150, 605}));
  EXPECT_EQ(sampling_window(Rect{}, image), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(sampling_window(Rect{1, 1, 2, 2}, Rect{}), (Rect{0, 0, 0, 0}));

  // The colour match: none limits keep (1, 0); no to samples keep (1, 0); otherwise the
  // spread ratio within the limits and the mean offset within the bias.
  const std::vector<float> from{0.2f, 0.4f, 0.4f, 0.8f};  // 2 channels: (0.2, 0.4), (0.4, 0.8)
  const std::vector<float> to{0.5f, 0.5f, 0.7f, 0.9f};
  using Pairs = std::vector<std::pair<float, float>>;
  EXPECT_EQ(level_transform(2, from, to, ColorLimits{}), (Pairs{{1, 0}, {1, 0}}));
  EXPECT_EQ(level_transform(2, from, {}, color_level("high")), (Pairs{{1, 0}, {1, 0}}));
  const auto t = level_transform(2, from, to, ColorLimits{0.5f, 2.0f, 1.0f});
  // Channel 0: spreads 0.1 and 0.1 -> gain 1, bias 0.6 - 0.3 = 0.3; channel 1: 0.2 -> 0.2
  // gain 1, bias 0.7 - 0.6 = 0.1.
  EXPECT_NEAR(t[0].first, 1.0f, 1e-5);
  EXPECT_NEAR(t[0].second, 0.3f, 1e-5);
  EXPECT_NEAR(t[1].first, 1.0f, 1e-5);
  EXPECT_NEAR(t[1].second, 0.1f, 1e-5);
  const auto clamped = level_transform(2, from, to, ColorLimits{0.9f, 1.1f, 0.04f});
  EXPECT_NEAR(clamped[0].second, 0.04f, 1e-6);

  EXPECT_EQ(box_mean(1, 1, std::vector<float>{3.5f}), std::vector<float>{3.5f});
  const auto bm = box_mean(9, 1, std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FLOAT_EQ(bm[0], 2.5f);   // columns 0..3
  EXPECT_FLOAT_EQ(bm[4], 5.0f);   // columns 1..7
  EXPECT_FLOAT_EQ(bm[8], 7.5f);   // columns 5..8
}

// The fill's result, its atlas and the completion's result buffer are over the pool's floor
// for a 1030 x 1030 RGBA window (17 MB each): under a budget they come from kept blocks,
// which hold whatever they held. Two different pictures filled one after the other into
// blocks that hold a pattern give the bits each gives in fresh memory, on the plain route
// and with a variant in the atlas. (Linked with the sanitizer builds, every block handed out
// holds all-ones bytes first, kept or fresh, so the patterns cannot tell there: the test
// runs in the release pass only.)
TEST(ContentAwareFill, KeptBlocksNeverShowInTheFill) {
  if (address_sanitizer_linked()) GTEST_SKIP() << "every block holds all-ones bytes under AddressSanitizer";
  struct Kept {
    Kept() { block_pool::set_budget(std::uint64_t{512} << 20); }
    ~Kept() { block_pool::set_budget(0); }
  } const kept;
  const std::size_t w = 1030, h = 1030, c = 4;
  ASSERT_GE(w * h * c * sizeof(float), block_pool::kMinBytes);
  std::vector<float> other = stripes(w, h, c);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = 1.0f - other[i] * (0.5f + 0.001f * float(i % 7));
  const std::vector<std::vector<float>> pictures = {stripes(w, h, c), other};
  const auto hole = rect_mask(w, h, 500, 490, 530, 526);
  const std::vector<std::uint8_t> all(w * h, 1);
  for (const bool variants : {false, true}) {
    SCOPED_TRACE(variants ? "with a mirrored variant" : "plain");
    FillSettings s;
    s.seed = 3;
    s.color = color_level("default");
    s.mirror = variants;
    const auto fill = [&](const std::vector<float>& img) {
      UninitVector<float> out;
      tbb::task_arena(4).execute([&] { out = *fill_with(w, h, c, img, hole, all, s, interrupt::never()); });
      return std::vector<float>(out.begin(), out.end());
    };
    std::vector<std::vector<float>> fresh;
    for (const std::vector<float>& img : pictures) {
      (void)block_pool::purge();
      fresh.push_back(fill(img));
    }
    ASSERT_NE(fresh[0], fresh[1]);
    for (const std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0x3F}}) {
      SCOPED_TRACE(int(byte));
      // Each picture after the other, so that the second's blocks are the first's.
      for (std::size_t k = 0; k < pictures.size(); ++k) {
        ASSERT_GT(block_pool::held_blocks(), 0u);
        block_pool::detail::fill_held(byte);
        const std::uint64_t before = block_pool::held_bytes();
        UninitVector<float> out;
        tbb::task_arena(4).execute(
            [&] { out = *fill_with(w, h, c, pictures[k], hole, all, s, interrupt::never()); });
        // The result, held here, is a kept block taken off the pool, and the run's other large
        // blocks were kept ones given back.
        EXPECT_LE(block_pool::held_bytes() + block_pool::block_bytes(out.size() * sizeof(float)), before);
        EXPECT_EQ(std::memcmp(out.data(), fresh[k].data(), fresh[k].size() * sizeof(float)), 0) << "picture " << k;
      }
    }
  }
}

TEST(ContentAwareFill, OutcomesOfTheFill) {
  const std::size_t w = 90, h = 80, c = 3;
  const auto img = stripes(w, h, c);
  const std::vector<std::uint8_t> all(w * h, 1);
  {  // No hole bit: an exact copy, no progress.
    int reports = 0;
    const Interrupt cb{[] { return false; }, [&](float) { ++reports; }};
    std::vector<std::uint8_t> hole(w * h, 2);  // bit 0 clear
    const auto same = fill_with(w, h, c, img, hole, all, FillSettings{}, cb);
    EXPECT_EQ(std::vector<float>(same->begin(), same->end()), img);
    EXPECT_EQ(reports, 0);
  }
  const auto hole = rect_mask(w, h, 30, 30, 50, 45);
  {  // An empty sample mask: the membrane of the hole.
    const std::vector<std::uint8_t> none(w * h, 0);
    const auto smooth = fill_with(w, h, c, img, hole, none, FillSettings{}, interrupt::never());
    EXPECT_EQ(std::vector<float>(smooth->begin(), smooth->end()), poisson::membrane_fill(w, h, c, img, hole));
  }
  for (const bool variants : {false, true}) {  // The fill keeps every pixel outside the hole.
    SCOPED_TRACE(variants);
    FillSettings s;
    s.seed = 5;
    s.color = color_level("default");
    if (variants) s.angles = rotation_level("low"), s.mirror = s.scale = true;
    std::vector<float> seen;
    const Interrupt cb{[] { return false; }, [&](float f) { seen.push_back(f); }};
    UninitVector<float> one, eight;
    tbb::task_arena(1).execute([&] { one = *fill_with(w, h, c, img, hole, all, s, cb); });
    tbb::task_arena(8).execute([&] { eight = *fill_with(w, h, c, img, hole, all, s, interrupt::never()); });
    EXPECT_EQ(one, eight);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0f);
    for (float f : seen) EXPECT_TRUE(f >= 0.0f && f <= 1.0f);
    for (std::size_t i = 0; i < w * h; ++i)
      if (!hole[i])
        for (std::size_t k = 0; k < c; ++k) ASSERT_EQ(one[i * c + k], img[i * c + k]);
    // The stripes continue into the hole.
    double err = 0.0;
    for (std::size_t i = 0; i < w * h; ++i)
      if (hole[i]) err += std::fabs(one[i * c] - img[i * c]);
    EXPECT_LT(err / 300.0, 0.05);
  }
  {  // Cancelled before, during and after.
    for (const int at : {1, 5, -1}) {
      int n = 0, total = 0;
      const Interrupt count{[&] { return ++total, false; }, [](float) {}};
      ASSERT_TRUE(fill_with(w, h, c, img, hole, all, FillSettings{}, count));
      const int stop_at = at > 0 ? at : total;
      const Interrupt cb{[&] { return ++n >= stop_at; }, [](float) {}};
      auto r = fill_with(w, h, c, img, hole, all, FillSettings{}, cb);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, FillError::Kind::Cancelled);
    }
  }
}

TEST(ContentAwareSampling, GridAndRing) {
  EXPECT_EQ(sampling_grid(384, 200), (SamplingGrid{1, 384, 200}));
  EXPECT_EQ(sampling_grid(385, 200), (SamplingGrid{2, 193, 100}));
  EXPECT_EQ(sampling_grid(1000, 500), (SamplingGrid{3, 334, 167}));
  EXPECT_EQ(std::floor(ring_radius(1)), 7.0f);
  EXPECT_EQ(std::floor(ring_radius(2)), 4.0f);
  EXPECT_EQ(std::floor(ring_radius(3)), 3.0f);
}

// A grey textured field around the hole, a red block far from it: the red is left out, the
// cells next to the hole are kept; a hole too big for the grey ring falls back to
// everything outside the hole.
TEST(ContentAwareSampling, KeepsWhatResemblesTheRing) {
  const std::size_t w = 120, h = 100, c = 3;
  std::vector<float> img(w * h * c);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const bool red = x >= 90 && y >= 70;
      for (std::size_t k = 0; k < c; ++k)
        img[(y * w + x) * c + k] = red ? (k == 0 ? 1.0f : 0.0f) : 0.45f + ((x + y) % 4 < 2 ? 0.05f : 0.0f);
    }
  {
    const auto none = std::vector<std::uint8_t>(w * h, 0);
    EXPECT_EQ(auto_sampling(w, h, c, img, none), std::vector<std::uint8_t>(w * h, 1));
    EXPECT_EQ(auto_sampling(w, h, c, img, std::vector<std::uint8_t>(w * h, 1)), std::vector<std::uint8_t>(w * h, 0));
  }
  const auto hole = rect_mask(w, h, 20, 20, 30, 30);
  const auto got = auto_sampling(w, h, c, img, hole);
  std::vector<std::uint8_t> fallback(w * h);
  for (std::size_t i = 0; i < w * h; ++i) fallback[i] = hole[i] ? 0 : 1;
  EXPECT_NE(got, fallback);
  EXPECT_EQ(got[25 * w + 25], 0);        // the hole
  EXPECT_EQ(got[25 * w + 30], 1);        // next to it
  EXPECT_EQ(got[19 * w + 19], 1);
  EXPECT_EQ(got[95 * w + 115], 0);       // the red block
  EXPECT_EQ(got[60 * w + 60], 1);        // grey far away
  // A one-channel image works alike.
  std::vector<float> grey(w * h);
  for (std::size_t i = 0; i < w * h; ++i) grey[i] = img[i * c];
  const auto one = auto_sampling(w, h, 1, grey, hole);
  EXPECT_EQ(one[25 * w + 30], 1);
  EXPECT_EQ(one[25 * w + 25], 0);
  // The grey field minus the hole is below twice a hole of 5000 pixels: the fallback.
  const auto huge = rect_mask(w, h, 5, 5, 105, 55);
  std::vector<std::uint8_t> huge_fallback(w * h);
  for (std::size_t i = 0; i < w * h; ++i) huge_fallback[i] = huge[i] ? 0 : 1;
  EXPECT_EQ(auto_sampling(w, h, c, img, huge), huge_fallback);
}

namespace {

// FNV-1a over the bits of every sample: a change of any output bit changes it.
std::uint64_t bits_digest(const std::vector<float>& v) {
  std::uint64_t h = 1469598103934665603ULL;
  for (float f : v) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    for (int k = 0; k < 4; ++k) {
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 1099511628211ULL;
    }
  }
  return h;
}

// A textured picture with a smooth ramp, so that patches differ in both pattern and level.
std::vector<float> ramped(std::size_t w, std::size_t h, std::size_t channels) {
  std::vector<float> v = stripes(w, h, channels);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < channels; ++c)
        v[(y * w + x) * channels + c] += 0.002f * static_cast<float>(x + 3 * c) - 0.001f * static_cast<float>(y) +
                                         0.05f * std::sin(0.37f * static_cast<float>(x * (c + 1) + 2 * y));
  return v;
}

}  // namespace

// The fill's exact output, bit for bit, for the colour levels, the variants, three and four
// channels and a sampling area that leaves a part of the picture out: the search, the
// matching and the vote may change in speed, never in result.
TEST(ContentAwareFill, ResultsStayBitForBit) {
  struct Case {
    const char* name;
    std::size_t channels;
    const char* color;
    const char* rotation;
    bool mirror, scale, part;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"default colour", 3, "default", "none", false, false, false, 0xaa8a81e426d40809ULL},
      {"no colour match", 3, "none", "none", false, false, false, 0x7d50db735adb3704ULL},
      {"very high colour, four channels", 4, "veryHigh", "none", false, false, false, 0x6b2b0e77c1112ad2ULL},
      {"rotation, mirror and scale", 3, "high", "low", true, true, false, 0x37c8528eb10d91aaULL},
      {"part of the picture sampled", 3, "default", "none", false, false, true, 0xb9135b419438d972ULL},
  };
  constexpr std::size_t w = 160, h = 120;
  const std::vector<std::uint8_t> hole = rect_mask(w, h, 60, 44, 104, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> image = ramped(w, h, c.channels);
    for (std::size_t i = 0; i < w * h; ++i)
      if (hole[i])
        for (std::size_t k = 0; k < c.channels; ++k) image[i * c.channels + k] = 0.0f;
    const std::vector<std::uint8_t> sample =
        c.part ? rect_mask(w, h, 20, 10, 150, 115) : std::vector<std::uint8_t>(w * h, 1);
    FillSettings settings;
    settings.color = color_level(c.color);
    settings.angles = rotation_level(c.rotation);
    settings.mirror = c.mirror;
    settings.scale = c.scale;
    for (int threads : {1, 3, 8}) {
      tbb::task_arena arena(threads);
      std::vector<float> out;
      arena.execute([&] {
        auto r = fill_with(w, h, c.channels, image, hole, sample, settings, interrupt::never());
        ASSERT_TRUE(r.has_value());
        out.assign(r->begin(), r->end());
      });
      EXPECT_EQ(bits_digest(out), c.digest) << "threads " << threads << ": 0x" << std::hex << bits_digest(out);
    }
  }
}

}  // namespace content_aware_test
}  // namespace brevanto
