/*
 * Checks layer masks from the blur kernel up to the per-pixel values that a render multiplies in.
 * The blur is compared with a slow double-precision version written here, and that same version
 * then predicts what feathered pixel and vector masks must hold. Cache tests recognise a reused
 * result by the address of its first tile, so they keep the earlier surfaces alive while
 * comparing. The cache and the blur failure switch are shared by the whole process, which is why
 * tests set and restore them through scope objects.
 */
#include "compose/masks/mask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <latch>
#include <thread>

#include "compose/core/render_context.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "compose/tests/mask_test_util.hpp"
#include "doc/model/layer.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace mask_test {
using test::box_path;
using test::kMaskFormat;
using test::pmask;
using test::raster;
using test::vmask;
using test::solid;
using test::surface_of;

// Empties the shared cache before and after a test, so that byte counts start from zero and no
// result is carried over from another test.
struct PurgeScope {
  PurgeScope() { masks::purge_cache(); }
  ~PurgeScope() { masks::purge_cache(); }
};

// Makes the blur act as if its work buffers could not be allocated. The switch is global, so the
// destructor has to clear it even when an ASSERT leaves the test early.
struct FailBlurScope {
  FailBlurScope() { masks::detail::fail_blur_allocations(true); }
  ~FailBlurScope() { masks::detail::fail_blur_allocations(false); }
};


// The red 8 by 8 content is just a carrier. The tests pass the canvas rectangle separately, and it
// may be larger than the layer's pixels.
Layer masked_layer(std::optional<LayerMask> pm, std::optional<VectorMask> vm) {
  Layer l = raster("l", surface_of(test::rgba_format(), Rect{0, 0, 8, 8}, solid({1, 0, 0, 1})));
  l.mask = std::move(pm);
  l.vector_mask = std::move(vm);
  return l;
}

std::vector<float> read(const Surface& s, const Rect& r) {
  std::vector<float> out;
  s.read_region_into(r, out);
  return out;
}

// Independent blur: three passes of a (2r+1) box per axis, line ends repeated, in double.
std::vector<double> oracle_blur(std::vector<double> v, std::size_t w, std::size_t h, std::size_t r) {
  // `index` maps a line number and a position on that line to an offset in v, so one routine
  // serves both rows and columns.
  auto pass = [&](std::size_t n, std::size_t lines, auto index) {
    std::vector<double> line(n), out(n);
    for (std::size_t l = 0; l < lines; ++l) {
      for (std::size_t k = 0; k < n; ++k) line[k] = v[index(l, k)];
      for (int p = 0; p < 3; ++p) {
        // Each box pass reads `line` and writes `out`. Writing in place would feed already
        // averaged samples into the next sums.
        for (std::size_t k = 0; k < n; ++k) {
          double s = 0.0;
          // The bounds are signed because k - r can fall below zero. With r = 2 and k = 0, j runs
          // from -2 to 2 and the clamp takes sample 0 three times, then samples 1 and 2.
          for (std::int64_t j = std::int64_t(k) - std::int64_t(r); j <= std::int64_t(k + r); ++j)
            s += line[std::clamp<std::int64_t>(j, 0, std::int64_t(n) - 1)];
          // Repeated end samples count as full members of the box, so the divisor stays 2r + 1 at
          // the edges and a constant line keeps its value.
          out[k] = s / double(2 * r + 1);
        }
        line = out;
      }
      for (std::size_t k = 0; k < n; ++k) v[index(l, k)] = line[k];
    }
  };
  // Rows first: h lines of w samples, next to each other in memory. The second call takes w
  // columns of h samples, stepping by w, and works on the result of the first.
  pass(w, h, [w](std::size_t l, std::size_t k) { return l * w + k; });
  pass(h, w, [w](std::size_t l, std::size_t k) { return k * w + l; });
  return v;
}

std::vector<float> ramp_values(std::size_t n) {
  std::vector<float> v(n);
  // Scrambles the order while staying within 0 to 1: the first values are 0, 919/999 and 838/999.
  // As 7919 and 1000 share no factor, 1000 different values appear before the sequence repeats.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
  return v;
}

// ---- Blur -------------------------------------------------------------------------------

TEST(MaskBlur, BoxRadiusFromSigma) {
  // 0.86 and 0.87 sit on either side of a step: sqrt(3.96) floors to 1 and gives radius 0,
  // sqrt(4.03) floors to 2 and gives radius 1. For -3 the bare formula would give 3, but sigmas
  // that are not positive, and NaN, must mean no blur.
  const struct {
    float sigma;
    std::size_t radius;
  } cases[] = {{0.5f, 0}, {0.86f, 0}, {0.87f, 1}, {1.0f, 1}, {2.0f, 2}, {10.0f, 10},
               {0.0f, 0}, {-3.0f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    // b = floor(sqrt(4 sigma^2 + 1)), r = floor(b / 2)
    EXPECT_EQ(masks::box_radius(c.sigma), c.radius) << c.sigma;
  }
}

TEST(MaskBlur, MatchesBruteForceBoxes) {
  const std::size_t w = 37, h = 23;
  const std::vector<float> src = ramp_values(w * h);
  // Sigma 40 gives radius 40, a box of 81 samples over lines of 37 and 23, so both ends are
  // clamped in every sum.
  for (float sigma : {1.0f, 2.5f, 9.0f, 40.0f}) {  // 40: the box is wider than the buffer
    std::vector<float> v = src;
    // The blur works in place, so each run starts from a fresh copy of src.
    EXPECT_TRUE(masks::gaussian(v.data(), v.size(), w, h, sigma));
    const std::vector<double> want =
        oracle_blur(std::vector<double>(src.begin(), src.end()), w, h, masks::box_radius(sigma));
    // The reference adds up in double and the blur returns floats, hence a tolerance here, while
    // the two float versions below must agree bit for bit.
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(v[i], want[i], 2e-5) << sigma << " @" << i;

    std::vector<float> seq = src;
    EXPECT_TRUE(masks::gaussian_sequential(seq.data(), seq.size(), w, h, masks::box_radius(sigma)));
    EXPECT_EQ(0, std::memcmp(seq.data(), v.data(), v.size() * sizeof(float))) << sigma;
  }
}

TEST(MaskBlur, ThreadedRowsEqualOneThread) {
  // Above 65,535 samples the rows are split over threads; the result must not change.
  const std::size_t w = 300, h = 260;
  // 300 by 260 is 78,000 samples, enough to take the threaded path.
  const std::vector<float> src = ramp_values(w * h);
  std::vector<float> v = src;
  ASSERT_TRUE(masks::gaussian(v.data(), v.size(), w, h, 3.0f));
  std::vector<float> seq = src;
  ASSERT_TRUE(masks::gaussian_sequential(seq.data(), seq.size(), w, h, masks::box_radius(3.0f)));
  // Compares bytes rather than using a tolerance, so a sum that depended on how the rows were
  // divided would show up.
  EXPECT_EQ(0, std::memcmp(seq.data(), v.data(), v.size() * sizeof(float)));
}

TEST(MaskBlur, RefusesMismatchedShapesAndReportsMissingBuffers) {
  std::vector<float> v = ramp_values(12);
  const std::vector<float> before = v;
  // 5 by 2 asks for 10 samples while v holds 12. Each of these three calls has to leave the data
  // as it was.
  masks::gaussian(v.data(), v.size(), 5, 2, 3.0f);  // length != w * h
  masks::gaussian(v.data(), v.size(), 0, 12, 3.0f);
  masks::gaussian(v.data(), v.size(), 4, 3, 0.5f);  // radius 0
  EXPECT_EQ(v, before);
  const FailBlurScope fail;
  // Sigma 3 has radius 3, so buffers are needed and their absence is reported as false. The
  // samples must stay intact, because a combined mask may still be served from them.
  EXPECT_FALSE(masks::gaussian(v.data(), v.size(), 4, 3, 3.0f));
  EXPECT_EQ(v, before);
}

// ---- Combination ------------------------------------------------------------------------

TEST(CombinedMask, FeatherDecidesWhetherThereIsOne) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 40, 30};
  const Rect block{10, 10, 20, 20};
  // A feather of zero, NaN or infinity on a lone pixel mask counts as no feather, and then no
  // combined mask is made.
  EXPECT_FALSE(masks::combined_mask(masked_layer(pmask(1, block, 0, 0.0f), {}), canvas));
  EXPECT_FALSE(masks::combined_mask(masked_layer(pmask(1, block, 0, NAN), {}), canvas));
  EXPECT_FALSE(masks::combined_mask(masked_layer(pmask(1, block, 0, INFINITY), {}), canvas));
  LayerMask off = pmask(1, block, 0, 4.0f);
  // A disabled mask is treated as absent, even though its feather of 4 would otherwise call for a
  // combined mask.
  off.enabled = false;
  EXPECT_FALSE(masks::combined_mask(masked_layer(off, {}), canvas));

  // Feather 0.5: a combined mask whose blur does nothing.
  const Layer half = masked_layer(pmask(1, block, 0, 0.5f), {});
  const auto s = masks::combined_mask(half, canvas);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->format, (PixelFormat{ColorMode::Grayscale, SampleType::U16, false}));
  std::vector<float> want;
  half.mask->values_into(canvas, want);
  // The mask holds just 0 and 1, which 16-bit samples store exactly, so the values can be compared
  // without a tolerance.
  EXPECT_EQ(read(*s, canvas), want);
}

TEST(CombinedMask, HugeFeatherActsAs1000) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 48, 40};
  const Rect block{10, 10, 20, 20};
  const auto a = masks::combined_mask(masked_layer(pmask(1, block, 0, 5000.0f), {}), canvas);
  const auto b = masks::combined_mask(masked_layer(pmask(1, block, 0, 1000.0f), {}), canvas);
  ASSERT_TRUE(a && b);
  // Compared exactly: 5000 has to be cut to 1000 before the blur, not merely look similar after
  // it.
  EXPECT_EQ(read(*a, canvas), read(*b, canvas));
}

TEST(CombinedMask, BackgroundValues) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 32, 32};
  // A pixel far outside the canvas, so reading it returns the surface's default sample rather than
  // a stored tile.
  const Rect far{2000, 2000, 2001, 2001};
  struct Case {
    const char* name;
    std::optional<LayerMask> pm;
    std::optional<VectorMask> vm;
    float background;
  };
  // Density pulls a mask value towards 1. Fully hidden at density 0.5 leaves 0.5, and at density
  // 0.25, as in the third case, leaves 0.75.
  LayerMask hide = LayerMask::hide_all();
  hide.density = 0.5f;
  hide.feather = 3.0f;
  std::vector<Case> cases{
      {"empty path", {}, vmask(Path{}), 1.0f},
      {"empty inverted path", {}, vmask(Path{{}, FillRule::NonZero, true}), 0.0f},
      {"empty path with density", {}, vmask(Path{{}, FillRule::NonZero, true}, 0.0f, 0.25f), 0.75f},
      {"hide-all at half density", hide, {}, 0.5f},
      {"empty path times hide-all", hide, vmask(Path{}), 0.5f},
  };
  for (const Case& c : cases) {
    const auto s = masks::combined_mask(masked_layer(c.pm, c.vm), canvas);
    ASSERT_TRUE(s) << c.name;
    // A mask with one value everywhere is held by the default sample alone, without any tiles.
    EXPECT_TRUE(s->tiles.empty()) << c.name;
    // 0.5 and 0.75 fall between two 16-bit steps (0.5 is 32767.5 of 65535), so one step of
    // rounding is allowed.
    EXPECT_NEAR(read(*s, far)[0], c.background, 1.0 / 65535) << c.name;
  }
}

TEST(CombinedMask, FeatheredVectorMaskIsItsBlurredCoverage) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 90, 70};
  const float sigma = 2.5f;
  const VectorMask vm = vmask(box_path(20.3, 15.5, 50.7, 41.2), sigma);
  const auto s = masks::combined_mask(masked_layer({}, vm), canvas);
  ASSERT_TRUE(s);
  // The stored region: control bounds, 2 pixels out, then ceil(3 sigma) + 2 more, within
  // the requested rectangle; the blur repeats that region's edge samples.
  const std::int32_t g = 2 + static_cast<std::int32_t>(std::ceil(3.0 * sigma)) + 2;
  // For sigma 2.5 the margin g is 2 + 8 + 2 = 12, which makes the region x 8 to 63 and y 3 to 54.
  // That leaves row 0 outside it for the last check.
  const Rect region = Rect::intersect(Rect{20 - g, 15 - g, 51 + g, 42 + g}, canvas);
  // Coverage is taken over exactly this region, so that the reference blur repeats the same edge
  // samples as the code under test.
  const std::vector<float> cov = vector_mask_values(vm, region);
  const auto w = static_cast<std::size_t>(region.width()), h = static_cast<std::size_t>(region.height());
  const std::vector<double> want =
      oracle_blur(std::vector<double>(cov.begin(), cov.end()), w, h, masks::box_radius(sigma));
  const std::vector<float> got = read(*s, region);
  // Allows one 16-bit step for storage, plus a little for the float arithmetic of the blur.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1.0 / 65535 + 1e-5) << i;
  // Outside the region: the far value of a normal path, 0.
  for (float v : read(*s, Rect{0, 0, 90, 1})) EXPECT_EQ(v, 0.0f);
}

TEST(CombinedMask, NormalVectorMaskKeepsFarPixelMaskContentOut) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 900, 900};
  const VectorMask vm = vmask(box_path(10, 10, 30, 30), 1.0f);
  // The pixel mask hides a block near (600, 600), where the vector mask is already 0. The product
  // there is 0 whatever the pixel mask holds, so no tile should be stored for it.
  const Layer l = masked_layer(pmask(1, Rect{600, 600, 610, 610}, 0, 2.0f), vm);
  const auto s = masks::combined_mask(l, canvas);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->tiles.contains(TileCoord{2, 2}));
  EXPECT_EQ(read(*s, Rect{605, 605, 606, 606})[0], 0.0f);
  // Inside the vector shape, away from its edge, the pixel mask (1 there) shows whole.
  EXPECT_NEAR(read(*s, Rect{20, 20, 21, 21})[0], 1.0f, 1.0 / 65535);
}

TEST(CombinedMask, PixelMaskBlurTimesVectorCoverage) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 64, 48};
  // A sharp square covering the whole canvas and a feathered pixel-mask block: the result
  // is the blurred pixel mask.
  const VectorMask vm = vmask(box_path(-100, -100, 200, 200));
  // The vector box reaches at least 100 pixels past each canvas edge, so its coverage is 1
  // throughout and drops out of the product.
  const Layer l = masked_layer(pmask(1, Rect{20, 14, 40, 30}, 0, 2.0f), vm);
  const auto s = masks::combined_mask(l, canvas);
  ASSERT_TRUE(s);
  std::vector<float> m;
  l.mask->values_into(canvas, m);
  const std::vector<double> want =
      oracle_blur(std::vector<double>(m.begin(), m.end()), 64, 48, masks::box_radius(2.0f));
  const std::vector<float> got = read(*s, canvas);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1.0 / 65535 + 1e-5) << i;
}

// ---- Cache ------------------------------------------------------------------------------

// The identity of the first stored tile: results of one computation share their tiles.
const Tile* first_tile(const Surface& s) {
  // The pointer is borrowed and identifies a tile just as long as some surface still holds it. Two
  // surfaces without tiles would both give null and compare equal, so callers check for null
  // first.
  return s.tiles.empty() ? nullptr : s.tiles.begin()->second.get();
}

// Each call builds a new mask surface. The eviction test depends on this: layers with equal values
// must still fill separate cache entries.
Layer feathered(float sigma = 2.0f) { return masked_layer(pmask(1, Rect{4, 4, 12, 12}, 0, sigma), {}); }

TEST(MaskCache, HitsShareTheComputedSurfaceAndPurgeEmpties) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 32, 32};
  const Layer l = feathered();
  const auto a = masks::combined_mask(l, canvas);
  ASSERT_TRUE(a && first_tile(*a));
  // One entry counts the 16-bit result as well as the 8-bit source mask it was made from: 131,074
  // + 65,537 = 196,611 bytes.
  const std::uint64_t held = masks::cache_bytes();
  // Result: 2-byte default + one 16-bit tile; source: 1-byte default + one 8-bit tile.
  EXPECT_EQ(held, 2u + 65536u * 2 + 1u + 65536u);
  const auto b = masks::combined_mask(l, canvas);
  EXPECT_EQ(first_tile(*b), first_tile(*a));
  // Another rectangle is another key.
  const auto c = masks::combined_mask(l, Rect{0, 0, 31, 32});
  EXPECT_NE(first_tile(*c), first_tile(*a));

  // purge_cache() returns the bytes it released. The two entries have one tile per surface each,
  // so the total is twice the first.
  EXPECT_EQ(masks::purge_cache(), 2 * held);
  EXPECT_EQ(masks::cache_bytes(), 0u);
  const auto d = masks::combined_mask(l, canvas);
  // `a` still owns its tile, so the new tile cannot have been given the same address, and a
  // different pointer proves a new computation.
  EXPECT_NE(first_tile(*d), first_tile(*a));
  EXPECT_EQ(read(*d, canvas), read(*a, canvas));
}

TEST(MaskCache, ConcurrentRequestsComputeOnce) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 600, 400};
  const Layer l = masked_layer(pmask(1, Rect{100, 100, 400, 300}, 0, 30.0f), {});
  constexpr int kThreads = 8;
  // Holds the threads until all eight have arrived, so that their requests overlap instead of the
  // later ones finding a finished entry.
  std::latch start(kThreads);
  // Sized before the threads start. Each thread writes its own element, so no lock is needed, and
  // the vector must not grow meanwhile.
  std::vector<std::optional<Surface>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = masks::combined_mask(l, canvas);
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(results[0] && first_tile(*results[0]));
  for (int i = 1; i < kThreads; ++i) {
    ASSERT_TRUE(results[i]);
    EXPECT_EQ(first_tile(*results[i]), first_tile(*results[0])) << i;
  }
}

TEST(MaskCache, ComputationRunningAcrossAPurgeIsNotKept) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 600, 400};
  const Layer l = masked_layer(pmask(1, Rect{100, 100, 400, 300}, 0, 40.0f), {});
  std::optional<Surface> early;
  // Ends the wait below if the request finishes before the poll has seen it running. The purge
  // then removes a stored result instead, and the same checks still hold.
  std::atomic<bool> done{false};
  std::thread request([&] {
    early = masks::combined_mask(l, canvas);
    done = true;
  });
  // Wait until the request has registered its computation (a live pending cell), then
  // purge: its result must not be found afterwards.
  for (bool running = false; !running && !done;) {
    running = masks::cache_computing() > 0;
    std::this_thread::yield();
  }
  masks::purge_cache();
  // `early` is written by the other thread without a lock, so it may be read only after the join.
  request.join();
  ASSERT_TRUE(early && first_tile(*early));
  // The finished computation must not put its result back into the cache that was emptied while it
  // ran.
  EXPECT_EQ(masks::cache_bytes(), 0u);
  const auto later = masks::combined_mask(l, canvas);
  EXPECT_NE(first_tile(*later), first_tile(*early));
}

TEST(MaskCache, EvictsLeastRecentlyUsed) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 16, 16};
  LayerList layers;
  // The results are kept, so that their tile blocks cannot be freed and their addresses
  // handed to a recomputation.
  std::vector<Surface> kept;
  std::vector<const Tile*> first;
  // Fills the cache exactly to its entry limit, with layer 0 the oldest.
  for (std::size_t i = 0; i < masks::kMaxEntries; ++i) {
    layers.push_back(feathered());
    kept.push_back(*masks::combined_mask(layers.back(), canvas));
    first.push_back(first_tile(kept.back()));
  }
  // Touch the oldest, so the second becomes the least recently used.
  EXPECT_EQ(first_tile(*masks::combined_mask(layers[0], canvas)), first[0]);
  // One entry over the limit. Layer 0 has just been used, so layer 1 has to make room.
  layers.push_back(feathered());
  masks::combined_mask(layers.back(), canvas);
  EXPECT_EQ(first_tile(*masks::combined_mask(layers[0], canvas)), first[0]);
  EXPECT_EQ(first_tile(*masks::combined_mask(layers[2], canvas)), first[2]);
  // Layer 1 is requested last because its miss stores a new entry and pushes another out. Asked
  // earlier, it could evict layer 2 and spoil that check.
  EXPECT_NE(first_tile(*masks::combined_mask(layers[1], canvas)), first[1]);
}

TEST(MaskCache, UnblurredResultIsServedButNotKept) {
  const PurgeScope purge;
  const Rect canvas{0, 0, 32, 32};
  const Layer l = feathered(3.0f);
  std::vector<float> unblurred;
  l.mask->values_into(canvas, unblurred);
  {
    // The failure is confined to this block, so that the same request below can obtain its
    // buffers.
    const FailBlurScope fail;
    const auto a = masks::combined_mask(l, canvas);
    ASSERT_TRUE(a);
    EXPECT_EQ(read(*a, canvas), unblurred);
    // Keeping the unblurred values would hand them to later requests after memory had become
    // available again.
    EXPECT_EQ(masks::cache_bytes(), 0u);
  }
  // Once buffers can be had, the same request computes the real mask and keeps it.
  const auto b = masks::combined_mask(l, canvas);
  ASSERT_TRUE(b);
  EXPECT_NE(read(*b, canvas), unblurred);
  EXPECT_GT(masks::cache_bytes(), 0u);
}

// ---- Mask values ------------------------------------------------------------------------

TEST(MaskVals, Cases) {
  const PurgeScope purge;
  const auto ctx = Ctx::single_layer(Rect{0, 0, 40, 40});
  const Rect r{5, 6, 25, 19};
  const std::size_t n = static_cast<std::size_t>(r.width() * r.height());

  // A layer without masks yields no vector at all, which differs from a disabled mask: that yields
  // a one for each pixel.
  EXPECT_FALSE(masks::mask_vals(masked_layer({}, {}), r, *ctx));

  LayerMask off = pmask(0, Rect{0, 0, 40, 40}, 0);
  off.enabled = false;
  EXPECT_EQ(masks::mask_vals(masked_layer(off, {}), r, *ctx), std::vector<float>(n, 1.0f));

  // If enabled, this inverted empty path would hide everything, as the check after it shows. Ones
  // here therefore prove that the flag is honoured.
  VectorMask disabled = vmask(Path{{}, FillRule::NonZero, true});
  disabled.enabled = false;
  EXPECT_EQ(masks::mask_vals(masked_layer({}, disabled), r, *ctx), std::vector<float>(n, 1.0f));
  EXPECT_EQ(masks::mask_vals(masked_layer({}, vmask(Path{{}, FillRule::NonZero, true})), r, *ctx),
            std::vector<float>(n, 0.0f));

  // Unfeathered: the pixel mask's values (density applied) times the vector coverage.
  LayerMask half = pmask(0.2f, Rect{10, 10, 20, 15}, 0.9f);
  half.density = 0.5f;
  const VectorMask vm = vmask(box_path(8.5, 7.25, 21.5, 17.75), 0.0f, 0.75f);
  const auto got = masks::mask_vals(masked_layer(half, vm), r, *ctx);
  std::vector<float> want;
  half.values_into(r, want);
  const std::vector<float> cov = vector_mask_values(vm, r);
  // Multiplies the same floats that mask_vals does, so the results can be compared exactly.
  for (std::size_t i = 0; i < n; ++i) want[i] = want[i] * cov[i];
  EXPECT_EQ(got, want);

  // Feathered: windows of the combined mask over the context's canvas.
  half.feather = 2.0f;
  const Layer fl = masked_layer(half, vm);
  // The blur covers the whole canvas and r is then read from it. Blurring r by itself would repeat
  // samples at the edges of r and give values that depend on the window.
  const auto whole = masks::combined_mask(fl, ctx->canvas);
  ASSERT_TRUE(whole);
  EXPECT_EQ(masks::mask_vals(fl, r, *ctx), read(*whole, r));
}

TEST(MaskVals, AppliedMaskHoldsTheValuesTheMaskStageApplies) {
  const PurgeScope purge;
  const auto ctx = Ctx::single_layer(Rect{0, 0, 40, 30});
  const Rect canvas = ctx->canvas;
  LayerMask half = pmask(0.2f, Rect{10, 10, 20, 15}, 0.9f);
  half.density = 0.5f;
  const VectorMask vm = vmask(box_path(8.5, 7.25, 21.5, 17.75), 0.0f, 0.75f);
  // Unfeathered: single-precision samples equal to the stage's values over any window,
  // where the 16-bit combined mask rounds them.
  const Layer l = masked_layer(half, vm);
  const auto applied = masks::applied_mask(l, canvas);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->format.sample, SampleType::F32);
  // Besides the full canvas, one inner window and one that touches the right and bottom edges,
  // since tiles may ask for any part.
  for (const Rect r : {canvas, Rect{5, 3, 17, 21}, Rect{20, 14, 40, 30}})
    EXPECT_EQ(read(*applied, r), masks::mask_vals(l, r, *ctx)) << r.x0 << "," << r.y0;
  const auto combined = masks::combined_mask(l, canvas);
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->format.sample, SampleType::U16);
  EXPECT_NE(read(*combined, canvas), read(*applied, canvas));
  // Feathered (either mask), or a pixel mask alone: the combined mask itself, or nothing.
  LayerMask soft = half;
  soft.feather = 2.0f;
  // The feather sits on the pixel mask in the first layer and on the vector mask in the second.
  // Either one is enough to switch to the 16-bit combined mask.
  for (const Layer& f : {masked_layer(soft, vm), masked_layer(half, vmask(box_path(8.5, 7.25, 21.5, 17.75), 1.5f))}) {
    const auto a = masks::applied_mask(f, canvas);
    const auto c = masks::combined_mask(f, canvas);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->format.sample, SampleType::U16);
    EXPECT_EQ(read(*a, canvas), read(*c, canvas));
  }
  // An unfeathered pixel mask alone has no applied mask. With a feather it gets one, as the next
  // line checks.
  EXPECT_FALSE(masks::applied_mask(masked_layer(half, {}), canvas));
  EXPECT_TRUE(masks::applied_mask(masked_layer(soft, {}), canvas));
}

TEST(MaskVals, VectorMasksCompiledPerContextFollowTheRecord) {
  const auto ctx = Ctx::single_layer(Rect{0, 0, 40, 40});
  const Rect r{0, 0, 40, 40};
  Layer l = masked_layer({}, vmask(box_path(5, 5, 15, 15)));
  const auto a = masks::mask_vals(l, r, *ctx);
  EXPECT_EQ(a, vector_mask_values(*l.vector_mask, r));
  // The same record changed in place must not be answered from the old compilation.
  l.vector_mask->path = box_path(20, 20, 35, 35);
  // The layer and its mask keep their addresses and just the path differs, so an entry found by
  // address alone would return the old box.
  EXPECT_EQ(masks::mask_vals(l, r, *ctx), vector_mask_values(*l.vector_mask, r));
}

}  // namespace
}  // namespace brevanto
