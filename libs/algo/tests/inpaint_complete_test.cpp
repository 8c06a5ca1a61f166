// Patch-based completion: repeatability on any number of threads, the schedule, the patch
// distance's rules, cancellation, and the quality on a periodic texture beside the
// membrane, OpenCV's inpainting and a numpy PatchMatch written from the paper.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/membrane.hpp"
#include "algo/inpaint/solver.hpp"
#include "algo/tests/hole_fixture.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace inpaint_complete_test {

using inpaint::CompletionParams;
using inpaint::LevelPlan;

using hole_fixture::box_mask;
using hole_fixture::psnr;
using hole_fixture::texture;

std::vector<float> completed(std::size_t w, std::size_t h, std::size_t channels, const std::vector<float>& img,
                             const std::vector<std::uint8_t>& mask, const CompletionParams& params,
                             const Interrupt& cb = interrupt::never()) {
  auto r = inpaint::complete_with(w, h, channels, img, mask, params, cb);
  EXPECT_TRUE(r && *r);
  return r && *r ? std::vector<float>((*r)->begin(), (*r)->end()) : std::vector<float>{};
}

TEST(InpaintComplete, RepeatableOnOneTwoAndEightThreadsAndLeavesTheRestAlone) {
  const std::size_t w = 150, h = 140;
  const auto img = texture(w, h);
  const auto mask = box_mask(w, h, 50, 45, 40, 40);
  for (const bool adapt : {false, true}) {
    SCOPED_TRACE(adapt);
    CompletionParams params;
    params.seed = 77;
    if (adapt) params.gain = {0.9f, 1.1f}, params.bias = 0.04f;
    std::vector<float> one, two, eight;
    tbb::task_arena(1).execute([&] { one = completed(w, h, 3, img, mask, params); });
    tbb::task_arena(2).execute([&] { two = completed(w, h, 3, img, mask, params); });
    tbb::task_arena(8).execute([&] { eight = completed(w, h, 3, img, mask, params); });
    ASSERT_EQ(one.size(), img.size());
    EXPECT_EQ(one, two);
    EXPECT_EQ(one, eight);
    EXPECT_EQ(completed(w, h, 3, img, mask, params), one);
    bool changed = false;
    for (std::size_t i = 0; i < mask.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) {
        if (mask[i] == 0) ASSERT_EQ(std::bit_cast<std::uint32_t>(one[i * 3 + c]), std::bit_cast<std::uint32_t>(img[i * 3 + c]));
        changed |= mask[i] != 0 && one[i * 3 + c] != img[i * 3 + c];
      }
    // The hole held the truth, which the fill does not see: it rewrote the pixels.
    EXPECT_TRUE(changed);
  }
}

// complete_with makes its flags on the pool (a picture above 65536 pixels is cut into
// ranges) and seeds each finer level's hole by rows: the same image as complete_masked
// with flags made one by one, on any number of threads.
TEST(InpaintComplete, HealingFlagsMadeOnThePoolGiveTheMaskedCompletion) {
  const std::size_t w = 280, h = 250;
  const auto img = texture(w, h);
  const auto mask = box_mask(w, h, 120, 100, 36, 30);
  std::vector<std::uint8_t> flags(w * h);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = mask[i] ? 3 : 2;
  CompletionParams params;
  params.seed = 9;
  std::vector<float> want;
  tbb::task_arena(1).execute([&] {
    auto r = inpaint::complete_masked(w, h, 3, img, flags, params, interrupt::never());
    ASSERT_TRUE(r && *r);
    want.assign((*r)->begin(), (*r)->end());
  });
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<float> got;
    tbb::task_arena(threads).execute([&] { got = completed(w, h, 3, img, mask, params); });
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
  }
}

TEST(InpaintComplete, TheSchedule) {
  CompletionParams params;
  // 1000 x 1000 with a 300 x 200 hole: extents 300, 150, 75, 38, 19; the finest level's
  // extent is above 192, so it gets one forward pass with search radius 2.
  const std::vector<LevelPlan> want{{1000, 1000, 300, 1, 1, 2, 2},
                                    {500, 500, 150, 3, 2, 500, 28},
                                    {250, 250, 75, 3, 2, 250, 28},
                                    {125, 125, 38, 5, 2, 125, 28},
                                    {63, 63, 19, 10, 2, 63, 63}};
  EXPECT_EQ(inpaint::plan(1000, 1000, 300, params), want);
  // A hole of at most four patch widths: one level, 10 iterations of 2 passes.
  EXPECT_EQ(inpaint::plan(100, 100, 28, params), (std::vector<LevelPlan>{{100, 100, 28, 10, 2, 100, 100}}));
  EXPECT_EQ(inpaint::plan(100, 100, 1, params).size(), 1u);
  // A narrow image stops the pyramid before the extent does.
  EXPECT_EQ(inpaint::plan(41, 400, 200, params).size(), 1u);

  // The run itself reports progress once per solved level: five times, ending at 1.
  const std::size_t w = 1000, h = 1000;
  const auto img = texture(w, h, 1);
  const auto mask = box_mask(w, h, 350, 400, 300, 200);
  std::vector<float> seen;
  const Interrupt cb{[] { return false; }, [&](float f) { seen.push_back(f); }};
  const auto out = completed(w, h, 1, img, mask, params, cb);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back(), 1.0f);
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LT(seen[k - 1], seen[k]);
}

TEST(InpaintComplete, SmallHolesAndNoSource) {
  const std::size_t w = 100, h = 100;
  const auto img = texture(w, h);
  CompletionParams params;
  {  // No hole: unchanged.
    const std::vector<std::uint8_t> none(w * h, 0);
    EXPECT_EQ(completed(w, h, 3, img, none, params), img);
  }
  {  // A 1 x 1 hole: only that pixel changes.
    auto mask = box_mask(w, h, 40, 60, 1, 1);
    auto holed = img;
    for (std::size_t c = 0; c < 3; ++c) holed[(60 * w + 40) * 3 + c] = 5.0f;
    const auto out = completed(w, h, 3, holed, mask, params);
    for (std::size_t i = 0; i < w * h; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        if (i != 60 * w + 40) ASSERT_EQ(out[i * 3 + c], holed[i * 3 + c]);
    EXPECT_LT(std::fabs(out[(60 * w + 40) * 3] - img[(60 * w + 40) * 3]), 0.2f);
  }
  {  // Every source window touches a known-only pixel: none.
    std::vector<std::uint8_t> flags(w * h, 2);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; x += 5) flags[y * w + x] = 1;
    for (std::size_t y = 40; y < 50; ++y)
      for (std::size_t x = 40; x < 50; ++x) flags[y * w + x] = 3;
    auto r = inpaint::complete_masked(w, h, 3, img, flags, params, interrupt::never());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
}

TEST(InpaintComplete, CancelBeforeDuringAndAfter) {
  const std::size_t w = 140, h = 130;
  const auto img = texture(w, h);
  const auto mask = box_mask(w, h, 50, 50, 36, 30);
  CompletionParams params;
  std::atomic<long> polls{0};
  const Interrupt counting{[&] { return ++polls, false; }, [](float) {}};
  ASSERT_TRUE(completed(w, h, 3, img, mask, params, counting).size());
  const long total = polls.load();
  ASSERT_GT(total, 10);
  for (const long at : {1L, total / 2, total}) {
    SCOPED_TRACE(at);
    std::atomic<long> n{0};
    const Interrupt stop_at{[&] { return ++n >= at; }, [](float) {}};
    auto r = inpaint::complete_with(w, h, 3, img, mask, params, stop_at);
    EXPECT_FALSE(r);
  }
}

// The distance rules, on a 3-channel 20 x 20 level of radius 1 (P = 3, X = 27).
TEST(InpaintSolver, PatchDistance) {
  const std::size_t w = 20, h = 20;
  std::vector<float> img(w * h * 3);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<float>((i * 37) % 11) / 10.0f;
  std::vector<std::uint8_t> flags(w * h, 2);
  inpaint::Solver s;
  s.image = img;
  s.flags = flags;
  s.width = w, s.height = h, s.channels = 3, s.radius = 1, s.full = true;
  // Inside: the mean over all 27 samples, with or without the fast form.
  double want = 0.0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      for (int c = 0; c < 3; ++c) {
        const double d = img[((5 + dy) * w + 5 + dx) * 3 + c] - img[((9 + dy) * w + 12 + dx) * 3 + c];
        want += d * d;
      }
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_NEAR(s.dist(5, 5, 12, 9, inf), want / 27.0, 1e-6);
  s.full = false;
  EXPECT_NEAR(s.dist(5, 5, 12, 9, inf), want / 27.0, 1e-6);
  // A bound the first row's sum already passes gives +inf.
  EXPECT_EQ(s.dist(5, 5, 12, 9, 1e-9f), inf);
  // At the corner only the 4 inside pixels (12 samples) are compared.
  double corner = 0.0;
  for (int dy = 0; dy <= 1; ++dy)
    for (int dx = 0; dx <= 1; ++dx)
      for (int c = 0; c < 3; ++c) {
        const double d = img[(dy * w + dx) * 3 + c] - img[((9 + dy) * w + 12 + dx) * 3 + c];
        corner += d * d;
      }
  EXPECT_NEAR(s.dist(0, 0, 12, 9, inf), corner / 12.0, 1e-6);
  // Excluded pixels everywhere around: nothing compared, +inf.
  std::vector<std::uint8_t> none(w * h, 0);
  s.flags = none;
  EXPECT_EQ(s.dist(5, 5, 12, 9, inf), inf);
  s.flags = flags;
  // Colour adaptation: a flat source patch keeps gain 1; a source of half the contrast
  // would need gain 2, clamped to 1.2.
  std::vector<float> two(w * h * 1);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) two[y * w + x] = x < 10 ? 0.5f + 0.2f * static_cast<float>((x + y) % 3) : 0.5f + 0.1f * static_cast<float>((x + y) % 3);
  for (std::size_t x = 14; x < 20; ++x)
    for (std::size_t y = 0; y < h; ++y) two[y * w + x] = 0.3f;
  s.image = two;
  s.channels = 1;
  s.gain_min = 0.8f, s.gain_max = 1.2f, s.bias = 1.0f;
  float sums[5];
  ASSERT_EQ(s.moments(4, 4, 11, 4, sums, 1), 9u);
  // Flat source at x = 16: gain 1, so the residual is the target's own variance.
  const float flat = s.dist(4, 4, 16, 4, inf);
  ASSERT_EQ(s.moments(4, 4, 16, 4, sums, 1), 9u);
  const float n = 9.0f, mt = sums[0] / n, var_t = sums[1] / n - mt * mt;
  EXPECT_NEAR(flat, var_t, 1e-5);
  // A source of half the contrast (x = 11..13).
  const float clamped = s.dist(4, 4, 12, 4, inf);
  ASSERT_EQ(s.moments(4, 4, 12, 4, sums, 1), 9u);
  const float ms = sums[2] / n, g = 1.2f, off = std::clamp(mt - g * ms, -1.0f, 1.0f);
  float resid = 0.0f;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const float t = two[(4 + dy) * w + 4 + dx], sv = two[(4 + dy) * w + 12 + dx];
      resid += (g * sv + off - t) * (g * sv + off - t);
    }
  EXPECT_NEAR(clamped, resid / n, 1e-4);
}

template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}
std::vector<float> read_raw(const std::filesystem::path& p, std::size_t n) {
  std::vector<float> v(n);
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * 4));
  EXPECT_TRUE(f);
  return v;
}

// A 40 x 40 hole in a 128 x 128 crop of the periodic texture: at least 25 dB against the
// truth, above the membrane, above OpenCV's Telea and Navier-Stokes inpainting, and no
// more than 1 dB below a numpy PatchMatch written from the paper.
TEST(InpaintComplete, PeriodicTextureBesideTheMembraneOpenCvAndPatchMatch) {
  const std::size_t w = 128, h = 128, c = 3;
  const auto truth = texture(w, h);
  const auto mask = box_mask(w, h, 44, 40, 40, 40);
  auto holed = truth;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t k = 0; k < c; ++k) holed[i * c + k] = 0.0f;
  const double ours = psnr(completed(w, h, c, holed, mask, CompletionParams{}), truth, mask, c);
  const double membrane = psnr(poisson::membrane_fill(w, h, c, holed, mask), truth, mask, c);
  RecordProperty("psnr_ours", std::to_string(ours));
  RecordProperty("psnr_membrane", std::to_string(membrane));
  EXPECT_GE(ours, 25.0);
  EXPECT_GT(ours, membrane);
  if (!testing::python_has("numpy, cv2")) BREVANTO_TOOL_MISSING() << "python3 with numpy and OpenCV is needed";
  testing::TempDir dir;
  write_raw(dir.path / "i", holed);
  write_raw(dir.path / "m", mask);
  const std::string sw = std::to_string(w), sh = std::to_string(h), sc = std::to_string(c);
  auto run = testing::python_oracle(BREVANTO_INPAINT_ORACLE, {"cvinpaint", (dir.path / "i").string(),
                                                              (dir.path / "m").string(), (dir.path / "cv").string(), sw, sh, sc});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto cv = read_raw(dir.path / "cv", w * h * c * 2);
  std::vector<float> telea(w * h * c), ns(w * h * c);
  for (std::size_t i = 0; i < w * h * c; ++i) telea[i] = cv[2 * i], ns[i] = cv[2 * i + 1];
  const double p_telea = psnr(telea, truth, mask, c), p_ns = psnr(ns, truth, mask, c);
  run = testing::python_oracle(BREVANTO_INPAINT_ORACLE, {"patchmatch", (dir.path / "i").string(), (dir.path / "m").string(),
                                                         (dir.path / "pm").string(), sw, sh, sc, "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  const double p_pm = psnr(read_raw(dir.path / "pm", w * h * c), truth, mask, c);
  RecordProperty("psnr_telea", std::to_string(p_telea));
  RecordProperty("psnr_ns", std::to_string(p_ns));
  RecordProperty("psnr_patchmatch", std::to_string(p_pm));
  std::printf("PSNR over the hole: ours %.2f dB, membrane %.2f, TELEA %.2f, NS %.2f, numpy PatchMatch %.2f\n", ours,
              membrane, p_telea, p_ns, p_pm);
  EXPECT_GT(ours, p_telea);
  EXPECT_GT(ours, p_ns);
  EXPECT_GE(ours, p_pm - 1.0);
}

}  // namespace inpaint_complete_test
}  // namespace brevanto
