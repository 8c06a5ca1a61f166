// The synthetic coated CMYK press profile: the printer model against worked values, the
// solver's pieces, the table shapes and sharing in the written bytes, and that the
// parallel backward tables do not depend on the number of threads.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "base/testing/scale.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/builtin/coated_cmyk.hpp"
#include "cms/synth/synth.hpp"

namespace brevanto {
namespace synth_test {

using synth::CmykModel;
using synth::V3;

const synth::CmykProfileSpec& spec() {
  static const synth::CmykProfileSpec s{std::string(builtin::kCoatedCmykName)};
  return s;
}

TEST(SynthModel, ForwardColoursMatchWorkedValues) {
  const CmykModel m = CmykModel::coated(spec().dot_gain);
  struct Case {
    std::array<double, 4> cmyk;
    V3 lab;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {100, 0, 0}},
      {{1, 0, 0, 0}, {58.20, -38.67, -50.39}},
      {{0, 0, 0, 1}, {17.44, 0.00, 0.60}},
      {{1, 1, 1, 1}, {6.03, 0.00, 0.08}},
      {{0.5, 0.5, 0.5, 0}, {48.94, 7.28, 8.75}},
  };
  for (const Case& c : cases) {
    const V3 lab = m.lab(c.cmyk);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.006) << c.cmyk[0] << " " << i;
  }
}

TEST(SynthModel, ProjectionAndBlackGeneration) {
  const V3 p = synth::project_ink_limit({1, 1, 1}, 2.2);
  for (double v : p) EXPECT_NEAR(v, 0.73333333, 1e-6);
  const V3 q = synth::project_ink_limit({1.5, -0.2, 0.4}, 3.0);
  EXPECT_EQ(q, (V3{1.0, 0.0, 0.4}));
  // Neutral targets: no black at or below the start, 0.95 at a full grey component.
  const CmykModel m = CmykModel::coated(spec().dot_gain);
  const auto paper = synth::separate(m, spec(), {100.0, 0.0, 0.0}, std::nullopt);
  EXPECT_EQ(paper.cmyk[3], 0.0);
  EXPECT_LT(paper.error, 0.01);
}

TEST(SynthModel, GamutBoundaryDarkestLightness) {
  const CmykModel m = CmykModel::coated(spec().dot_gain);
  EXPECT_NEAR(synth::gamut_boundary(m, spec()).min_lightness, 6.0856, 5e-5);
}

// Regenerating the built-in profile on one thread and on all gives the stored bytes (at
// full test scale; smaller runs compare a coarser profile through the same code).
TEST(SynthProfile, RegeneratesIdenticallyOnOneOrAllThreads) {
  synth::CmykProfileSpec s = spec();
  const bool full = testing::test_scale() >= 1.0;
  if (!full) {
    s.a2b_grid = 5;
    s.b2a_grid = 7;
  }
  profile::Profile one;
  tbb::task_arena(1).execute([&] { one = synth::cmyk_profile(s); });
  const profile::Profile all = synth::cmyk_profile(s);
  EXPECT_EQ(*one.raw_bytes, *all.raw_bytes);
  if (full) {
    const auto stored = builtin::coated_cmyk_bytes();
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), all.raw_bytes->begin(),
                           all.raw_bytes->end()));
  }
}

TEST(SynthProfile, TablesHoldWorkedSeparations) {
  const profile::Profile& all = builtin::profile(builtin::Builtin::CoatedCmyk);

  EXPECT_EQ(all.white_point, (profile::Xyz3{0.844818115234375, 0.876190185546875, 0.74566650390625}));
  const auto& per = std::get<clut::Clut>(all.b2a[0]->stages[1].v);
  const auto& col = std::get<clut::Clut>(all.b2a[1]->stages[1].v);
  auto node = [](const clut::Clut& t, std::size_t i, std::size_t j, std::size_t k) {
    const float* p = t.data.data() + ((i * 21 + j) * 21 + k) * 4;
    return std::array<float, 4>{p[0], p[1], p[2], p[3]};
  };
  struct Case {
    const clut::Clut* table;
    std::size_t i;
    std::array<float, 4> cmyk;
  };
  const Case cases[] = {
      {&col, 10, {0.3808f, 0.2578f, 0.2463f, 0.2052f}},
      {&per, 10, {0.3771f, 0.2549f, 0.2436f, 0.1640f}},
      {&col, 0, {0.7797f, 0.8014f, 0.4804f, 0.9385f}},
      {&per, 0, {0.7849f, 0.6857f, 0.5960f, 0.9335f}},
  };
  for (const Case& c : cases) {
    const auto got = node(*c.table, c.i, 10, 10);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.cmyk[k], 6e-5) << c.i << " " << k;
  }
  const auto white = node(col, 20, 10, 10);
  for (float v : white) EXPECT_NEAR(v, 0.0f, 1e-4);

  // Header, tag order and the shared bodies of the written bytes.
  const std::vector<std::uint8_t>& b = *all.raw_bytes;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  ASSERT_EQ(u32(128), 9u);
  const char* sigs[] = {"desc", "cprt", "wtpt", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"};
  std::vector<std::uint32_t> offs, sizes;
  for (std::size_t t = 0; t < 9; ++t) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[132 + 12 * t]), 4), sigs[t]);
    offs.push_back(u32(136 + 12 * t));
    sizes.push_back(u32(140 + 12 * t));
  }
  EXPECT_EQ(offs[3], offs[4]);
  EXPECT_EQ(offs[3], offs[5]);
  EXPECT_EQ(offs[6], offs[8]);
  EXPECT_NE(offs[6], offs[7]);
  EXPECT_EQ(sizes[3], 87926u);
  EXPECT_EQ(sizes[6], 74168u);
  EXPECT_EQ(sizes[7], 74168u);
  // The forward table's paper node as 16-bit samples.
  const std::size_t grid = offs[3] + 52 + 4 * 2 * 2;
  EXPECT_EQ(b[offs[3] + 10], 11);
  EXPECT_EQ((std::uint32_t{b[grid]} << 8) | b[grid + 1], 65280u);
  EXPECT_EQ((std::uint32_t{b[grid + 2]} << 8) | b[grid + 3], 32768u);
  EXPECT_EQ((std::uint32_t{b[grid + 4]} << 8) | b[grid + 5], 32768u);
}

}  // namespace synth_test
}  // namespace brevanto
