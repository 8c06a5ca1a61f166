// The Render generators: SplitMix64 against the reference algorithm run in Python, the
// Flame placement cases (flame counts and spacing on closed and open paths, candles), the
// 65,536-primitive bound over every flame type and any number of paths, and a reference
// hash of each generator's primitive list for fixed settings, so later changes show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "algo/render_generators/flame.hpp"
#include "algo/render_generators/frame.hpp"
#include "algo/render_generators/prim.hpp"
#include "base/splitmix.hpp"
#include "algo/render_generators/tree.hpp"
#include "base/testing/python_oracle.hpp"

namespace brevanto {
namespace render_generators_test {

using namespace render2;

// FNV-1a 64 over every field of every primitive, floats by their bits.
std::uint64_t list_hash(const std::vector<Prim>& prims) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto eat = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
  };
  for (const Prim& p : prims) {
    const auto k = static_cast<std::uint8_t>(p.kind), bl = static_cast<std::uint8_t>(p.blend);
    eat(&k, 1);
    const float f[] = {p.w0, p.w1, p.p0[0], p.p0[1], p.p1[0], p.p1[1], p.rx, p.ry, p.angle, p.centre[0], p.centre[1],
                       p.c0[0], p.c0[1], p.c0[2], p.c0[3], p.c1[0], p.c1[1], p.c1[2], p.c1[3], p.soft};
    eat(f, sizeof f);
    eat(&bl, 1);
  }
  return h;
}

std::string hex(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(SplitMix64, EqualsTheReferenceAlgorithm) {
  SplitMix64 zero{0};
  EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
  if (!testing::python_has("sys")) GTEST_SKIP() << "python3 is not installed";
  const std::string code = R"PY(
import sys
M = (1 << 64) - 1
for seed in [int(a) for a in sys.argv[1:]]:
    s = seed
    out = []
    for _ in range(6):
        s = (s + 0x9e3779b97f4a7c15) & M
        z = s
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & M
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & M
        out.append(z ^ (z >> 31))
    print(" ".join(str(v) for v in out))
)PY";
  const std::vector<std::uint64_t> seeds{0, 1, 0xd3afd56064501b42ULL, 0xFFFFFFFFFFFFFFFFULL, 1234567ULL << 32};
  std::vector<std::string> args;
  for (std::uint64_t s : seeds) args.push_back(std::to_string(s));
  const auto run = testing::python_code_oracle(code, args);
  ASSERT_EQ(run.status, 0);
  std::istringstream in(run.out);
  for (std::uint64_t seed : seeds) {
    SplitMix64 g{seed};
    for (int i = 0; i < 6; ++i) {
      std::uint64_t want = 0;
      in >> want;
      EXPECT_EQ(g.next(), want) << seed << " draw " << i;
    }
  }
  // A uniform draw is the top 24 bits over 2^24.
  SplitMix64 u{0};
  EXPECT_EQ(u.uniform(), static_cast<float>(0xE220A8397B1DCDAFULL >> 40) / 16777216.0f);
}

TEST(FlameColour, RampAndCustomColour) {
  FlameSettings s;
  EXPECT_EQ(flame_colour(s, 0), (Rgba{1, 0.98f, 0.85f, 1}));
  const Rgba stop = flame_colour(s, 0.2f);
  const Rgba want{1, 0.86f, 0.35f, 0.1f * 0.8f + 0.9f * std::pow(0.8f, 0.7f)};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(stop[k], want[k], 1e-6) << k;
  EXPECT_EQ(flame_colour(s, 1), (Rgba{0.6f, 0.08f, 0, 0}));
  s.color = Rgba{0.5f, 0.25f, 1, 0.5f};
  const Rgba pale = flame_colour(s, 0);
  EXPECT_NEAR(pale[0], 0.8f, 1e-6);
  EXPECT_NEAR(pale[1], 0.7f, 1e-6);
  EXPECT_NEAR(pale[2], 1.0f, 1e-6);
  EXPECT_EQ(pale[3], 0.5f);
  const Rgba at = flame_colour(s, 0.35f);
  EXPECT_NEAR(at[0], 0.5f, 1e-6);
  EXPECT_NEAR(at[2], 1.0f, 1e-6);
  const Rgba tip = flame_colour(s, 1);
  EXPECT_NEAR(tip[0], 0.3f, 1e-6);
  EXPECT_NEAR(tip[1], 0.15f, 1e-6);
  EXPECT_EQ(tip[3], 0.0f);
}

std::size_t count(const std::vector<Prim>& prims, PrimKind kind, PrimBlend blend) {
  std::size_t n = 0;
  for (const Prim& p : prims) n += p.kind == kind && p.blend == blend;
  return n;
}

// The glow ellipses of each flame: the first of every six lies at 0.05 of its length.
std::vector<std::array<float, 2>> first_glows(const std::vector<Prim>& prims) {
  std::vector<std::array<float, 2>> out;
  std::size_t run = 0;
  for (const Prim& p : prims) {
    if (p.kind == PrimKind::Ellipse && p.blend == PrimBlend::Add) {
      if (run % 6 == 0) out.push_back(p.centre);
      ++run;
    } else {
      run = 0;
    }
  }
  return out;
}

TEST(Flame, PlacementCases) {
  FlameSettings s;
  s.turbulent = 0;  // no sway: each glow lies on its flame's spine
  s.flameType = FlameType::MultipleFlamesAlongPath;
  s.interval = 30;
  s.length = 150;
  // A closed square of perimeter 400 with interval 30: 13 flames, 400/13 apart, none doubled
  // at the closing point. Flames stand across the path, to its left (up on the top edge).
  const Polyline square{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  const auto closed = flame(s, {square});
  EXPECT_EQ(count(closed, PrimKind::Ellipse, PrimBlend::Add), 13u * 6);
  const auto g = first_glows(closed);
  ASSERT_EQ(g.size(), 13u);
  EXPECT_NEAR(g[0][0], 0, 1e-4);
  EXPECT_NEAR(g[0][1], -7.5f, 1e-4);
  EXPECT_NEAR(g[1][0], 400.0f / 13, 1e-3);
  EXPECT_NEAR(g[1][1], -7.5f, 1e-4);
  // Flame 4 (at 123.08) stands on the right edge, pointing right.
  EXPECT_NEAR(g[4][0], 107.5f, 1e-3);
  EXPECT_NEAR(g[4][1], 4 * 400.0f / 13 - 100, 1e-3);
  // An open path of length 100: flames at 0, 30, 60 and 90.
  const auto open = flame(s, {{{0, 50}, {100, 50}}});
  const auto o = first_glows(open);
  ASSERT_EQ(o.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(o[static_cast<std::size_t>(i)][0], 30.0f * static_cast<float>(i), 1e-4);
    EXPECT_NEAR(o[static_cast<std::size_t>(i)][1], 42.5f, 1e-4);
  }
  // Without the loop adjustment the closed square takes the plain interval: 14 flames.
  s.adjustIntervalForLoops = false;
  EXPECT_EQ(first_glows(flame(s, {square})).size(), 14u);
  s.adjustIntervalForLoops = true;
  // A single point: one flame pointing along (-1, 0), the normal of the tangent (0, -1).
  const auto point = first_glows(flame(s, {{{40, 40}}}));
  ASSERT_EQ(point.size(), 1u);
  EXPECT_NEAR(point[0][0], 40 - 7.5f, 1e-4);
  EXPECT_NEAR(point[0][1], 40, 1e-4);
  // One flame along a path: a single point, or a path shorter than a pixel, is a candle with
  // its halo (one more Add ellipse, last, at 0.28 of min(length, 400) above the point).
  s.flameType = FlameType::OneFlameAlongPath;
  for (const Polyline& tiny : {Polyline{{20, 30}}, Polyline{{20, 30}, {20.5f, 30}}}) {
    const auto c = flame(s, {tiny});
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(count(c, PrimKind::Ellipse, PrimBlend::Add), 7u);
    const Prim& halo = c.back();
    EXPECT_EQ(halo.kind, PrimKind::Ellipse);
    EXPECT_EQ(halo.centre, (std::array<float, 2>{20, 30 - 0.28f * 150}));
    EXPECT_EQ(halo.rx, std::max(0.12f * 40, 1.5f));
    EXPECT_EQ(halo.ry, 0.22f * 150);
    EXPECT_EQ(halo.c1[3], 0.0f);
    EXPECT_NEAR(halo.c0[3], 0.75f * 0.9f, 1e-6);
  }
  // The candle uses the path's first point whatever its length.
  s.flameType = FlameType::CandleLight;
  const auto candle = flame(s, {{{5, 200}, {300, 200}, {300, 20}}});
  EXPECT_EQ(candle.back().centre, (std::array<float, 2>{5, 200 - 0.28f * 150}));
  // flameLines 1: 4 tongues of K = max(16, 150/12) segments each, after the 6 glows.
  s.flameType = FlameType::OneFlameAlongPath;
  s.flameLines = 1;
  const auto four = flame(s, {{{0, 300}, {0, 150}}});
  EXPECT_EQ(four.size(), 6u + 4 * 16);
  // A long spine takes more segments per tongue, up to 160.
  const auto long_one = flame(s, {{{0, 3000}, {0, 0}}});
  EXPECT_EQ(long_one.size(), 6u + 4 * 160);
  // Empty paths are skipped.
  EXPECT_TRUE(flame(s, {{}, {}}).empty());
}

TEST(Flame, SameSettingsSameList) {
  FlameSettings s;
  s.flameType = FlameType::MultipleFlamesVariousLength;
  s.randomizeShapes = true;
  s.seed = 77;
  const std::vector<Polyline> paths{{{10, 10}, {200, 40}, {300, 300}}, {{50, 400}}};
  const auto a = flame(s, paths);
  EXPECT_EQ(flame(s, paths), a);
  s.seed = 78;
  EXPECT_NE(flame(s, paths), a);
}

// Generation stops adding flames once the list holds 65,536 primitives, for every type and
// across paths: 100,000 one-point subpaths would otherwise ask for a candle each.
TEST(Flame, TheBoundHoldsForEveryTypeAcrossPaths) {
  const std::vector<Polyline> dots(100'000, Polyline{{100, 100}});
  const std::vector<Polyline> lines(2000, Polyline{{0, 0}, {3000, 0}});
  for (const FlameType type : {FlameType::OneFlameAlongPath, FlameType::MultipleFlamesAlongPath,
                               FlameType::MultipleFlamesPathDirections, FlameType::MultipleFlamesVariousLength,
                               FlameType::CandleLight, FlameType::MultipleFlamesOneDirection}) {
    FlameSettings s;
    s.flameType = type;
    s.interval = 1;
    for (const auto* paths : {&dots, &lines}) {
      const auto prims = flame(s, *paths);
      // One flame at most beyond the bound: 6 glows, 63 tongues of 160 segments, a halo.
      EXPECT_GE(prims.size(), kMaxFlamePrims) << static_cast<int>(type);
      EXPECT_LT(prims.size(), kMaxFlamePrims + 7 + 63 * 160) << static_cast<int>(type);
    }
  }
}

TEST(Flame, ReferenceHashes) {
  struct Case {
    const char* what;
    FlameSettings s;
    std::vector<Polyline> paths;
    const char* hash;
  };
  FlameSettings violent;
  violent.flameType = FlameType::MultipleFlamesPathDirections;
  violent.flameStyle = FlameStyle::Violent;
  violent.flameShape = FlameShape::Pointed;
  violent.seed = 9;
  FlameSettings custom;
  custom.flameType = FlameType::MultipleFlamesOneDirection;
  custom.angle = 30;
  custom.color = Rgba{0.2f, 0.5f, 1, 0.9f};
  custom.randomizeLength = true;
  custom.quality = 4;
  FlameSettings candle;
  candle.flameType = FlameType::CandleLight;
  candle.flameStyle = FlameStyle::Flat;
  const Case cases[] = {
      {"defaults along an arc", FlameSettings{}, {{{100, 400}, {200, 350}, {300, 340}, {400, 380}}}, "3f493e8ef22c9dcb"},
      {"violent, path directions", violent, {{{0, 0}, {300, 0}, {300, 300}}}, "6ccb5255a2bca6d0"},
      {"custom colour, one direction", custom, {{{50, 50}, {250, 60}}}, "51dae744ee9d3ddb"},
      {"flat candle", candle, {{{120, 240}}}, "3f7fb4ea54690ed6"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(list_hash(flame(c.s, c.paths))), c.hash) << c.what;
}

// The points a primitive is drawn from: a segment's ends, an ellipse's centre.
bool inside(const Prim& p, const Rect& r) {
  const auto in = [&](const std::array<float, 2>& q) {
    return q[0] >= static_cast<float>(r.x0) && q[0] <= static_cast<float>(r.x1) && q[1] >= static_cast<float>(r.y0) &&
           q[1] <= static_cast<float>(r.y1);
  };
  return p.kind == PrimKind::Segment ? in(p.p0) && in(p.p1) : in(p.centre);
}

// Every kind grows a tree inside its rectangle; the hash of each list is recorded.
TEST(Tree, EveryKindGrowsInsideItsRectangle) {
  const auto names = tree_type_names();
  EXPECT_EQ(names.front(), "Oak");
  EXPECT_EQ(names[5], "Weeping Willow");
  EXPECT_EQ(names.back(), "Cloud Pine");
  const char* const kHashes[kTreeKinds] = {
      "c971b64d9b9e320f", "fab57fa237ca0651", "61e39b841911ce8d", "a9f24ee438d46bde", "79e7cea4b467a5dd", "6f76b8f3967bdfaf",
      "d85e1150552383cd", "610c0bb9437b0f9c", "af337da74665d883", "c3979d17c1cebee7", "b27eaed0be1a3c4a", "4398c2b052c3551f",
      "22b982089dadc18d", "b7640623fae47b28", "885c7c12eb4cb2ac", "c49fdc01c97dfc9a", "8d63d4d3a8018f5a", "4b25eda1299f383c",
      "4aca8e45d810b23e", "4b4eda7a837d15d6", "93b62fdceda8df2b", "17fbdaa02fbb5484", "d4031b4f9ad25dba", "eafc459587e5c94e",
      "dac5467101d664e0", "88664324be2bb4c3", "2233ee21a8c0e999", "5c648b6eb33e8121", "fcaa611c115bb16d", "a41dc37f9fc899b3",
      "6074193b565bb0c3", "0fca47ac937b6029", "197655e71756e567", "49e62bade1430335"};
  // Crowns spread wider than the tree is high: a wide rectangle, the tree half its height.
  const Rect rect{-30, 20, 1570, 620};
  for (std::uint32_t t = 1; t <= kTreeKinds; ++t) {
    SCOPED_TRACE(std::string(names[t - 1]));
    TreeSettings s;
    s.baseTreeType = t;
    s.seed = 5;
    s.y = 0.85f;
    s.size = 0.5f;
    const auto prims = tree(s, rect);
    ASSERT_FALSE(prims.empty());
    std::size_t out = 0;
    for (const Prim& p : prims) out += !inside(p, rect);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(tree(s, rect), prims);
    EXPECT_EQ(hex(list_hash(prims)), kHashes[t - 1]);
  }
}

std::size_t ellipses(const std::vector<Prim>& prims) {
  std::size_t n = 0;
  for (const Prim& p : prims) n += p.kind == PrimKind::Ellipse;
  return n;
}

TEST(Tree, EdgeCases) {
  const Rect rect{0, 0, 800, 600};
  TreeSettings s;
  // Kind 0 grows an Oak and 35 a Cloud Pine, the random state from the raw value.
  EXPECT_EQ(tree_kind(0).name, "Oak");
  EXPECT_EQ(tree_kind(35).name, "Cloud Pine");
  EXPECT_EQ(tree_kind(1000).name, "Cloud Pine");
  s.baseTreeType = 0;
  const auto zero = tree(s, rect);
  s.baseTreeType = 1;
  EXPECT_NE(tree(s, rect), zero);
  // Bare kinds have no foliage: every primitive is a bark segment drawn Over.
  for (std::uint32_t bare : {13u, 30u}) {
    s.baseTreeType = bare;
    const auto prims = tree(s, rect);
    ASSERT_FALSE(prims.empty());
    for (const Prim& p : prims) ASSERT_EQ(p.kind, PrimKind::Segment) << bare;
    EXPECT_EQ(ellipses(prims), 0u);
  }
  // No leaves at leavesAmount 0; the palms keep their fronds and the coconut its fruit.
  s.leavesAmount = 0;
  s.baseTreeType = 1;
  EXPECT_EQ(ellipses(tree(s, rect)), 0u);
  s.baseTreeType = 31;
  const auto coconut = tree(s, rect);
  EXPECT_EQ(ellipses(coconut), 4u);
  s.leavesAmount = 50;
  EXPECT_GT(tree(s, rect).size(), coconut.size());
  // A limb shorter than 18 pixels has 2 pieces, one of 60 or more 10.
  TreeCtx t;
  t.kind = &tree_kind(1);
  t.bark = {0.5f, 0.4f, 0.3f};
  t.limb(0, 0, 0, 17, 3, 2, 0);
  EXPECT_EQ(t.branches.size(), 2u);
  t.branches.clear();
  t.limb(0, 0, 0, 60, 3, 2, 0);
  EXPECT_EQ(t.branches.size(), 10u);
  // Needles of a leaf of size 2 take the minimum radii 0.45 and 0.3.
  TreeCtx n;
  n.kind = &tree_kind(3);
  n.leaf_size = 2.0f / 0.7f;  // e runs from 2 to 2/0.7 · 1.2, below 4.5 and 6
  n.leaf = {0.1f, 0.4f, 0.1f};
  n.add_leaf(10, 10, 0);
  ASSERT_EQ(n.foliage.size(), 7u);
  for (const auto& [key, p] : n.foliage) {
    EXPECT_EQ(p.kind, PrimKind::Segment);
    EXPECT_EQ(p.w0, 0.45f);
    EXPECT_EQ(p.w1, 0.3f);
  }
  // Equal settings, equal lists; the foliage is sorted by brightness.
  s.baseTreeType = 7;
  EXPECT_EQ(tree(s, rect), tree(s, rect));
}

// Every style frames its rectangle from inside it; the hash of each list is recorded.
TEST(PictureFrame, EveryStyleDrawsInsideItsRectangle) {
  const auto names = frame_style_names();
  EXPECT_EQ(names.front(), "vineWithFlowers");
  EXPECT_EQ(names[6], "bamboo");
  EXPECT_EQ(names.back(), "hearts");
  const char* const kHashes[kFrameStyles] = {
      "5a2ef79b9f1c1d5f", "b73e5e4168dd0c5f", "0b8fc114b73ce29c", "7f0b90a6ede32587", "4787460003fede6a",
      "4f9cd3e65a314c4a", "dcb1a3f70b7ba624", "7631a3d5b28044cb", "a98ee3bd44014ffd", "d2f22d15fa726ebb",
      "06e2e66efe00d5ee", "b531bdbae38fdc88", "e3a43ae6e1a40d9f", "57694bf74d766c70", "33be9e902700cba4",
      "9a4e548e07a8b41f"};
  const Rect rect{10, -20, 650, 460};
  for (std::uint32_t f = 1; f <= kFrameStyles; ++f) {
    SCOPED_TRACE(std::string(names[f - 1]));
    FrameSettings s;
    s.frame = f;
    s.seed = 3;
    s.lines = 3;
    s.fade = 20;
    const auto prims = picture_frame(s, rect);
    ASSERT_FALSE(prims.empty());
    std::size_t out = 0;
    for (const Prim& p : prims) out += !inside(p, rect);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(picture_frame(s, rect), prims);
    EXPECT_EQ(hex(list_hash(prims)), kHashes[f - 1]);
  }
}

TEST(PictureFrame, EdgeCases) {
  const Rect rect{0, 0, 300, 200};
  FrameSettings s;
  // Frame 0 draws vineWithFlowers (its draws from the raw value: the same count), 17 or
  // more the hearts.
  s.frame = 0;
  const auto zero = picture_frame(s, rect);
  s.frame = 1;
  EXPECT_EQ(picture_frame(s, rect).size(), zero.size());
  s.frame = 17;
  const auto beyond = picture_frame(s, rect);
  s.frame = 16;
  EXPECT_EQ(picture_frame(s, rect), beyond);
  // The line and motif styles draw nothing at random: every seed gives the same frame.
  for (std::uint32_t f = 8; f <= 16; ++f) {
    s.frame = f;
    s.seed = 1;
    const auto one = picture_frame(s, rect);
    s.seed = 99;
    EXPECT_EQ(picture_frame(s, rect), one) << f;
  }
  // The vines do.
  s.frame = 6;
  s.seed = 1;
  const auto berries = picture_frame(s, rect);
  s.seed = 2;
  EXPECT_NE(picture_frame(s, rect), berries);
  // A tiny or empty rectangle still frames with side 8 and at least 4 motifs.
  s = FrameSettings{};
  s.frame = 10;
  s.arrangement = 1;
  for (const Rect& tiny : {Rect{0, 0, 3, 2}, Rect{5, 5, 5, 5}}) {
    const auto dots = picture_frame(s, tiny);
    EXPECT_GE(dots.size(), 4u);
    for (const Prim& p : dots) EXPECT_TRUE(std::isfinite(p.centre[0]) && std::isfinite(p.centre[1]));
  }
  // A long thin rectangle: the motif and step counts stay bounded.
  s.frame = 10;
  EXPECT_LE(picture_frame(s, Rect{0, 0, 300000, 1}).size(), 65536u);
  s.frame = 5;
  EXPECT_LE(picture_frame(s, Rect{0, 0, 300000, 1}).size(), 262144u + 65536u * 15);
  // Dots alternate 0.4u and 0.22u, a large one first at the frame line's top-left corner.
  s = FrameSettings{};
  s.frame = 10;
  const auto dots = picture_frame(s, rect);
  const float side = 200, u = side * (0.5f * 0.05f + 0.008f), v = side * 0.04f + u;
  ASSERT_GE(dots.size(), 4u);
  EXPECT_EQ(dots[0].centre, (std::array<float, 2>{v, v}));
  EXPECT_NEAR(dots[0].rx, 0.4f * u, 1e-5);
  EXPECT_NEAR(dots[1].rx, 0.22f * u, 1e-5);
  // A rope line starts with a bead at perimeter position 0.
  s.frame = 11;
  const auto rope = picture_frame(s, rect);
  ASSERT_FALSE(rope.empty());
  EXPECT_EQ(rope[0].kind, PrimKind::Ellipse);
  EXPECT_EQ(rope[0].centre, (std::array<float, 2>{v, v}));
  // One line lies on the frame line; two lie 2 lw to either side of it.
  const float lw = std::max(side * 0.00012f * 30 + 0.04f * u, 0.6f);
  s.frame = 13;
  s.lines = 1;
  EXPECT_EQ(picture_frame(s, rect)[0].p0, (std::array<float, 2>{v, v}));
  s.lines = 2;
  const auto two = picture_frame(s, rect);
  EXPECT_NEAR(two[0].p0[1], v - 2 * lw, 1e-4);
  const std::size_t per_line = (two.size() - 4) / 2;  // each line's trace and rectangle, then 4 diamonds
  EXPECT_NEAR(two[per_line].p0[1], v + 2 * lw, 1e-4);
  // Waves: line k is the wave of line 0 shifted by a quarter interval.
  s.frame = 8;
  s.lines = 2;
  const auto waves = picture_frame(s, rect);
  const float P = 2 * ((300 - 2 * v) + (200 - 2 * v));
  const float s_ = u * (4 - 3.2f * 0.5f);
  const float I = P / std::max(std::round(P / s_), 4.0f);
  const float x = waves[0].p1[0];
  EXPECT_NEAR(waves[0].p1[1], v - 2 * lw + 0.4f * u * std::sin(2 * std::numbers::pi_v<float> * (x - v) / I), 1e-3);
  const std::size_t half = waves.size() / 2;
  EXPECT_NEAR(waves[half].p1[1], v + 2 * lw + 0.4f * u * std::sin(2 * std::numbers::pi_v<float> * (x - v + 0.25f * I) / I), 1e-3);
}

}  // namespace render_generators_test
}  // namespace brevanto
