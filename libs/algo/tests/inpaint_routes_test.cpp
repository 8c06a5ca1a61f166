// The completion's fast routes against their plain forms: the level maps against boxes of
// summed-area tables, the onion peel's search in vector lanes against the search of every
// source one at a time, the matching and the vote against their one-at-a-time forms, over
// sizes, radii, masks, channel counts, values with many ties and thread counts. Every
// route must give the same bytes and bits.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/solver.hpp"
#include "algo/tests/hole_fixture.hpp"

namespace brevanto {
namespace inpaint_routes_test {

// A small deterministic generator for the flag patterns.
struct Lcg {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
};

// Flags with excluded, known, source and hole pixels: mostly sources, a few scattered
// others, and a block of holes so that targets gather.
std::vector<std::uint8_t> mixed_flags(std::size_t w, std::size_t h, std::uint64_t seed) {
  Lcg g{seed};
  std::vector<std::uint8_t> f(w * h);
  for (auto& v : f) {
    const std::uint32_t u = g.next() % 100;
    v = u < 4 ? 0 : u < 8 ? 1 : u < 11 ? 3 : 2;
  }
  for (std::size_t y = h / 3; y < h / 2; ++y)
    for (std::size_t x = w / 4; x < w / 2; ++x) f[y * w + x] = 3;
  return f;
}

// The plain maps: a box of the summed-area tables of sources and holes at every pixel.
inpaint::LevelMaps boxed_maps(std::size_t w, std::size_t h, const std::vector<std::uint8_t>& flags, std::size_t r) {
  std::vector<std::uint8_t> hole(w * h), source(w * h);
  for (std::size_t i = 0; i < w * h; ++i) hole[i] = flags[i] == 3, source[i] = flags[i] == 2;
  const auto ht = inpaint::integral(w, h, hole), st = inpaint::integral(w, h, source);
  const std::size_t stride = w + 1;
  auto box = [&](const std::vector<std::int32_t>& t, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    return t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0];
  };
  const std::size_t p = 2 * r + 1;
  inpaint::LevelMaps m;
  m.valid.assign(w * h, 0);
  m.target.assign(w * h, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      if (x >= r && x + r < w && y >= r && y + r < h &&
          box(st, x - r, y - r, x + r + 1, y + r + 1) == static_cast<std::int32_t>(p * p))
        m.valid[y * w + x] = 1;
      const std::size_t x0 = x >= r ? x - r : 0, y0 = y >= r ? y - r : 0;
      m.target[y * w + x] = box(ht, x0, y0, std::min(x + r + 1, w), std::min(y + r + 1, h)) != 0;
    }
  return m;
}

TEST(InpaintRoutes, LevelMapsMatchSummedAreaBoxes) {
  struct Size {
    std::size_t w, h;
  };
  const Size sizes[] = {{1, 1}, {5, 3}, {7, 7}, {9, 40}, {40, 30}, {150, 140}};
  for (const Size& s : sizes)
    for (const std::size_t r : {1u, 3u, 4u})
      for (const std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h << " r " << r << " seed " << seed);
        std::vector<std::uint8_t> flags = mixed_flags(s.w, s.h, seed);
        if (seed == 2)  // a solid source field around the holes: valid centres exist
          for (auto& f : flags) f = f == 3 ? 3 : 2;
        const inpaint::LevelMaps want = boxed_maps(s.w, s.h, flags, r);
        for (const int threads : {1, 3, 8}) {
          SCOPED_TRACE(threads);
          std::optional<inpaint::LevelMaps> got;
          tbb::task_arena(threads).execute([&] { got = inpaint::level_maps(s.w, s.h, flags, r, {}); });
          ASSERT_TRUE(got);
          EXPECT_EQ(got->valid, want.valid);
          EXPECT_EQ(got->target, want.target);
        }
      }
  // A cancel check that answers true gives none.
  const std::vector<std::uint8_t> flags = mixed_flags(40, 40, 3);
  EXPECT_FALSE(inpaint::level_maps(40, 40, flags, 3, [] { return true; }));
}

// The onion peel alone (no iterations after it) with the search in lanes and one source at
// a time.
std::vector<float> peeled(std::size_t w, std::size_t h, std::size_t channels, const std::vector<float>& img,
                          const std::vector<std::uint8_t>& flags, bool lanes, int threads, unsigned radius) {
  inpaint::CompletionParams params;
  params.radius = radius;
  params.coarse_iterations = 0;
  params.peel_lanes = lanes;
  std::vector<float> out;
  tbb::task_arena(threads).execute([&] {
    auto r = inpaint::complete_masked(w, h, channels, img, flags, params, interrupt::never());
    EXPECT_TRUE(r && *r);
    if (r && *r) out.assign((*r)->begin(), (*r)->end());
  });
  return out;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) b[i] = std::bit_cast<std::uint32_t>(v[i]);
  return b;
}

// A solver over one level of w x h: the maps' valid centres and targets, the caller's
// picture and flags (borrowed), without colour adaptation, every pixel usable unless
// `excluded`; with `list_sources` its source list is the valid centres in raster order.
inpaint::Solver solver_over(const inpaint::LevelMaps& maps, std::vector<float>& image,
                            const std::vector<std::uint8_t>& flags, std::size_t w, std::size_t h,
                            std::size_t channels, std::int32_t radius, bool excluded, bool list_sources) {
  inpaint::Solver so;
  so.valid = maps.valid;
  so.target = maps.target;
  if (list_sources)
    for (std::size_t i = 0; i < w * h; ++i)
      if (so.valid[i]) so.sources.push_back({static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w)});
  so.image = image;
  so.flags = flags;
  so.width = w, so.height = h, so.channels = channels, so.radius = radius;
  so.full = !excluded;
  return so;
}

// The costs' bits after each of `passes` matching passes (`pass(field, cost, k)`, after the
// costs of a field seeded from the sources by `seed`) on `threads` threads, and the field's
// positions at the end.
template <class Pass>
std::pair<std::vector<std::uint32_t>, std::vector<std::int32_t>> matching_trail(inpaint::Solver& so, std::uint64_t seed,
                                                                               int threads, std::uint64_t passes,
                                                                               const Pass& pass) {
  std::vector<inpaint::Pos> field(so.width * so.height);
  Lcg g{seed};
  for (auto& f : field) f = so.sources[g.next() % so.sources.size()];
  std::vector<float> cost(so.width * so.height, std::numeric_limits<float>::infinity());
  std::vector<std::uint32_t> trail;
  tbb::task_arena(threads).execute([&] {
    so.costs(field, cost);
    for (std::uint64_t k = 0; k < passes; ++k) {
      pass(field, cost, k);
      const auto b = bits(cost);
      trail.insert(trail.end(), b.begin(), b.end());
    }
  });
  std::vector<std::int32_t> where;
  for (const auto& f : field) where.push_back(f.x), where.push_back(f.y);
  return std::pair{trail, where};
}

TEST(InpaintRoutes, PeelInLanesPicksTheSourcesOfTheOneAtATimeSearch) {
  enum class Values { Texture, Coarse, Flat };
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    Values values;
    bool scattered;  // excluded and known pixels about the picture, a ragged hole
    unsigned radius = 3;
  };
  const Case cases[] = {
      {"texture, 3 channels", 48, 40, 3, Values::Texture, false},
      {"texture, 4 channels, ragged", 61, 53, 4, Values::Texture, true},
      {"four grey levels (ties), 3 channels, ragged", 57, 45, 3, Values::Coarse, true},
      {"four grey levels (ties), 4 channels", 50, 50, 4, Values::Coarse, false},
      {"flat (every source ties), 3 channels", 44, 38, 3, Values::Flat, false},
      {"texture, 1 channel", 45, 41, 1, Values::Texture, true},
      // Small patches: runs of sources broken by two or three centres, and rows that join.
      {"texture, 3 channels, radius 1, ragged", 47, 43, 3, Values::Texture, true, 1},
      {"four grey levels (ties), 4 channels, radius 1", 39, 37, 4, Values::Coarse, false, 1},
      {"texture, 4 channels, radius 2, ragged", 52, 46, 4, Values::Texture, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    for (float& v : img) {
      if (c.values == Values::Coarse) v = std::round(v * 3.0f) / 3.0f;
      if (c.values == Values::Flat) v = 0.25f;
    }
    std::vector<std::uint8_t> flags(c.w * c.h, 2);
    const std::size_t hx = c.w / 3, hy = c.h / 3;
    for (std::size_t y = hy; y < hy + 13; ++y)
      for (std::size_t x = hx; x < hx + 15; ++x) flags[y * c.w + x] = 3;
    if (c.scattered) {
      Lcg g{c.w * 31 + c.h};
      for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::uint32_t u = g.next() % 100;
        if (flags[i] == 2 && u < 3) flags[i] = u == 0 ? 0 : 1;
        if (flags[i] == 2 && u >= 97) {  // hole pixels about the block's edge
          const std::size_t x = i % c.w, y = i / c.w;
          if (x + 3 >= hx && x < hx + 18 && y + 3 >= hy && y < hy + 16) flags[i] = 3;
        }
      }
    }
    const std::vector<float> one = peeled(c.w, c.h, c.channels, img, flags, false, 1, c.radius);
    ASSERT_EQ(one.size(), img.size());
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(bits(peeled(c.w, c.h, c.channels, img, flags, true, threads, c.radius)), bits(one));
    }
    // The peel filled the hole: some hole sample changed from the picture's.
    bool changed = false;
    for (std::size_t i = 0; i < flags.size() && !changed; ++i)
      if (flags[i] == 3)
        for (std::size_t k = 0; k < c.channels; ++k) changed |= one[i * c.channels + k] != img[i * c.channels + k];
    EXPECT_TRUE(changed || c.values == Values::Flat);
  }
}


// Matching passes with colour adaptation, the target's own sums made once a pixel and in
// every distance: the same fields and costs, pass after pass.
TEST(InpaintRoutes, MatchingWithTheTargetSumsMadeOnceGivesTheSameFieldAndCosts) {
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    std::int32_t radius;
    bool excluded;  // a few flag-0 pixels (the split never applies)
  };
  const Case cases[] = {
      {"3 channels, radius 3", 150, 120, 3, 3, false},
      {"4 channels, radius 2", 131, 127, 4, 2, false},
      {"3 channels, radius 1, small level", 40, 37, 3, 1, false},
      {"1 channel", 90, 80, 1, 3, false},
      {"3 channels with excluded pixels", 120, 110, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    std::vector<std::uint8_t> flags(c.w * c.h, 2);
    for (std::size_t y = c.h / 3; y < c.h / 3 + 20; ++y)
      for (std::size_t x = c.w / 4; x < c.w / 4 + 24; ++x) flags[y * c.w + x] = 3;
    if (c.excluded)
      for (std::size_t i = 7; i < flags.size(); i += 97) flags[i] = flags[i] == 3 ? 3 : 0;
    auto run = [&](bool split, int threads) {
      std::vector<float> image = img;
      const auto maps = inpaint::level_maps(c.w, c.h, flags, static_cast<std::size_t>(c.radius), {});
      inpaint::Solver so = solver_over(*maps, image, flags, c.w, c.h, c.channels, c.radius, c.excluded, true);
      so.gain_min = 0.9f, so.gain_max = 1.1f, so.bias = 0.04f;
      so.split_target = split;
      return matching_trail(so, c.w * 7 + c.channels, threads, 3, [&](auto& field, auto& cost, std::uint64_t pass) {
        so.patchmatch(field, cost, 11, pass, pass == 0 ? static_cast<std::int32_t>(c.w) : 9);
      });
    };
    const auto plain = run(false, 1);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      const auto split = run(true, threads);
      EXPECT_EQ(split.first, plain.first);
      EXPECT_EQ(split.second, plain.second);
    }
  }
}

// Matching passes with the rows of every band as a pipeline on the pool and with a band a
// task: the same fields and costs, pass after pass, over both scan directions, holes
// narrower than the columns a row publishes at a time, levels of many bands, excluded
// pixels, colour adaptation on and off, channel counts and thread counts.
TEST(InpaintRoutes, MatchingWithTheRowsPipelinedGivesTheFieldAndCostsOfTheBands) {
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    std::int32_t radius;
    std::size_t hx, hy, hw, hh;  // the hole block
    bool excluded, adapt;
  };
  const Case cases[] = {
      {"3 channels, adapted, radius 3", 150, 120, 3, 3, 37, 40, 24, 20, false, true},
      {"4 channels, plain, radius 2, excluded pixels, a short last band", 131, 127, 4, 2, 30, 20, 40, 105, true, false},
      {"1 channel, adapted, a hole two columns wide", 130, 140, 1, 1, 60, 10, 2, 100, false, true},
      {"3 channels, plain, a hole one row high", 200, 90, 3, 3, 20, 50, 150, 1, false, false},
      {"3 channels, adapted, excluded pixels, tall hole", 120, 260, 3, 3, 50, 8, 30, 240, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    std::vector<std::uint8_t> flags(c.w * c.h, 2);
    for (std::size_t y = c.hy; y < c.hy + c.hh; ++y)
      for (std::size_t x = c.hx; x < c.hx + c.hw; ++x) flags[y * c.w + x] = 3;
    if (c.excluded)
      for (std::size_t i = 7; i < flags.size(); i += 97) flags[i] = flags[i] == 3 ? 3 : 0;
    const auto maps = inpaint::level_maps(c.w, c.h, flags, static_cast<std::size_t>(c.radius), {});
    ASSERT_TRUE(maps);
    auto run = [&](bool pipeline, int threads) {
      std::vector<float> image = img;
      inpaint::Solver so = solver_over(*maps, image, flags, c.w, c.h, c.channels, c.radius, c.excluded, true);
      if (c.adapt) so.gain_min = 0.9f, so.gain_max = 1.1f, so.bias = 0.04f;
      so.pipeline = pipeline;
      return matching_trail(so, c.w * 3 + c.h + c.channels, threads, 4, [&](auto& field, auto& cost, std::uint64_t pass) {
        so.patchmatch(field, cost, 5 + pass, pass, pass == 0 ? static_cast<std::int32_t>(c.h) : 7);
      });
    };
    const auto bands = run(false, 1);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      const auto rows = run(true, threads);
      EXPECT_EQ(rows.first, bands.first);
      EXPECT_EQ(rows.second, bands.second);
    }
  }
}

// A cancel check that answers true during a pipelined pass: the pass ends (no row waits on
// a row that was skipped).
TEST(InpaintRoutes, PipelinedMatchingEndsWhenCancelledPartWay) {
  const std::size_t w = 160, h = 200;
  const std::vector<float> img = hole_fixture::texture(w, h, 3);
  std::vector<std::uint8_t> flags(w * h, 2);
  for (std::size_t y = 20; y < 180; ++y)
    for (std::size_t x = 50; x < 110; ++x) flags[y * w + x] = 3;
  const auto maps = inpaint::level_maps(w, h, flags, 3, {});
  ASSERT_TRUE(maps);
  for (const int after : {0, 1, 5, 13, 40}) {
    SCOPED_TRACE(after);
    std::vector<float> image = img;
    inpaint::Solver so = solver_over(*maps, image, flags, w, h, 3, 3, false, false);
    std::vector<inpaint::Pos> field(w * h, inpaint::Pos{30, 10});
    std::vector<float> cost(w * h, std::numeric_limits<float>::infinity());
    std::atomic<int> calls{0};
    // From the after-th call on the answers alternate, so that a row's band predecessor
    // is skipped while the row itself runs.
    so.should_stop = [&] {
      const int k = calls.fetch_add(1);
      return k >= after && k % 2 == 0;
    };
    tbb::task_arena(8).execute([&] { so.patchmatch(field, cost, 3, 0, static_cast<std::int32_t>(h)); });
    EXPECT_GT(calls.load(), after);
  }
}

// The vote with its hole pixels summed two at a time and one at a time: the same image
// bits, with colour adaptation and without, over channel counts, holes that leave a row's
// last hole pixel alone, excluded pixels and thread counts.
TEST(InpaintRoutes, VoteOnPairsOfHolePixelsGivesTheImageOfTheOneAtATimeVote) {
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    std::int32_t radius;
    bool adapt, scattered;
  };
  const Case cases[] = {
      {"3 channels, adapted", 150, 120, 3, 3, true, false},
      {"4 channels, plain, radius 2", 131, 127, 4, 2, false, false},
      {"3 channels, plain, ragged hole and excluded pixels", 97, 83, 3, 3, false, true},
      {"4 channels, adapted, ragged hole and excluded pixels", 101, 90, 4, 1, true, true},
      {"1 channel, adapted", 60, 50, 1, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    std::vector<std::uint8_t> flags(c.w * c.h, 2);
    for (std::size_t y = c.h / 3; y < c.h / 3 + 21; ++y)
      for (std::size_t x = c.w / 4; x < c.w / 4 + 23; ++x) flags[y * c.w + x] = 3;
    if (c.scattered) {
      Lcg g{c.w * 13 + c.h};
      for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::uint32_t u = g.next() % 100;
        if (flags[i] == 2 && u < 4) flags[i] = u == 0 ? 0 : 1;
        if (flags[i] == 3 && u >= 80) flags[i] = 1;  // rows with an odd count of hole pixels
      }
    }
    const auto maps = inpaint::level_maps(c.w, c.h, flags, static_cast<std::size_t>(c.radius), {});
    ASSERT_TRUE(maps);
    std::vector<inpaint::Pos> sources;
    for (std::size_t i = 0; i < c.w * c.h; ++i)
      if (maps->valid[i]) sources.push_back({static_cast<std::int32_t>(i % c.w), static_cast<std::int32_t>(i / c.w)});
    ASSERT_FALSE(sources.empty());
    Lcg g{c.w * 5 + c.channels};
    std::vector<inpaint::Pos> field(c.w * c.h);
    for (auto& f : field) f = sources[g.next() % sources.size()];
    auto run = [&](bool pairs, int threads) {
      std::vector<float> image = img;
      inpaint::Solver so = solver_over(*maps, image, flags, c.w, c.h, c.channels, c.radius, c.scattered, false);
      if (c.adapt) so.gain_min = 0.9f, so.gain_max = 1.1f, so.bias = 0.04f;
      so.pair_pixels = pairs;
      std::vector<float> cost(c.w * c.h, std::numeric_limits<float>::infinity());
      tbb::task_arena(threads).execute([&] {
        so.costs(field, cost);
        so.vote(field, cost);
        so.vote(field, cost);  // a second vote reads the first one's pixels
      });
      return bits(image);
    };
    const auto one = run(false, 1);
    EXPECT_NE(one, bits(img));
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(run(true, threads), one);
    }
  }
}

// Flags for whole completions: sources about a hole of bw x bh at (x0, y0); ragged adds
// excluded and known pixels about the picture (where a carried field entry lands on no
// valid centre and the pixel draws) and hole pixels about the block's edge.
std::vector<std::uint8_t> completion_flags(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0,
                                           std::size_t bw, std::size_t bh, bool ragged) {
  std::vector<std::uint8_t> flags(w * h, 2);
  for (std::size_t y = y0; y < y0 + bh; ++y)
    for (std::size_t x = x0; x < x0 + bw; ++x) flags[y * w + x] = 3;
  if (ragged) {
    Lcg g{w * 17 + h};
    for (std::size_t i = 0; i < flags.size(); ++i) {
      const std::uint32_t u = g.next() % 100;
      const std::size_t x = i % w, y = i / w;
      if (flags[i] == 2 && u < 3) flags[i] = u == 0 ? 0 : 1;
      if (flags[i] == 2 && u >= 96 && x + 4 >= x0 && x < x0 + bw + 4 && y + 4 >= y0 && y < y0 + bh + 4) flags[i] = 3;
    }
  }
  return flags;
}

std::vector<float> completed(std::size_t w, std::size_t h, std::size_t channels, const std::vector<float>& img,
                             const std::vector<std::uint8_t>& flags, const inpaint::CompletionParams& params,
                             int threads) {
  std::vector<float> out;
  tbb::task_arena(threads).execute([&] {
    auto r = inpaint::complete_masked(w, h, channels, img, flags, params, interrupt::never());
    EXPECT_TRUE(r && *r);
    if (r && *r) out.assign((*r)->begin(), (*r)->end());
  });
  return out;
}

// The match field's random entries drawn by rows on the pool and in one pass in raster
// order: the same completion, over sizes, radii, holes (a large one whose coarsest level
// draws every entry, ragged ones whose finer levels draw where the carried entry fails),
// channel counts and thread counts.
TEST(InpaintRoutes, FieldDrawnByRowsGivesTheCompletionOfTheRasterPass) {
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    unsigned radius;
    std::size_t x0, y0, bw, bh;
    bool ragged;
  };
  const Case cases[] = {
      {"3 channels, radius 3, block", 120, 100, 3, 3, 40, 30, 44, 36, false},
      {"4 channels, radius 2, ragged", 97, 90, 4, 2, 30, 28, 33, 30, true},
      {"1 channel, radius 1, ragged", 70, 64, 1, 1, 20, 17, 26, 22, true},
      {"3 channels, radius 1, wide ragged hole", 140, 60, 3, 1, 12, 20, 110, 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    const std::vector<std::uint8_t> flags = completion_flags(c.w, c.h, c.x0, c.y0, c.bw, c.bh, c.ragged);
    inpaint::CompletionParams params;
    params.radius = c.radius;
    params.coarse_iterations = 4;
    params.min_iterations = 2;
    params.gain = {0.9f, 1.1f};
    params.bias = 0.04f;
    ASSERT_GT(inpaint::plan(c.w, c.h, std::max(c.bw, c.bh), params).size(), 1u);
    params.seed_rows = false;
    const std::vector<float> raster = completed(c.w, c.h, c.channels, img, flags, params, 1);
    ASSERT_EQ(raster.size(), img.size());
    params.seed_rows = true;
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(bits(completed(c.w, c.h, c.channels, img, flags, params, threads)), bits(raster));
    }
  }
}

// The copy of the picture into the result and the finer levels' maps made beside the
// coarsest level's first fill, and made before the pyramid and level by level: the same
// completion, over sizes, radii, channel counts, holes, a
// coarsest level filled by the onion peel and one without sources (an excluded grid that
// no 5 x 5 window of the coarser level misses: the membrane), a plan of one level, and
// thread counts.
TEST(InpaintRoutes, WorkBesideTheFirstFillGivesTheCompletionOfTheWorkInTurn) {
  struct Case {
    const char* name;
    std::size_t w, h, channels;
    unsigned radius;
    std::size_t x0, y0, bw, bh;
    bool ragged, grid;
  };
  const Case cases[] = {
      {"3 channels, radius 3, block", 120, 100, 3, 3, 40, 30, 44, 36, false, false},
      {"4 channels, radius 2, ragged", 97, 90, 4, 2, 30, 28, 33, 30, true, false},
      {"1 channel, radius 1, ragged", 70, 64, 1, 1, 20, 17, 26, 22, true, false},
      {"3 channels, radius 2, membrane on the coarsest level", 120, 100, 3, 2, 40, 30, 40, 36, false, true},
      {"2 channels, radius 3, one level", 60, 50, 2, 3, 20, 20, 12, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> img = hole_fixture::texture(c.w, c.h, c.channels);
    std::vector<std::uint8_t> flags = completion_flags(c.w, c.h, c.x0, c.y0, c.bw, c.bh, c.ragged);
    if (c.grid)
      for (std::size_t y = 0; y < c.h; y += 6)
        for (std::size_t x = 0; x < c.w; x += 6)
          if (flags[y * c.w + x] == 2) flags[y * c.w + x] = 0;
    inpaint::CompletionParams params;
    params.radius = c.radius;
    params.coarse_iterations = 4;
    params.min_iterations = 2;
    params.gain = {0.9f, 1.1f};
    params.bias = 0.04f;
    params.beside_first_fill = false;
    const std::vector<float> first = completed(c.w, c.h, c.channels, img, flags, params, 1);
    ASSERT_EQ(first.size(), img.size());
    params.beside_first_fill = true;
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(bits(completed(c.w, c.h, c.channels, img, flags, params, threads)), bits(first));
    }
  }
}

// The k-th smallest of values in rows found by bits on the pool against std::nth_element
// over the gathered values: spreads, many ties, zeros of both signs, subnormals, negative
// and huge values, empty rows, a single value, every k near the ends and the middle, and
// thread counts.
TEST(InpaintRoutes, KthSmallestByBitsGivesTheValueOfNthElement) {
  enum class Kind { Spread, Ties, Zeros, Tiny, Signed, Huge };
  struct Case {
    const char* name;
    Kind kind;
    std::size_t rows, stride;
  };
  const Case cases[] = {
      {"costs in [0, 1)", Kind::Spread, 40, 53},  {"four values (ties)", Kind::Ties, 33, 40},
      {"zeros of both signs", Kind::Zeros, 20, 17}, {"subnormals", Kind::Tiny, 25, 31},
      {"negative and positive", Kind::Signed, 30, 29}, {"huge and small", Kind::Huge, 18, 64},
      {"one row", Kind::Spread, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lcg g{c.rows * 977 + c.stride};
    std::vector<float> values(c.rows * c.stride, std::numeric_limits<float>::quiet_NaN());
    std::vector<std::size_t> counts(c.rows);
    std::size_t total = 0;
    for (std::size_t j = 0; j < c.rows; ++j) {
      counts[j] = j % 7 == 3 ? 0 : g.next() % (c.stride + 1);  // some rows empty, some full
      if (c.rows == 1) counts[j] = c.stride;
      for (std::size_t i = 0; i < counts[j]; ++i) {
        const float u = static_cast<float>(g.next() % 1000000) / 1000000.0f;
        float v = u;
        if (c.kind == Kind::Ties) v = static_cast<float>(g.next() % 4) * 0.25f;
        if (c.kind == Kind::Zeros) v = g.next() % 3 == 0 ? -0.0f : g.next() % 2 == 0 ? 0.0f : u;
        if (c.kind == Kind::Tiny) v = u * 1e-38f;
        if (c.kind == Kind::Signed) v = u - 0.5f;
        if (c.kind == Kind::Huge) v = g.next() % 2 == 0 ? u * 3e38f : u * 1e-30f;
        values[j * c.stride + i] = v;
      }
      total += counts[j];
    }
    ASSERT_GT(total, 0u);
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, total / 2, 3 * total / 4, total - 2, total - 1}) {
      if (k >= total) continue;
      SCOPED_TRACE(k);
      const float want = inpaint::kth_smallest(values, counts, c.stride, k, false);
      for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        float got = 0.0f;
        tbb::task_arena(threads).execute([&] { got = inpaint::kth_smallest(values, counts, c.stride, k, true); });
        EXPECT_EQ(got, want);
      }
    }
  }
}

// The targets' box, found eight bytes at a time, against a scan of every byte: widths
// about the word size, sparse and empty maps, pixels at the edges, bytes other than 1.
TEST(InpaintRoutes, TargetBoxMatchesAScanOfEveryByte) {
  for (const std::size_t w : {1u, 7u, 8u, 9u, 16u, 23u, 40u})
    for (const std::size_t h : {1u, 5u, 12u})
      for (const std::uint32_t density : {0u, 1u, 5u, 60u}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " density " << density);
        Lcg g{w * 131 + h * 7 + density};
        std::vector<std::uint8_t> t(w * h, 0);
        for (auto& v : t) v = g.next() % 100 < density ? static_cast<std::uint8_t>(1 + g.next() % 3) : 0;
        if (density == 1) t[w * h - 1] = 1;  // the last byte alone or nearly
        std::size_t x0 = w, x1 = 0, y0 = h, y1 = 0;
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x)
            if (t[y * w + x] != 0) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = y + 1;
        const inpaint::TargetBox b = inpaint::target_box(t, w, h);
        if (x1 <= x0) {
          EXPECT_LE(b.x1, b.x0);
          continue;
        }
        EXPECT_EQ(b.x0, x0);
        EXPECT_EQ(b.x1, x1);
        EXPECT_EQ(b.y0, y0);
        EXPECT_EQ(b.y1, y1);
      }
}

}  // namespace inpaint_routes_test
}  // namespace brevanto
