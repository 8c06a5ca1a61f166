// The box means and the guided filters on the pool against a plain serial run of the same
// arithmetic, bit for bit, at 1, 3 and 8 threads (also in the ThreadSanitizer pass).
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "algo/matting/filters.hpp"
#include "base/testing/unit_draw.hpp"
#include "random_surface.hpp"

namespace brevanto {
namespace matting_filters_parallel_test {

using algo_fixtures::random_plane;

// The serial filters, one pixel after another, in the order of additions the filters fix:
// each row's prefix sums from the left in f64, the rounded f32 row means, each column's
// prefix sums of those from the top in f64; the window clipped to the image.
std::vector<float> serial_box_mean(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t r) {
  if (r == 0) return {plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(w * h)};
  std::vector<float> tmp(w * h), out(w * h);
  std::vector<double> p(w + 1), c((h + 1) * w, 0.0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) p[x + 1] = p[x] + static_cast<double>(plane[y * w + x]);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t lo = x - std::min(r, x), hi = std::min(w, x + r + 1);
      tmp[y * w + x] = static_cast<float>((p[hi] - p[lo]) / static_cast<double>(hi - lo));
    }
  }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) c[(y + 1) * w + x] = c[y * w + x] + static_cast<double>(tmp[y * w + x]);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t lo = y - std::min(r, y), hi = std::min(h, y + r + 1);
    for (std::size_t x = 0; x < w; ++x)
      out[y * w + x] = static_cast<float>((c[hi * w + x] - c[lo * w + x]) / static_cast<double>(hi - lo));
  }
  return out;
}

std::vector<float> serial_product_mean(std::span<const float> a, std::span<const float> b, std::size_t w,
                                       std::size_t h, std::size_t r) {
  std::vector<float> prod(w * h);
  for (std::size_t i = 0; i < prod.size(); ++i) prod[i] = a[i] * b[i];
  return serial_box_mean(prod, w, h, r);
}

std::vector<float> serial_guided_gray(std::span<const float> guide, std::span<const float> input, std::size_t w,
                                      std::size_t h, std::size_t r, float eps) {
  const std::size_t n = w * h;
  const auto mi = serial_box_mean(guide, w, h, r), mp = serial_box_mean(input, w, h, r);
  const auto mip = serial_product_mean(guide, input, w, h, r), mii = serial_product_mean(guide, guide, w, h, r);
  std::vector<float> a(n), b(n), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (eps + (mii[i] - mi[i] * mi[i]));
    b[i] = mp[i] - a[i] * mi[i];
  }
  const auto ma = serial_box_mean(a, w, h, r), mb = serial_box_mean(b, w, h, r);
  for (std::size_t i = 0; i < n; ++i) out[i] = ma[i] * guide[i] + mb[i];
  return out;
}

// The colour filter: per pixel the 3 x 3 covariance plus eps solved by cofactors in f64, a
// determinant below 1e-30 in size giving a = 0.
std::vector<float> serial_guided_color(const segment::RgbImage& guide, std::span<const float> input, std::size_t r,
                                       float eps) {
  const std::size_t w = guide.width, h = guide.height, n = w * h;
  std::vector<float> ch[3];
  for (int c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < n; ++i) ch[c].push_back(guide.pixels[i][c]);
  const auto m = [&](std::span<const float> p) { return serial_box_mean(p, w, h, r); };
  const auto mm = [&](std::span<const float> a, std::span<const float> b) { return serial_product_mean(a, b, w, h, r); };
  const auto mr = m(ch[0]), mg = m(ch[1]), mb = m(ch[2]), mp = m(input);
  const auto mrp = mm(ch[0], input), mgp = mm(ch[1], input), mbp = mm(ch[2], input);
  const auto mrr = mm(ch[0], ch[0]), mrg = mm(ch[0], ch[1]), mrb = mm(ch[0], ch[2]), mgg = mm(ch[1], ch[1]),
             mgb = mm(ch[1], ch[2]), mbb = mm(ch[2], ch[2]);
  std::vector<float> ar(n), ag(n), ab(n), bb(n), out(n);
  const double e = eps;
  for (std::size_t i = 0; i < n; ++i) {
    const double r_ = mr[i], g_ = mg[i], b_ = mb[i], p_ = mp[i];
    const double rr = mrr[i] - r_ * r_ + e, gg = mgg[i] - g_ * g_ + e, bv = mbb[i] - b_ * b_ + e;
    const double rg = mrg[i] - r_ * g_, rb = mrb[i] - r_ * b_, gb = mgb[i] - g_ * b_;
    const double cr = mrp[i] - r_ * p_, cg = mgp[i] - g_ * p_, cb = mbp[i] - b_ * p_;
    const double k00 = gg * bv - gb * gb, k01 = rb * gb - rg * bv, k02 = rg * gb - rb * gg;
    const double k11 = rr * bv - rb * rb, k12 = rg * rb - rr * gb, k22 = rr * gg - rg * rg;
    const double det = rb * k02 + (rr * k00 + rg * k01);
    double a0 = 0, a1 = 0, a2 = 0;
    if (!(std::fabs(det) < 1e-30)) {
      a0 = (k00 * cr + k01 * cg + k02 * cb) / det;
      a1 = (k01 * cr + k11 * cg + k12 * cb) / det;
      a2 = (k02 * cr + k12 * cg + k22 * cb) / det;
    }
    ar[i] = static_cast<float>(a0);
    ag[i] = static_cast<float>(a1);
    ab[i] = static_cast<float>(a2);
    bb[i] = static_cast<float>(p_ - a0 * r_ - a1 * g_ - a2 * b_);
  }
  const auto mar = m(ar), mag = m(ag), mab = m(ab), mbo = m(bb);
  for (std::size_t i = 0; i < n; ++i) out[i] = mbo[i] + (mar[i] * ch[0][i] + mag[i] * ch[1][i] + mab[i] * ch[2][i]);
  return out;
}

// The same bits at every pixel; two NaNs count as the same, since which NaN's sign survives
// 0/0 against a NaN operand is the compiler's choice of operand order, not the filter's.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  return true;
}

// Sizes from one pixel to planes the pool cuts into many row bands and column blocks (a
// width not a multiple of the block, radii up to beyond the image), a guide with flat
// patches (determinant 0 at eps 0) and a NaN in the input: the filters give the serial
// run's bits at every thread count.
TEST(MattingFilters, ParallelFiltersEqualTheSerialRunBitForBit) {
  struct Case {
    std::size_t w, h, r;
    float eps;
  };
  const Case cases[] = {{1, 1, 0, 1e-4f},   {1, 1, 3, 1e-4f},    {1, 9, 2, 1e-2f},    {9, 1, 2, 1e-2f},
                        {13, 9, 50, 1e-4f}, {37, 23, 4, 1e-4f},  {131, 70, 1, 0.0f},  {300, 200, 4, 1e-4f},
                        {257, 301, 64, 1e-4f}, {700, 90, 9, 1e-2f}, {65, 600, 0, 1e-4f}, {400, 130, 200, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.r));
    const std::size_t n = c.w * c.h;
    auto input = random_plane(n, static_cast<unsigned>(n + c.r));
    if (n > 100) input[n / 3] = std::numeric_limits<float>::quiet_NaN();
    const auto texture = random_plane(n * 3, static_cast<unsigned>(7 * n + 1));
    segment::RgbImage guide;
    guide.width = c.w;
    guide.height = c.h;
    std::vector<float> grey(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Flat patches in a quarter of the picture: no variance there.
      const bool flat = (i % c.w) < c.w / 2 && (i / c.w) < c.h / 2;
      const segment::Rgb px = flat ? segment::Rgb{0.5f, 0.25f, 0.75f}
                                   : segment::Rgb{texture[3 * i], texture[3 * i + 1], texture[3 * i + 2]};
      guide.pixels.push_back(px);
      grey[i] = px[1];
    }
    const auto box = serial_box_mean(input, c.w, c.h, c.r);
    const auto gray = serial_guided_gray(grey, input, c.w, c.h, c.r, c.eps);
    const auto color = serial_guided_color(guide, input, c.r, c.eps);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      std::vector<float> got_box, got_gray, got_color;
      tbb::task_arena(threads).execute([&] {
        got_box = matting::box_mean(input, c.w, c.h, c.r);
        got_gray = matting::guided_filter_gray(grey, input, c.w, c.h, c.r, c.eps);
        got_color = matting::guided_filter_color(guide, input, c.r, c.eps);
      });
      EXPECT_TRUE(same_bits(got_box, box));
      EXPECT_TRUE(same_bits(got_gray, gray));
      EXPECT_TRUE(same_bits(got_color, color));
    }
  }
}

}  // namespace matting_filters_parallel_test
}  // namespace brevanto
