// Motion Blur by FFT: the transform against numpy.fft and a naive DFT, the worked sizes and
// limits, the plan's tile filter against exact sums and the direct path (within the
// transform's error bound tol, exactly where alpha falls to tol or below), refusal of bad
// samples, the route test, the driver's FFT route and its memory cap with small injected
// budgets, and cancellation at every stage.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "algo/filter/blur/fft.hpp"
#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_apply.hpp"
#include "algo/filter/blur/motion_fft.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_motion_fft_test {

namespace fs = std::filesystem;
namespace mf = blur::motion_fft;
namespace fk = filter_kinds;
using fft::Complex;

std::vector<std::size_t> smooth_lengths(std::size_t lo, std::size_t hi) {
  std::vector<std::size_t> out;
  for (std::size_t n = lo; n <= hi; ++n)
    if (fft::five_smooth(n)) out.push_back(n);
  return out;
}

std::vector<Complex> signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Complex> x(n);
  for (Complex& v : x) v = Complex(u(rng), u(rng));
  return x;
}

std::vector<Complex> run_fft(const std::vector<Complex>& x, fft::Direction d) {
  auto t = fft::plan(x.size(), d);
  std::vector<Complex> data = x, scratch(t->scratch_length());
  t->process(data, scratch);
  return data;
}

// max |a - b| / max |b|
double relative(const std::vector<Complex>& a, const std::vector<Complex>& b) {
  double diff = 0, mag = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    diff = std::max(diff, std::abs(a[i] - b[i]));
    mag = std::max(mag, std::abs(b[i]));
  }
  return diff / mag;
}

// The DFT by its definition: each twiddle taken from a table of exactly reduced angles
// (j k mod n, walked by addition), sums in double (error about n x 1e-16).
std::vector<Complex> naive_dft(const std::vector<Complex>& x, bool inverse) {
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<double> c(n), s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const long double a = (inverse ? 2 : -2) * pi * static_cast<long double>(i) / static_cast<long double>(n);
    c[i] = static_cast<double>(std::cos(a));
    s[i] = static_cast<double>(std::sin(a));
  }
  std::vector<Complex> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    double re = 0, im = 0;
    std::size_t t = 0;
    for (std::size_t j = 0; j < n; ++j) {
      re += x[j].real() * c[t] - x[j].imag() * s[t];
      im += x[j].real() * s[t] + x[j].imag() * c[t];
      t += k;
      if (t >= n) t -= n;
    }
    out[k] = Complex(re, im);
  }
  return out;
}

TEST(MotionFft, TransformEqualsNumpyForEverySmoothLength) {
  if (!testing::python_has("numpy"))
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const auto lengths = smooth_lengths(64, 8192);
  ASSERT_EQ(lengths.front(), 64u);
  ASSERT_EQ(lengths.back(), 8192u);
  testing::TempDir dir;
  const fs::path in = dir.path / "in.raw", out = dir.path / "out.raw";
  std::vector<std::vector<Complex>> inputs;
  std::vector<std::string> argv{in.string(), out.string()};
  {
    std::ofstream f(in, std::ios::binary);
    for (std::size_t n : lengths) {
      inputs.push_back(signal(n, static_cast<unsigned>(n)));
      f.write(reinterpret_cast<const char*>(inputs.back().data()), static_cast<std::streamsize>(n * 16));
      argv.push_back(std::to_string(n));
    }
  }
  ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_FFT_ORACLE, argv).status, 0);
  std::ifstream f(out, std::ios::binary);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::size_t n = lengths[i];
    std::vector<Complex> fwd(n), inv(n);
    f.read(reinterpret_cast<char*>(fwd.data()), static_cast<std::streamsize>(n * 16));
    f.read(reinterpret_cast<char*>(inv.data()), static_cast<std::streamsize>(n * 16));
    ASSERT_TRUE(f) << n;
    EXPECT_LE(relative(run_fft(inputs[i], fft::Direction::Forward), fwd), 1e-9) << n;
    EXPECT_LE(relative(run_fft(inputs[i], fft::Direction::Inverse), inv), 1e-9) << n;
  }
}

TEST(MotionFft, TransformEqualsANaiveDft) {
  // Every 5-smooth length up to 1200 and a few long ones (numpy covers every length); the
  // sanitizer pass takes those up to 512.
  std::vector<std::size_t> lengths = smooth_lengths(64, testing::test_scale() < 1 ? 512 : 1200);
  if (testing::test_scale() >= 1) lengths.insert(lengths.end(), {2160, 3375, 4096});
  for (std::size_t n : lengths) {
    const auto x = signal(n, static_cast<unsigned>(n) + 7);
    EXPECT_LE(relative(run_fft(x, fft::Direction::Forward), naive_dft(x, false)), 1e-9) << n;
    EXPECT_LE(relative(run_fft(x, fft::Direction::Inverse), naive_dft(x, true)), 1e-9) << n;
  }
}

TEST(MotionFft, OneTransformServesSeveralThreadsAndBatches) {
  const std::size_t n = 1080;
  auto t = fft::plan(n, fft::Direction::Forward);
  ASSERT_TRUE(t);
  const auto x = signal(n * 3, 5);
  std::vector<Complex> one = x, scratch(t->scratch_length());
  t->process(one, scratch);  // three consecutive transforms
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<Complex> part(x.begin() + static_cast<std::ptrdiff_t>(k * n),
                                    x.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    EXPECT_LE(relative(std::vector<Complex>(one.begin() + static_cast<std::ptrdiff_t>(k * n),
                                            one.begin() + static_cast<std::ptrdiff_t>((k + 1) * n)),
                       naive_dft(part, false)),
              1e-9);
  }
  std::vector<std::vector<Complex>> got(6, x);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&t, &g] {
      std::vector<Complex> s(t->scratch_length());
      for (int r = 0; r < 20; ++r) {
        std::vector<Complex> d = g;
        t->process(d, s);
        if (r == 19) g = d;
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, one);
  EXPECT_EQ(fft::plan(0, fft::Direction::Forward), nullptr);
  EXPECT_EQ(fft::plan(7 * 64, fft::Direction::Forward), nullptr);
}

TEST(MotionFft, SizesRectanglesAndBuffers) {
  const std::vector<std::pair<std::size_t, std::optional<std::size_t>>> sizes = {
      {0, std::nullopt}, {1, 64},     {64, 64},     {65, 72},     {100, 100},   {257, 270},
      {1000, 1000},      {1001, 1024}, {1025, 1080}, {2049, 2160}, {8001, 8100}, {8192, 8192},
      {8193, std::nullopt}};
  for (const auto& [n, want] : sizes) EXPECT_EQ(mf::fft_size(n), want) << n;

  using blur::motion_apply::valid_rect;
  EXPECT_TRUE(valid_rect({0, 0, 16384, 16384}));
  EXPECT_FALSE(valid_rect({0, 0, 16385, 1}));
  EXPECT_TRUE(valid_rect({-16384, 0, -16383, 1}));
  EXPECT_FALSE(valid_rect({-16385, 0, -16383, 1}));
  EXPECT_FALSE(valid_rect({5, 5, 5, 9}));

  EXPECT_FALSE(mf::buffer<Complex>(8'388'609));
  EXPECT_FALSE(mf::buffer<double>(16'777'217));
  EXPECT_FALSE(mf::buffer<float>(33'554'433));
  const auto big = mf::buffer<Complex>(8'388'608);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 8'388'608u);
  EXPECT_EQ((*big)[8'388'607], Complex{});
}

TEST(MotionFft, Transpose) {
  const std::size_t w = 70, h = 45;
  const auto src = signal(w * h, 3);
  std::vector<Complex> dst(w * h);
  ASSERT_TRUE(mf::transpose(src, dst, w, h, {}));
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) ASSERT_EQ(dst[c * h + r], src[r * w + c]);
  std::vector<Complex> small(w * h - 1);
  EXPECT_FALSE(mf::transpose(src, small, w, h, {}));
  int calls = 0;
  EXPECT_FALSE(mf::transpose(src, dst, w, h, [&] { return ++calls == 2; }));
  EXPECT_EQ(calls, 2);  // once per 32-row band, stopped at the second
}

TEST(MotionFft, TapsAndTheRouteTest) {
  EXPECT_FALSE(mf::taps(0, 63.9f));
  EXPECT_FALSE(mf::taps(0, 2000.5f));
  EXPECT_FALSE(mf::taps(NAN, 100));
  const auto t = mf::taps(30, -100);
  ASSERT_TRUE(t);
  const auto direct = blur::motion_taps(30, -100);
  ASSERT_EQ(t->size(), direct.size());
  for (std::size_t i = 0; i < t->size(); ++i)
    EXPECT_EQ((*t)[i], (mf::Tap{double{direct[i].weight}, direct[i].dx, direct[i].dy}));

  const Rect big{0, 0, 4000, 3000};
  // Threads, channels, distances (compared as distance x C against 1500 x ceil(C / 2)).
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 3, 30, 2000), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 1, 16, 30, 1499), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 16, 30, 749), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 3, 16, 30, 999), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 6, 16, 30, 2000), false);
  EXPECT_EQ(mf::worthwhile(512, big, 0, 4, 16, 30, 2000), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 16, 30, INFINITY), false);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 16, 30, 2001), std::nullopt);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 16, NAN, 2000), std::nullopt);
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 1, 16, 30, 1500), true);
  // RGBA at 1500: three FFT workers fit the 512 MiB model against six general tiles: no.
  EXPECT_EQ(mf::worthwhile(512, big, 1536, 4, 16, 30, 1500), false);
  // RGBA at 800 (general tiles of 832): seven FFT workers against min(20, E) general ones.
  EXPECT_EQ(mf::worthwhile(512, big, 832, 4, 13, 30, 800), true);
  EXPECT_EQ(mf::worthwhile(512, big, 832, 4, 16, 30, 800), false);
  // A lone FFT tile against one general tile keeps fewer workers busy: no.
  EXPECT_EQ(mf::worthwhile(512, Rect{0, 0, 512, 512}, 2048, 4, 16, 30, 1500), false);
  // A transform that would not fit 8192 gives no answer.
  EXPECT_EQ(mf::worthwhile(8192, big, 1536, 4, 16, 30, 1500), std::nullopt);
}

image::Image random_image(Rect r, std::uint32_t c, unsigned seed, bool alpha, float alpha_lo = 0.0f) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f), a(alpha_lo, 1.0f);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(alpha && k + 1 == c ? a(rng) : u(rng));
  return img;
}

// Premultiplied sums in double precision over the plan's taps (0 outside the image).
std::vector<double> exact_sums(const image::Image& img, const Rect& tile, std::span<const mf::Tap> taps, bool alpha) {
  const std::size_t c = img.channels;
  std::vector<double> out;
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      std::vector<double> s(c, 0.0);
      for (const mf::Tap& t : taps) {
        const std::int32_t px = x + t.dx, py = y + t.dy;
        if (!img.rect.contains(px, py)) continue;
        const float* v = img.samples.data() + (std::size_t(py - img.rect.y0) * img.width() + std::size_t(px - img.rect.x0)) * c;
        for (std::size_t k = 0; k < c; ++k)
          s[k] += t.weight * (alpha && k + 1 < c ? double{v[k]} * v[c - 1] : double{v[k]});
      }
      out.insert(out.end(), s.begin(), s.end());
    }
  return out;
}

// The direct path to the bit: each output sample is 0 plus, tap by tap in list order, the
// tap's weight times the premultiplied source (a float product, 0 outside the image),
// then divided by the summed alpha (colour 0 where it is <= 1e-7). Tiles of odd widths and
// every channel count, so that rows end in a partial vector.
TEST(MotionDirect, EqualsTheTapRuleToTheBit) {
  const Rect image_rect{0, 0, 90, 70};
  // Tiles at the image's edges (their reach sticks out of it), a sliver, and one whose reach it holds.
  const Rect tiles[] = {{0, 0, 37, 23}, {5, 9, 90, 70}, {40, 3, 41, 60}, {30, 20, 60, 45}};
  for (const auto& [c, alpha] : std::vector<std::pair<std::uint32_t, bool>>{
           {1, false}, {2, true}, {3, false}, {4, true}, {4, false}, {5, true}}) {
    const image::Image img = random_image(image_rect, c, c * 13 + alpha, alpha, 0.0f);
    for (const auto& [angle, distance] : std::vector<std::pair<float, float>>{{0, 20}, {30, 20}, {90, 7}, {200, 12.5f}}) {
      const std::vector<blur::MotionTap> taps = blur::motion_taps(angle, distance);
      for (const Rect& tile : tiles) {
        SCOPED_TRACE(::testing::Message() << c << " channels, alpha " << alpha << ", angle " << angle << ", tile x0 " << tile.x0);
        const std::vector<float> got = blur::motion(img, tile, alpha, angle, distance);
        ASSERT_EQ(got.size(), std::size_t(c) * tile.width() * tile.height());
        std::size_t k = 0, wrong = 0;
        for (std::int32_t y = tile.y0; y < tile.y1; ++y)
          for (std::int32_t x = tile.x0; x < tile.x1; ++x, k += c) {
            std::vector<float> acc(c, 0.0f);
            for (const blur::MotionTap& t : taps) {
              const std::int32_t sx = x + t.dx, sy = y + t.dy;
              if (sx < image_rect.x0 || sx >= image_rect.x1 || sy < image_rect.y0 || sy >= image_rect.y1) {
                for (std::uint32_t i = 0; i < c; ++i) acc[i] = acc[i] + t.weight * 0.0f;
                continue;
              }
              const float* p = &img.samples[(std::size_t(sy) * image_rect.width() + std::size_t(sx)) * c];
              for (std::uint32_t i = 0; i < c; ++i) {
                const float v = alpha && c > 1 && i + 1 < c ? p[i] * p[c - 1] : p[i];
                acc[i] = acc[i] + t.weight * v;
              }
            }
            if (alpha && c > 1) {
              const float a = acc[c - 1];
              for (std::uint32_t i = 0; i + 1 < c; ++i) acc[i] = a > 1e-7f ? acc[i] / a : 0.0f;
            }
            for (std::uint32_t i = 0; i < c; ++i)
              if (std::bit_cast<std::uint32_t>(acc[i]) != std::bit_cast<std::uint32_t>(got[k + i])) ++wrong;
          }
        EXPECT_EQ(wrong, 0u);
      }
    }
  }
}

TEST(MotionFftPlan, TileFilterEqualsExactSumsAndTheDirectPath) {
  const std::uint32_t t = 64;
  const float angle = 30, distance = 150;
  const auto plan = mf::Plan::new_with(t, {}, angle, distance);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->tile_width_limit, t);
  EXPECT_LE(plan->min_dx, 0);
  EXPECT_GE(plan->max_dx, 0);
  EXPECT_EQ(plan->shared_bytes(), 16 * (plan->fw * plan->fh + plan->taps.size()) + 256 * (plan->fw + plan->fh));
  const Rect tile{100, 80, 164, 130};  // 64 x 50
  const double tol = std::ceil(distance) * 0x1p-23 + 1.01e-7;
  // 1, 3 and 5 channels without alpha (an odd channel rides alone in its pair), 2, 4 and 5
  // with alpha.
  for (const auto& [c, alpha] : std::vector<std::pair<std::uint32_t, bool>>{
           {1, false}, {3, false}, {5, false}, {2, true}, {4, true}, {5, true}}) {
    SCOPED_TRACE(::testing::Message() << c << " channels, alpha " << alpha);
    const Rect reach = *plan->reach(tile);
    const image::Image img = random_image(reach, c, c * 7 + alpha, alpha, 0.2f);
    const auto got = plan->filter(img, tile, alpha, {});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), c * 64u * 50u);
    const auto exact = exact_sums(img, tile, plan->taps, alpha);
    const auto direct = blur::motion(img, tile, alpha, angle, distance);
    double worst_exact = 0, worst_direct = 0;
    for (std::size_t p = 0; p < got->size(); p += c) {
      const double a = alpha ? (*got)[p + c - 1] : 1.0;
      for (std::size_t k = 0; k < c; ++k) {
        const bool colour = alpha && k + 1 < c;
        // Compared premultiplied: the transform's own error against exact sums, and the
        // direct path's float sums within the route's bound.
        const double g = colour ? (*got)[p + k] * a : (*got)[p + k];
        const double d = colour ? double{direct[p + k]} * direct[p + c - 1] : direct[p + k];
        worst_exact = std::max(worst_exact, std::abs(g - exact[p + k]));
        worst_direct = std::max(worst_direct, std::abs(g - d));
      }
    }
    EXPECT_LE(worst_exact, 1e-6);  // only the final narrowing to float and the alpha division
    EXPECT_LE(worst_direct, tol);
  }
}

TEST(MotionFftPlan, TransparentTilesBadSamplesAndExactRecomputation) {
  const float angle = 0, distance = 100;
  const auto plan = mf::Plan::new_with(64, {}, angle, distance);
  ASSERT_TRUE(plan);
  const Rect tile{0, 0, 64, 40};
  const Rect reach = *plan->reach(tile);
  // All transparent (colour premultiplied away): no transform, all zero.
  image::Image clear = random_image(reach, 4, 1, true);
  for (std::size_t p = 3; p < clear.samples.size(); p += 4) clear.samples[p] = 0.0f;
  const auto zero = plan->filter(clear, tile, true, {});
  ASSERT_TRUE(zero);
  EXPECT_TRUE(std::all_of(zero->begin(), zero->end(), [](float v) { return v == 0.0f; }));
  // A bad sample anywhere in the reach refuses the tile.
  for (const auto& [index, value] : std::vector<std::pair<std::size_t, float>>{
           {3, 1.5f}, {7, -0.1f}, {0, INFINITY}, {5, NAN}, {9, 2e10f}, {10, -2e10f}}) {
    image::Image bad = random_image(reach, 4, 2, true);
    bad.samples[bad.samples.size() / 2 + index] = value;
    EXPECT_FALSE(plan->filter(bad, tile, true, {})) << index << " " << value;
  }
  // An image that is not the tile's reach, or a tile over the plan's limit.
  EXPECT_FALSE(plan->filter(random_image(tile, 4, 2, true), tile, true, {}));
  EXPECT_FALSE(plan->filter(random_image(*plan->reach({0, 0, 65, 40}), 4, 2, true), {0, 0, 65, 40}, true, {}));

  // Faint pixels: one bright pixel at the left sets the largest alpha to 1; everything
  // else has alpha 1e-6, so most outputs come out at or below tol and are recomputed by
  // the direct sum: those pixels are the direct path's bits.
  image::Image faint = random_image(reach, 4, 3, true);
  for (std::size_t p = 3; p < faint.samples.size(); p += 4) faint.samples[p] = 1e-6f;
  faint.samples[3] = 1.0f;
  const auto got = plan->filter(faint, tile, true, {});
  ASSERT_TRUE(got);
  const auto direct = blur::motion(faint, tile, true, angle, distance);
  const double tol = 1.0 * std::ceil(distance) * 0x1p-23 + 1.01e-7;
  std::size_t recomputed = 0;
  for (std::size_t p = 0; p < got->size(); p += 4) {
    if (!(direct[p + 3] <= tol * 0.5)) continue;  // safely below the bound either way
    ++recomputed;
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(std::bit_cast<std::uint32_t>((*got)[p + k]), std::bit_cast<std::uint32_t>(direct[p + k])) << p / 4;
  }
  EXPECT_GT(recomputed, 2000u);
  // sample_row_point: outside pixels add nothing; colour 0 where the alpha sum is tiny.
  const image::Image one{{0.5f, 0.25f, 1.0f, 1e-8f}, Rect{0, 0, 1, 1}, 4};
  const std::vector<mf::Tap> taps{{0.5, 0, 0}, {0.5, 1, 0}};
  const auto point = mf::sample_row_point(one, 0, 0, taps, {});
  ASSERT_TRUE(point);
  EXPECT_EQ((*point)[3], 1e-8f * 0.5f);
  EXPECT_EQ((*point)[0], 0.0f);
  EXPECT_FALSE(mf::sample_row_point(image::Image{{0.5f}, Rect{0, 0, 2, 1}, 1}, 0, 0, taps, {}));
}

TEST(MotionFftPlan, LimitsAndStops) {
  // A transform tile so large the spectrum would pass 4,194,304 values: no plan.
  EXPECT_FALSE(mf::Plan::new_with(4096, {}, 45, 2000));
  EXPECT_FALSE(mf::Plan::new_with(64, {}, 0, 50));  // below the route's distances
  int calls = 0;
  const auto counting = [&] { ++calls; return false; };
  ASSERT_TRUE(mf::Plan::new_with(64, counting, 30, 200));
  const int plan_calls = calls;
  for (int at : {1, 2, plan_calls / 2, plan_calls}) {
    int n = 0;
    EXPECT_FALSE(mf::Plan::new_with(64, [&] { return ++n >= at; }, 30, 200)) << at;
  }
}

// ---- The driver's route ------------------------------------------------------------------

struct RouteCase {
  Surface source;
  Rect bounds, area;
  image::Image image;
};

RouteCase route_case(std::uint32_t c, bool alpha) {
  const ColorMode mode = c - alpha == 1 ? ColorMode::Grayscale : ColorMode::Rgb;
  const PixelFormat f{mode, SampleType::F32, alpha};
  RouteCase rc{Surface::with_default(f, std::vector<float>(c, 0.0f)), Rect{0, 0, 420, 300},
               Rect{64, 48, 320, 176}, {}};
  rc.image = random_image(rc.bounds, c, 11, alpha, 0.0f);
  rc.source.write_region(rc.bounds, rc.image.samples);
  return rc;
}

constexpr float kAngle = 30, kDistance = 1000;
constexpr std::int32_t kTile = 2048;

TEST(MotionFftRoute, TakesTheRouteWithinTheBoundAndDeclinesOverTheBudget) {
  tbb::task_arena four(4);
  four.execute([] {
    const FilterParams p = fk::MotionBlur{kAngle, kDistance};
    for (const auto& [c, alpha] : std::vector<std::pair<std::uint32_t, bool>>{{4, true}, {3, false}}) {
      SCOPED_TRACE(::testing::Message() << c << " channels");
      RouteCase rc = route_case(c, alpha);
      const std::uint32_t t = blur::motion_apply::fft_tile_edge(kTile, rc.area);
      EXPECT_EQ(t, 128u);
      ASSERT_EQ(mf::worthwhile(t, rc.area, kTile, c, 4, kAngle, kDistance), true);
      // The direct path over the area, as the general route computes it.
      const auto direct = blur::motion(rc.image, rc.area, alpha, kAngle, kDistance);

      std::vector<float> reports;
      std::mutex m;
      const Interrupt progress{{}, [&](float v) { std::lock_guard l(m); reports.push_back(v); }};
      auto taken = blur::motion_apply::apply_inner(rc.source, p, rc.area, rc.bounds, nullptr, kTile,
                                                   std::nullopt, progress);
      ASSERT_TRUE(taken);
      ASSERT_TRUE(*taken);
      EXPECT_EQ(reports.size(), 3u);  // two tiles, then 1.0
      EXPECT_EQ(reports.back(), 1.0f);
      const auto got = (*taken)->read_region(rc.area);
      const double tol = std::ceil(kDistance) * 0x1p-23 + 1.01e-7;
      double worst = 0;
      for (std::size_t q = 0; q < got.size(); q += c) {
        const double a = alpha ? got[q + c - 1] : 1.0, da = alpha ? direct[q + c - 1] : 1.0;
        for (std::size_t k = 0; k < c; ++k) {
          const bool colour = alpha && k + 1 < c;
          worst = std::max(worst, std::abs((colour ? got[q + k] * a : got[q + k]) -
                                           (colour ? direct[q + k] * da : direct[q + k])));
        }
      }
      EXPECT_LE(worst, tol);
      EXPECT_GT(worst, 0.0);  // the transform, not the direct sums
      // Outside the area the source is untouched.
      EXPECT_EQ((*taken)->read_region(Rect{0, 0, 420, 48}), rc.source.read_region(Rect{0, 0, 420, 48}));
      // The driver's entry takes the same route.
      const auto via_driver = apply_tiled(rc.source, p, rc.area, rc.bounds, nullptr, kTile, std::nullopt);
      ASSERT_TRUE(via_driver);
      EXPECT_EQ(via_driver->read_region(rc.area), got);

      // Budgets too small for the plan, for one worker, or a clip not holding the area:
      // the route declines and the general route gives the direct path's bits.
      for (std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{24} << 20}) {
        blur::motion_apply::detail::RouteBudget small(budget);
        EXPECT_FALSE(blur::motion_apply::apply_inner(rc.source, p, rc.area, rc.bounds, nullptr, kTile,
                                                     std::nullopt, interrupt::never()))
            << budget;
        const auto general = apply_tiled(rc.source, p, rc.area, rc.bounds, nullptr, kTile, std::nullopt);
        ASSERT_TRUE(general);
        EXPECT_EQ(general->read_region(rc.area), direct);
      }
      EXPECT_FALSE(blur::motion_apply::apply_inner(rc.source, p, rc.area, rc.bounds, nullptr, kTile,
                                                   Rect{64, 48, 300, 176}, interrupt::never()));
    }
  });
}

TEST(MotionFftRoute, DeclinesOnBadSamplesSmallAreasAndSmallPools) {
  const FilterParams p = fk::MotionBlur{kAngle, kDistance};
  RouteCase rc = route_case(4, true);
  {
    tbb::task_arena three(3);
    three.execute([&] {
      EXPECT_FALSE(blur::motion_apply::apply_inner(rc.source, p, rc.area, rc.bounds, nullptr, kTile,
                                                   std::nullopt, interrupt::never()));
    });
  }
  tbb::task_arena four(4);
  four.execute([&] {
    // Under 4096 pixels, or larger than 16384 on a side.
    EXPECT_FALSE(blur::motion_apply::apply_inner(rc.source, p, Rect{64, 48, 127, 112}, rc.bounds, nullptr,
                                                 kTile, std::nullopt, interrupt::never()));
    EXPECT_FALSE(blur::motion_apply::apply_inner(rc.source, p, Rect{0, 0, 16385, 300}, Rect{0, 0, 16385, 300},
                                                 nullptr, kTile, std::nullopt, interrupt::never()));
    // An alpha of 1.5 inside the reach: the tile refuses, the route declines, and the
    // driver's answer is the direct path.
    Surface bad = rc.source;
    bad.write_region(Rect{200, 100, 201, 101}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.5f});
    EXPECT_FALSE(blur::motion_apply::apply_inner(bad, p, rc.area, rc.bounds, nullptr, kTile, std::nullopt,
                                                 interrupt::never()));
    const auto general = apply_tiled(bad, p, rc.area, rc.bounds, nullptr, kTile, std::nullopt);
    ASSERT_TRUE(general);
    image::Image img = rc.image;
    std::copy_n(std::vector<float>{0.5f, 0.5f, 0.5f, 1.5f}.begin(), 4, img.samples.begin() + (100 * 420 + 200) * 4);
    EXPECT_EQ(general->read_region(rc.area), blur::motion(img, rc.area, true, kAngle, kDistance));
  });
}

TEST(MotionFftRoute, CancellingAnywhereGivesCancelled) {
  tbb::task_arena four(4);
  four.execute([] {
    const FilterParams p = fk::MotionBlur{kAngle, kDistance};
    RouteCase rc = route_case(4, true);
    std::atomic<int> plan_calls{0};
    ASSERT_TRUE(mf::Plan::new_with(128, [&] { ++plan_calls; return false; }, kAngle, kDistance));
    const int k = plan_calls.load();
    for (int at : {1, 2, 3, 4, k / 2, k + 3, k + 6, k + 40, k + 400}) {
      std::atomic<int> n{0};
      const Interrupt stop{[&] { return ++n >= at; }, {}};
      const auto got = apply_tiled_with(rc.source, p, rc.area, rc.bounds, nullptr, kTile, std::nullopt, stop);
      ASSERT_FALSE(got) << at;
      EXPECT_EQ(got.error().kind, FilterError::Kind::Cancelled) << at;
    }
  });
}

}  // namespace filter_motion_fft_test
}  // namespace brevanto
