// Select Sky: the colour prior and the edge settings as tables, the edge cases of the
// detector (small rectangles, the 5% seed band, the uniform sky filled without reading
// pixels, gaps added by the colour model only from a region of 16 pixels, texture that
// never seeds), a soft horizon whose full-resolution reads stay on the edge tiles, the
// same answer on one thread, and sizes too large for memory refused as errors.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "algo/segment/sky.hpp"
#include "base/sanitizers.hpp"
#include "base/testing/address_space.hpp"
#include "base/testing/sanitizer_child.hpp"

namespace brevanto {
namespace segment_sky_test {

using namespace segment;

// Sky blue (colour prior 1) and a green of the same luma (prior 0): a scene of the two
// has no texture, so where the detector puts the sky is decided by colour alone.
constexpr Rgb kSky{0.4f, 0.6f, 0.9f};
constexpr Rgb kGround{0.5f, 0.68501f, 0.2f};

// A w x h opaque picture from a colour function, recording the rectangles it is asked for.
class FnSampler final : public Sampler {
 public:
  explicit FnSampler(std::function<Rgb(std::int32_t, std::int32_t)> f) : f_(std::move(f)) {}
  Expected<std::vector<float>> rgba(const Rect& r) override {
    {
      std::lock_guard lock(m_);
      reads.push_back(r);
    }
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(std::max(0, r.x1 - r.x0)) * std::max(0, r.y1 - r.y0) * 4);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const Rgb c = f_(x, y);
        out.insert(out.end(), {c[0], c[1], c[2], 1.0f});
      }
    return out;
  }
  std::vector<Rect> reads;

 private:
  std::function<Rgb(std::int32_t, std::int32_t)> f_;
  std::mutex m_;
};

RgbImage image_of(std::size_t w, std::size_t h, const std::function<Rgb(std::size_t, std::size_t)>& f) {
  RgbImage img;
  img.width = w;
  img.height = h;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) img.pixels.push_back(f(x, y));
  return img;
}

int at(const std::vector<std::uint8_t>& mask, std::size_t w, std::size_t x, std::size_t y) { return mask[y * w + x]; }

int coverage_at(const selection::Region& r, std::int32_t x, std::int32_t y) {
  if (x < r.bounds.x0 || y < r.bounds.y0 || x >= r.bounds.x1 || y >= r.bounds.y1) return 0;
  return r.coverage[static_cast<std::size_t>(y - r.bounds.y0) * static_cast<std::size_t>(r.bounds.x1 - r.bounds.x0) +
                    static_cast<std::size_t>(x - r.bounds.x0)];
}

TEST(SegmentSky, ColourPrior) {
  struct Case {
    Rgb rgb;
    float want;
    const char* why;
  };
  // Worked by hand from the three terms.
  const Case cases[] = {
      {kSky, 1.0f, "sky blue: b - r 0.5, b - g 0.3, luma 0.5744"},
      {{0, 0, 1}, 0.0f, "pure blue: luma 0.114 is below 0.18"},
      {{1, 1, 1}, 1.0f, "white: grey sky"},
      {{0, 0, 0}, 0.0f, "black"},
      {kGround, 0.0f, "saturated green"},
      {{0.9f, 0.9f, 0.9f}, 1.0f, "light grey: luma 0.9"},
      {{0.6f, 0.6f, 0.6f}, 0.352f, "grey 0.6: smoothstep(0.5, 0.75, 0.6) = 0.16 x 2.2"},
      {{1.0f, 0.5f, 0.5f}, 0.6f * 0.398f * 0.398f * (3 - 2 * 0.398f), "warm: luma 0.6495, r - b 0.5, g - b 0"},
      {{0.6f, 0.6f, 0.9f}, 1.0f, "blue: b - r 0.3, b - g 0.3, luma 0.6342"},
  };
  for (const Case& c : cases) EXPECT_NEAR(sky::colour_prior(c.rgb), c.want, 2e-3f) << c.why;
  EXPECT_EQ(sky::colour_prior({NAN, 0.5f, 0.5f}), 0.0f);
}

TEST(SegmentSky, ThresholdAndEdgeSettings) {
  struct Seed {
    float threshold, want;
  };
  for (const Seed c : {Seed{0, 0.12f}, Seed{50, 0.42f}, Seed{100, 0.72f}, Seed{-20, 0.12f}, Seed{250, 0.72f},
                       Seed{NAN, 0.12f}})
    EXPECT_FLOAT_EQ(sky::seed_threshold(c.threshold), c.want) << c.threshold;
  struct Edge {
    float softness;
    std::uint32_t step;
    sky::EdgeParams want;
  };
  const Edge edges[] = {
      {0, 1, {3, 0.0001f, 0.08f}},     {0, 7, {7, 0.0001f, 0.08f}},   {100, 1, {3, 0.0041f, 0.5f}},
      {100, 2, {6, 0.0041f, 0.5f}},    {100, 7, {21, 0.0041f, 0.5f}}, {50, 1, {3, 0.0021f, 0.29f}},
      {50, 5, {10, 0.0021f, 0.29f}},   {-3, 4, {4, 0.0001f, 0.08f}},  {300, 4, {12, 0.0041f, 0.5f}},
  };
  for (const Edge& c : edges) {
    const sky::EdgeParams got = sky::edge_params(c.softness, c.step);
    EXPECT_EQ(got.radius, c.want.radius) << c.softness << " " << c.step;
    EXPECT_FLOAT_EQ(got.eps, c.want.eps) << c.softness;
    EXPECT_FLOAT_EQ(got.half_width, c.want.half_width) << c.softness;
  }
  struct Step {
    std::int64_t w, h;
    std::uint32_t want;
  };
  for (const Step c : {Step{400, 400, 1}, Step{160000, 1, 1}, Step{401, 400, 2}, Step{800, 800, 2}, Step{801, 800, 3},
                       Step{4000, 3000, 9}})
    EXPECT_EQ(sky::working_step(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST(SegmentSky, SmallRectanglesFindNothingWithoutReading) {
  FnSampler sampler([](std::int32_t, std::int32_t) { return kSky; });
  for (const Rect r : {Rect{0, 0, 3, 100}, Rect{0, 0, 100, 3}, Rect{10, 10, 10, 50}, Rect{5, 5, 2, 2}}) {
    const auto got = sky::select_sky(sampler, r, 50, 50);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
  }
  EXPECT_TRUE(sampler.reads.empty());
  // A working image narrower or lower than 2 pixels.
  EXPECT_FALSE(sky::sky_mask_low(image_of(1, 50, [](auto, auto) { return kSky; }), 50));
  EXPECT_FALSE(sky::sky_mask_low(image_of(50, 1, [](auto, auto) { return kSky; }), 50));
}

TEST(SegmentSky, UniformSkyIsFilledWithoutReadingPixels) {
  // 400 x 300: step 1, so the one read is the working image itself.
  FnSampler sampler([](std::int32_t, std::int32_t) { return kSky; });
  const auto got = sky::select_sky(sampler, Rect{0, 0, 400, 300}, 50, 50);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->bounds, (Rect{0, 0, 400, 300}));
  EXPECT_TRUE(std::all_of((*got)->coverage.begin(), (*got)->coverage.end(), [](std::uint8_t v) { return v == 255; }));
  ASSERT_EQ(sampler.reads.size(), 1u);
  EXPECT_EQ(sampler.reads[0], (Rect{0, 0, 400, 300}));
  // Pure blue is no sky; neither is a frame of it.
  FnSampler blue([](std::int32_t, std::int32_t) { return Rgb{0, 0, 1}; });
  const auto none = sky::select_sky(blue, Rect{0, 0, 400, 300}, 50, 50);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // A rectangle away from the origin keeps its place.
  FnSampler shifted([](std::int32_t, std::int32_t) { return kSky; });
  const auto part = sky::select_sky(shifted, Rect{20, 30, 220, 130}, 50, 50);
  ASSERT_TRUE(part && *part);
  EXPECT_EQ((*part)->bounds, (Rect{20, 30, 220, 130}));
}

// The working-mask cases as rows: each a 60 x 80 scene of sky and ground of equal luma,
// the threshold, and the expected sky at probe points.
TEST(SegmentSky, WorkingMaskCases) {
  using Scene = std::function<Rgb(std::size_t, std::size_t)>;
  struct Probe {
    std::size_t x, y;
    int sky;
  };
  struct Case {
    const char* name;
    Scene scene;
    float threshold;
    bool found;
    std::vector<Probe> probes;
  };
  const auto ground = [](std::size_t, std::size_t) { return kGround; };
  const Case cases[] = {
      {"sky over ground", [](std::size_t, std::size_t y) { return y < 30 ? kSky : kGround; }, 50, true,
       {{30, 5, 1}, {30, 29, 1}, {30, 30, 0}, {0, 79, 0}}},
      {"no sky", ground, 50, false, {}},
      // The top band is 60 x 2 pixels; a corner window of 5 x 2 is 10 seeds (8%), of 2 x 2
      // four (3%): lower sky alone never seeds.
      {"a corner window under 5% of the band",
       [](std::size_t x, std::size_t y) { return (y < 2 && x < 2) || y >= 40 ? kSky : kGround; }, 50, false, {}},
      // 10 x 2 = 20 region pixels: the mixture learnt from them adds the separate lower sky.
      {"gaps added from a region of 20",
       [](std::size_t x, std::size_t y) { return (y < 2 && x < 10) || y >= 40 ? kSky : kGround; }, 50, true,
       {{3, 0, 1}, {30, 60, 1}, {30, 20, 0}}},
      // 7 x 2 = 14 region pixels: too few to learn from, so the lower sky stays out.
      {"no extension below 16 region pixels",
       [](std::size_t x, std::size_t y) { return (y < 2 && x < 7) || y >= 40 ? kSky : kGround; }, 50, true,
       {{3, 0, 1}, {30, 60, 0}}},
      // Grey 0.6 (prior 0.352) seeds at threshold 0 (seed threshold 0.12), not at 50 (0.42).
      {"light grey at threshold 0", [](std::size_t, std::size_t y) { return y < 30 ? Rgb{0.6f, 0.6f, 0.6f} : kGround; },
       0, true, {{30, 10, 1}, {30, 50, 0}}},
      {"light grey at threshold 50", [](std::size_t, std::size_t y) { return y < 30 ? Rgb{0.6f, 0.6f, 0.6f} : kGround; },
       50, false, {}},
      {"light grey at threshold -40 (clamped to 0)",
       [](std::size_t, std::size_t y) { return y < 30 ? Rgb{0.6f, 0.6f, 0.6f} : kGround; }, -40, true, {{30, 10, 1}}},
      {"sky at threshold 250 (clamped to 100)", [](std::size_t, std::size_t y) { return y < 30 ? kSky : kGround; }, 250,
       true, {{30, 10, 1}, {30, 50, 0}}},
      // Sky-coloured but strongly textured (two-pixel stripes of two sky blues, a Sobel
      // magnitude of 0.174 everywhere): never sky.
      {"textured bright area",
       [](std::size_t x, std::size_t) { return (x / 2) % 2 == 0 ? Rgb{0.3f, 0.5f, 0.8f} : Rgb{0.7f, 0.85f, 1.0f}; },
       50, false, {}},
      // The same texture below a smooth sky does not join it.
      {"texture below a smooth sky",
       [](std::size_t x, std::size_t y) {
         if (y < 30) return kSky;
         return (x / 2) % 2 == 0 ? Rgb{0.3f, 0.5f, 0.8f} : Rgb{0.7f, 0.85f, 1.0f};
       },
       50, true, {{30, 10, 1}, {30, 60, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = sky::sky_mask_low(image_of(60, 80, c.scene), c.threshold);
    ASSERT_EQ(got.has_value(), c.found);
    if (!got) continue;
    ASSERT_EQ(got->size(), 60u * 80u);
    for (const Probe& p : c.probes) EXPECT_EQ(at(*got, 60, p.x, p.y), p.sky) << p.x << ", " << p.y;
  }
}

TEST(SegmentSky, SoftHorizonReadsOnlyTheEdgeTiles) {
  // 1024 x 1024 (step 3): sky above row 600, a darker ground below.
  const std::int32_t n = 1024;
  const auto scene = [](std::int32_t, std::int32_t y) { return y < 600 ? kSky : Rgb{0.3f, 0.25f, 0.2f}; };
  const auto run = [&](float softness, std::vector<Rect>* reads) {
    FnSampler sampler(scene);
    auto got = sky::select_sky(sampler, Rect{0, 0, n, n}, 50, softness);
    EXPECT_TRUE(got && *got);
    if (reads != nullptr) *reads = sampler.reads;
    return got && *got ? **got : selection::Region{};
  };
  std::vector<Rect> reads;
  const selection::Region soft = run(50, &reads);
  EXPECT_EQ(soft.bounds.y0, 0);
  EXPECT_EQ(coverage_at(soft, 500, 100), 255);
  // The texture next to the horizon keeps the working mask a few rows above it; the edge
  // ramps down over a few pixels and ends before the ground.
  EXPECT_EQ(coverage_at(soft, 500, 585), 255);
  EXPECT_EQ(coverage_at(soft, 500, 600), 0);
  EXPECT_EQ(coverage_at(soft, 500, 1000), 0);
  EXPECT_GT(soft.bounds.y1, 590);
  EXPECT_LE(soft.bounds.y1, 600);
  // Only the four tiles of rows 512..767 read full-resolution pixels: each its tile grown
  // by the radius 6 (softness 50, step 3).
  std::vector<Rect> tiles;
  for (const Rect& r : reads)
    if (r.y1 - r.y0 > 100) tiles.push_back(r);
  std::sort(tiles.begin(), tiles.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0], (Rect{0, 506, 262, 774}));
  EXPECT_EQ(tiles[3], (Rect{762, 506, 1024, 774}));
  // The ramp widens with the softness: 0 a step of a pixel or two, 100 a ramp of about
  // twenty rows.
  const auto ramp = [](const selection::Region& r) {
    int k = 0;
    for (std::int32_t y = r.bounds.y0; y < r.bounds.y1; ++y) {
      const int v = coverage_at(r, 500, y);
      k += v > 0 && v < 255;
    }
    return k;
  };
  const int wide = ramp(run(100, nullptr)), narrow = ramp(run(0, nullptr));
  EXPECT_LE(narrow, 3);
  EXPECT_GT(ramp(soft), narrow);
  EXPECT_GT(wide, ramp(soft));
  EXPECT_GE(wide, 12);
  // One thread gives the same bytes as the pool.
  selection::Region single;
  tbb::task_arena one(1);
  one.execute([&] { single = run(50, nullptr); });
  EXPECT_EQ(single.bounds, soft.bounds);
  EXPECT_EQ(single.coverage, soft.coverage);
}

// A source that hands out a 400 x 400 working image of sky for any rectangle, so that the
// detector reaches its full-resolution mask without reading a whole canvas.
class SkyAnySize final : public Sampler {
 public:
  Expected<std::vector<float>> rgba(const Rect& r) override {
    const auto n = checked_count(std::int64_t{r.x1} - r.x0, std::int64_t{r.y1} - r.y0, 4);
    if (!n) return std::unexpected(n.error());
    std::vector<float> out(*n, 1.0f);
    for (std::size_t i = 0; i < *n; i += 4) std::copy(kSky.begin(), kSky.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }
  Expected<RgbImage> rgb_scaled(const Rect&, std::uint32_t) override {
    return image_of(400, 400, [](auto, auto) { return kSky; });
  }
};

TEST(SegmentSky, SizesBeyondMemoryAreErrors) {
  // (2^32 - 1)^2 pixels do not fit: refused before any read.
  SkyAnySize any;
  const Rect huge{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
  const auto over = sky::select_sky(any, huge, 50, 50);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error::too_large());
  EXPECT_EQ(over.error().message(), "requested size overflowed");
}

// A 100000 x 100000 sky needs a 10^10-byte mask: with 1 GiB of address space left the
// allocation fails and is answered as the error, not an abort. The address sanitizer
// reserves terabytes of shadow, so no such limit can be set under it: there the test runs
// in a child whose allocator refuses any one allocation above 1 GiB.
TEST(SegmentSky, AMaskBeyondTheAddressSpaceIsAnError) {
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("allocator_may_return_null=1:max_allocation_size_mb=1024");
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto short_of_memory = [] {
    SkyAnySize any;
    if (!address_sanitizer_linked() && !testing::cap_address_space(std::uint64_t{1} << 30)) std::_Exit(2);
    const auto got = sky::select_sky(any, Rect{0, 0, 100000, 100000}, 50, 50);
    const bool ok = !got && got.error() == Error::out_of_memory(10000000000u);
    std::fprintf(stderr, "%s\n", ok ? "refused" : (got ? "answered" : got.error().message().c_str()));
    std::_Exit(0);
  };
  EXPECT_EXIT(short_of_memory(), ::testing::ExitedWithCode(0), "refused");
}

}  // namespace segment_sky_test
}  // namespace brevanto
