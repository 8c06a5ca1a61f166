// Seam carving: the dynamic programme against a brute-force search over every seam of small
// images (with the energy kept equal to a full recomputation after each removal); the edge
// cases of narrowing (a constant image, a protected band, the plain and coarse strategies
// chosen by the seam count) and of widening (batches, the inserted means, the last column,
// the mask carried along); the two-pass carve; the skin mask table; the bilinear resize and
// transpose; cancelling from the start and midway on every path; the same bits on one
// thread and on all; and ImageMagick's liquid rescale (liblqr) beside our result.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algo/seam/seam.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace seam_test {

using Image = std::vector<float>;

Image random_image(std::size_t w, std::size_t h, std::size_t c, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  Image img(w * h * c);
  for (float& v : img) v = u(rng);
  return img;
}

// The seam energy computed independently, in double: half the summed absolute differences
// to the four neighbours (edges clamped), plus 10000 times the protection weight.
std::vector<double> oracle_energy(std::size_t w, std::size_t h, std::size_t c, const Image& img,
                                  const std::vector<float>* protect) {
  std::vector<double> e(w * h, 0.0);
  const auto at = [&](std::size_t x, std::size_t y, std::size_t k) -> double {
    return img[(y * w + x) * c + k];
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0.0;
      const std::size_t l = x == 0 ? 0 : x - 1, r = std::min(x + 1, w - 1);
      const std::size_t u = y == 0 ? 0 : y - 1, d = std::min(y + 1, h - 1);
      for (std::size_t k = 0; k < c; ++k)
        s += std::abs(at(r, y, k) - at(x, y, k)) + std::abs(at(x, y, k) - at(l, y, k)) +
             std::abs(at(x, d, k) - at(x, y, k)) + std::abs(at(x, y, k) - at(x, u, k));
      e[y * w + x] =
          0.5 * s + (protect ? 10000.0 * std::clamp<double>((*protect)[y * w + x], 0.0, 1.0) : 0.0);
    }
  return e;
}

struct Brute {
  std::vector<std::size_t> seam;
  double cost = std::numeric_limits<double>::infinity();
  double runner_up = std::numeric_limits<double>::infinity();
};

// Every connected seam of a w x h energy map, the cheapest and the second cheapest cost.
Brute brute_force(std::size_t w, std::size_t h, const std::vector<double>& e) {
  Brute best;
  std::vector<std::size_t> path(h);
  const auto walk = [&](auto&& self, std::size_t y, double cost) -> void {
    if (y == h) {
      if (cost < best.cost) {
        best.runner_up = best.cost;
        best.cost = cost;
        best.seam = path;
      } else if (cost < best.runner_up) {
        best.runner_up = cost;
      }
      return;
    }
    const std::size_t from = path[y - 1] == 0 ? 0 : path[y - 1] - 1,
                      to = std::min(path[y - 1] + 1, w - 1);
    for (std::size_t x = from; x <= to; ++x) {
      path[y] = x;
      self(self, y + 1, cost + e[y * w + x]);
    }
  };
  for (std::size_t x = 0; x < w; ++x) {
    path[0] = x;
    walk(walk, 1, e[x]);
  }
  return best;
}

std::vector<float> packed(const std::vector<float>& full, std::size_t w, std::size_t h,
                          std::size_t stride) {
  std::vector<float> out;
  for (std::size_t y = 0; y < h; ++y)
    out.insert(out.end(), full.begin() + y * stride, full.begin() + y * stride + w);
  return out;
}

TEST(Seam, DynamicProgrammeEqualsBruteForceOnSmallImages) {
  const std::size_t kW = 6, kH = 5;
  for (unsigned seed = 0; seed < testing::scaled(40, 8); ++seed)
    for (const std::size_t c : {1u, 3u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", channels " + std::to_string(c));
      Image img = random_image(kW, kH, c, seed);
      std::optional<std::vector<float>> protect;
      if (seed % 3 == 1) {
        protect = random_image(kW, kH, 1, seed + 1000);
        for (float& p : *protect)
          p = p < 0.8f ? 0.0f : (p - 0.8f) * 10.0f - 0.5f;  // some below 0, some above 1
      }
      seam::Carver carver(kW, kH, c, img, protect, false);
      for (std::size_t w = kW; w >= 1; --w) {
        // The energy the carver keeps equals a full recomputation over what is left.
        const Image now = carver.image();
        const std::vector<double> e = oracle_energy(w, kH, c, now, protect ? &*protect : nullptr);
        const std::vector<float> kept = carver.energy_map();
        for (std::size_t i = 0; i < e.size(); ++i)
          ASSERT_NEAR(kept[i], e[i], 1e-5 * std::max(1.0, e[i])) << "pixel " << i;
        const Brute b = brute_force(w, kH, e);
        const std::vector<std::size_t> found = carver.remove_seam();
        double cost = 0.0;
        for (std::size_t y = 0; y < kH; ++y) cost += e[y * w + found[y]];
        const double tolerance = 1e-5 * std::max(1.0, b.cost);
        EXPECT_NEAR(cost, b.cost, tolerance);
        if (b.runner_up - b.cost > 10 * tolerance) EXPECT_EQ(found, b.seam) << "width " << w;
        // What is left is the image without the seam.
        const Image after = carver.image();
        for (std::size_t y = 0; y < kH; ++y)
          for (std::size_t x = 0, o = 0; x < w; ++x) {
            if (x == found[y]) continue;
            for (std::size_t k = 0; k < c; ++k)
              ASSERT_EQ(after[(y * (w - 1) + o) * c + k], now[(y * w + x) * c + k]);
            ++o;
          }
        // Its protect values moved with it: recomputed against the shifted mask above.
        if (protect) {
          std::vector<float> shifted;
          for (std::size_t y = 0; y < kH; ++y)
            for (std::size_t x = 0; x < w; ++x)
              if (x != found[y]) shifted.push_back((*protect)[y * w + x]);
          protect = shifted;
        }
      }
      EXPECT_EQ(carver.width(), 0u);
    }
}

TEST(Seam, EnergyIsHalfTheNeighbourDifferences) {
  // 3 x 1, one channel [0, 1, 3]: 0.5 x (1 + 0), 0.5 x (2 + 1), 0.5 x (0 + 2).
  EXPECT_EQ(seam::energy(3, 1, 1, Image{0.0f, 1.0f, 3.0f}), (std::vector<float>{0.5f, 1.5f, 1.0f}));
  // 1 x 3 the same down the column; no channels: all zero.
  EXPECT_EQ(seam::energy(1, 3, 1, Image{0.0f, 1.0f, 3.0f}), (std::vector<float>{0.5f, 1.5f, 1.0f}));
  EXPECT_EQ(seam::energy(4, 2, 0, Image{}), std::vector<float>(8, 0.0f));
}

TEST(Seam, ConstantImageLosesItsLeftmostColumns) {
  const std::size_t w = 9, h = 4, c = 2;
  seam::Carver carver(w, h, c, Image(w * h * c, 0.4f), std::nullopt, true);
  for (std::size_t k = 0; k < w; ++k)
    EXPECT_EQ(carver.remove_seam(), std::vector<std::size_t>(h, k));
  // Untracked, every seam is the current column 0.
  seam::Carver plain(w, h, c, Image(w * h * c, 0.4f), std::nullopt, false);
  for (std::size_t k = 0; k + 1 < w; ++k)
    EXPECT_EQ(plain.remove_seam(), std::vector<std::size_t>(h, 0));
}

TEST(Seam, ProtectedBandSurvivesNarrowingToWidthSeven) {
  const std::size_t w = 10, h = 10, c = 4;
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    const Image img = random_image(w, h, c, seed);
    std::vector<float> protect(w * h, 0.0f);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 4; x <= 6; ++x) protect[y * w + x] = 1.0f;
    const auto out = seam::carve_width_with(w, h, c, img, protect, 7);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 7 * h * c);
    // Every output row is its input row without three unprotected columns.
    for (std::size_t y = 0; y < h; ++y) {
      std::vector<std::size_t> kept;
      for (std::size_t x = 0, o = 0; x < w && o < 7; ++x)
        if (std::equal(img.begin() + (y * w + x) * c, img.begin() + (y * w + x + 1) * c,
                       out->begin() + (y * 7 + o) * c)) {
          kept.push_back(x);
          ++o;
        }
      ASSERT_EQ(kept.size(), 7u) << "row " << y;
      for (std::size_t x = 4; x <= 6; ++x)
        EXPECT_NE(std::find(kept.begin(), kept.end(), x), kept.end()) << "row " << y;
    }
  }
}

// The cancel polls and progress reports of one run.
struct Spy {
  std::size_t polls = 0;
  std::size_t cancel_at = std::numeric_limits<std::size_t>::max();
  std::vector<float> reports;
  Interrupt callbacks() {
    return Interrupt{[this] { return polls++ >= cancel_at; },
                     [this](float p) { reports.push_back(p); }};
  }
};

TEST(Seam, SixtyThreeSeamsArePlainAndSixtyFourCoarse) {
  // 3000 rows: 63 seams are removed one by one at full resolution, polling before each;
  // 64 go through the reduction (M = 6, N = 500) and poll also before each of the 3000
  // output rows, reporting 1.0 at the end.
  const std::size_t w = 80, h = 3000;
  const Image img = random_image(w, h, 1, 7);
  {
    Spy spy;
    const auto out = seam::carve_width_with(w, h, 1, img, std::nullopt, w - 63, spy.callbacks());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), (w - 63) * h);
    EXPECT_EQ(spy.polls, 63u);
    ASSERT_EQ(spy.reports.size(), 63u);
    for (std::size_t i = 0; i < 63; ++i)
      EXPECT_FLOAT_EQ(spy.reports[i], static_cast<float>(i) / 63.0f);
  }
  {
    Spy spy;
    const auto out = seam::carve_width_with(w, h, 1, img, std::nullopt, w - 64, spy.callbacks());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), (w - 64) * h);
    EXPECT_EQ(spy.polls, 64u + h);
    ASSERT_EQ(spy.reports.size(), 65u);
    for (std::size_t i = 0; i < 64; ++i)
      EXPECT_FLOAT_EQ(spy.reports[i], static_cast<float>(i + 1) / 64.0f);
    EXPECT_EQ(spy.reports.back(), 1.0f);
    // Every output row is its input row without 64 of its columns (the samples are all
    // different, so a greedy match finds them).
    for (std::size_t y = 0; y < h; y += 37) {
      std::size_t o = 0;
      for (std::size_t x = 0; x < w && o < w - 64; ++x)
        if (img[y * w + x] == (*out)[y * (w - 64) + o]) ++o;
      EXPECT_EQ(o, w - 64) << "row " << y;
    }
  }
  // Columns 64 and after protected: every reduced row's seams are the other 64 columns,
  // and so is every interpolated row's.
  std::vector<float> protect(w * h, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 64; x < w; ++x) protect[y * w + x] = 1.0f;
  const auto out = seam::carve_width_with(w, h, 1, img, protect, w - 64);
  ASSERT_TRUE(out);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w - 64; ++x)
      ASSERT_EQ((*out)[y * (w - 64) + x], img[y * w + x + 64]) << y << "," << x;
}

TEST(Seam, SkinMaskTable) {
  struct Case {
    float r, g, b;
    float skin;
  };
  const Case cases[] = {
      {200, 120, 90, 1.0f},            // skin
      {100, 90, 40, 0.0f},             // |R - G| = 10
      {90, 50, 30, 0.0f},              // R not above 95
      {200.0f, 188.0f, 90.0f, 0.0f},   // |R - G| = 12
      {95.1f, 41.0f, 20.1f, 1.0f},     // just above every bound
      {94.9f, 41.0f, 21.0f, 0.0f},     // R not above 95
      {200.0f, 39.9f, 90.0f, 0.0f},    // G not above 40
      {200.0f, 120.0f, 19.9f, 0.0f},   // B not above 20
      {120.0f, 200.0f, 90.0f, 0.0f},   // G above R
      {120.0f, 100.0f, 130.0f, 0.0f},  // B above R
      {120.0f, 104.5f, 104.5f, 1.0f},  // spread and |R - G| 15.5
      {120.0f, 105.5f, 105.5f, 0.0f},  // spread and |R - G| 14.5
      {120.0f, 60.0f, 119.5f, 1.0f},   // R just above B
  };
  Image img;
  for (const Case& c : cases) {
    img.insert(img.end(), {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f});
  }
  img.insert(img.end(),
             {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.3f, 1.0f});  // NaN: not skin
  const std::vector<float> m = seam::skin_mask(std::size(cases) + 1, 1, 4, img);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(m[i], cases[i].skin) << cases[i].r << "," << cases[i].g << "," << cases[i].b;
  EXPECT_EQ(m.back(), 0.0f);
  // Two channels: no pixel is skin.
  EXPECT_EQ(seam::skin_mask(2, 1, 2, Image{0.8f, 0.4f, 0.8f, 0.4f}), std::vector<float>(2, 0.0f));
}

TEST(Seam, WideningInsertsMeansAfterTheSeamsAndCarriesTheMask) {
  // Six columns, all protected but 2 and 5 (the last), to eight: one batch of two seams,
  // down exactly those two.
  const std::size_t w = 6, h = 4, c = 3;
  const Image img = random_image(w, h, c, 3);
  std::vector<float> protect(w * h, 1.0f);
  for (std::size_t y = 0; y < h; ++y) protect[y * w + 2] = protect[y * w + 5] = 0.0f;
  const auto px = [&](const Image& im, std::size_t width, std::size_t y, std::size_t x) {
    return std::vector<float>(im.begin() + (y * width + x) * c,
                              im.begin() + (y * width + x + 1) * c);
  };
  const auto mean = [](const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> m(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) m[k] = (a[k] + b[k]) * 0.5f;
    return m;
  };
  const auto row_of = [&](const std::vector<std::vector<float>>& pixels) {
    Image r;
    for (const auto& p : pixels) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  const auto eight = seam::carve_width_with(w, h, c, img, protect, 8);
  ASSERT_TRUE(eight);
  Image want8;
  for (std::size_t y = 0; y < h; ++y) {
    const auto p = [&](std::size_t x) { return px(img, w, y, x); };
    const Image r =
        row_of({p(0), p(1), p(2), mean(p(2), p(3)), p(3), p(4), p(5), mean(p(5), p(5))});
    want8.insert(want8.end(), r.begin(), r.end());
  }
  EXPECT_EQ(*eight, want8);
  // The inserted pixels take their source's mask value: three columns, the first
  // unprotected, to six. The first batch (one seam) goes down column 0; the second (two
  // seams) down the two unprotected columns of the four, 0 and the inserted 1.
  const std::size_t w3 = 3;
  const Image img3 = random_image(w3, h, c, 8);
  std::vector<float> protect3(w3 * h, 1.0f);
  for (std::size_t y = 0; y < h; ++y) protect3[y * w3] = 0.0f;
  const auto six = seam::carve_width_with(w3, h, c, img3, protect3, 6);
  ASSERT_TRUE(six);
  Image want6;
  for (std::size_t y = 0; y < h; ++y) {
    const auto p = [&](std::size_t x) { return px(img3, w3, y, x); };
    const std::vector<float> m01 = mean(p(0), p(1));
    const Image r = row_of({p(0), mean(p(0), m01), m01, mean(m01, p(1)), p(1), p(2)});
    want6.insert(want6.end(), r.begin(), r.end());
  }
  EXPECT_EQ(*six, want6);
}

TEST(Seam, WideningRunsInBatchesOfHalfTheWidth) {
  // One pixel wide to three: two batches of one seam; every inserted pixel is its source.
  {
    Spy spy;
    const Image col{0.1f, 0.7f, 0.3f};
    const auto out = seam::carve_width_with(1, 3, 1, col, std::nullopt, 3, spy.callbacks());
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Image{0.1f, 0.1f, 0.1f, 0.7f, 0.7f, 0.7f, 0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(spy.reports, (std::vector<float>{0.0f, 0.5f}));
  }
  // Four to ten: batches of 2, 3 and 1 seams, the progress counting every seam before it.
  {
    Spy spy;
    const auto out = seam::carve_width_with(4, 5, 2, random_image(4, 5, 2, 9), std::nullopt, 10,
                                            spy.callbacks());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 10u * 5 * 2);
    ASSERT_EQ(spy.reports.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_FLOAT_EQ(spy.reports[i], static_cast<float>(i) / 6.0f);
  }
  // A constant image widened by k <= half its width duplicates columns 0 .. k - 1 (means
  // of equal pixels): still constant, k wider.
  const auto flat = seam::carve_width_with(8, 3, 1, Image(24, 0.25f), std::nullopt, 12);
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, Image(36, 0.25f));
}

TEST(Seam, CarveWithSplitsTheWorkBetweenThePasses) {
  const std::size_t w = 10, h = 10, c = 4;
  const Image img = random_image(w, h, c, 21);
  // Same width, other height: the width pass is a copy and the transposed pass does it all,
  // with protected rows 4..6 kept (the mask resized to the same width is unchanged).
  std::vector<float> protect(w * h, 0.0f);
  for (std::size_t x = 0; x < w; ++x)
    for (std::size_t y = 4; y <= 6; ++y) protect[y * w + x] = 1.0f;
  Spy spy;
  const auto out = seam::carve_with(w, h, c, img, protect, w, 7, spy.callbacks());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), w * 7 * c);
  const auto turned = seam::carve_width_with(h, w, c, seam::transpose(w, h, c, img),
                                             seam::transpose(w, h, 1, protect), 7);
  ASSERT_TRUE(turned);
  EXPECT_EQ(*out, seam::transpose(7, w, c, *turned));
  // The progress of the transposed pass is its own (f = 0): 0, 1/3, 2/3.
  ASSERT_EQ(spy.reports.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(spy.reports[i], static_cast<float>(i) / 3.0f);
  for (std::size_t x = 0; x < w; ++x) {
    std::size_t found = 0;
    for (std::size_t y = 0; y < 7; ++y)
      for (std::size_t band = 4; band <= 6; ++band)
        if (std::equal(img.begin() + (band * w + x) * c, img.begin() + (band * w + x + 1) * c,
                       out->begin() + (y * w + x) * c))
          ++found;
    EXPECT_EQ(found, 3u) << "column " << x;
  }
  // Both sides: 10 x 10 to 6 x 14, the width pass first with f = 4 / 8 of the range.
  Spy both;
  const auto two = seam::carve_with(w, h, c, img, std::nullopt, 6, 14, both.callbacks());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 6u * 14 * c);
  ASSERT_FALSE(both.reports.empty());
  EXPECT_TRUE(std::is_sorted(both.reports.begin(), both.reports.end()));
  EXPECT_FLOAT_EQ(both.reports[4], 0.5f);  // the first report of the height pass, after four
  for (float p : both.reports) EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
  // Sizes of 0 count as 1; the same size is a copy.
  const auto one = seam::carve_with(w, h, c, img, std::nullopt, 0, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), c);
  EXPECT_EQ(*seam::carve_with(w, h, c, img, std::nullopt, w, h), img);
}

TEST(Seam, CancelFromTheStartAndMidwayOnEveryPath) {
  struct Path {
    const char* name;
    std::size_t w, h, new_w, new_h;
    std::size_t midway;  // a poll count inside the run
  };
  const Path paths[] = {
      {"plain", 40, 30, 20, 30, 10},
      {"coarse", 80, 2100, 10, 2100, 70 + 500},  // inside the reconstruction
      {"widen", 20, 30, 45, 30, 15},
      {"height pass", 20, 30, 20, 12, 5},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    const Image img = random_image(p.w, p.h, 2, 5);
    const Image before = img;
    for (const std::size_t at : {std::size_t{0}, p.midway}) {
      Spy spy;
      spy.cancel_at = at;
      const auto out =
          seam::carve_with(p.w, p.h, 2, img, std::nullopt, p.new_w, p.new_h, spy.callbacks());
      ASSERT_FALSE(out);
      EXPECT_EQ(spy.polls, at + 1);
      EXPECT_EQ(img, before);
    }
  }
}

bool same_bits(const Image& a, const Image& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Seam, OneThreadAndAllThreadsGiveTheSameBits) {
  struct Case {
    std::size_t w, h, new_w, new_h;
    bool protect;
  };
  const Case cases[] = {{64, 48, 40, 48, false},
                        {64, 48, 100, 30, true},
                        {120, 2100, 40, 2100, true},
                        {50, 70, 30, 90, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
    const Image img = random_image(k.w, k.h, 4, 11);
    std::optional<std::vector<float>> mask;
    if (k.protect) mask = random_image(k.w, k.h, 1, 12);
    std::optional<std::span<const float>> m;
    if (mask) m = std::span<const float>(*mask);
    seam::Carved one, all;
    tbb::task_arena(1).execute(
        [&] { one = seam::carve_with(k.w, k.h, 4, img, m, k.new_w, k.new_h); });
    tbb::task_arena(8).execute(
        [&] { all = seam::carve_with(k.w, k.h, 4, img, m, k.new_w, k.new_h); });
    ASSERT_TRUE(one && all);
    EXPECT_TRUE(same_bits(*one, *all));
  }
}

TEST(Seam, BilinearResizeAndTranspose) {
  const Image img = random_image(7, 5, 3, 2);
  EXPECT_TRUE(same_bits(seam::resize_bilinear(7, 5, 3, img, 7, 5), img));
  // Two samples to four: centres at -0.25 (clamped), 0.25, 0.75 and 1.25 (clamped).
  EXPECT_EQ(seam::resize_bilinear(2, 1, 1, Image{0.0f, 1.0f}, 4, 1),
            (Image{0.0f, 0.25f, 0.75f, 1.0f}));
  // Down the rows the same way; four to two averages neighbours.
  EXPECT_EQ(seam::resize_bilinear(1, 2, 1, Image{0.0f, 1.0f}, 1, 4),
            (Image{0.0f, 0.25f, 0.75f, 1.0f}));
  EXPECT_EQ(seam::resize_bilinear(4, 1, 1, Image{0.0f, 1.0f, 2.0f, 3.0f}, 2, 1),
            (Image{0.5f, 2.5f}));
  // Nothing to read from, or no rows to make: zeros of the asked size.
  EXPECT_EQ(seam::resize_bilinear(0, 3, 2, Image{}, 2, 2), Image(8, 0.0f));
  EXPECT_EQ(seam::resize_bilinear(3, 1, 1, Image{1, 2, 3}, 4, 0), Image{});
  // Transpose: sample ((x * h + y) * c + k) is input sample ((y * w + x) * c + k).
  const Image t = seam::transpose(7, 5, 3, img);
  for (std::size_t y = 0; y < 5; ++y)
    for (std::size_t x = 0; x < 7; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(t[(x * 5 + y) * 3 + k], img[(y * 7 + x) * 3 + k]);
  EXPECT_EQ(seam::transpose(5, 7, 3, t), img);
}

// ImageMagick's liquid rescale (liblqr, its own energy and seam rules) beside ours on a flat
// grey picture with a noisy square: both narrow it through the flat part and keep the
// square's pixels whole.
TEST(Seam, LiquidRescaleKeepsTheSameSquare) {
  constexpr const char* kConvert = "/usr/bin/convert";
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const int w = 64, h = 32, nw = 40, s0 = 24, s1 = 40;
  std::mt19937 rng(4);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 128);
  for (int y = 8; y < 24; ++y)
    for (int x = s0; x < s1; ++x)
      for (int k = 0; k < 3; ++k)
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<std::uint8_t>(rng() % 256);
  testing::write_ppm(dir.path / "in.ppm", w, h, rgb);
  const auto run = testing::run_tool({kConvert, (dir.path / "in.ppm").string(), "-liquid-rescale",
                                      std::to_string(nw) + "x" + std::to_string(h) + "!",
                                      (dir.path / "out.ppm").string()},
                                     {.errors = testing::ToolErrors::WithOutput});
  // Debian's ImageMagick, which scripts/setup installs, has liquid rescale (liblqr).
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "ImageMagick's liquid rescale failed: " << run.out;
  int mw = 0, mh = 0;
  std::vector<std::uint8_t> magick;
  ASSERT_TRUE(testing::read_ppm(dir.path / "out.ppm", mw, mh, magick));
  ASSERT_EQ(mw, nw);
  ASSERT_EQ(mh, h);
  Image img(rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) img[i] = static_cast<float>(rgb[i]) / 255.0f;
  const auto ours = seam::carve_with(w, h, 3, img, std::nullopt, nw, h);
  ASSERT_TRUE(ours);
  // Where the square's first row starts in a result row 8, and whether all 16 x 16 pixels
  // follow there unchanged.
  const auto square_at = [&](const auto& sample) -> int {
    for (int x0 = 0; x0 + (s1 - s0) <= nw; ++x0) {
      bool all = true;
      for (int y = 8; y < 24 && all; ++y)
        for (int x = 0; x < s1 - s0 && all; ++x)
          for (int k = 0; k < 3 && all; ++k)
            all = sample(y, x0 + x, k) == rgb[(static_cast<std::size_t>(y) * w + s0 + x) * 3 + k];
      if (all) return x0;
    }
    return -1;
  };
  const int in_ours = square_at([&](int y, int x, int k) {
    return static_cast<std::uint8_t>(
        std::lround((*ours)[(static_cast<std::size_t>(y) * nw + x) * 3 + k] * 255.0f));
  });
  const int in_magick = square_at(
      [&](int y, int x, int k) { return magick[(static_cast<std::size_t>(y) * nw + x) * 3 + k]; });
  ::testing::Test::RecordProperty("square_ours", in_ours);
  ::testing::Test::RecordProperty("square_liquid_rescale", in_magick);
  EXPECT_GE(in_ours, 0);
  EXPECT_GE(in_magick, 0);
  // Ours takes the leftmost of the equal flat columns first: the 23 flat columns before the
  // square go (not the one next to it, whose energy is not 0), then one after it.
  EXPECT_EQ(in_ours, 1);
}

}  // namespace seam_test
}  // namespace brevanto
