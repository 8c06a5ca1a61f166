// The nearest-colour search tree against a linear scan, and palette mapping with its four
// dithers against a numpy transcription of the mapping rules, index for index.
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "algo/quantize/nearest.hpp"
#include "algo/quantize/palette.hpp"
#include "algo/quantize/quantize.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto::quantize {
namespace {

namespace fs = std::filesystem;

// Each entry carries its point's original position, because partitioning reorders the entries and
// answers are given as palette indices. The axis starts at 0 and is set by the partition.
std::vector<nearest::Entry> entries_of(const std::vector<std::array<float, 3>>& points) {
  std::vector<nearest::Entry> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = {i, 0, points[i]};
  return out;
}

// The strict comparison keeps the first of several equal distances, so ties and duplicates go to
// the lowest index. With a NaN in the query no distance compares less and the answer stays 0.
std::size_t linear_answer(const std::vector<std::array<float, 3>>& points, const std::array<float, 3>& q) {
  float best = std::numeric_limits<float>::max();
  std::size_t at = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float dx = points[i][0] - q[0], dy = points[i][1] - q[1], dz = points[i][2] - q[2];
    // The grouping of the sum is written out because float addition depends on order, and a
    // differently rounded distance could turn a tie into a win for another index.
    const float d = (dx * dx + dy * dy) + dz * dz;
    if (d < best) best = d, at = i;
  }
  return at;
}

TEST(QuantizeNearest, TreeEqualsALinearScanWithTiesAndDuplicates) {
  std::mt19937 rng(11);
  const std::size_t queries = testing::scaled(100000, 2000);
  std::size_t asked = 0;
  // The sizes include 9, just above the eight entries that are left unsplit, and 256, the largest
  // palette that mapping accepts.
  for (const std::size_t n : {65u, 100u, 216u, 256u, 9u, 40u}) {
    // Integer coordinates on a coarse grid, so that equal distances and repeated points
    // are common; a copy of a few points at the end makes duplicates with higher indices.
    std::uniform_int_distribution<int> grid(0, 12);
    std::vector<std::array<float, 3>> points(n);
    for (auto& p : points) p = {grid(rng) * 20.0f, grid(rng) * 20.0f, grid(rng) * 20.0f};
    // The first n / 8 points are copied to the end in reverse: for 65 points, 64 repeats 0 and 57
    // repeats 7. The tree may meet the copy first but must still report the lower index.
    for (std::size_t i = 0; i < n / 8; ++i) points[n - 1 - i] = points[i];
    std::vector<nearest::Entry> tree = entries_of(points);
    nearest::partition(tree);
    // Partitioning may move entries but not lose the highest index or change their number.
    std::multiset<std::size_t> kept;
    for (const auto& e : tree) kept.insert(e.index);
    ASSERT_EQ(kept.size(), n);
    ASSERT_EQ(*kept.rbegin(), n - 1);
    std::uniform_int_distribution<int> q8(0, 255);
    testing::UniformFloat qf(-20.0f, 280.0f);
    for (std::size_t k = 0; k < queries / 6; ++k, ++asked) {
      // Odd rounds ask for arbitrary points, some outside the range of the palette. Even rounds
      // use multiples of 10 against points at multiples of 20, so a coordinate such as 30 lies
      // exactly between 20 and 40 and ties are frequent.
      const std::array<float, 3> q = k % 2 ? std::array<float, 3>{qf(rng), qf(rng), qf(rng)}
                                           : std::array<float, 3>{float(q8(rng) / 10 * 10), float(q8(rng) / 10 * 10),
                                                                  float(q8(rng) / 10 * 10)};
      nearest::Best best;
      nearest::search(tree, q, best);
      ASSERT_EQ(best.index, linear_answer(points, q)) << n << " " << q[0] << "," << q[1] << "," << q[2];
      // The index gets fresh entries in their original order, so its own set-up is tested and not
      // the tree partitioned above.
      std::vector<nearest::Entry> plain = entries_of(points);
      const nearest::Index index(plain);
      ASSERT_EQ(index.nearest(q), best.index);
    }
  }
  // Division by six sizes drops a remainder of at most 5: for 100000 queries, 6 * 16666 = 99996
  // are asked. The check makes sure that the loops really ran.
  EXPECT_GE(asked, queries - 6);
}

TEST(QuantizeNearest, PartitionShapesAndEdges) {
  // Eight or fewer entries are left as they are.
  std::vector<std::array<float, 3>> few{{9, 0, 0}, {1, 0, 0}, {5, 0, 0}, {3, 3, 3}};
  std::vector<nearest::Entry> e = entries_of(few);
  nearest::partition(e);
  for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].index, i);
  // Equal extents on all three axes split on axis 2; equal extents on 0 and 1 with a
  // smaller extent 2 split on axis 1.
  std::vector<std::array<float, 3>> cube, flat;
  for (int i = 0; i < 12; ++i) {
    // The three conditions each take both values among twelve points, which gives an extent of 10
    // on every axis; the flat set has 5 on axis 2. With the point added below there are 13
    // entries, enough to be split.
    cube.push_back({float(i % 2) * 10, float(i % 3 == 0) * 10, float(i % 4 == 0) * 10});
    flat.push_back({float(i % 2) * 10, float(i % 3 == 0) * 10, float(i % 4 == 0) * 5});
  }
  cube.push_back({10, 10, 10});
  flat.push_back({10, 10, 5});
  e = entries_of(cube);
  nearest::partition(e);
  // The splitting axis is stored in the middle entry, here number 6 of 13.
  EXPECT_EQ(e[e.size() / 2].axis, 2u);
  e = entries_of(flat);
  nearest::partition(e);
  EXPECT_EQ(e[e.size() / 2].axis, 1u);
  // A query on a splitting plane, and a non-finite query (index 0).
  std::vector<std::array<float, 3>> line;
  // Points come in equal pairs: entries 50 and 51 both lie at x = 50, entries 52 and 53 at 52. The
  // query at 51 is therefore equally far from four entries, and the lowest index, 50, must win.
  for (int i = 0; i < 100; ++i) line.push_back({float(i / 2) * 2, 0, 0});
  std::vector<nearest::Entry> l = entries_of(line);
  const nearest::Index index(l);
  ASSERT_TRUE(index.use_tree);
  EXPECT_EQ(index.nearest({50, 0, 0}), 50u);
  EXPECT_EQ(index.nearest({51, 0, 0}), 50u);
  EXPECT_EQ(index.nearest({std::nanf(""), 0, 0}), 0u);
  // A candidate with a non-finite coordinate sends the callers to the scan.
  line[7][1] = std::numeric_limits<float>::infinity();
  std::vector<nearest::Entry> inf = entries_of(line);
  EXPECT_FALSE(nearest::Index(inf).use_tree);
}

TEST(QuantizeMap, WebPaletteIsTheSixLevelCube) {
  std::set<Rgb8> want;
  // Steps of 51 give 0, 51, 102, 153, 204 and 255, so 6 * 6 * 6 = 216 colours. Checking the size
  // as well as the set rules out duplicates in the palette.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51)
        want.insert({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
  const Palette web = web_palette();
  EXPECT_EQ(web.size(), 216u);
  EXPECT_EQ(std::set<Rgb8>(web.begin(), web.end()), want);
}

// A test image: random colours, and alphas among 0, 0.3, 0.5, 0.75 and 1.
std::vector<float> map_test_pixels(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // The range goes a little below 0 and above 1, so the mapping also meets colours outside the
  // range a palette can hold.
  testing::UniformFloat u(-0.05f, 1.05f);
  std::vector<float> px(n * 4);
  constexpr float kAlphas[] = {1, 1, 1, 1, 0.75f, 0.5f, 0.3f, 0.0f};
  for (std::size_t i = 0; i < n; ++i) {
    // The draws are separated by commas, which fixes their order, so a seed gives the same picture
    // with each compiler.
    px[i * 4] = u(rng), px[i * 4 + 1] = u(rng), px[i * 4 + 2] = u(rng);
    px[i * 4 + 3] = kAlphas[rng() % 8];
  }
  return px;
}

Palette map_test_palette(std::size_t n, std::uint32_t seed) {
  // Conversion to a byte keeps the low 8 bits of each draw, so all 256 levels can occur.
  std::mt19937 rng(seed);
  Palette p(n);
  for (auto& c : p) c = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
  if (n > 3) p[n - 1] = p[1];  // a duplicate: the lower index must win
  return p;
}

TEST(QuantizeMap, MappingAndDithersEqualTheNumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // 31 columns, 12 rows and 5 trailing pixels of a partial row.
  constexpr std::size_t kWidth = 31, kCount = 31 * 12 + 5;
  struct Case {
    std::size_t colours;
    int dither;
    int transparent;
    float amount;
  };
  std::vector<Case> cases;
  // Each palette size meets each dither with and without a transparent index. That index is
  // colours / 2, so 0 for a palette of 1 and 13 for 27. One group uses an amount of 1.7, and the
  // three cases added after the loops cover 0, exactly 1 and a negative amount.
  for (const std::size_t colours : {1u, 27u, 125u, 216u})
    for (int d = 0; d < 4; ++d)
      for (const int t : {-1, 0})
        cases.push_back({colours, d, t < 0 ? -1 : int(colours / 2), d == 1 && colours == 27 ? 1.7f : 0.75f});
  cases.push_back({216, 1, -1, 0.0f});
  cases.push_back({125, 2, -1, 1.0f});
  cases.push_back({27, 3, 13, -0.5f});
  std::vector<std::string> argv;
  std::vector<std::vector<float>> inputs;
  std::vector<Palette> palettes;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    inputs.push_back(map_test_pixels(kCount, 100 + std::uint32_t(k)));
    palettes.push_back(map_test_palette(c.colours, 200 + std::uint32_t(k)));
    const fs::path in = dir.path / ("px" + std::to_string(k)), pal = dir.path / ("pal" + std::to_string(k));
    // The pixels go out as raw 4-byte floats and the palette as 3 bytes per colour, so nothing is
    // lost in a text form. Each temporary stream closes at the end of its statement, before the
    // oracle reads the file.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(inputs.back().data()), std::streamsize(inputs.back().size() * 4));
    std::ofstream(pal, std::ios::binary)
        .write(reinterpret_cast<const char*>(palettes.back().data()), std::streamsize(palettes.back().size() * 3));
    // The amount is passed as text with six decimals, which is enough for the values used: 1.7f is
    // written as 1.700000 and reads back as the same float.
    const auto out = testing::python_oracle(
        BREVANTO_QUANTIZE_ORACLE, {std::to_string(kWidth), std::to_string(c.dither), std::to_string(c.transparent),
                                   std::to_string(c.amount), in.string(), pal.string(),
                                   (dir.path / ("out" + std::to_string(k))).string()});
    ASSERT_EQ(out.status, 0) << out.out;
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::to_string(c.colours) + " colours, dither " + std::to_string(c.dither) + ", transparent " +
                 std::to_string(c.transparent) + ", amount " + std::to_string(c.amount));
    std::ifstream f(dir.path / ("out" + std::to_string(k)), std::ios::binary);
    std::vector<std::uint8_t> want_idx(kCount);
    std::vector<float> want_px(kCount * 4);
    // The oracle's file holds one index byte per pixel followed by four floats per pixel, 16 bytes
    // each. A file that is too short sets the stream's failure state and stops the test below.
    f.read(reinterpret_cast<char*>(want_idx.data()), std::streamsize(kCount));
    f.read(reinterpret_cast<char*>(want_px.data()), std::streamsize(kCount * 16));
    ASSERT_TRUE(f);
    // quantize writes the mapped colours into the buffer it is given, so it works on a copy and
    // both its indices and its pixels can be compared.
    std::vector<float> px = inputs[k];
    const auto got = quantize(px, kWidth, palettes[k], dither_kind_from(unsigned(c.dither)),
                              c.transparent < 0 ? std::nullopt : std::optional<std::uint8_t>(std::uint8_t(c.transparent)),
                              c.amount);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want_idx);
    std::size_t differ = 0;
    // The bytes are compared instead of the values, so a difference in the last bit or in the sign
    // of a zero counts.
    for (std::size_t i = 0; i < px.size(); ++i) differ += std::memcmp(&px[i], &want_px[i], 4) != 0;
    EXPECT_EQ(differ, 0u);
  }
}

TEST(QuantizeMap, NoiseIsTheSameOnEveryRunAndThreadCount) {
  constexpr std::size_t kWidth = 97, kCount = 97 * 61;
  const std::vector<float> input = map_test_pixels(kCount, 5);
  const Palette pal = map_test_palette(256, 6);
  for (const DitherKind d : {DitherKind::Noise, DitherKind::Pattern}) {
    // Each run needs its own copy because the pixels are changed in place; a second run on mapped
    // pixels would test something else.
    std::vector<float> a = input, b = input, c = input;
    const auto first = quantize(a, kWidth, pal, d, std::nullopt, 1.0f);
    const auto again = quantize(b, kWidth, pal, d, std::nullopt, 1.0f);
    std::expected<std::vector<std::uint8_t>, std::string> alone;
    // An arena of one slot makes the parallel work inside the call run on a single thread. If the
    // noise depended on how the rows were shared out, its indices would differ from the first run.
    tbb::task_arena one(1);
    one.execute([&] { alone = quantize(c, kWidth, pal, d, std::nullopt, 1.0f); });
    ASSERT_TRUE(first && again && alone);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(*first, *alone);
    EXPECT_EQ(a, c);
  }
}

TEST(QuantizeMap, EdgesOfTheRules) {
  const Palette two{{0, 0, 0}, {255, 255, 255}};
  // With a transparent index: alpha 0.3 takes it and clears, alpha 0.5 is mapped opaque.
  std::vector<float> px{0.9f, 0.9f, 0.9f, 0.3f, 0.9f, 0.9f, 0.9f, 0.5f};
  auto r = quantize(px, 2, two, DitherKind::None, std::uint8_t{1}, 0.0f);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(px, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  // Without one: alpha 0 is left alone with index 0, alpha 0.3 is mapped and keeps it.
  px = {0.9f, 0.9f, 0.9f, 0.0f, 0.9f, 0.9f, 0.9f, 0.3f};
  r = quantize(px, 2, two, DitherKind::Diffusion, std::nullopt, 1.0f);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(px, (std::vector<float>{0.9f, 0.9f, 0.9f, 0.0f, 1, 1, 1, 0.3f}));
  // Diffusion with amount 0 gives the indices of None.
  const std::vector<float> img = map_test_pixels(40 * 9, 3);
  const Palette pal = map_test_palette(90, 4);
  std::vector<float> a = img, b = img;
  // With amount 0 no error is passed on. The 0.9 given with None must have no effect, or the
  // indices would differ.
  EXPECT_EQ(quantize(a, 40, pal, DitherKind::Diffusion, std::nullopt, 0.0f),
            quantize(b, 40, pal, DitherKind::None, std::nullopt, 0.9f));
}

TEST(QuantizeMap, AnEmptyPaletteOrAZeroWidthIsRefusedAndChangesNothing) {
  const std::vector<float> img = map_test_pixels(12, 9);
  std::vector<float> px = img;
  const auto empty = quantize(px, 4, Palette{}, DitherKind::Diffusion, std::nullopt, 1.0f);
  ASSERT_FALSE(empty);
  // The texts are compared whole, so a change of wording in the mapping code has to be made here
  // too.
  EXPECT_EQ(empty.error(), "the palette has 0 colours; mapping needs 1 to 256");
  EXPECT_EQ(px, img);
  // A width of 0 leaves no way to divide pixels into rows. It is refused for each dither, even for
  // None, which does not need the neighbours of a pixel.
  for (const DitherKind d : {DitherKind::None, DitherKind::Diffusion, DitherKind::Pattern, DitherKind::Noise}) {
    const auto zero = quantize(px, 0, Palette{{1, 2, 3}}, d, std::uint8_t{0}, 1.0f);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "the row width is 0");
    EXPECT_EQ(px, img);
  }
  // 257 colours is the first size that cannot be addressed by a one-byte index.
  const auto over = quantize(px, 4, Palette(257, Rgb8{1, 1, 1}), DitherKind::None, std::nullopt, 1.0f);
  ASSERT_FALSE(over);
  EXPECT_EQ(px, img);
  // No pixels with no width is nothing to do.
  std::vector<float> none;
  const auto nothing = quantize(none, 0, Palette{{1, 2, 3}}, DitherKind::Noise, std::nullopt, 1.0f);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
}

}  // namespace
}  // namespace brevanto::quantize

namespace brevanto::quantize {
namespace {

// The large-image histogram (a flat table from 2^20 pixels on) counts as the map does: an
// image of 1024 colours each repeated 1024 times builds the palette of the same colours
// once each (every weight scaled by a power of two), for every computed kind.
TEST(QuantizePalette, TheFlatHistogramOfALargeImageCountsAsTheMapDoes) {
  std::mt19937 rng(17);
  std::vector<float> once;
  for (int i = 0; i < 1024; ++i) {
    const Rgb8 c{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    once.insert(once.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
  }
  std::vector<float> many;
  many.reserve(once.size() * 1024);
  // 1024 copies of 1024 pixels are exactly 2^20, the first size that takes the flat table.
  // Appending whole copies keeps the order in which the colours first appear the same as in the
  // small image.
  for (int k = 0; k < 1024; ++k) many.insert(many.end(), once.begin(), once.end());
  for (const PaletteKind kind : {PaletteKind::Adaptive, PaletteKind::Selective, PaletteKind::Perceptual}) {
    const auto small = build_palette(once, kind, 200, ForcedColors::BlackWhite);
    const auto large = build_palette(many, kind, 200, ForcedColors::BlackWhite);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(*small, *large) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace brevanto::quantize

namespace brevanto::quantize {
namespace {

// Median cut as its rule reads, every box scored afresh before each split and split after a
// stable comparison sort: the model the kept scores and the radix sort must reproduce.
std::vector<std::array<float, 3>> model_median_cut(const std::vector<WeightedPoint>& points, unsigned n) {
  // Turns a float into an integer that sorts in the same order and also separates the zeros:
  // negative values get their lower 31 bits flipped, so -0.0 becomes -1 and comes before +0.0 at
  // 0. A plain float comparison would treat the two as equal.
  const auto total_key = [](float v) {
    const std::int32_t b = std::bit_cast<std::int32_t>(v);
    return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
  };
  std::vector<std::vector<WeightedPoint>> boxes{points};
  while (n > 1 && boxes.size() < n) {
    // The strict comparison against -1 lets the first box with the highest score win, so the order
    // of the boxes decides ties.
    float best = -1.0f;
    std::size_t chosen = 0;
    int axis = 0;
    bool any = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const auto& box = boxes[i];
      if (box.size() < 2) continue;
      any = true;
      std::array<float, 3> lo = box[0].c, hi = box[0].c;
      float weight = 0.0f;
      for (const WeightedPoint& p : box) {
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p.c[a]), hi[a] = std::max(hi[a], p.c[a]);
        // The weight is summed in float and in point order, so its rounding is part of the rule
        // and the order inside a box must match too.
        weight += static_cast<float>(p.weight);
      }
      int ax = 0;
      // An axis replaces an earlier one if it is strictly wider, so ties stay with the lower axis.
      float widest = hi[0] - lo[0];
      if (hi[1] - lo[1] > widest) ax = 1, widest = hi[1] - lo[1];
      if (hi[2] - lo[2] > widest) ax = 2, widest = hi[2] - lo[2];
      // The score is the extent times the root of the weight: extent 10 with weight 4 gives 20 and
      // beats extent 6 with weight 9, which gives 18.
      if (widest * std::sqrt(weight) > best) best = widest * std::sqrt(weight), chosen = i, axis = ax;
    }
    // Stops when each box holds one point, or when the boxes that hold more have no extent. Fewer
    // than n colours are then returned.
    if (!any || !(best > 0.0f)) break;
    std::vector<WeightedPoint> box = std::move(boxes[chosen]);
    // The last box fills the gap left by the chosen one, and the two halves are appended later.
    // This order decides later ties and the order of the centres, so it belongs to the result.
    if (chosen + 1 != boxes.size()) boxes[chosen] = std::move(boxes.back());
    boxes.pop_back();
    std::stable_sort(box.begin(), box.end(), [&](const WeightedPoint& a, const WeightedPoint& b) {
      return total_key(a.c[axis]) < total_key(b.c[axis]);
    });
    std::uint64_t total = 0, running = 0;
    for (const WeightedPoint& p : box) total += p.weight;
    std::size_t split = box.size() - 1;
    // The split comes after the first point at which the running weight reaches half the total.
    // Weights 1, 1, 2 total 4 and reach 2 at the second point, so two points go to the first half.
    for (std::size_t i = 0; i < box.size(); ++i)
      if (2 * (running += box[i].weight) >= total) {
        split = i + 1;
        break;
      }
    // Both halves must hold a point. With weights 1, 1, 10 the half is reached at the last point,
    // which gives 3, and the clamp makes it 2.
    split = std::clamp<std::size_t>(split, 1, box.size() - 1);
    boxes.emplace_back(box.begin(), box.begin() + std::ptrdiff_t(split));
    boxes.emplace_back(box.begin() + std::ptrdiff_t(split), box.end());
  }
  std::vector<std::array<float, 3>> centres;
  for (const auto& box : boxes) {
    // The centres are weighted means summed in double and narrowed once at the end.
    double sum[3] = {0, 0, 0}, w = 0;
    for (const WeightedPoint& p : box) {
      for (int a = 0; a < 3; ++a) sum[a] += static_cast<double>(p.c[a]) * p.weight;
      w += p.weight;
    }
    centres.push_back({float(sum[0] / w), float(sum[1] / w), float(sum[2] / w)});
  }
  return centres;
}

TEST(QuantizePalette, MedianCutEqualsItsModelWithTiesNegativesAndLargeBoxes) {
  std::mt19937 rng(23);
  const std::size_t cases = testing::scaled(200, 20);
  for (std::size_t t = 0; t < cases; ++t) {
    std::vector<WeightedPoint> points(2 + rng() % 3000);
    // Every third case draws from 8 levels instead of 256, so many coordinates are equal and the
    // stability of the sort decides which points go to each half.
    const int grid = t % 3 == 0 ? 8 : 256;
    for (WeightedPoint& p : points) {
      // Values on the first two axes run below zero. About one second coordinate in seven is -0.0,
      // which tests the order of the zeros, and the factor 0.37 brings in values that are not
      // whole numbers.
      p.c = {float(int(rng() % grid) - grid / 2) * (t % 4 == 1 ? 0.37f : 1.0f),
             rng() % 7 == 0 ? -0.0f : float(int(rng() % grid) - grid / 2), float(rng() % grid)};
      p.weight = 1 + std::uint32_t(rng() % (t % 2 ? 5 : 1000));
    }
    const unsigned n = 1 + unsigned(rng() % 256);
    // The centres are compared exactly and in order, so a different tie, split or box order shows
    // up even when the palettes hold the same colours.
    ASSERT_EQ(median_cut(points, n), model_median_cut(points, n)) << "case " << t;
  }
}

}  // namespace
}  // namespace brevanto::quantize
