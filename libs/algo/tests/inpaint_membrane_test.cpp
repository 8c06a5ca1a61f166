// The Poisson membrane and seamless cloning: against scipy's sparse direct solve of the
// same 4-neighbour Laplace system, and the level, channel and cancel rules.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "algo/inpaint/membrane.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace inpaint_membrane_test {

namespace fs = std::filesystem;

template <class T>
void write_raw(const fs::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// scipy's exact solution of the membrane of `plane` over `mask`.
std::vector<float> spsolve(const std::vector<float>& plane, const std::vector<std::uint8_t>& mask, std::size_t w,
                           std::size_t h) {
  testing::TempDir dir;
  write_raw(dir.path / "p", plane);
  write_raw(dir.path / "m", mask);
  const auto run = testing::python_oracle(BREVANTO_INPAINT_ORACLE,
                                          {"membrane", (dir.path / "p").string(), (dir.path / "m").string(),
                                           (dir.path / "o").string(), std::to_string(w), std::to_string(h)});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<float> out(w * h);
  std::ifstream f(dir.path / "o", std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  EXPECT_TRUE(f);
  return out;
}

std::vector<std::uint8_t> disc(std::size_t w, std::size_t h, float cx, float cy, float r) {
  std::vector<std::uint8_t> m(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      m[y * w + x] = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) <= r ? 1 : 0;
  return m;
}

// A smooth but not harmonic picture, channel c shifted so the channels differ.
std::vector<float> picture(std::size_t w, std::size_t h, std::size_t channels) {
  std::vector<float> v(w * h * channels);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < channels; ++c)
        v[(y * w + x) * channels + c] = 0.5f + 0.3f * std::sin(0.11f * static_cast<float>(x) + static_cast<float>(c)) *
                                                   std::cos(0.07f * static_cast<float>(y));
  return v;
}

std::vector<float> channel(const std::vector<float>& v, std::size_t channels, std::size_t c) {
  std::vector<float> out(v.size() / channels);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v[i * channels + c];
  return out;
}

TEST(PoissonMembrane, EqualsTheSparseDirectSolve) {
  if (!testing::python_has("scipy.sparse.linalg")) BREVANTO_TOOL_MISSING() << "python3 with scipy is needed";
  struct Case {
    std::size_t w, h, channels;
    float cx, cy, r;
  };
  // The disc of the 64 x 64 plane, an off-centre disc touching the border, and 65 pixels
  // (two levels) in a small image.
  const Case cases[] = {{64, 64, 1, 31.5f, 31.5f, 14.0f}, {64, 64, 3, 8.0f, 40.0f, 12.0f}, {20, 20, 1, 9.5f, 9.5f, 4.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 1000 + static_cast<std::size_t>(c.r));
    const auto mask = disc(c.w, c.h, c.cx, c.cy, c.r);
    const auto img = picture(c.w, c.h, c.channels);
    const auto got = poisson::membrane_fill(c.w, c.h, c.channels, img, mask);
    ASSERT_EQ(got.size(), img.size());
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
      const auto want = spsolve(channel(img, c.channels, ch), mask, c.w, c.h);
      for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == 0) {
          ASSERT_EQ(got[i * c.channels + ch], img[i * c.channels + ch]) << i;
        } else {
          ASSERT_NEAR(got[i * c.channels + ch], want[i], 1e-3) << i;
        }
      }
    }
  }
}

TEST(PoissonMembrane, SeamlessCloneIsTheSourcePlusTheMembraneOfTheDifference) {
  if (!testing::python_has("scipy.sparse.linalg")) BREVANTO_TOOL_MISSING() << "python3 with scipy is needed";
  const std::size_t w = 48, h = 40, channels = 2;
  const auto mask = disc(w, h, 20.0f, 18.0f, 11.0f);
  const auto target = picture(w, h, channels);
  std::vector<float> source(target.size());
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = 0.2f + 0.1f * static_cast<float>((i * 7919) % 13) / 13.0f;  // a texture of its own
  const auto got = poisson::seamless_clone(w, h, channels, source, target, mask);
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<float> d(w * h);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = mask[i] ? 0.0f : target[i * channels + c] - source[i * channels + c];
    const auto membrane = spsolve(d, mask, w, h);
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (mask[i] == 0)
        ASSERT_EQ(got[i * channels + c], target[i * channels + c]);
      else
        ASSERT_NEAR(got[i * channels + c], source[i * channels + c] + membrane[i], 1e-3) << i;
    }
  }
}

// OpenCV's seamless cloning beside ours, as a visual peer: it solves its own discretisation
// on 8-bit samples, so only the mean difference over the hole is recorded.
TEST(PoissonMembrane, SeamlessCloneBesideOpenCv) {
  if (!testing::python_has("numpy, cv2")) BREVANTO_TOOL_MISSING() << "python3 with numpy and OpenCV is needed";
  const std::size_t w = 64, h = 48;
  const auto mask = disc(w, h, 32.0f, 24.0f, 12.0f);
  const auto target = picture(w, h, 3);
  std::vector<float> source(target.size());
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0.3f + 0.2f * static_cast<float>((i / 3) % 5) / 5.0f;
  const auto ours = poisson::seamless_clone(w, h, 3, source, target, mask);
  testing::TempDir dir;
  write_raw(dir.path / "s", source);
  write_raw(dir.path / "t", target);
  write_raw(dir.path / "m", mask);
  const auto run = testing::python_oracle(BREVANTO_INPAINT_ORACLE,
                                          {"cvclone", (dir.path / "s").string(), (dir.path / "t").string(),
                                           (dir.path / "m").string(), (dir.path / "o").string(), std::to_string(w),
                                           std::to_string(h)});
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<float> cv(w * h * 3);
  std::ifstream f(dir.path / "o", std::ios::binary);
  f.read(reinterpret_cast<char*>(cv.data()), static_cast<std::streamsize>(cv.size() * 4));
  ASSERT_TRUE(f);
  double diff = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < 3; ++c) diff += std::fabs(double(ours[i * 3 + c]) - double(cv[i * 3 + c])), ++n;
  RecordProperty("mean_difference_to_opencv", std::to_string(diff / double(n)));
  std::printf("seamless clone: mean difference to cv2.seamlessClone over the hole %.4f\n", diff / double(n));
}

TEST(PoissonMembrane, SmallCasesAndBorders) {
  {  // No hole: the values; the clone gives the target.
    const auto img = picture(9, 9, 2);
    const std::vector<std::uint8_t> none(81, 0);
    EXPECT_EQ(poisson::membrane_fill(9, 9, 2, img, none), img);
    const auto other = picture(9, 9, 2);
    std::vector<float> src(img.size(), 0.25f);
    EXPECT_EQ(poisson::seamless_clone(9, 9, 2, src, other, none), other);
  }
  {  // A 1 x 1 hole in a constant image: the constant.
    std::vector<float> img(11 * 11, 0.625f);
    std::vector<std::uint8_t> m(121, 0);
    m[5 * 11 + 5] = 1;
    img[5 * 11 + 5] = 9.0f;
    const auto got = poisson::membrane_fill(11, 11, 1, img, m);
    EXPECT_EQ(got, std::vector<float>(121, 0.625f));
  }
  {  // All hole: 0 everywhere.
    const auto img = picture(70, 70, 3);
    const std::vector<std::uint8_t> all(4900, 1);
    EXPECT_EQ(poisson::membrane_fill(70, 70, 3, img, all), std::vector<float>(img.size(), 0.0f));
  }
  {  // The whole left column as hole, the second column constant: converges to it.
    const std::size_t w = 30, h = 30;
    std::vector<float> img(w * h, 0.0f);
    std::vector<std::uint8_t> m(w * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
      m[y * w] = 1;
      img[y * w + 1] = 0.75f;
      for (std::size_t x = 2; x < w; ++x) img[y * w + x] = 0.01f * static_cast<float>(x + y);
    }
    const auto got = poisson::membrane_fill(w, h, 1, img, m);
    for (std::size_t y = 0; y < h; ++y) EXPECT_NEAR(got[y * w], 0.75f, 1e-4) << y;
  }
}

// A plane solved at depth 16 runs the single base level whatever its size: a hole of at
// most 64 pixels gives the same values from depth 0, 65 pixels (in an image of 8 x 8 or
// more) do not, since they are restricted once more.
TEST(PoissonMembrane, SixtyFourHolePixelsSolveOnOneLevelSixtyFiveOnTwo) {
  const std::size_t w = 24, h = 24;
  const auto img = picture(w, h, 1);
  for (const std::size_t holes : {std::size_t{64}, std::size_t{65}}) {
    SCOPED_TRACE(holes);
    std::vector<std::uint8_t> m(w * h, 0);
    for (std::size_t k = 0; k < holes; ++k) m[(6 + k / 9) * w + 6 + k % 9] = 1;
    auto from0 = img, from16 = img;
    for (std::size_t i = 0; i < m.size(); ++i)
      if (m[i]) from0[i] = from16[i] = 0.0f;
    poisson::solve_rec(w, h, m, from0, 0, interrupt::never().cancelled);
    poisson::solve_rec(w, h, m, from16, 16, interrupt::never().cancelled);
    EXPECT_EQ(from0 == from16, holes == 64);
    EXPECT_EQ(poisson::membrane_fill(w, h, 1, img, m), from0);
  }
}

// 4095 pixels are solved channel after channel, 4096 as parallel tasks: either way every
// channel equals its own one-channel solve, on one thread or eight.
TEST(PoissonMembrane, ChannelsSolveAloneOrTogetherAlike) {
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{63, 65}, {64, 64}}) {
    SCOPED_TRACE(w * h);
    const auto img = picture(w, h, 3);
    const auto m = disc(w, h, 30.0f, 30.0f, 13.0f);
    std::vector<float> one, eight;
    tbb::task_arena(1).execute([&] { one = poisson::membrane_fill(w, h, 3, img, m); });
    tbb::task_arena(8).execute([&] { eight = poisson::membrane_fill(w, h, 3, img, m); });
    EXPECT_EQ(one, eight);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_EQ(channel(one, 3, c), poisson::membrane_fill(w, h, 1, channel(img, 3, c), m)) << c;
  }
}

TEST(PoissonMembrane, CancelFromTheStartSolvesNothing) {
  const auto img = picture(40, 40, 2);
  const auto m = disc(40, 40, 20.0f, 20.0f, 8.0f);
  int polls = 0;
  const InterruptCheck always = [&] { return ++polls, true; };
  EXPECT_FALSE(poisson::membrane_fill_with(40, 40, 2, img, m, always));
  EXPECT_EQ(polls, 1);
  // Cancelled at the final poll: still Cancelled.
  int n = 0;
  int total = 0;
  const InterruptCheck count = [&] { return ++total, false; };
  ASSERT_TRUE(poisson::membrane_fill_with(40, 40, 2, img, m, count));
  const InterruptCheck last = [&] { return ++n == total; };
  EXPECT_FALSE(poisson::membrane_fill_with(40, 40, 2, img, m, last));
  // Uncancelled it equals the plain fill.
  EXPECT_EQ(*poisson::membrane_fill_with(40, 40, 2, img, m, interrupt::never().cancelled),
            poisson::membrane_fill(40, 40, 2, img, m));
}

}  // namespace inpaint_membrane_test
}  // namespace brevanto
