// Op words: the 44 uniform words of a pass.
#include <gtest/gtest.h>

#include <bit>

#include "gpu/compositor/op_words.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;

// Reinterprets the word's bits and converts nothing, since integers and floats share one array of
// 32-bit words.
float f(std::uint32_t w) { return std::bit_cast<float>(w); }
std::int32_t i(std::uint32_t w) { return std::bit_cast<std::int32_t>(w); }

// The colour and p0 to p4 count from 1 to 24 without a gap or repeat, so a swapped or shifted
// component shows up as a wrong number. The negative kind checks that the sign survives the trip
// through an unsigned word.
Pass sample_pass() {
  Pass p;
  p.kernel = Kernel::Blend;
  p.mode = 33;
  p.kind = -7;
  p.flags = F_LAB;
  p.opacity = 0.25f;
  p.fill = 0.5f;
  p.color = {1, 2, 3, 4};
  p.p0 = {5, 6, 7, 8};
  p.p1 = {9, 10, 11, 12};
  p.p2 = {13, 14, 15, 16};
  p.p3 = {17, 18, 19, 20};
  p.p4 = {21, 22, 23, 24};
  return p;
}

TEST(OpWords, EveryFieldAtItsWord) {
  Pass p = sample_pass();
  p.gradient = true;
  MaskUse m;
  m.density = 0.75f;
  m.default_ = 0.125f;
  p.mask = m;
  const OpWords w = op_words(p, Placement{-3, 4, 256, 512}, Placement{7, -8, 16, 32}, Rect{10, 20, 5, 50});
  EXPECT_EQ(w.size(), 44u);
  EXPECT_EQ(i(w[0]), 33);
  EXPECT_EQ(i(w[1]), -7);
  // Only F_LAB was set in the pass's flags. The other bits are derived: F_GRADIENT from the
  // gradient field, F_TEX from the layer placement, F_MASK from the mask, and F_MASK_TEX from a
  // mask that also has a placement.
  EXPECT_EQ(w[2], F_LAB | F_GRADIENT | F_TEX | F_MASK | F_MASK_TEX);
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(f(w[4]), 0.25f);
  EXPECT_EQ(f(w[5]), 0.75f);
  EXPECT_EQ(f(w[6]), 0.125f);
  EXPECT_EQ(f(w[7]), 0.5f);
  EXPECT_EQ((std::array<std::int32_t, 8>{i(w[8]), i(w[9]), i(w[10]), i(w[11]), i(w[12]), i(w[13]), i(w[14]), i(w[15])}),
            (std::array<std::int32_t, 8>{-3, 4, 256, 512, 7, -8, 16, 32}));
  // Words 16 to 35 are the colour followed by p0 to p3, so word 20 holds p0[0] = 5. p4 does not
  // follow on: the map region takes words 36 to 39 and p4 starts at word 40.
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(f(w[16 + k]), static_cast<float>(k + 1)) << k;
  // A map region whose x1 lies below x0 has width 0.
  EXPECT_EQ((std::array<std::int32_t, 4>{i(w[36]), i(w[37]), i(w[38]), i(w[39])}),
            (std::array<std::int32_t, 4>{10, 20, 0, 30}));
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(f(w[40 + k]), static_cast<float>(21 + k));
}

// Each case drops some of the optional parts and checks both the flag bits and that the words of
// an absent part are zero.
TEST(OpWords, AbsentPartsAndMaskBits) {
  struct Case {
    const char* name;
    bool mask;
    bool mask_place;
    bool layer_place;
    std::uint32_t flags;
    float density, default_;
  };
  // The first case passes a mask placement without a mask: the placement must then be ignored,
  // leaving neither mask bit set and words 12 to 15 at zero.
  const std::vector<Case> cases{
      {"no mask: density 0, default 1, no bits", false, true, false, F_LAB, 0.0f, 1.0f},
      {"mask without placement: F_MASK only", true, false, false, F_LAB | F_MASK, 0.5f, 0.25f},
      {"mask with placement", true, true, false, F_LAB | F_MASK | F_MASK_TEX, 0.5f, 0.25f},
      {"layer placement sets F_TEX", false, false, true, F_LAB | F_TEX, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Pass p = sample_pass();
    if (c.mask) {
      MaskUse m;
      m.density = 0.5f;
      m.default_ = 0.25f;
      p.mask = m;
    }
    const OpWords w = op_words(p, c.layer_place ? std::optional<Placement>(Placement{1, 2, 3, 4}) : std::nullopt,
                               c.mask_place ? std::optional<Placement>(Placement{5, 6, 7, 8}) : std::nullopt,
                               std::nullopt);
    EXPECT_EQ(w[2], c.flags) << c.name;
    EXPECT_EQ(f(w[5]), c.density) << c.name;
    EXPECT_EQ(f(w[6]), c.default_) << c.name;
    if (!c.layer_place)
      for (std::size_t k = 8; k < 12; ++k) EXPECT_EQ(w[k], 0u) << c.name;
    // The mask placement is written only when the mask and its placement are both present, unlike
    // the layer's, which depends on its placement alone.
    if (!(c.mask && c.mask_place))
      for (std::size_t k = 12; k < 16; ++k) EXPECT_EQ(w[k], 0u) << c.name;
    for (std::size_t k = 36; k < 40; ++k) EXPECT_EQ(w[k], 0u) << c.name;
  }
}

}  // namespace
}  // namespace brevanto
