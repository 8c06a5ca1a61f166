#include "color/convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cache_registry.hpp"
#include "base/testing/outside_tool.hpp"

namespace brevanto {
namespace convert_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- sRGB <-> Lab: lcms2 as the oracle ------------------------------------------------
//
// transicc converts with lcms2's built-in sRGB profile and its D50 Lab profile, relative
// colorimetric, without precalculation. Both sides use D50 and Bradford-adapted sRGB
// primaries, but lcms2 derives its matrix from the primaries (stored as s15.16) and uses
// its own D50 (Z 0.8249 against our 0.82521), and it prints four decimals. The worst
// differences over these grids are about 0.013 Lab units and 0.0012 in encoded sRGB
// (saturated green and blue), so agreement is checked to within 0.02 Lab units and
// 0.002 in sRGB (half an 8-bit step).

// Runs transicc over the lines of `input`; returns its output numbers, or nothing when
// transicc is not available.
std::optional<std::vector<double>> run_transicc(const std::string& args, const std::string& input) {
  char path[] = "/tmp/brevanto_transicc_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  FILE* f = fdopen(fd, "w");
  std::fputs(input.c_str(), f);
  std::fclose(f);
  const std::string cmd = "transicc " + args + " -n < " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    std::remove(path);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  std::remove(path);
  if (rc != 0 || out.empty()) return std::nullopt;
  std::vector<double> nums;
  std::istringstream in(out);
  double d;
  while (in >> d) nums.push_back(d);
  return nums;
}

constexpr double kLabTolerance = 0.02;
constexpr double kRgbTolerance = 0.002;

bool have_transicc() { return std::system("command -v transicc >/dev/null 2>&1") == 0; }

TEST(LabOracle, SrgbToLabAgreesWithLcms) {
  if (!have_transicc()) BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
  std::vector<std::array<float, 3>> grid;
  std::string input;
  for (int r = 0; r <= 255; r += 17)
    for (int g = 0; g <= 255; g += 17)
      for (int b = 0; b <= 255; b += 51) {
        grid.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
        input += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  const auto out = run_transicc("-t1 -c0 -i'*sRGB' -o'*Lab'", input);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), grid.size() * 3);
  double worst = 0;
  std::size_t worst_i = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const auto lab = srgb_to_lab(grid[i][0], grid[i][1], grid[i][2]);
    for (int c = 0; c < 3; ++c) {
      const double err = std::abs(lab[c] - (*out)[3 * i + c]);
      if (err > worst) worst = err, worst_i = i;
    }
  }
  EXPECT_LT(worst, kLabTolerance) << "rgb " << grid[worst_i][0] * 255 << " "
                                  << grid[worst_i][1] * 255 << " " << grid[worst_i][2] * 255;
}

TEST(LabOracle, LabToSrgbAgreesWithLcms) {
  if (!have_transicc()) BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
  // In-gamut colours only: lcms2 in unbounded mode does not clamp, we do. Taking the Lab
  // of sRGB colours keeps every case inside the gamut.
  std::vector<std::array<float, 3>> labs;
  std::string input;
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) {
        const auto lab = srgb_to_lab(r / 255.0f, g / 255.0f, b / 255.0f);
        labs.push_back(lab);
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", lab[0], lab[1], lab[2]);
        input += line;
      }
  const auto out = run_transicc("-t1 -c0 -i'*Lab' -o'*sRGB'", input);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), labs.size() * 3);
  double worst = 0;
  std::size_t worst_i = 0;
  for (std::size_t i = 0; i < labs.size(); ++i) {
    const auto rgb = lab_to_srgb(labs[i][0], labs[i][1], labs[i][2]);
    for (int c = 0; c < 3; ++c) {
      const double expect = std::clamp((*out)[3 * i + c] / 255.0, 0.0, 1.0);
      const double err = std::abs(rgb[c] - expect);
      if (err > worst) worst = err, worst_i = i;
    }
  }
  EXPECT_LT(worst, kRgbTolerance) << "lab " << labs[worst_i][0] << " " << labs[worst_i][1]
                                  << " " << labs[worst_i][2];
}

TEST(Lab, KnownValues) {
  const auto white = srgb_to_lab(1, 1, 1);
  EXPECT_NEAR(white[0], 100.0f, 1e-4f);
  EXPECT_NEAR(white[1], 0.0f, 0.001f);
  EXPECT_NEAR(white[2], 0.0f, 0.001f);
  EXPECT_EQ(srgb_to_lab(0, 0, 0), (std::array<float, 3>{0, 0, 0}));
  const auto red = srgb_to_lab(1, 0, 0);
  EXPECT_NEAR(red[0], 54.29f, 0.01f);
  EXPECT_NEAR(red[1], 80.81f, 0.01f);
  EXPECT_NEAR(red[2], 69.89f, 0.01f);

  for (float v : lab_to_srgb(50, 0, 0)) EXPECT_NEAR(v, 0.4663f, 1e-4f);
  for (float v : lab_to_srgb(100, 0, 0)) EXPECT_NEAR(v, 1.0f, 1e-6f);
}

TEST(Lab, OutputStaysInUnitRange) {
  const std::array<std::array<float, 3>, 7> cases{{{150, 0, 0},
                                                   {50, 300, 0},
                                                   {50, -300, 0},
                                                   {50, 0, 300},
                                                   {-50, 0, 0},
                                                   {100, -128, 127},
                                                   {0, 127, -128}}};
  for (const auto& c : cases)
    for (float v : lab_to_srgb(c[0], c[1], c[2])) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
}

TEST(Lab, SrgbCurve) {
  // Unclamped decoding: negatives take the linear branch, values above 1 exceed 1.
  EXPECT_EQ(srgb_decode_unclamped(-0.5f), -0.5f / 12.92f);
  EXPECT_GT(srgb_decode_unclamped(1.5f), 1.0f);
  EXPECT_EQ(srgb_decode_unclamped(0.04045f), 0.04045f / 12.92f);
  // Encoding clamps first.
  EXPECT_EQ(srgb_encode(-1.0f), 0.0f);
  EXPECT_NEAR(srgb_encode(2.0f), 1.0f, 1e-6f);
  EXPECT_EQ(srgb_encode(0.001f), 12.92f * 0.001f);
  // The two curves invert each other (double-precision published curve as oracle).
  for (int i = 0; i <= 1000; ++i) {
    const float v = i / 1000.0f;
    const double ref = v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
    EXPECT_NEAR(srgb_decode_unclamped(v), ref, 1e-6) << v;
    EXPECT_NEAR(srgb_encode(srgb_decode_unclamped(v)), v, 2e-6f) << v;
  }
}

// ---- CMYK: plain formula ------------------------------------------------------------
//
// No engine is registered in these tests, so neither a space nor a built-in transform
// exists and the formulas apply.

TEST(CmykFormula, KnownValues) {
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{1, 1, 1}));
  const auto rgb = cmyk_to_rgb(0.2f, 0.4f, 0.6f, 0.5f);
  EXPECT_NEAR(rgb[0], 0.4f, 1e-7f);
  EXPECT_NEAR(rgb[1], 0.3f, 1e-7f);
  EXPECT_NEAR(rgb[2], 0.2f, 1e-7f);
  // Out-of-range inks are not clamped.
  EXPECT_EQ(cmyk_to_rgb(-1, 2, 0, 0), (std::array<float, 3>{2, -1, 1}));

  EXPECT_EQ(rgb_to_cmyk(1, 0.5f, 0), (std::array<float, 4>{0, 0.5f, 1, 0}));
  EXPECT_EQ(rgb_to_cmyk(0, 0, 0), (std::array<float, 4>{0, 0, 0, 1}));
  // k = 1 - 0.0000005 reaches the 0.999999 threshold.
  EXPECT_EQ(rgb_to_cmyk(0.0000005f, 0, 0), (std::array<float, 4>{0, 0, 0, 1}));
  // Just below it the general branch applies.
  const auto dark = rgb_to_cmyk(0.01f, 0, 0);
  EXPECT_NEAR(dark[3], 0.99f, 1e-6f);
  EXPECT_NEAR(dark[0], 0.0f, 1e-4f);
  EXPECT_NEAR(dark[1], 1.0f, 1e-4f);
  // The maximum ignores a NaN operand.
  const auto nan_r = rgb_to_cmyk(kNaN, 0.5f, 0);
  EXPECT_EQ(nan_r[3], 0.5f);
  EXPECT_EQ(nan_r[1], 0.0f);
  EXPECT_EQ(nan_r[2], 1.0f);
  EXPECT_TRUE(std::isnan(nan_r[0]));
}

TEST(CmykFormula, MatchesDoubleFormulaOnGrid) {
  for (int ri = 0; ri <= 10; ++ri)
    for (int gi = 0; gi <= 10; ++gi)
      for (int bi = 0; bi <= 10; ++bi) {
        const float r = ri / 10.0f, g = gi / 10.0f, b = bi / 10.0f;
        const double k = 1.0 - std::max({double(r), double(g), double(b)});
        const auto got = rgb_to_cmyk(r, g, b);
        if (k >= 0.999999) {
          EXPECT_EQ(got, (std::array<float, 4>{0, 0, 0, 1}));
          continue;
        }
        const double e[4] = {(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], e[i], 1e-6) << r << g << b;
        // And back: the formula pair is exact up to rounding.
        const auto back = cmyk_to_rgb(got[0], got[1], got[2], got[3]);
        EXPECT_NEAR(back[0], r, 1e-6f);
        EXPECT_NEAR(back[1], g, 1e-6f);
        EXPECT_NEAR(back[2], b, 1e-6f);
      }
}

// ---- Per-thread CMYK space --------------------------------------------------------------

// A transform that writes a fixed tag into every output, so a test can tell which space
// a conversion went through, and remembers the inputs it last saw.
class TagTransform final : public ColorTransform {
 public:
  explicit TagTransform(float tag) : tag_(tag) {}
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    for (float& o : out) {
      EXPECT_EQ(o, 0.0f);  // outputs are zeroed before evaluation
      o = tag_;
    }
    last_in.assign(in.begin(), in.end());
  }
  static thread_local std::vector<float> last_in;

 private:
  float tag_;
};
thread_local std::vector<float> TagTransform::last_in;

std::shared_ptr<const CmykSpace> tagged_space(float tag, std::uint64_t hash = 0) {
  auto s = std::make_shared<CmykSpace>();
  s->to_srgb = std::make_shared<TagTransform>(tag);
  s->from_srgb = std::make_shared<TagTransform>(tag);
  s->profile_hash = hash;
  return s;
}

TEST(CmykSpaceInstall, NestsAndRestores) {
  const auto a = tagged_space(0.25f);
  const auto b = tagged_space(0.75f);
  ASSERT_EQ(current_cmyk_space(), nullptr);
  {
    auto ga = install_cmyk_space(a);
    EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.25f);
    {
      auto gb = install_cmyk_space(b);
      EXPECT_EQ(current_cmyk_space(), b);
      EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.75f);
      EXPECT_EQ(rgb_to_cmyk(0, 0, 0)[3], 0.75f);
      {
        // Installing none makes the built-in conversions (here the formula) apply.
        auto gn = install_cmyk_space(nullptr);
        EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 1.0f);
      }
      EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.75f);
    }
    EXPECT_EQ(current_cmyk_space(), a);
    EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.25f);
  }
  EXPECT_EQ(current_cmyk_space(), nullptr);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 1.0f);
  // The guards released their references.
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
}

TEST(CmykSpaceInstall, TransformPathClampsInputs) {
  auto g = install_cmyk_space(tagged_space(0.5f));
  rgb_to_cmyk(-0.5f, 1.5f, kNaN);
  ASSERT_EQ(TagTransform::last_in.size(), 3u);
  EXPECT_EQ(TagTransform::last_in[0], 0.0f);
  EXPECT_EQ(TagTransform::last_in[1], 1.0f);
  EXPECT_TRUE(std::isnan(TagTransform::last_in[2]));
  // The CMYK-to-RGB direction passes the inks as given.
  cmyk_to_rgb(-1.0f, 2.0f, 0.5f, 0.25f);
  EXPECT_EQ(TagTransform::last_in, (std::vector<float>{-1.0f, 2.0f, 0.5f, 0.25f}));
}

TEST(CmykSpaceInstall, IndependentPerThread) {
  const auto main_space = tagged_space(0.1f);
  auto guard = install_cmyk_space(main_space);
  constexpr int kThreads = 4;
  std::latch installed(kThreads);
  std::latch checked(1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A new thread starts without a space.
      if (current_cmyk_space() != nullptr) ++failures;
      const float tag = 0.2f + 0.1f * t;
      auto g = install_cmyk_space(tagged_space(tag));
      installed.count_down();
      checked.wait();  // every thread holds its own space at the same time
      if (cmyk_to_rgb(0, 0, 0, 0)[0] != tag) ++failures;
    });
  }
  installed.wait();
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.1f);
  checked.count_down();
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(current_cmyk_space(), main_space);
}

// ---- Space cache ----------------------------------------------------------------------

// A stand-in engine: profiles are "CMYK" followed by one hash byte; "CMYK\x00" plays the
// built-in coated profile; anything else is not a CMYK profile. No built-in transforms.
class FakeEngine final : public CmykEngine {
 public:
  std::shared_ptr<const ColorTransform> builtin_transform(bool) const override { return nullptr; }
  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t> icc) const override {
    ++builds;
    if (icc.size() != 5 || std::string_view(reinterpret_cast<const char*>(icc.data()), 4) != "CMYK")
      return nullptr;
    if (icc[4] == 0) return nullptr;  // same content as the built-in profile
    return tagged_space(icc[4] / 255.0f, icc[4]);
  }
  mutable std::atomic<int> builds{0};
};

IccBytes icc(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

class SpaceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_cmyk_engine(&engine_); }
  void TearDown() override { set_cmyk_engine(previous_); }
  FakeEngine engine_;
  const CmykEngine* previous_ = nullptr;
};

TEST_F(SpaceCacheTest, NoneForUnusableProfiles) {
  EXPECT_EQ(CmykSpace::for_profile(nullptr), nullptr);
  EXPECT_EQ(engine_.builds.load(), 0);
  const IccBytes cases[] = {icc("RGB \x07"), icc("garbage"), icc(std::string_view("CMYK\0", 5))};
  for (const auto& bytes : cases) {
    const int before = engine_.builds.load();
    EXPECT_EQ(CmykSpace::for_profile(bytes), nullptr);
    EXPECT_EQ(engine_.builds.load(), before + 1);
    // The negative answer is cached too.
    EXPECT_EQ(CmykSpace::for_profile(bytes), nullptr);
    EXPECT_EQ(engine_.builds.load(), before + 1);
  }
}

TEST_F(SpaceCacheTest, KeyedByIdentityOfSharedBytes) {
  const IccBytes one = icc("CMYK\x2a");
  const auto s1 = CmykSpace::for_profile(one);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->profile_hash, 0x2au);
  EXPECT_EQ(CmykSpace::for_profile(one), s1);  // no second build
  EXPECT_EQ(engine_.builds.load(), 1);

  // Same bytes in another shared vector: a separate pair and a separate space.
  const IccBytes two = icc("CMYK\x2a");
  const auto s2 = CmykSpace::for_profile(two);
  ASSERT_NE(s2, nullptr);
  EXPECT_NE(s2, s1);
  EXPECT_EQ(s2->profile_hash, s1->profile_hash);
  EXPECT_EQ(engine_.builds.load(), 2);
  EXPECT_EQ(CmykSpace::for_profile(two), s2);
  EXPECT_EQ(CmykSpace::for_profile(one), s1);
  EXPECT_EQ(engine_.builds.load(), 2);
}

TEST_F(SpaceCacheTest, DoesNotKeepProfileBytesAlive) {
  IccBytes bytes = icc("CMYK\x10");
  std::weak_ptr<const std::vector<std::uint8_t>> w = bytes;
  const auto space = CmykSpace::for_profile(bytes);
  ASSERT_NE(space, nullptr);
  bytes.reset();
  EXPECT_TRUE(w.expired());
  // The next call sweeps the dead pair; a fresh vector is built anew.
  const IccBytes again = icc("CMYK\x10");
  const int before = engine_.builds.load();
  EXPECT_NE(CmykSpace::for_profile(again), nullptr);
  EXPECT_EQ(engine_.builds.load(), before + 1);
}

// The spaces are one of the process's caches: the registry lists them, and a purge
// empties them, after which a space is built again.
TEST_F(SpaceCacheTest, ListedAndPurgedWithTheOtherCaches) {
  const auto spaces = [] {
    for (const caches::Usage& u : caches::report())
      if (u.name == "CMYK spaces") return u.entries;
    ADD_FAILURE() << "no \"CMYK spaces\" cache in the registry";
    return std::size_t{0};
  };
  const IccBytes bytes = icc("CMYK\x44");
  const auto first = CmykSpace::for_profile(bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(spaces(), 1u);
  const int before = engine_.builds.load();
  caches::purge_all();
  EXPECT_EQ(spaces(), 0u);
  const auto again = CmykSpace::for_profile(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->profile_hash, first->profile_hash);
  EXPECT_EQ(engine_.builds.load(), before + 1);
}

TEST_F(SpaceCacheTest, ConcurrentLookupsAgreeAfterwards) {
  const IccBytes bytes = icc("CMYK\x33");
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const CmykSpace>> got(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[t] = CmykSpace::for_profile(bytes);
    });
  for (auto& th : threads) th.join();
  for (const auto& s : got) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->profile_hash, 0x33u);
  }
  // Whoever built, later lookups all find the same (first) pair.
  const auto first = CmykSpace::for_profile(bytes);
  EXPECT_EQ(CmykSpace::for_profile(bytes), first);
}

// ---- Built-in transforms ------------------------------------------------------------

class BuiltinEngine final : public CmykEngine {
 public:
  std::shared_ptr<const ColorTransform> builtin_transform(bool to_srgb) const override {
    return std::make_shared<TagTransform>(to_srgb ? 0.125f : 0.375f);
  }
  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t>) const override {
    return nullptr;
  }
};

TEST(CmykBuiltin, BuiltinTransformsComeBeforeTheFormula) {
  BuiltinEngine engine;
  const CmykEngine* previous = set_cmyk_engine(&engine);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{0.125f, 0.125f, 0.125f}));
  EXPECT_EQ(rgb_to_cmyk(0, 0, 0), (std::array<float, 4>{0.375f, 0.375f, 0.375f, 0.375f}));
  EXPECT_NE(cmyk_to_srgb_transform(), nullptr);
  EXPECT_NE(srgb_to_cmyk_transform(), nullptr);
  {
    // An installed space goes first.
    auto g = install_cmyk_space(tagged_space(0.5f));
    EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.5f);
  }
  // Removing the engine later brings the formula back.
  set_cmyk_engine(nullptr);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 1.0f);
  EXPECT_EQ(cmyk_to_srgb_transform(), nullptr);
  set_cmyk_engine(previous);
}

// ---- Color::to_rgb and Color::in_mode ---------------------------------------------------

TEST(ColorConvert, ToRgb) {
  const float n = 128.0f / 255.0f;
  EXPECT_EQ((Color{ColorMode::Duotone, {0.3f, 9, 9, 9}, 1}.to_rgb()),
            (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
  EXPECT_EQ((Color{ColorMode::Multichannel, {0.1f, 0.2f, 0.3f, 9}, 1}.to_rgb()),
            (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ((Color{ColorMode::Cmyk, {0, 0, 0, 0.5f}, 1}.to_rgb()),
            (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  for (float v : Color{ColorMode::Lab, {0.5f, n, n, 0}, 1}.to_rgb()) EXPECT_NEAR(v, 0.4663f, 1e-4f);
}

TEST(ColorConvert, InMode) {
  const Color rgb{ColorMode::Rgb, {0.1f, 0.2f, 0.3f, 0.9f}, 0.5f};
  const Color indexed{ColorMode::Indexed, {0.1f, 0.2f, 0.3f, 0.9f}, 0.5f};
  EXPECT_EQ(rgb.in_mode(ColorMode::Indexed), rgb);  // unchanged, still Rgb
  EXPECT_EQ(indexed.in_mode(ColorMode::Rgb), indexed);  // unchanged, still Indexed
  EXPECT_EQ(indexed.in_mode(ColorMode::Multichannel).mode, ColorMode::Indexed);
  const Color cmyk{ColorMode::Cmyk, {0.2f, 0.4f, 0.6f, 0.5f}, 0.25f};
  EXPECT_EQ(cmyk.in_mode(ColorMode::Cmyk), cmyk);

  const Color from_cmyk = cmyk.in_mode(ColorMode::Indexed);
  EXPECT_EQ(from_cmyk.mode, ColorMode::Rgb);
  EXPECT_NEAR(from_cmyk.c[0], 0.4f, 1e-7f);
  EXPECT_NEAR(from_cmyk.c[1], 0.3f, 1e-7f);
  EXPECT_NEAR(from_cmyk.c[2], 0.2f, 1e-7f);
  EXPECT_EQ(from_cmyk.c[3], 0.0f);
  EXPECT_EQ(from_cmyk.alpha, 0.25f);

  const Color red{ColorMode::Rgb, {1, 0, 0, 0.7f}, 0.5f};
  EXPECT_EQ(red.in_mode(ColorMode::Grayscale), (Color{ColorMode::Grayscale, {0.299f, 0, 0, 0}, 0.5f}));
  EXPECT_EQ(red.in_mode(ColorMode::Bitmap).mode, ColorMode::Bitmap);
  EXPECT_EQ(red.in_mode(ColorMode::Cmyk), (Color{ColorMode::Cmyk, {0, 1, 1, 0}, 0.5f}));
  const Color lab = red.in_mode(ColorMode::Lab);
  EXPECT_EQ(lab.mode, ColorMode::Lab);
  EXPECT_NEAR(lab.c[0] * 100.0f, 54.29f, 0.01f);
  EXPECT_NEAR(lab.c[1] * 255.0f - 128.0f, 80.81f, 0.01f);
  EXPECT_NEAR(lab.c[2] * 255.0f - 128.0f, 69.89f, 0.01f);
  EXPECT_EQ(lab.c[3], 0.0f);
  EXPECT_EQ(lab.alpha, 0.5f);

  // Lab L 50 neutral to Grayscale: the grey of its sRGB value.
  const float n = 128.0f / 255.0f;
  const Color grey = Color{ColorMode::Lab, {0.5f, n, n, 0}, 1}.in_mode(ColorMode::Duotone);
  EXPECT_EQ(grey.mode, ColorMode::Duotone);
  EXPECT_NEAR(grey.c[0], 0.4663f, 1e-4f);
}

}  // namespace
}  // namespace brevanto
