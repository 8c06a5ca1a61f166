// The pieces of the graph-cut selections: the pixel sources, the mixture models (against
// a numpy transcription of the fit), the grid cut and its visiting orders, and the mask
// clean-up (against scipy.ndimage's labels) and region finishing.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/segment/cleanup.hpp"
#include "algo/segment/gmm.hpp"
#include "algo/segment/grid_cut.hpp"
#include "algo/segment/sampler.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace segment_cut_test {

using namespace segment;
namespace fs = std::filesystem;

// A sampler over a fixed RGBA picture at the origin, or one that always fails.
class PictureSampler final : public Sampler {
 public:
  PictureSampler(std::vector<float> rgba, std::int32_t w, std::int32_t h) : px_(std::move(rgba)), w_(w), h_(h) {}
  Expected<std::vector<float>> rgba(const Rect& r) override {
    std::vector<float> out;
    // Coordinates outside the picture read as 0 in all four channels, so a rectangle may cross the
    // border or miss the picture entirely. An empty rectangle runs neither loop and gives an empty
    // vector, not an error.
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        for (int c = 0; c < 4; ++c)
          out.push_back(x >= 0 && y >= 0 && x < w_ && y < h_ ? px_[(static_cast<std::size_t>(y) * w_ + x) * 4 + c] : 0.0f);
    return out;
  }

 private:
  // Row by row, four floats to a pixel, so channel c of (x, y) sits at (y * w_ + x) * 4 + c. The
  // vector must hold w_ * h_ * 4 values, as reads inside the picture aren't checked against its
  // size.
  std::vector<float> px_;
  std::int32_t w_, h_;
};

// The error is the same for every rectangle, so a test can match the message to show that a
// wrapper passed the error on unchanged.
class FailingSampler final : public Sampler {
 public:
  Expected<std::vector<float>> rgba(const Rect&) override {
    return std::unexpected(Error::source("requested size overflowed"));
  }
};

// ---- Pixel sources ----------------------------------------------------------------------

TEST(SegmentSampler, RgbFlattensOverGrey) {
  PictureSampler s({0.2f, 0.4f, 0.6f, 0.0f, 2.0f, -1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f}, 3, 1);
  const auto img = s.rgb(Rect{0, 0, 3, 1});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 1u);
  // Alpha 0: the stored colour has no influence and only the 0.5 backdrop is left.
  EXPECT_EQ(img->pixels[0], (Rgb{0.5f, 0.5f, 0.5f}));
  // Alpha 1 takes the colour itself, with 2.0 and -1.0 limited to the range 0 to 1.
  EXPECT_EQ(img->pixels[1], (Rgb{1.0f, 0.0f, 0.5f}));
  // Half alpha mixes evenly: 1.0 * 0.5 + 0.5 * 0.5 = 0.75 for red, and 0 * 0.5 + 0.5 * 0.5 = 0.25
  // for the other two.
  EXPECT_EQ(img->pixels[2], (Rgb{0.75f, 0.25f, 0.25f}));
  // An empty rectangle: no pixels, the positive dimension kept.
  const auto empty = s.rgb(Rect{0, 0, 5, 0});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->pixels.empty());
  EXPECT_EQ(empty->width, 5u);
  EXPECT_EQ(empty->height, 0u);
  // Zero width is enough to make a rectangle empty, even with a height of 7.
  EXPECT_TRUE(s.rgba(Rect{2, 2, 2, 9})->empty());
}

TEST(SegmentSampler, ScaledReadsAverageCutBlocksAndEqualTheBandlessReduction) {
  std::mt19937 rng(3);
  testing::UniformFloat u(0, 1);
  std::vector<float> px(200 * 150 * 4);
  for (float& v : px) v = u(rng);
  PictureSampler s(px, 200, 150);
  const auto one = s.rgb_scaled(Rect{0, 0, 10, 7}, 1);
  EXPECT_EQ(one->pixels, s.rgb(Rect{0, 0, 10, 7})->pixels);
  const auto three = s.rgb_scaled(Rect{0, 0, 10, 7}, 3);
  ASSERT_TRUE(three);
  // Sizes round up, so partial blocks at the right and bottom still get a pixel: ceil(10 / 3) = 4
  // and ceil(7 / 3) = 3.
  EXPECT_EQ(three->width, 4u);
  EXPECT_EQ(three->height, 3u);
  const auto full = *s.rgb(Rect{0, 0, 10, 7});
  // The last column averages a one-pixel-wide block, the last row a one-pixel-high one.
  for (int c = 0; c < 3; ++c) {
    // With ten pixels to a row, 9, 19 and 29 are column 9 of rows 0 to 2. That is the whole block
    // behind output pixel 3, so the divisor is 3 and not 9.
    const float col = (full.pixels[9][c] + full.pixels[19][c] + full.pixels[29][c]) / 3.0f;
    EXPECT_NEAR(three->pixels[3][c], col, 1e-6f);
    // 60 to 62 are columns 0 to 2 of row 6, the last source row. Output pixel 8 is row 2, column 0
    // of a result four pixels wide.
    const float row = (full.pixels[60][c] + full.pixels[61][c] + full.pixels[62][c]) / 3.0f;
    EXPECT_NEAR(three->pixels[8][c], row, 1e-6f);
  }
  // Bands (ceil(64 / f) output rows each) tile the result exactly.
  for (std::uint32_t f : {2u, 5u, 7u, 64u, 100u}) {
    SCOPED_TRACE(f);
    // 194 x 148 pixels, away from the origin, so band offsets have to be added to the rectangle's
    // own. With f = 5 a band is 13 output rows and the 30 rows come as 13, 13 and 4; with f = 100
    // each band is a single row.
    const Rect r{3, 1, 197, 149};
    EXPECT_EQ(s.rgb_scaled(r, f)->pixels, s.rgb(r)->downsample(f).pixels);
  }
}

TEST(SegmentSampler, FailuresReachEveryRead) {
  FailingSampler s;
  EXPECT_EQ(s.rgb(Rect{0, 0, 4, 4}).error().message(), "requested size overflowed");
  EXPECT_EQ(s.rgb_scaled(Rect{0, 0, 400, 400}, 3).error().message(), "requested size overflowed");
  // A surface read whose size can't be represented is refused before allocating.
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  SurfaceSampler big(surface);
  // Each side is 2^32 - 1, which doesn't fit a signed 32-bit integer, and the pixel count times
  // four channels doesn't fit 64 bits either.
  EXPECT_EQ(big.rgba(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}).error().message(),
            "requested size overflowed");
}

TEST(SegmentSampler, SubsampleKeepsEvenlySpacedItems) {
  std::vector<Rgb> items;
  // The red channel carries the item's index, which lets the checks below read back which items
  // were kept.
  for (int i = 0; i < 10; ++i) items.push_back({static_cast<float>(i), 0, 0});
  const auto firsts = [](const std::vector<Rgb>& v) {
    std::vector<int> out;
    for (const Rgb& c : v) out.push_back(static_cast<int>(c[0]));
    return out;
  };
  // The results fit a stride of the count divided by the limit, rounded up: ceil(10 / 4) = 3 gives
  // 0, 3, 6, 9, and ceil(10 / 3) = 4 gives 0, 4, 8. The limit is a maximum, and the last item need
  // not be among those kept.
  EXPECT_EQ(firsts(subsample(items, 4)), (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(firsts(subsample(items, 3)), (std::vector<int>{0, 4, 8}));
  // A limit of 0 still yields the first item, so a non-empty input doesn't become empty here.
  EXPECT_EQ(firsts(subsample(items, 0)), (std::vector<int>{0}));
  EXPECT_EQ(firsts(subsample(items, 10)).size(), 10u);
}

// ---- Mixture models ---------------------------------------------------------------------

std::vector<gmm::Sample> clustered(std::size_t n, unsigned seed) {
  // The same n and seed repeat the same samples within one build. The values of
  // std::normal_distribution may differ between standard libraries, so compare results with
  // something computed from the same samples rather than with stored numbers.
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  const gmm::Sample centres[] = {{0.1f, 0.2f, 0.3f}, {0.8f, 0.1f, 0.1f}, {0.4f, 0.9f, 0.5f}, {0.9f, 0.9f, 0.9f}};
  std::vector<gmm::Sample> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The four centres take turns, so any run of four or more samples touches every cluster. The
    // halves of a 5000-sample set, for example, both contain all four.
    const auto& c = centres[i % 4];
    out[i] = {c[0] + noise(rng), c[1] + noise(rng), c[2] + noise(rng)};
  }
  return out;
}

TEST(SegmentGmm, FitEqualsTheNumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    std::size_t n, k, iters;
    float reg;
  };
  // Besides the ordinary fits, these cover a run with no iterations and more components than there
  // are clusters, and a fit with a single component.
  const Case cases[] = {{2000, 5, 3, 2e-5f}, {700, 3, 3, 1e-4f}, {50, 8, 0, 2e-5f}, {999, 1, 2, 2e-5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const auto samples = clustered(c.n, static_cast<unsigned>(c.n));
    const auto query = clustered(64, 99);
    {
      // The inner block closes both files before Python starts; without it, buffered bytes might
      // not be on disk yet. Each sample is written as three raw floats, 12 bytes.
      std::ofstream f(dir.path / "x", std::ios::binary);
      f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 12));
      std::ofstream q(dir.path / "q", std::ios::binary);
      q.write(reinterpret_cast<const char*>(query.data()), static_cast<std::streamsize>(query.size() * 12));
    }
    char reg[32];
    // Nine significant digits are enough to recover a float exactly, so both sides work with the
    // same regulariser.
    std::snprintf(reg, sizeof reg, "%.9g", static_cast<double>(c.reg));
    const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE,
                                            {"gmm", (dir.path / "x").string(), (dir.path / "lp").string(),
                                             std::to_string(c.k), std::to_string(c.iters), reg, (dir.path / "q").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<double> want(query.size());
    std::ifstream f(dir.path / "lp", std::ios::binary);
    // The oracle answers with one 8-byte double per query. A short file sets the stream's fail
    // state, which the check below turns into a test failure.
    f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 8));
    ASSERT_TRUE(f);
    const auto model = gmm::Gmm::fit_em(samples, c.k, c.iters, c.reg);
    ASSERT_TRUE(model);
    // The tolerance grows with the value but never drops below 1e-9: an expected -200 may be off
    // by 2e-7, an expected 0.01 by 1e-9.
    for (std::size_t i = 0; i < query.size(); ++i)
      EXPECT_NEAR(model->log_prob(query[i]), want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << i;
  }
}

TEST(SegmentGmm, FitsAreBitIdenticalOnOneAndEightThreads) {
  const auto samples = clustered(5000, 11);
  std::optional<gmm::Gmm> one, eight;
  std::pair<std::vector<float>, std::vector<float>> costs1, costs8;
  // Both models are fitted once, outside the arenas, so the cost comparison depends only on how
  // data_costs splits its work.
  const auto fg = gmm::Gmm::fit_em(std::span(samples).first(2500), 5, 3, 2e-5f);
  const auto bg = gmm::Gmm::fit_em(std::span(samples).last(2500), 5, 3, 2e-5f);
  ASSERT_TRUE(fg && bg);
  // An arena of one slot runs the parallel code inside it on a single thread, while the arena of
  // eight below lets up to eight threads join.
  tbb::task_arena(1).execute([&] {
    one = gmm::Gmm::fit_em(samples, 5, 3, 2e-5f);
    costs1 = data_costs(samples, *fg, *bg);
  });
  tbb::task_arena(8).execute([&] {
    eight = gmm::Gmm::fit_em(samples, 5, 3, 2e-5f);
    costs8 = data_costs(samples, *fg, *bg);
  });
  ASSERT_TRUE(one && eight);
  // Equality is exact on purpose. Floating-point sums change with the order of addition, so
  // partial sums whose boundaries followed the thread count would show up here in the last bits.
  EXPECT_EQ(*one, *eight);
  EXPECT_EQ(costs1, costs8);
  // A further fit outside both arenas must agree as well, whatever concurrency the machine gives
  // by default.
  EXPECT_EQ(*gmm::Gmm::fit_em(samples, 5, 3, 2e-5f), *one);
}

TEST(SegmentGmm, IdenticalSamplesGiveOneComponentOfRegularisedCovariance) {
  const std::vector<gmm::Sample> same(100, gmm::Sample{0.3f, 0.6f, 0.9f});
  // Five clusters are asked for, but coinciding samples don't produce duplicate centres.
  EXPECT_EQ(gmm::kmeans(same, 5, 10).size(), 1u);
  const auto model = gmm::Gmm::fit_em(same, 5, 3, 2e-5f);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->components.size(), 1u);
  const auto& c = model->components[0];
  EXPECT_EQ(c.weight, 1.0f);
  // The float is widened rather than written as a double literal. Rounding to float can shift the
  // value by up to about 6e-8 of itself, which after the logarithm could exceed the 1e-9
  // tolerance.
  const double reg = static_cast<double>(2e-5f);
  // log_norm = ln 1 - 0.5 ln det - 1.5 ln 2 pi with det = reg^3.
  EXPECT_NEAR(c.log_norm, -0.5 * std::log(reg * reg * reg) - 2.756815599614018, 1e-9);
  // Identical samples have no scatter, so the covariance is the regulariser on the diagonal and
  // zero elsewhere.
  EXPECT_FLOAT_EQ(c.cov[0], 2e-5f);
  EXPECT_EQ(c.cov[1], 0.0f);
}

TEST(SegmentGmm, TwoColoursGiveAtMostTwoComponents) {
  std::vector<gmm::Sample> two;
  // Every third sample, 20 of the 60, has the second colour and the other 40 the first.
  for (int i = 0; i < 60; ++i) two.push_back(i % 3 ? gmm::Sample{0.1f, 0.1f, 0.1f} : gmm::Sample{0.9f, 0.5f, 0.2f});
  EXPECT_EQ(gmm::kmeans(two, 5, 0).size(), 2u);
  const auto model = gmm::Gmm::fit_em(two, 5, 3, 2e-5f);
  ASSERT_TRUE(model);
  EXPECT_LE(model->components.size(), 2u);
}

TEST(SegmentGmm, DegenerateClustersAreDropped) {
  // Collinear samples with no regulariser: every covariance is singular.
  std::vector<gmm::Sample> line;
  for (int i = 0; i < 30; ++i) line.push_back({i / 30.0f, i / 30.0f, i / 30.0f});
  EXPECT_FALSE(gmm::Gmm::fit_em(line, 2, 3, 0.0f));
  const std::vector<std::size_t> labels(30, 0);
  EXPECT_FALSE(gmm::Gmm::from_labels(line, labels, 1, 0.0f));
  // No samples and no labels give no model, rather than a model without components.
  EXPECT_FALSE(gmm::Gmm::from_labels({}, {}, 0, 1e-4f));
  // Dropped components keep the weights of the others: they sum to less than 1.
  std::vector<gmm::Sample> mixed = clustered(40, 5);
  // The first 40 labels stay 0 for the clustered samples. The 40 identical greys get label 1, and
  // with a regulariser of 0 their covariance is all zeros, so that component can't be inverted and
  // is dropped.
  std::vector<std::size_t> lab(80, 0);
  for (int i = 0; i < 40; ++i) {
    mixed.push_back({0.5f, 0.5f, 0.5f});
    lab[40 + i] = 1;
  }
  const auto m = gmm::Gmm::from_labels(mixed, lab, 2, 0.0f);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->components.size(), 1u);
  // 40 of 80 samples: the dropped half still counts in the total, and the weight isn't scaled back
  // up to 1.
  EXPECT_EQ(m->components[0].weight, 0.5f);
  // log_norm contains the logarithm of the weight. Taking out ln 0.5 must leave the value of the
  // same 40 samples fitted alone, where the weight is 1 and its logarithm 0.
  EXPECT_NEAR(m->components[0].log_norm - std::log(0.5), gmm::Gmm::from_labels(std::span(mixed).first(40), std::span(lab).first(40), 1, 0.0f)->components[0].log_norm, 1e-9);
}

TEST(SegmentGmm, RefitAndTheSixteenComponentLimit) {
  const auto samples = clustered(400, 2);
  const auto model = gmm::Gmm::fit_em(samples, 4, 2, 2e-5f);
  ASSERT_TRUE(model);
  // All samples nearest one component: the refit keeps just that one.
  const std::vector<gmm::Sample> near0(50, model->components[0].mean);
  std::vector<gmm::Sample> jitter = near0;
  // Red moves by 0 to 0.004, far less than the distance between the cluster centres, so each
  // sample stays nearest to the same component.
  for (std::size_t i = 0; i < jitter.size(); ++i) jitter[i][0] += static_cast<float>(i % 5) * 1e-3f;
  const auto one = model->refit(jitter);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->components.size(), 1u);
  // 20 components: only the first 16 count.
  gmm::Gmm big = *model;
  while (big.components.size() < 20) big.components.push_back(model->components[0]);
  gmm::Gmm first16 = big;
  first16.components.resize(16);
  EXPECT_EQ(big.log_prob(samples[7]), first16.log_prob(samples[7]));
  // A mixture without components has density 0 everywhere, and its logarithm is minus infinity.
  // Callers have to cope with that value, as data_costs does by limiting it.
  EXPECT_EQ(gmm::Gmm{}.log_prob(samples[0]), -std::numeric_limits<double>::infinity());
}

// ---- Grid cut ---------------------------------------------------------------------------

TEST(SegmentGridCut, StartsYieldTheNeighboursThatStartEdges) {
  const std::vector<std::uint32_t> five{5};
  // Takes the undecided pixels' indices and the row width; no height is passed.
  edge_starts::Starts s(five, 4);
  std::vector<std::size_t> got;
  while (const auto p = s.next()) got.push_back(*p);
  // Each edge belongs to the pixel it leaves towards the right, below, below right or below left.
  // Pixel 5 is (1, 1) at width 4, so the edges ending there start at 0, 1, 2 and 4, and 5 counts
  // for its own.
  EXPECT_EQ(got, (std::vector<std::size_t>{0, 1, 2, 4, 5}));
  // Against a brute-force recount on random sets.
  std::mt19937 rng(8);
  for (int round = 0; round < 50; ++round) {
    // Sides run from 1 to 9, so single rows, single columns and the lone pixel, where some or all
    // neighbours are absent, come up too.
    const std::size_t w = 1 + rng() % 9, h = 1 + rng() % 9;
    std::vector<std::uint32_t> list;
    std::vector<bool> und(w * h);
    for (std::size_t i = 0; i < w * h; ++i)
      if (rng() % 4 == 0) {
        // Indices are added in ascending order, so the list handed to Starts is sorted and free of
        // duplicates.
        list.push_back(static_cast<std::uint32_t>(i));
        und[i] = true;
      }
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < w * h; ++i) {
      const std::size_t x = i % w, y = i / w;
      // A pixel belongs in the answer if it is undecided or one of its four forward neighbours is.
      // The tests on x stop a step over the row's end from wrapping: at the last column, i + 1
      // would be the first pixel of the next row.
      bool any = und[i];
      any = any || (x + 1 < w && und[i + 1]);
      any = any || (y + 1 < h && und[i + w]);
      any = any || (x + 1 < w && y + 1 < h && und[i + w + 1]);
      any = any || (x > 0 && y + 1 < h && und[i + w - 1]);
      if (any) want.push_back(i);
    }
    edge_starts::Starts st(list, w);
    std::vector<std::size_t> have;
    while (const auto p = st.next()) have.push_back(*p);
    EXPECT_EQ(have, want) << w << " x " << h;
  }
}

RgbImage noise_image(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0, 1);
  RgbImage img;
  img.width = w;
  img.height = h;
  // A braced list is evaluated left to right, so the three draws go to red, green and blue in a
  // fixed order and a seed always gives the same picture.
  for (std::size_t i = 0; i < w * h; ++i) img.pixels.push_back({u(rng), u(rng), u(rng)});
  return img;
}

// Around n / 8 undecided pixels the cut switches between the sparse and the dense visit.
// Each is compared with a twin that is always dense: every fixed pixel made undecided with
// data costs that force its label far beyond any edge capacity, so its edges act as the
// terminal weights they were and the cut of the rest is the same.
TEST(SegmentGridCut, SparseAndDenseVisitingGiveTheSameMask) {
  const std::size_t w = 40, h = 40, n = w * h;
  const RgbImage img = noise_image(w, h, 4);
  std::mt19937 rng(12);
  testing::UniformFloat cost(-3.0f, 3.0f);
  // n is 1600, so the counts are 199, 200 and 201, one on each side of the switch and the boundary
  // itself.
  for (const std::size_t undecided : {n / 8 - 1, n / 8, n / 8 + 1}) {
    SCOPED_TRACE(undecided);
    std::vector<std::uint8_t> state(n);
    // 7919 leaves remainder 2 when divided by 3, so this marks every i divisible by 3 as fixed
    // foreground and the rest as fixed background. Both kinds are spread over the whole grid.
    for (std::size_t i = 0; i < n; ++i) state[i] = (i * 7919) % 3 == 0 ? 1 : 2;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // The front of a shuffled permutation holds distinct indices, so exactly the wanted number of
    // pixels becomes undecided. Independent random draws could repeat and miss the boundary count.
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < undecided; ++k) state[order[k]] = 0;
    std::vector<float> fg(n), bg(n);
    for (std::size_t i = 0; i < n; ++i) {
      fg[i] = cost(rng);
      bg[i] = cost(rng);
    }
    const auto mask = grid_cut(img, fg, bg, state, 5.0f, contrast_beta(img));
    ASSERT_EQ(mask.size(), n);
    std::vector<std::uint8_t> st2 = state;
    std::vector<float> fg2 = fg, bg2 = bg;
    for (std::size_t i = 0; i < n; ++i)
      if (state[i] != 0) {
        st2[i] = 0;
        // The label with the lower cost is favoured. A fixed foreground pixel costs -50 as
        // foreground and a million as background, and a fixed background pixel has the two
        // swapped.
        fg2[i] = state[i] == 1 ? -50.0f : 1e6f;
        bg2[i] = state[i] == 1 ? 1e6f : -50.0f;
      }
    const auto dense = grid_cut(img, fg2, bg2, st2, 5.0f, contrast_beta(img));
    EXPECT_EQ(dense, mask);
  }
}

TEST(SegmentGridCut, FixedPixelsAndSizes) {
  const RgbImage img = noise_image(4, 3, 1);
  const std::vector<float> costs(12, 0.0f);
  // No undecided pixel: the mask is state == 1, also beyond w x h.
  const std::vector<std::uint8_t> state{1, 2, 3, 255, 1, 1, 0, 2, 2, 1, 9, 1, 1, 7, 1};
  // The state has 15 entries for a 4 x 3 image. Entry 6 is the only undecided one, so setting it
  // to 2 leaves nothing to cut.
  std::vector<std::uint8_t> fixed = state;
  fixed[6] = 2;
  // Only the value 1 means foreground; 3, 255, 9 and 7 all come out as 0. The answer has the
  // length of the state, 15, not of the image.
  EXPECT_EQ(grid_cut(img, costs, costs, fixed, 1.0f, 1.0f),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1}));
  // Short inputs: empty.
  EXPECT_TRUE(grid_cut(img, std::span(costs).first(11), costs, state, 1.0f, 1.0f).empty());
  // One entry short of the 12 pixels is already refused, for the state as for the costs.
  EXPECT_TRUE(grid_cut(img, costs, costs, std::span(state).first(11), 1.0f, 1.0f).empty());
  RgbImage huge;
  huge.width = 1u << 31;
  huge.height = 1;
  // 2^31 pixels are declared but the inputs are a handful of entries long, so the call has to
  // return without indexing by the declared size.
  EXPECT_TRUE(grid_cut(huge, costs, costs, state, 1.0f, 1.0f).empty());
}

TEST(SegmentGridCut, PixelBetweenFixedNeighboursEndsBackground) {
  RgbImage img;
  img.width = 3;
  img.height = 1;
  img.pixels.assign(3, Rgb{0.5f, 0.5f, 0.5f});
  // Equal costs for both labels cancel, so the neighbours alone decide.
  const std::vector<float> costs(3, 1.0f);
  const std::vector<std::uint8_t> state{1, 0, 2};
  // lambda towards the source from the left, lambda towards the sink from the right: net
  // weight 0, the node starts free and ends on the sink side.
  EXPECT_EQ(grid_cut(img, costs, costs, state, 2.0f, 0.0f), (std::vector<std::uint8_t>{1, 0, 0}));
}

TEST(SegmentGridCut, ContrastBetaAndDataCosts) {
  RgbImage two;
  two.width = 2;
  two.height = 1;
  two.pixels = {{0, 0, 0}, {1, 0, 0}};
  // One neighbouring pair with squared colour distance 1 gives 1 / (2 * 1) = 0.5, half the inverse
  // of the mean squared difference.
  EXPECT_EQ(contrast_beta(two), 0.5f);
  RgbImage one;
  one.width = one.height = 1;
  one.pixels = {{0.3f, 0.3f, 0.3f}};
  // No neighbouring pair exists, so there is no mean to invert; 0 is returned instead. The flat
  // and the empty image below are answered the same way.
  EXPECT_EQ(contrast_beta(one), 0.0f);
  RgbImage flat;
  flat.width = flat.height = 5;
  flat.pixels.assign(25, Rgb{0.2f, 0.4f, 0.6f});
  EXPECT_EQ(contrast_beta(flat), 0.0f);
  EXPECT_EQ(contrast_beta(RgbImage{}), 0.0f);
  // A model whose log density at a colour is 60 costs -50 there; one at -500 costs 200.
  gmm::Gmm high, low;
  gmm::Component c;
  // An identity inverse covariance, evaluated at the mean, makes the distance term 0, so the log
  // density there is log_norm itself.
  c.inv_cov = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  c.mean = {0.5f, 0.5f, 0.5f};
  c.log_norm = 60.0;
  high.components = {c};
  c.log_norm = -500.0;
  low.components = {c};
  const std::vector<Rgb> colour{{0.5f, 0.5f, 0.5f}};
  const auto [fg, bg] = data_costs(colour, high, low);
  // A cost is the negated log density limited to -50 up to 200: 60 becomes -60 and is raised to
  // -50, and -500 becomes 500 and is lowered to 200.
  EXPECT_EQ(fg, (std::vector<float>{-50.0f}));
  EXPECT_EQ(bg, (std::vector<float>{200.0f}));
  // The empty model's minus infinity turns into the upper limit, so costs stay finite.
  EXPECT_EQ(data_costs(colour, gmm::Gmm{}, high).first, (std::vector<float>{200.0f}));
}

// ---- Clean-up and finishing ---------------------------------------------------------------

std::vector<std::uint8_t> clean_oracle(const fs::path& dir, const std::vector<std::uint8_t>& mask, std::size_t w,
                                       std::size_t h, float part, float hole) {
  {
    std::ofstream f(dir / "m", std::ios::binary);
    f.write(reinterpret_cast<const char*>(mask.data()), static_cast<std::streamsize>(mask.size()));
  }
  char p[32], q[32];
  std::snprintf(p, sizeof p, "%.9g", static_cast<double>(part));
  std::snprintf(q, sizeof q, "%.9g", static_cast<double>(hole));
  const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE, {"clean", (dir / "m").string(), (dir / "o").string(),
                                                                    std::to_string(w), std::to_string(h), p, q});
  // An ASSERT can't be used in a function that returns a value, so a failed run is recorded here
  // and the caller's comparison still goes ahead.
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::uint8_t> out(w * h);
  std::ifstream f(dir / "o", std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

void fill_rect(std::vector<std::uint8_t>& m, std::size_t w, std::size_t x0, std::size_t y0, std::size_t x1,
               std::size_t y1, std::uint8_t v) {
  // x1 and y1 are exclusive, so a call covers (x1 - x0) * (y1 - y0) pixels. Nothing is checked
  // against the mask's size.
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = v;
}

TEST(SegmentCleanup, PartsAndHolesAgainstScipyLabels) {
  if (!testing::python_has("scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with scipy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    const char* name;
    std::size_t w, h;
    float part, hole;
    std::vector<std::uint8_t> mask;
    std::vector<std::pair<std::size_t, std::uint8_t>> expect;  // pixel, value
  };
  std::vector<Case> cases;
  {
    // A 1000-pixel part keeps a 100-pixel part and drops a 99-pixel one (fraction 0.1).
    Case c{"parts", 80, 60, 0.1f, 0.0f, std::vector<std::uint8_t>(80 * 60, 0), {}};
    fill_rect(c.mask, 80, 0, 0, 40, 25, 1);   // 1000
    fill_rect(c.mask, 80, 50, 0, 60, 10, 1);  // 100
    fill_rect(c.mask, 80, 50, 20, 59, 31, 1);  // 99
    // Positions are y * width + x: (55, 5) lies in the 100-pixel part and (55, 25) in the 99-pixel
    // one.
    c.expect = {{5 * 80 + 55, 1}, {25 * 80 + 55, 0}};
    cases.push_back(std::move(c));
  }
  {
    // 10 000 kept pixels with hole fraction 0.002: a 20-pixel enclosed hole is filled, a
    // 21-pixel one stays, and a small gap at the border stays.
    Case c{"holes", 120, 100, 0.1f, 0.002f, std::vector<std::uint8_t>(120 * 100, 0), {}};
    fill_rect(c.mask, 120, 0, 0, 100, 100, 1);  // 10 000
    fill_rect(c.mask, 120, 10, 10, 14, 15, 0);  // 20
    fill_rect(c.mask, 120, 30, 10, 37, 13, 0);  // 21
    fill_rect(c.mask, 120, 50, 0, 51, 2, 0);    // touches the border
    // Holes come out of the kept count: add the missing 20 + 21 + 2 pixels elsewhere,
    // touching the block so they stay one part.
    fill_rect(c.mask, 120, 100, 0, 101, 43, 1);
    c.expect = {{12 * 120 + 12, 1}, {11 * 120 + 33, 0}, {0 * 120 + 50, 0}};
    cases.push_back(std::move(c));
  }
  {
    // Diagonal contact: parts join (8-connected), holes don't (4-connected).
    Case c{"diagonal", 20, 20, 1.0f, 0.5f, std::vector<std::uint8_t>(400, 0), {}};
    // The squares meet only at the corner between (9, 9) and (10, 10). A part fraction of 1.0
    // keeps nothing smaller than the largest part, so if they were counted apart, the square with
    // the hole, 60 pixels against 64, would vanish and (5, 5) would end as 0.
    fill_rect(c.mask, 20, 2, 2, 10, 10, 1);
    fill_rect(c.mask, 20, 10, 10, 18, 18, 1);
    fill_rect(c.mask, 20, 4, 4, 6, 6, 0);
    c.expect = {{12 * 20 + 12, 1}, {5 * 20 + 5, 1}};
    cases.push_back(std::move(c));
  }
  for (unsigned seed = 0; seed < 6; ++seed) {
    std::mt19937 rng(seed);
    // Both fractions grow with the seed, so seed 0 runs with no limits at all. Widths of 31 to 36
    // with a height of 27 keep the sides unequal, which exposes swapped dimensions.
    Case c{"random", 31 + seed, 27, 0.05f * static_cast<float>(seed), 0.01f * static_cast<float>(seed), {}, {}};
    c.mask.resize(c.w * c.h);
    for (auto& v : c.mask) v = rng() % 5 < 2 ? 1 : 0;
    cases.push_back(std::move(c));
  }
  // Without any foreground there is no largest part to measure against, and the mask must stay
  // empty.
  cases.push_back(Case{"empty", 9, 7, 0.1f, 0.1f, std::vector<std::uint8_t>(63, 0), {{0, 0}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = clean_mask(c.mask, c.w, c.h, c.part, c.hole);
    EXPECT_EQ(got, clean_oracle(dir.path, c.mask, c.w, c.h, c.part, c.hole));
    // The hand-worked pixels are checked apart from the oracle, so a misreading shared by both
    // implementations would still be noticed.
    for (const auto& [i, v] : c.expect) EXPECT_EQ(got[i], v) << i;
  }
}

TEST(SegmentCleanup, ComponentsAreNumberedInScanOrder) {
  const std::vector<std::uint8_t> m{0, 1, 0, 1,  //
                                    0, 0, 1, 0,  //
                                    1, 0, 0, 0};
  const Components c = components(m, 4, 3);
  // The three upper pixels touch only diagonally and form part 1. (3, 0) is scanned before (2, 1)
  // links it to (1, 0), yet it carries the final label 1, and the next part is numbered 2 without
  // a gap.
  EXPECT_EQ(c.labels, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 0, 1, 0, 2, 0, 0, 0}));
  // Entry 0 stands for the background and stays 0 rather than counting its pixels, so sizes can be
  // indexed directly by label.
  EXPECT_EQ(c.sizes, (std::vector<std::size_t>{0, 3, 1}));
}

TEST(SegmentCleanup, TrimRegion) {
  selection::Region r;
  r.bounds = Rect{100, 50, 110, 55};
  r.coverage.assign(50, 0);
  // Row 2, column 3 of a region starting at (100, 50) is picture position (103, 52); trimming has
  // to move the bounds along with the coverage.
  r.coverage[2 * 10 + 3] = 7;
  const auto t = trim_region(r);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->bounds, (Rect{103, 52, 104, 53}));
  EXPECT_EQ(t->coverage, (std::vector<std::uint8_t>{7}));
  r.coverage[2 * 10 + 3] = 0;
  EXPECT_FALSE(trim_region(r));
  selection::Region full{std::vector<std::uint8_t>(6, 9), Rect{0, 0, 3, 2}};
  EXPECT_EQ(trim_region(full), full);
  // Two coverage values can't fill a 3 x 1 rectangle, and such a region is answered with none
  // instead of being read past its end.
  EXPECT_FALSE(trim_region(selection::Region{{1, 2}, Rect{0, 0, 3, 1}}));
}

TEST(SegmentCleanup, AntialiasSoftensStraightEdges) {
  std::vector<std::uint8_t> c(6 * 6, 0);
  fill_rect(c, 6, 0, 0, 6, 3, 255);
  antialias_u8(c, 6, 6);
  for (std::size_t x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    // At the left and right borders the outside counts as the pixel itself: seven of nine
    // values are 255 above the edge (227) and two of nine below it (28).
    const bool border = x == 0 || x == 5;
    EXPECT_EQ(c[0 * 6 + x], 255);
    EXPECT_EQ(c[1 * 6 + x], 255);
    // The values fit the average of a pixel and the mean of its 3 x 3 neighbourhood. Inside, six
    // of nine are 255, so the mean is 170 and (255 + 170) / 2 = 212.5 rounds to 213. At the border
    // the mean is 198.3, giving 227.
    EXPECT_EQ(c[2 * 6 + x], border ? 227 : 213);
    // Three of nine give a mean of 85, and half of that, 42.5, rounds to 43; at the border two of
    // nine give 28.
    EXPECT_EQ(c[3 * 6 + x], border ? 28 : 43);
    // The softening must use the values from before the call. If row 3 were read after its change
    // to 43, this row would no longer come out as 0.
    EXPECT_EQ(c[4 * 6 + x], 0);
  }
}

TEST(SegmentCleanup, FinishRegionUpsamplesAndRecutsOnlyEdges) {
  // A 400 x 300 picture: a red disc on blue; the working mask at step 4 (100 x 75).
  const std::int32_t w = 400, h = 300;
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  const auto inside = [](double x, double y) { return (x - 200) * (x - 200) + (y - 150) * (y - 150) < 90.0 * 90.0; };
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Pixels are tested at their centres, hence the half added to both coordinates; the final
      // count below uses the same rule.
      const bool in = inside(x + 0.5, y + 0.5);
      p[0] = in ? 0.9f : 0.1f;
      p[1] = 0.1f;
      p[2] = in ? 0.1f : 0.9f;
      p[3] = 1.0f;
    }
  PictureSampler sampler(px, w, h);
  const std::uint32_t step = 4;
  const std::size_t mw = 100, mh = 75;
  std::vector<std::uint8_t> mask(mw * mh);
  // A mask pixel covers 4 x 4 picture pixels, and its centre lies 2 in from the block's corner.
  for (std::size_t y = 0; y < mh; ++y)
    for (std::size_t x = 0; x < mw; ++x) mask[y * mw + x] = inside(x * 4.0 + 2, y * 4.0 + 2) ? 1 : 0;
  std::vector<gmm::Sample> fg_s, bg_s;
  // Four floats to a pixel, so this visits every 37th pixel. Red is 0.9 in the disc and 0.1
  // outside, which sorts the samples by side.
  for (std::size_t i = 0; i < px.size(); i += 4 * 37)
    (px[i] > 0.5f ? fg_s : bg_s).push_back({px[i], px[i + 1], px[i + 2]});
  // Each side has a single colour, so its covariance without the regulariser would be singular and
  // there would be no model to dereference.
  const Models models{*gmm::Gmm::fit_em(fg_s, 5, 3, 2e-5f), *gmm::Gmm::fit_em(bg_s, 5, 3, 2e-5f)};
  const Rect rect{0, 0, w, h};
  const auto plain = finish_region(sampler, rect, step, mask, mw, mh, nullptr);
  const auto recut = finish_region(sampler, rect, step, mask, mw, mh, &models);
  ASSERT_TRUE(plain && recut);
  // The outer result tells whether the source could be read and the inner one whether anything is
  // covered, so both layers are checked before use.
  ASSERT_TRUE(*plain && *recut);
  // The re-cut follows the disc at full resolution; the plain one is blocky.
  std::size_t wrong_plain = 0, wrong_recut = 0;
  // The returned regions may be trimmed to smaller bounds, so positions outside them count as
  // coverage 0.
  const auto at = [](const selection::Region& r, std::int32_t x, std::int32_t y) -> int {
    if (x < r.bounds.x0 || y < r.bounds.y0 || x >= r.bounds.x1 || y >= r.bounds.y1) return 0;
    return r.coverage[static_cast<std::size_t>(y - r.bounds.y0) * r.bounds.width() + (x - r.bounds.x0)];
  };
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const bool in = inside(x + 0.5, y + 0.5);
      // Coverage is soft along the edge, so 128, about half, decides the side. Each mismatch adds
      // 1.
      wrong_plain += (at(**plain, x, y) >= 128) != in;
      wrong_recut += (at(**recut, x, y) >= 128) != in;
    }
  EXPECT_LT(wrong_recut, wrong_plain);
  EXPECT_LT(wrong_recut, 20u);
  // No edge in the working mask: nothing is re-cut, the result is the upsampled mask.
  const std::vector<std::uint8_t> all(mw * mh, 1);
  const auto flat = finish_region(sampler, rect, step, all, mw, mh, &models);
  ASSERT_TRUE(flat && *flat);
  EXPECT_EQ((*flat)->bounds, rect);
  EXPECT_EQ((*flat)->coverage, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 255));
  // Step 1 never re-cuts: the mask as 0/255, anti-aliased.
  std::vector<std::uint8_t> one(16, 0);
  one[5] = 1;
  const auto s1 = finish_region(sampler, Rect{0, 0, 4, 4}, 1, one, 4, 4, &models);
  ASSERT_TRUE(s1 && *s1);
  // Softening spreads the lone pixel at (1, 1) to its eight neighbours, so the trimmed bounds are
  // 3 x 3 and not 1 x 1.
  EXPECT_EQ((*s1)->bounds, (Rect{0, 0, 3, 3}));
  // A source that can't be read is the answer's error.
  FailingSampler failing;
  // This mask has an edge and models are given, so the re-cut needs to read pixels and meets the
  // error.
  const auto failed = finish_region(failing, rect, step, mask, mw, mh, &models);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "requested size overflowed");
  // Nothing covered: none.
  const std::vector<std::uint8_t> none(mw * mh, 0);
  const auto empty = finish_region(sampler, rect, step, none, mw, mh, &models);
  ASSERT_TRUE(empty);
  // The call succeeded and the inner value is absent, which keeps an empty selection apart from a
  // failed read.
  EXPECT_FALSE(*empty);
}

}  // namespace segment_cut_test
}  // namespace brevanto
