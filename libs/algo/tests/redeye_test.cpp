// The red-eye correction: its settings, the pinned pupil cases (a pure red pupil darkened
// fully or by half, a grey pixel under the feather scaled uniformly, a highlight left
// alone, a thin red line left alone, a second red area reached only by the feather), the
// sizes it refuses, and a noisy fixture against the numpy and scipy.ndimage transcription.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "algo/redeye/redeye.hpp"
#include "base/splitmix.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace {

using Px = std::array<float, 4>;

struct Window {
  std::size_t width = 0, height = 0;
  std::vector<Px> px;
  Px& at(std::size_t x, std::size_t y) { return px[y * width + x]; }
};

Window filled(std::size_t w, std::size_t h, Px colour) { return Window{w, h, std::vector<Px>(w * h, colour)}; }

// A disc of `colour` of radius r around (cx, cy) (window pixels).
void disc(Window& w, double cx, double cy, double r, Px colour) {
  for (std::size_t y = 0; y < w.height; ++y)
    for (std::size_t x = 0; x < w.width; ++x)
      if (std::hypot(double(x) - cx, double(y) - cy) <= r) w.at(x, y) = colour;
}

constexpr Px kGrey{0.5f, 0.5f, 0.5f, 1.0f};
constexpr Px kRed{1.0f, 0.0f, 0.0f, 1.0f};

TEST(RedEye, SettingsFollowThePupilSizeAndDarken) {
  struct Case {
    float pupil, want;
  };
  for (const Case c : {Case{50, 64}, Case{1, 8}, Case{100, 124}, Case{0, 8}, Case{250, 124}, Case{-3, 8},
                       Case{10, 16}, Case{std::numeric_limits<float>::quiet_NaN(), 64},
                       Case{std::numeric_limits<float>::infinity(), 64}})
    EXPECT_FLOAT_EQ(redeye::radius(c.pupil), c.want) << c.pupil;
  struct Dark {
    float darken, want;
  };
  for (const Dark d : {Dark{50, 0.5f}, Dark{100, 1}, Dark{0, 0}, Dark{150, 1}, Dark{-5, 0}, Dark{25, 0.25f},
                       Dark{std::numeric_limits<float>::quiet_NaN(), 0.5f}})
    EXPECT_FLOAT_EQ(redeye::strength(d.darken), d.want) << d.darken;
}

TEST(RedEye, APureRedPupilGoesBlackAtFullDarkenAndHalfwayAtFifty) {
  struct Case {
    float darken, want_red;
  };
  for (const Case c : {Case{100, 0.0f}, Case{50, 0.3875f}}) {
    Window w = filled(61, 61, kGrey);
    disc(w, 30, 30, 12, kRed);
    const std::uint32_t n = redeye::apply(w.px, w.width, w.height, 130, 230, 100, 200, 50, c.darken);
    EXPECT_GT(n, 0u);
    // Deep inside the core the mask is 1.
    for (const auto& [x, y] : {std::pair{30, 30}, std::pair{25, 30}, std::pair{30, 36}}) {
      const Px& p = w.at(x, y);
      EXPECT_NEAR(p[0], c.want_red, 1e-6f) << x << "," << y;
      EXPECT_EQ(p[1], 0.0f);
      EXPECT_EQ(p[2], 0.0f);
      EXPECT_EQ(p[3], 1.0f) << "alpha never changes";
    }
    // Far from the pupil nothing is touched.
    EXPECT_EQ(w.at(2, 2), kGrey);
  }
}

TEST(RedEye, AGreyPixelUnderTheFeatherIsScaledUniformly) {
  Window w = filled(61, 61, kGrey);
  disc(w, 30, 30, 10, kRed);
  ASSERT_GT(redeye::apply(w.px, w.width, w.height, 30, 30, 0, 0, 50, 100), 0u);
  // (41, 30) is grey, one pixel outside the disc: the core's edge lies two pixels in.
  const Px& p = w.at(41, 30);
  ASSERT_LT(p[0], 0.5f) << "the feather reaches it";
  EXPECT_FLOAT_EQ(p[0], p[1]);
  EXPECT_FLOAT_EQ(p[1], p[2]);
  EXPECT_GT(p[0], 0.5f * 0.55f) << "less than the full darkening";
}

TEST(RedEye, AHighlightInsideThePupilIsLeftAlone) {
  Window w = filled(61, 61, kGrey);
  disc(w, 30, 30, 12, kRed);
  const Px highlight{1.0f, 0.95f, 0.95f, 1.0f};  // luminance 0.97
  const Px at_limit{1.0f, 0.9f, 0.8f, 1.0f};     // 0.2126 + 0.64368 + 0.05776 = 0.91404
  const Px white{1.0f, 1.0f, 1.0f, 1.0f};
  w.at(28, 30) = highlight;
  w.at(32, 30) = white;
  w.at(30, 26) = at_limit;
  ASSERT_GT(redeye::apply(w.px, w.width, w.height, 30, 30, 0, 0, 50, 100), 0u);
  EXPECT_EQ(w.at(28, 30), highlight);
  EXPECT_EQ(w.at(32, 30), white);
  EXPECT_NE(w.at(30, 26), at_limit) << "just below 0.92 it is darkened";
  EXPECT_LT(w.at(30, 35)[0], 0.5f) << "the red around them is darkened";
}

TEST(RedEye, AThinRedLineThroughTheClickChangesNothing) {
  for (const std::size_t thickness : {1u, 2u}) {
    Window w = filled(61, 61, kGrey);
    for (std::size_t x = 0; x < w.width; ++x)
      for (std::size_t t = 0; t < thickness; ++t) w.at(x, 30 + t) = kRed;
    const std::vector<Px> before = w.px;
    EXPECT_EQ(redeye::apply(w.px, w.width, w.height, 30, 30, 0, 0, 50, 100), 0u) << thickness;
    EXPECT_EQ(w.px, before);
  }
}

TEST(RedEye, ASecondRedAreaIsReachedOnlyByTheFeather) {
  Window w = filled(81, 61, kGrey);
  // A square pupil (core x 21..35) and, past one grey column, a red block that is not
  // 4-connected to it: the feather reaches three pixels past the core, x 38 and no further.
  for (std::size_t y = 22; y <= 38; ++y)
    for (std::size_t x = 20; x <= 36; ++x) w.at(x, y) = kRed;
  for (std::size_t y = 26; y <= 34; ++y)
    for (std::size_t x = 38; x <= 60; ++x) w.at(x, y) = kRed;
  ASSERT_GT(redeye::apply(w.px, w.width, w.height, 28, 30, 0, 0, 50, 100), 0u);
  EXPECT_LT(w.at(38, 30)[0], 1.0f) << "the feather reaches its near edge";
  EXPECT_NEAR(w.at(28, 30)[0], 0.0f, 1e-6f);
  for (std::size_t y = 26; y <= 34; ++y)
    for (std::size_t x = 39; x <= 60; ++x) EXPECT_EQ(w.at(x, y), kRed) << x << "," << y;
}

TEST(RedEye, NothingRedWithinTheRadiusGivesZero) {
  Window w = filled(200, 41, kGrey);
  disc(w, 180, 20, 10, kRed);
  const std::vector<Px> before = w.px;
  // Pupil size 50: radius 64, and the nearest red pixel lies 170 pixels away.
  EXPECT_EQ(redeye::apply(w.px, w.width, w.height, 0, 20, 0, 0, 50, 100), 0u);
  EXPECT_EQ(w.px, before);
  // Pupil size 100 (radius 124) still does not reach it; the click moved close does.
  EXPECT_EQ(redeye::apply(w.px, w.width, w.height, 0, 20, 0, 0, 100, 100), 0u);
  EXPECT_GT(redeye::apply(w.px, w.width, w.height, 120, 20, 0, 0, 100, 100), 0u);
}

TEST(RedEye, MalformedSizesAndNonFiniteSamplesAreLeftAlone) {
  Window w = filled(41, 41, kGrey);
  disc(w, 20, 20, 15, kRed);
  const std::vector<Px> before = w.px;
  EXPECT_EQ(redeye::apply(w.px, 0, 41, 20, 20, 0, 0, 50, 100), 0u);
  EXPECT_EQ(redeye::apply(w.px, 41, 0, 20, 20, 0, 0, 50, 100), 0u);
  EXPECT_EQ(redeye::apply(w.px, 42, 41, 20, 20, 0, 0, 50, 100), 0u) << "fewer pixels than the size";
  EXPECT_EQ(redeye::apply(w.px, std::numeric_limits<std::size_t>::max(), 2, 20, 20, 0, 0, 50, 100), 0u);
  EXPECT_EQ(w.px, before);

  // A NaN in the pupil is no candidate and is never written; the rest is corrected.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  w.at(20, 20) = {nan, 0.0f, 0.0f, 1.0f};
  w.at(22, 20) = {1.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f};
  ASSERT_GT(redeye::apply(w.px, w.width, w.height, 20, 20, 0, 0, 50, 100), 0u);
  EXPECT_TRUE(std::isnan(w.at(20, 20)[0]));
  EXPECT_EQ(w.at(22, 20)[1], std::numeric_limits<float>::infinity());
  EXPECT_NEAR(w.at(12, 20)[0], 0.0f, 1e-6f) << "the core away from them goes black";
}

TEST(RedEye, FarCoordinatesSaturateInsteadOfWrapping) {
  Window w = filled(41, 41, kGrey);
  disc(w, 20, 20, 10, kRed);
  const std::vector<Px> before = w.px;
  // The click lies across the 32-bit range from the window: no pixel is in its disc.
  EXPECT_EQ(redeye::apply(w.px, w.width, w.height, std::numeric_limits<std::int32_t>::min(), 0,
                          std::numeric_limits<std::int32_t>::max() - 40, 0, 50, 100),
            0u);
  EXPECT_EQ(w.px, before);
  // A window at the top of the range still finds its pupil.
  const std::int32_t top = std::numeric_limits<std::int32_t>::max() - 40;
  EXPECT_GT(redeye::apply(w.px, w.width, w.height, top + 20, top + 20, top, top, 50, 100), 0u);
}

// A noisy fixture: a ragged red pupil with a highlight and a red speck beside it, over a
// textured skin tone red enough in places to pass the red test, corrected at several
// settings and clicks.
TEST(RedEye, ANoisyPupilEqualsTheScipyTranscription) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "no numpy and scipy";
  namespace fs = std::filesystem;
  SplitMix64 rng{0x5eed};
  const auto unit = [&] { return rng.uniform(); };
  const std::size_t W = 57, H = 49;
  Window fixture = filled(W, H, kGrey);
  for (Px& p : fixture.px) p = {0.75f + 0.2f * unit(), 0.55f + 0.2f * unit(), 0.45f + 0.2f * unit(), 1.0f};
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const double d = std::hypot(double(x) - 27.3, double(y) - 23.8);
      if (d <= 9.0 + 2.0 * unit()) fixture.at(x, y) = {0.6f + 0.4f * unit(), 0.1f * unit(), 0.12f * unit(), unit()};
    }
  fixture.at(26, 22) = {1.0f, 0.97f, 0.96f, 1.0f};
  for (std::size_t x = 45; x <= 47; ++x) fixture.at(x, 10) = kRed;
  struct Case {
    std::int32_t cx, cy;
    float pupil, darken;
    bool found;
  };
  for (const Case c : {Case{1027, 2023, 50, 50, true}, Case{1030, 2020, 1, 100, true}, Case{1020, 2030, 100, 30, true},
                       Case{1045, 2010, 20, 80, true}, Case{1000, 2000, 5, 60, true}}) {
    SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy));
    Window w = fixture;
    const std::uint32_t n = redeye::apply(w.px, W, H, c.cx, c.cy, 1000, 2000, c.pupil, c.darken);
    testing::TempDir dir;
    const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
    {
      std::ofstream f(src, std::ios::binary);
      f.write(reinterpret_cast<const char*>(fixture.px.data()), static_cast<std::streamsize>(W * H * sizeof(Px)));
    }
    const auto run = testing::python_oracle(
        BREVANTO_REDEYE_ORACLE, {src.string(), std::to_string(W), std::to_string(H), std::to_string(c.cx),
                                 std::to_string(c.cy), "1000", "2000", std::to_string(c.pupil),
                                 std::to_string(c.darken), dst.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<Px> want(W * H);
    std::uint32_t want_n = 0;
    std::ifstream f(dst, std::ios::binary);
    f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(W * H * sizeof(Px)));
    f.read(reinterpret_cast<char*>(&want_n), sizeof want_n);
    ASSERT_TRUE(f) << "the oracle wrote a short answer";
    EXPECT_EQ(n, want_n);
    EXPECT_EQ(n > 0, c.found);
    for (std::size_t i = 0; i < W * H; ++i)
      for (std::size_t ch = 0; ch < 4; ++ch)
        ASSERT_NEAR(w.px[i][ch], want[i][ch], 2e-6f) << "pixel " << i % W << "," << i / W << " channel " << ch;
  }
}

}  // namespace
}  // namespace brevanto
