// The projective warp: exact cases (identity, whole-pixel shifts, a quarter turn with
// nearest sampling), a random perspective against a direct evaluation of the sampling rule
// over the whole source written out here, and the edge rules (alpha added, transparent
// edges, clamping, degenerate mappings, pre-shrinking).
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "algo/resample/resample.hpp"
#include "algo/transform/warp.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace {

using transform::Interp;

Surface random_surface(int w, int h, PixelFormat f, unsigned seed, int ox = 0, int oy = 0) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t n = f.channels();
  std::vector<float> px(static_cast<std::size_t>(w) * h * n);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (f.alpha && i % n == n - 1) ? 0.5f + 0.5f * u(rng) : u(rng);
  Surface s(f);
  s.write_region(Rect{ox, oy, ox + w, oy + h}, px);
  return s;
}

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

Surface warped(const Surface& s, const Rect& r, const Homography& h, Interp i) {
  auto out = transform::warp(s, r, h, i);
  EXPECT_TRUE(out);
  return out ? *out : Surface{};
}

TEST(ProjectiveWarp, IdentityAndWholePixelShiftsAreExactForEveryInterpolation) {
  const Rect r{3, 5, 43, 35};
  const Surface src = random_surface(40, 30, kRgba8, 1, 3, 5);
  for (Interp i : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface id = warped(src, r, Homography{}, i);
    EXPECT_EQ(id.content_bounds(), r);
    EXPECT_EQ(id.read_region(r), src.read_region(r));
    const Surface moved = warped(src, r, Homography{{1, 0, 7, 0, 1, -3, 0, 0, 1}}, i);
    EXPECT_EQ(moved.content_bounds(), (Rect{10, 2, 50, 32}));
    EXPECT_EQ(moved.read_region(Rect{10, 2, 50, 32}), src.read_region(r));
  }
}

TEST(ProjectiveWarp, QuarterTurnWithNearestMovesEveryPixelExactly) {
  const int w = 37, h = 21;
  const Surface src = random_surface(w, h, kRgba8, 2);
  // (x, y) -> (h - y, x): a clockwise quarter turn on screen into [0, h) x [0, w).
  const Surface out = warped(src, Rect{0, 0, w, h}, Homography{{0, -1, double(h), 1, 0, 0, 0, 0, 1}}, Interp::Nearest);
  ASSERT_EQ(out.content_bounds(), (Rect{0, 0, h, w}));
  std::array<float, 4> a{}, b{};
  for (int Y = 0; Y < w; ++Y)
    for (int X = 0; X < h; ++X) {
      out.read_pixel(X, Y, a);
      src.read_pixel(Y, h - 1 - X, b);
      ASSERT_EQ(a, b) << X << "," << Y;
    }
}

// The sampling rule evaluated directly for one destination pixel over the whole source.
std::array<double, 4> oracle(const Surface& src, const Rect& r, const Homography& hi, Interp interp, int X, int Y) {
  const double px = X + 0.5, py = Y + 0.5;
  const double w = hi.m[6] * px + hi.m[7] * py + hi.m[8];
  const double sx = (hi.m[0] * px + hi.m[1] * py + hi.m[2]) / w - 0.5;
  const double sy = (hi.m[3] * px + hi.m[4] * py + hi.m[5]) / w - 0.5;
  std::array<double, 4> acc{};
  if (!(sx >= r.x0 - 1 && sx <= r.x1 && sy >= r.y0 - 1 && sy <= r.y1)) return acc;
  auto add = [&](long ix, long iy, double wt) {
    if (!r.contains(static_cast<int>(ix), static_cast<int>(iy))) return;
    std::array<float, 4> p{};
    src.read_pixel(static_cast<int>(ix), static_cast<int>(iy), p);
    for (int c = 0; c < 3; ++c) acc[c] += wt * p[c] * p[3];
    acc[3] += wt * p[3];
  };
  auto cr = [](double t, int k) {  // Catmull-Rom, written out
    const double t2 = t * t, t3 = t2 * t;
    return k == 0 ? -t3 / 2 + t2 - t / 2 : k == 1 ? 1.5 * t3 - 2.5 * t2 + 1 : k == 2 ? -1.5 * t3 + 2 * t2 + t / 2 : t3 / 2 - t2 / 2;
  };
  const long ix = static_cast<long>(std::floor(sx)), iy = static_cast<long>(std::floor(sy));
  const double fx = sx - ix, fy = sy - iy;
  if (interp == Interp::Nearest) add(static_cast<long>(std::floor(sx + 0.5)), static_cast<long>(std::floor(sy + 0.5)), 1);
  if (interp == Interp::Bilinear)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) add(ix + i, iy + j, (i ? fx : 1 - fx) * (j ? fy : 1 - fy));
  if (interp == Interp::Bicubic)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) add(ix - 1 + i, iy - 1 + j, cr(fx, i) * cr(fy, j));
  const double a = std::clamp(acc[3], 0.0, 1.0);
  if (a <= 0) return {};
  return {std::clamp(acc[0] / a, 0.0, 1.0), std::clamp(acc[1] / a, 0.0, 1.0), std::clamp(acc[2] / a, 0.0, 1.0), a};
}

TEST(ProjectiveWarp, RandomPerspectiveMatchesTheSamplingRuleEvaluatedDirectly) {
  const Rect r{0, 0, 300, 280};  // more than one tile each way
  const Surface src = random_surface(300, 280, kRgbaF, 3);
  const auto h = Homography::rect_to_quad(0, 0, 300, 280, Quad{{{20, 10}, {330, 40}, {290, 300}, {5, 260}}});
  ASSERT_TRUE(h);
  const Homography hi = *h->inverse();
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface out = warped(src, r, *h, interp);
    std::array<float, 4> got{};
    int checked = 0;
    for (int Y = 0; Y < 310; Y += 3)
      for (int X = 0; X < 340; X += 3) {
        out.read_pixel(X, Y, got);
        const auto want = oracle(src, r, hi, interp, X, Y);
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[c], 2e-5) << X << "," << Y << " c" << c;
        checked += want[3] > 0;
      }
    EXPECT_GT(checked, 5000);
  }
}

// Mappings with a horizon: one beyond the source (one-sided: the tiles are clipped to the
// half-plane before back-mapping) and one crossing the source itself (two-sided: the clip
// is the whole area and the far side of the source lands beyond the horizon's image);
// both against the sampling rule evaluated directly over the clip.
TEST(ProjectiveWarp, HorizonsMatchTheSamplingRuleInsideAClip) {
  const Rect r{-40, 0, 40, 30};
  const Surface src = random_surface(80, 30, kRgbaF, 5, -40, 0);
  const Rect clip{-300, -20, 300, 60};
  for (const Homography& h : {Homography{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}}, Homography{{1, 0, 0, 0, 1, 0, 0.05, 0, 1}}}) {
    auto out = transform::warp(src, r, h, Interp::Bilinear, clip);
    ASSERT_TRUE(out);
    const Homography hi = *h.inverse();
    std::array<float, 4> got{};
    int lit = 0;
    for (int Y = clip.y0; Y < clip.y1; Y += 2)
      for (int X = clip.x0; X < clip.x1; X += 2) {
        out->read_pixel(X, Y, got);
        const auto want = oracle(src, r, hi, Interp::Bilinear, X, Y);
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[c], 2e-5) << X << "," << Y;
        lit += want[3] > 0;
      }
    EXPECT_GT(lit, 100);
    // One-sided: the source maps into x < 28.6, far short of the horizon at x = 100.
    if (h.m[6] == 0.01) EXPECT_LE(out->content_bounds().x1, 30);
  }
}

// A result stored at an origin holds the pixels of the plain warp moved by minus that
// origin, bit for bit, whatever the origin's place in the tile grid; the interruptible form
// agrees.
TEST(ProjectiveWarp, AResultStoredAtAnOriginHoldsThePlainWarpMoved) {
  const Rect r{0, 0, 300, 200};
  const Surface src = random_surface(300, 200, kRgba8, 11);
  const double c = std::cos(0.17), sn = std::sin(0.17);
  struct Case {
    Homography h;
    Interp interp;
    Rect clip;
    std::array<std::int32_t, 2> origin;
  };
  const Case cases[] = {
      {Homography{{c, -sn, 40.5, sn, c, 3.25, 0, 0, 1}}, Interp::Bicubic, {37, 21, 290, 230}, {37, 21}},
      {Homography{{c, -sn, 40.5, sn, c, 3.25, 0, 0, 1}}, Interp::Bicubic, {-70, -9, 400, 260}, {-70, -9}},
      {Homography{{c, -sn, 40.5, sn, c, 3.25, 0, 0, 1}}, Interp::Bilinear, {256, 0, 400, 180}, {256, 256}},
      {Homography{{1.1, 0.05, -12, -0.02, 0.9, 7, 0.0004, 0.0002, 1}}, Interp::Bicubic, {5, 30, 220, 133}, {1, 29}},
      {Homography{{1.1, 0.05, -12, -0.02, 0.9, 7, 0.0004, 0.0002, 1}}, Interp::Nearest, {3, 4, 200, 150}, {-1000, 77}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "origin " << k.origin[0] << "," << k.origin[1]);
    auto plain = transform::warp(src, r, k.h, k.interp, k.clip);
    auto stored = transform::warp(src, r, k.h, k.interp, k.clip, k.origin);
    auto banded = transform::warp(src, r, k.h, k.interp, interrupt::never(), k.clip, k.origin);
    ASSERT_TRUE(plain && stored && banded);
    const Rect b = plain->content_bounds();
    ASSERT_FALSE(b.is_empty());
    const Rect moved{b.x0 - k.origin[0], b.y0 - k.origin[1], b.x1 - k.origin[0], b.y1 - k.origin[1]};
    EXPECT_EQ(stored->content_bounds(), moved);
    EXPECT_EQ(banded->content_bounds(), moved);
    // One pixel beyond the content on every side, so nothing stray is missed.
    const Rect wide{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
    const Rect wide_moved{moved.x0 - 1, moved.y0 - 1, moved.x1 + 1, moved.y1 + 1};
    const std::vector<float> want = plain->read_region(wide);
    EXPECT_TRUE(want == stored->read_region(wide_moved));
    EXPECT_TRUE(want == banded->read_region(wide_moved));
  }
}

// The bilinear or bicubic value of destination pixel (X, Y) written out in the order the
// warp computes it, so that it must agree to the bit: the source premultiplied in 32-bit
// floats, the weights in the form the warp evaluates them (bilinear: 1 - f and f; bicubic:
// Keys, a = -0.5), each product of a column and a row weight, taps outside the source or of
// weight zero skipped, the rest added row by row. `px` holds the source over `r`.
std::array<float, 4> taps_exact(const std::vector<float>& px, const Rect& r, const Homography& hi, Interp interp,
                                int X, int Y) {
  const double cx = X + 0.5, cy = Y + 0.5;
  const double w = hi.m[6] * cx + hi.m[7] * cy + hi.m[8];
  const double sx = (hi.m[0] * cx + hi.m[1] * cy + hi.m[2]) / w - 0.5;
  const double sy = (hi.m[3] * cx + hi.m[4] * cy + hi.m[5]) / w - 0.5;
  if (!(sx >= r.x0 - 1.0 && sx <= r.x1 && sy >= r.y0 - 1.0 && sy <= r.y1)) return {};
  const auto keys = [](double t) {
    t = std::fabs(t);
    if (t < 1.0) return 1.5 * t * t * t - 2.5 * t * t + 1.0;
    if (t < 2.0) return -0.5 * (t * t * t - 5.0 * t * t + 8.0 * t - 4.0);
    return 0.0;
  };
  const bool cubic = interp == Interp::Bicubic;
  const int k = cubic ? 4 : 2;
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const double fx = sx - fx0, fy = sy - fy0;
  const long ix = static_cast<long>(fx0) - (cubic ? 1 : 0), iy = static_cast<long>(fy0) - (cubic ? 1 : 0);
  const auto weight = [&](double f, int i) { return cubic ? keys(f + 1.0 - i) : (i == 0 ? 1.0 - f : f); };
  std::array<double, 4> acc{};
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      const double wt = weight(fx, i) * weight(fy, j);
      const long x = ix + i, y = iy + j;
      if (x < r.x0 || y < r.y0 || x >= r.x1 || y >= r.y1 || wt == 0.0) continue;
      const float* p = &px[(static_cast<std::size_t>(y - r.y0) * static_cast<std::size_t>(r.width()) +
                            static_cast<std::size_t>(x - r.x0)) * 4];
      for (int c = 0; c < 4; ++c) acc[c] += wt * (c < 3 ? p[c] * p[3] : p[3]);
    }
  const double a = std::clamp(acc[3], 0.0, 1.0);
  if (!(a > 0.0)) return {};
  return {static_cast<float>(std::clamp(acc[0] / a, 0.0, 1.0)), static_cast<float>(std::clamp(acc[1] / a, 0.0, 1.0)),
          static_cast<float>(std::clamp(acc[2] / a, 0.0, 1.0)), static_cast<float>(a)};
}

// Every pixel of a warp of a four-channel float source equals the sum written out in the
// warp's order, to the bit: turns, a perspective, and shifts by whole pixels on one axis
// (where whole rows or columns of weights are zero), over interiors, edges and corners of
// several tiles.
void expect_taps_added_in_order(Interp interp) {
  const Rect r{3, -2, 303, 278};
  const Surface src = random_surface(300, 280, kRgbaF, 13, 3, -2);
  const std::vector<float> px = src.read_region(r);
  const double c = std::cos(10.0 * std::numbers::pi / 180.0), sn = std::sin(10.0 * std::numbers::pi / 180.0);
  const Homography cases[] = {
      Homography{{c, -sn, 60.25, sn, c, -7.5, 0, 0, 1}},
      Homography{{c, sn, -31.0, -sn, c, 50.125, 0, 0, 1}},
      Homography{{1.1, 0.05, -12, -0.02, 0.9, 7, 0.0004, 0.0002, 1}},
      Homography{{1, 0, 0.25, 0, 1, 3, 0, 0, 1}},
      Homography{{1, 0, -5, 0, 1, 0.6875, 0, 0, 1}},
  };
  for (const Homography& h : cases) {
    SCOPED_TRACE(::testing::Message() << "mapping " << h.m[0] << " " << h.m[1] << " " << h.m[2] << " " << h.m[5]);
    const Surface out = warped(src, r, h, interp);
    const Homography hi = *h.inverse();
    const Rect b = out.content_bounds();
    ASSERT_FALSE(b.is_empty());
    const Rect area{b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2};
    const std::vector<float> got = out.read_region(area);
    std::size_t lit = 0, at = 0;
    for (int Y = area.y0; Y < area.y1; ++Y)
      for (int X = area.x0; X < area.x1; ++X, at += 4) {
        const std::array<float, 4> want = taps_exact(px, r, hi, interp, X, Y);
        const std::array<float, 4> have{got[at], got[at + 1], got[at + 2], got[at + 3]};
        ASSERT_EQ(have, want) << X << "," << Y;
        lit += want[3] > 0.0f;
      }
    EXPECT_GT(lit, std::size_t{40000});
  }
}

TEST(ProjectiveWarp, BicubicPixelsAreTheirTapsAddedInOrderToTheBit) { expect_taps_added_in_order(Interp::Bicubic); }

TEST(ProjectiveWarp, BilinearPixelsAreTheirTapsAddedInOrderToTheBit) { expect_taps_added_in_order(Interp::Bilinear); }

// Every pixel equals the sum written out in the warp's order, to the bit, whatever the
// number of threads and whatever the tiles each worker rendered before: sources of several
// sizes (a few pixels, rows that end inside a group of four, several tiles) with colours
// beyond [0, 1], a few that are not finite, and transparent pixels, so that the clamps and
// the empty pixels matter, warped in turn on 1, 3 and 8 threads, small regions after large
// ones and back, through shearing, reducing and perspective mappings.
TEST(ProjectiveWarp, EveryThreadCountAndRegionSizeGivesTheTapsAddedInOrder) {
  struct Source {
    Rect rect;
    unsigned seed;
  };
  const Source sources[] = {{{5, 7, 12, 11}, 21}, {{-3, 250, 298, 530}, 22}, {{40, 30, 103, 45}, 23}};
  const Homography maps[] = {
      Homography{{1.1, 0.05, -12, -0.02, 0.9, 7, 0.0004, 0.0002, 1}},
      Homography{{1.0, 0.3, 3.5, -0.25, 0.95, -20.0, 0.0002, -0.0003, 1.05}},
      Homography{{0.7, -0.1, 9.0, 0.12, 0.65, 4.0, -0.0006, 0.0008, 1}},
      Homography{{0.98, -0.17, 50.5, 0.17, 0.98, -30.25, 0, 0, 1}},
  };
  for (const Source& s : sources) {
    // Colours from -0.5 to 1.5, every seventh pixel transparent, and here and there a colour
    // that is not finite or is -0 (a float source may hold one; a NaN stays a NaN).
    std::mt19937 rng(s.seed);
    testing::UniformFloat u(-0.5f, 1.5f);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -0.0f};
    std::vector<float> px(static_cast<std::size_t>(s.rect.width()) * static_cast<std::size_t>(s.rect.height()) * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) px[i + c] = u(rng);
      px[i + 3] = (i / 4) % 7 == 3 ? 0.0f : std::clamp(u(rng), 0.05f, 1.0f);
      if ((i / 4) % 97 == 40) px[i + (i / 4) % 3] = odd[(i / 4) % 4];
    }
    Surface src(kRgbaF);
    src.write_region(s.rect, px);
    for (const Interp interp : {Interp::Bilinear, Interp::Bicubic})
      for (const Homography& h : maps) {
        const Homography hi = *h.inverse();
        std::vector<float> want;
        Rect area;
        for (const int threads : {1, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << "source " << s.seed << " interp " << int(interp) << " mapping "
                                            << h.m[0] << " threads " << threads);
          Surface out;
          tbb::task_arena(threads).execute([&] { out = warped(src, s.rect, h, interp); });
          if (want.empty()) {
            const Rect b = out.content_bounds();
            ASSERT_FALSE(b.is_empty());
            area = Rect{b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2};
            for (int Y = area.y0; Y < area.y1; ++Y)
              for (int X = area.x0; X < area.x1; ++X) {
                const std::array<float, 4> v = taps_exact(px, s.rect, hi, interp, X, Y);
                want.insert(want.end(), v.begin(), v.end());
              }
          }
          const std::vector<float> got = out.read_region(area);
          ASSERT_EQ(got.size(), want.size());
          std::size_t at = 0;
          for (int Y = area.y0; Y < area.y1; ++Y)
            for (int X = area.x0; X < area.x1; ++X, at += 4)
              ASSERT_EQ(std::memcmp(got.data() + at, want.data() + at, 4 * sizeof(float)), 0)
                  << X << "," << Y << ": " << got[at] << " " << got[at + 1] << " " << got[at + 2] << " "
                  << got[at + 3] << " against " << want[at] << " " << want[at + 1] << " " << want[at + 2] << " "
                  << want[at + 3];
        }
      }
  }
}

// A turn by `degrees` about (cx, cy), then a move by (dx, dy).
Homography turn(double degrees, double cx, double cy, double dx, double dy, double scale = 1.0) {
  const double c = scale * std::cos(degrees * std::numbers::pi / 180.0);
  const double sn = scale * std::sin(degrees * std::numbers::pi / 180.0);
  return Homography{{c, -sn, cx - c * cx + sn * cy + dx, sn, c, cy - sn * cx - c * cy + dy, 0, 0, 1}};
}

// Every pixel of a warp of an RGB source of each depth, with and without alpha, equals the
// sum written out in the warp's order once stored at the result's depth: turns at several
// angles (a divisor of exactly 1 for every pixel), a magnifying and a reducing turn, true
// perspectives, and a mapping whose bottom row is (0, 0, 2) (its divisor is 2 everywhere,
// so the division matters); the source lies across a tile corner, so that its edges and
// corners fall inside tiles and on their borders.
TEST(ProjectiveWarp, EveryDepthWithAndWithoutAlphaGetsItsTapsAddedInOrder) {
  const Rect r{201, 219, 321, 309};
  const Homography maps[] = {
      turn(3.0, 260.0, 264.0, 0.3, -0.7),
      turn(30.0, 260.0, 264.0, 0.0, 0.0),
      turn(45.0, 255.5, 250.25, 11.0, 3.125),
      turn(100.0, 260.0, 264.0, -0.45, 0.8),
      turn(-63.7, 300.0, 230.0, 2.0, -5.0),
      turn(20.0, 260.0, 264.0, 0.1, 0.2, 1.37),
      turn(-7.0, 260.0, 264.0, 0.6, 0.4, 0.6),
      Homography{{0.95, 0.1, 5.0, -0.05, 1.02, 3.0, 0.0006, -0.0003, 1.0}},
      Homography{{1.1, -0.2, 30.0, 0.15, 0.9, -40.0, -0.0004, 0.0009, 1.2}},
      Homography{{2 * 0.98, 2 * -0.17, 2 * 50.5, 2 * 0.17, 2 * 0.98, 2 * -30.25, 0, 0, 2}},
  };
  for (const SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const bool alpha : {true, false}) {
      const PixelFormat f{ColorMode::Rgb, sample, alpha};
      const Surface src = random_surface(r.width(), r.height(), f, 17, r.x0, r.y0);
      // The pixels the warp samples: the source's own values, an alpha of 1 added.
      const std::vector<float> px = src.try_convert(PixelFormat{ColorMode::Rgb, sample, true})->read_region(r);
      for (const Interp interp : {Interp::Bilinear, Interp::Bicubic})
        for (const Homography& h : maps) {
          SCOPED_TRACE(::testing::Message() << "sample " << int(sample) << " alpha " << alpha << " interp "
                                            << int(interp) << " mapping " << h.m[0] << " " << h.m[1] << " " << h.m[6]);
          const Surface out = warped(src, r, h, interp);
          ASSERT_TRUE(out.format.alpha && out.format.sample == sample);
          const Rect b = out.content_bounds();
          ASSERT_FALSE(b.is_empty());
          const Rect area{b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2};
          const Homography hi = *h.inverse();
          std::vector<float> sums;
          sums.reserve(static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()) * 4);
          std::size_t lit = 0;
          for (int Y = area.y0; Y < area.y1; ++Y)
            for (int X = area.x0; X < area.x1; ++X) {
              const std::array<float, 4> v = taps_exact(px, r, hi, interp, X, Y);
              sums.insert(sums.end(), v.begin(), v.end());
              lit += v[3] > 0.0f;
            }
          // The written-out sums stored as the result stores its pixels, then compared bit for
          // bit (a float's sign of zero too).
          Surface want(out.format);
          want.write_region(area, sums);
          const std::vector<float> got = out.read_region(area), expected = want.read_region(area);
          std::size_t at = 0;
          for (int Y = area.y0; Y < area.y1; ++Y)
            for (int X = area.x0; X < area.x1; ++X, at += 4)
              ASSERT_EQ(std::memcmp(got.data() + at, expected.data() + at, 4 * sizeof(float)), 0)
                  << X << "," << Y << ": " << got[at] << " " << got[at + 1] << " " << got[at + 2] << " " << got[at + 3]
                  << " against " << expected[at] << " " << expected[at + 1] << " " << expected[at + 2] << " "
                  << expected[at + 3];
          EXPECT_GT(lit, std::size_t{3000});  // 120 x 90 source pixels, the reducing turn keeps 0.36 of them
        }
    }
}

// A tap of weight zero adds nothing, so a source value that is not finite there (a float
// source may hold one) leaves the pixel as it is with a plain value there; only the pixels
// that weigh it change.
TEST(ProjectiveWarp, AZeroWeightTapAddsNothingWhereTheSourceIsNotFinite) {
  const Rect r{0, 0, 40, 30};
  const Surface plain = random_surface(40, 30, kRgbaF, 7);
  // A quarter pixel across and whole pixels down: of each pixel's rows of taps only the one
  // it lands on has a weight, so the odd pixel at (20, 15) is weighed by row 15 alone, at
  // columns 19 to 22 (bicubic: four taps across) or 20 and 21 (bilinear: two).
  const Homography shift{{1, 0, 0.25, 0, 1, 0, 0, 0, 1}};
  struct Case {
    Interp interp;
    int first, last;
  };
  for (const Case& k : {Case{Interp::Bicubic, 19, 22}, Case{Interp::Bilinear, 20, 21}}) {
    const Surface want = warped(plain, r, shift, k.interp);
    const Rect area{-2, -2, 43, 33};
    const std::vector<float> expected = want.read_region(area);
    for (const float odd : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
      SCOPED_TRACE(::testing::Message() << "interpolation " << static_cast<int>(k.interp) << " value " << odd);
      Surface spoiled = plain;
      spoiled.write_region(Rect{20, 15, 21, 16}, std::vector<float>{odd, 0.5f, 0.5f, 1.0f});
      const std::vector<float> got = warped(spoiled, r, shift, k.interp).read_region(area);
      std::size_t at = 0, changed = 0;
      for (int Y = area.y0; Y < area.y1; ++Y)
        for (int X = area.x0; X < area.x1; ++X, at += 4) {
          const bool weighed = Y == 15 && X >= k.first && X <= k.last;
          const bool same = std::equal(got.begin() + static_cast<std::ptrdiff_t>(at),
                                       got.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                       expected.begin() + static_cast<std::ptrdiff_t>(at));
          if (weighed) {
            changed += !same;
          } else {
            ASSERT_TRUE(same) << X << "," << Y;
          }
        }
      EXPECT_EQ(changed, static_cast<std::size_t>(k.last - k.first + 1));
    }
  }
}

TEST(ProjectiveWarp, EdgeRules) {
  // Half-pixel shift: the mean of neighbours, edge pixels half alpha with their colour.
  Surface flat(kRgbaF);
  flat.fill_rect(Rect{0, 0, 4, 1}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  const Surface half = warped(flat, Rect{0, 0, 4, 1}, Homography{{1, 0, 0.5, 0, 1, 0, 0, 0, 1}}, Interp::Bilinear);
  std::array<float, 4> p{};
  half.read_pixel(0, 0, p);
  EXPECT_NEAR(p[3], 0.5f, 1e-6);
  EXPECT_NEAR(p[0], 0.2f, 1e-6);
  half.read_pixel(2, 0, p);
  EXPECT_NEAR(p[3], 1.0f, 1e-6);
  half.read_pixel(4, 0, p);
  EXPECT_NEAR(p[3], 0.5f, 1e-6);
  // A source without alpha gains one; a float value of 2 comes out as 1.
  Surface rgb(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  rgb.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{2.0f, 0.5f, 0.25f});
  const Surface turned = warped(rgb, Rect{0, 0, 8, 8}, Homography{{0.8, -0.6, 10, 0.6, 0.8, 0, 0, 0, 1}}, Interp::Bicubic);
  EXPECT_TRUE(turned.format.alpha);
  turned.read_pixel(10, 5, p);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_NEAR(p[3], 1.0f, 1e-6);
  turned.read_pixel(0, 0, p);
  EXPECT_EQ(p[3], 0.0f);
  // Degenerate mappings give an empty surface, not an error (nearest: no pre-shrink first).
  for (const Homography& h : {Homography{{1e-7, 0, 0, 0, 1e-6, 0, 0, 0, 1}}, Homography{{1, 0, 0, 0, 1, 0, 1, 0, 0}}}) {
    auto out = transform::warp(rgb, Rect{0, 0, 8, 8}, h, Interp::Nearest);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->tiles.empty());
  }
  // A clip that misses the quad, and an empty source rectangle.
  EXPECT_TRUE(transform::warp(rgb, Rect{0, 0, 8, 8}, Homography{}, Interp::Bilinear, Rect{100, 100, 120, 120})->tiles.empty());
  EXPECT_TRUE(transform::warp(rgb, Rect{}, Homography{}, Interp::Bilinear)->tiles.empty());
}

TEST(ProjectiveWarp, StrongReductionsShrinkFirstExceptWithNearest) {
  const Surface src = random_surface(200, 200, kRgbaF, 4);
  const Homography third{{0.3, 0, 0, 0, 0.3, 0, 0, 0, 1}};
  // Bicubic by 0.3: the "bicubic" resize by 0.5 first, then a warp by 0.6.
  const Surface pre = resample::resize(src, resample::ResampleMethod::Bicubic, std::nullopt, 0.5, 0.5);
  const Surface want = warped(pre, Rect{0, 0, 100, 100}, Homography{{0.6, 0, 0, 0, 0.6, 0, 0, 0, 1}}, Interp::Bicubic);
  const Surface got = warped(src, Rect{0, 0, 200, 200}, third, Interp::Bicubic);
  EXPECT_EQ(got.read_region(Rect{0, 0, 62, 62}), want.read_region(Rect{0, 0, 62, 62}));
  // Nearest picks source pixels directly.
  const Surface near = warped(src, Rect{0, 0, 200, 200}, third, Interp::Nearest);
  std::array<float, 4> a{}, b{};
  near.read_pixel(9, 9, a);
  src.read_pixel(31, 31, b);  // 9.5 / 0.3 = 31.67
  EXPECT_EQ(a, b);
}

TEST(ProjectiveWarp, InterpolationNames) {
  EXPECT_EQ(transform::parse_interp("nearest"), Interp::Nearest);
  EXPECT_EQ(transform::parse_interp("nearestNeighbor"), Interp::Nearest);
  EXPECT_EQ(transform::parse_interp("bilinear"), Interp::Bilinear);
  for (const char* other : {"Nearest", "Bilinear", "bicubicSharper", ""})
    EXPECT_EQ(transform::parse_interp(other), Interp::Bicubic) << other;
}

}  // namespace
}  // namespace brevanto
