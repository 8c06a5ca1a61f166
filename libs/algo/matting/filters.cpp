#include "algo/matting/filters.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/parallel.hpp"

namespace brevanto::matting {

namespace {

// Work is cut into tasks of about this many pixels; a smaller plane runs on the calling
// thread alone.
constexpr std::size_t kTaskPixels = 32768;
// The vertical pass runs over blocks of this many columns, each with its own prefix sums,
// so that a task's sums stay in its core's cache.
constexpr std::size_t kColumnBlock = 64;
// Per-pixel loops run in runs of this many pixels, a constant count the compiler turns into
// vector lanes.
constexpr std::size_t kLanes = 8;

std::size_t rows_per_task(std::size_t w) { return std::max<std::size_t>(1, kTaskPixels / w); }

// The vertical pass over one block of `width` columns starting at tmp and out (rows w
// apart): each column's prefix sums from the top in f64 into c, then the clipped window's
// mean. A full block's width is a constant, so that its loops run in vector lanes (the same
// additions, one column to a lane).
template <class Width>
void column_block(const float* tmp, float* out, double* c, std::size_t w, std::size_t h, std::size_t r,
                  Width width) {
  const std::size_t bw = width;
  std::fill_n(c, bw, 0.0);
  for (std::size_t y = 0; y < h; ++y) {
    const double* above = c + y * kColumnBlock;
    double* here = c + (y + 1) * kColumnBlock;
    const float* t = tmp + y * w;
    for (std::size_t x = 0; x < bw; ++x) here[x] = above[x] + static_cast<double>(t[x]);
  }
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t lo = y - std::min(r, y), hi = std::min(h, y + r + 1);
    const double* top = c + lo * kColumnBlock;
    const double* bottom = c + hi * kColumnBlock;
    const double count = static_cast<double>(hi - lo);
    float* o = out + y * w;
    for (std::size_t x = 0; x < bw; ++x) o[x] = static_cast<float>((bottom[x] - top[x]) / count);
  }
}

// The box mean of plane (or, with second, of the f32 product plane x second pixel by
// pixel) into out, using tmp as the horizontal pass's plane; w and h are not 0 and r is
// not 0. Every output's additions run in the same order whatever the cut into tasks: the
// row prefix sums from the left in f64, the column prefix sums of the rounded horizontal
// means from the top in f64, so the result does not depend on the number of threads.
void box_mean_into(const float* plane, const float* second, std::size_t w, std::size_t h, std::size_t r,
                   float* tmp, float* out) {
  parallel::for_ranges(h, rows_per_task(w), [&](std::size_t y0, std::size_t y1) {
    std::vector<double> p(w + 1);
    for (std::size_t y = y0; y < y1; ++y) {
      const float* row = plane + y * w;
      p[0] = 0.0;
      if (second == nullptr) {
        for (std::size_t x = 0; x < w; ++x) p[x + 1] = p[x] + static_cast<double>(row[x]);
      } else {
        const float* row2 = second + y * w;
        for (std::size_t x = 0; x < w; ++x) p[x + 1] = p[x] + static_cast<double>(row[x] * row2[x]);
      }
      float* t = tmp + y * w;
      // Inside the image the window is whole (2r + 1 wide); only the borders clip it.
      const std::size_t left = std::min(r, w), right = w > r ? w - r : 0;
      for (std::size_t x = 0; x < left; ++x) {
        const std::size_t lo = x - std::min(r, x), hi = std::min(w, x + r + 1);
        t[x] = static_cast<float>((p[hi] - p[lo]) / static_cast<double>(hi - lo));
      }
      const double whole = static_cast<double>(2 * r + 1);
      // In runs of kLanes, a constant count, so that the divisions run in vector lanes.
      std::size_t x = left;
      for (; x + kLanes <= right; x += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
          t[x + k] = static_cast<float>((p[x + k + r + 1] - p[x + k - r]) / whole);
      for (; x < right; ++x) t[x] = static_cast<float>((p[x + r + 1] - p[x - r]) / whole);
      for (std::size_t x = std::max(left, right); x < w; ++x) {
        const std::size_t lo = x - std::min(r, x), hi = std::min(w, x + r + 1);
        t[x] = static_cast<float>((p[hi] - p[lo]) / static_cast<double>(hi - lo));
      }
    }
  });
  const std::size_t blocks = (w + kColumnBlock - 1) / kColumnBlock;
  const std::size_t blocks_per_task = std::max<std::size_t>(1, kTaskPixels / (kColumnBlock * h));
  parallel::for_ranges(blocks, blocks_per_task, [&](std::size_t b0, std::size_t b1) {
    std::vector<double> c((h + 1) * kColumnBlock);
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t x0 = b * kColumnBlock;
      if (w - x0 >= kColumnBlock)
        column_block(tmp + x0, out + x0, c.data(), w, h, r, std::integral_constant<std::size_t, kColumnBlock>{});
      else
        column_block(tmp + x0, out + x0, c.data(), w, h, r, w - x0);
    }
  });
}

// The box means of one filter's planes: one horizontal-pass plane serves every mean, so
// that no mean faults in fresh pages for it.
struct BoxMeans {
  std::size_t w, h, r;
  std::vector<float> tmp;
  BoxMeans(std::size_t w_, std::size_t h_, std::size_t r_) : w(w_), h(h_), r(r_), tmp(r_ == 0 ? 0 : w_ * h_) {}
  std::vector<float> of(std::span<const float> plane) { return mean(plane.data(), nullptr); }
  // The box mean of the product of two planes, pixel by pixel.
  std::vector<float> of_product(std::span<const float> a, std::span<const float> b) {
    return mean(a.data(), b.data());
  }

 private:
  std::vector<float> mean(const float* a, const float* b) {
    const std::size_t n = w * h;
    std::vector<float> out(n);
    if (r == 0) {
      parallel::for_ranges(n, kTaskPixels, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) out[i] = b == nullptr ? a[i] : a[i] * b[i];
      });
      return out;
    }
    box_mean_into(a, b, w, h, r, tmp.data(), out.data());
    return out;
  }
};

}  // namespace

std::vector<float> box_mean(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t r) {
  if (w == 0 || h == 0) return {};
  BoxMeans means(w, h, r);
  return means.of(plane);
}

std::vector<float> gaussian_blur(std::span<const float> plane, std::size_t w, std::size_t h, float sigma) {
  if (w == 0 || h == 0) return {};
  const std::size_t n = w * h;
  if (!(sigma >= 0.1f)) return {plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(n)};
  const auto k = static_cast<std::int64_t>(std::ceil(3.0f * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * k + 1));
  float sum = 0.0f;
  for (std::int64_t d = -k; d <= k; ++d) {
    const auto fd = static_cast<float>(d);
    kernel[static_cast<std::size_t>(d + k)] = std::exp(-(fd * fd) / (2.0f * sigma * sigma));
    sum += kernel[static_cast<std::size_t>(d + k)];
  }
  for (float& t : kernel) t /= sum;
  std::vector<float> tmp(n), out(n);
  const auto iw = static_cast<std::int64_t>(w), ih = static_cast<std::int64_t>(h);
  for (std::int64_t y = 0; y < ih; ++y)
    for (std::int64_t x = 0; x < iw; ++x) {
      float acc = 0.0f;
      for (std::int64_t d = -k; d <= k; ++d)
        acc += kernel[static_cast<std::size_t>(d + k)] * plane[static_cast<std::size_t>(y * iw + std::clamp<std::int64_t>(x + d, 0, iw - 1))];
      tmp[static_cast<std::size_t>(y * iw + x)] = acc;
    }
  for (std::int64_t y = 0; y < ih; ++y)
    for (std::int64_t x = 0; x < iw; ++x) {
      float acc = 0.0f;
      for (std::int64_t d = -k; d <= k; ++d)
        acc += kernel[static_cast<std::size_t>(d + k)] * tmp[static_cast<std::size_t>(std::clamp<std::int64_t>(y + d, 0, ih - 1) * iw + x)];
      out[static_cast<std::size_t>(y * iw + x)] = acc;
    }
  return out;
}

std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input, std::size_t w,
                                      std::size_t h, std::size_t r, float eps) {
  if (w == 0 || h == 0) return {};
  const std::size_t n = w * h;
  BoxMeans means(w, h, r);
  const auto mean = [&](std::span<const float> plane) { return means.of(plane); };
  const auto mean_of_product = [&](std::span<const float> a, std::span<const float> b) {
    return means.of_product(a, b);
  };
  const auto mi = mean(guide), mp = mean(input);
  const auto mip = mean_of_product(guide, input), mii = mean_of_product(guide, guide);
  std::vector<float> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (eps + (mii[i] - mi[i] * mi[i]));
    b[i] = mp[i] - a[i] * mi[i];
  }
  const auto ma = mean(a), mb = mean(b);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = ma[i] * guide[i] + mb[i];
  return out;
}

std::vector<float> guided_filter_color(const segment::RgbImage& guide, std::span<const float> input, std::size_t r,
                                       float eps) {
  const std::size_t w = guide.width, h = guide.height;
  if (w == 0 || h == 0) return {};
  const std::size_t n = w * h;
  std::vector<float> ch[3];
  for (auto& c : ch) c.resize(n);
  parallel::for_ranges(n, kTaskPixels, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i)
      for (int c = 0; c < 3; ++c) ch[c][i] = guide.pixels[i][c];
  });
  const auto& R = ch[0];
  const auto& G = ch[1];
  const auto& B = ch[2];
  BoxMeans means(w, h, r);
  const auto mean = [&](std::span<const float> plane) { return means.of(plane); };
  const auto mean_of_product = [&](std::span<const float> a, std::span<const float> b) {
    return means.of_product(a, b);
  };
  const auto mr = mean(R), mg = mean(G), mbb = mean(B);
  const auto mp = mean(input);
  const auto mrp = mean_of_product(R, input), mgp = mean_of_product(G, input), mbp = mean_of_product(B, input);
  const auto mrr = mean_of_product(R, R), mrg = mean_of_product(R, G), mrb = mean_of_product(R, B),
             mgg = mean_of_product(G, G), mgb = mean_of_product(G, B), mbb2 = mean_of_product(B, B);
  std::vector<float> ar(n), ag(n), ab(n), bb(n);
  const double e = static_cast<double>(eps);
  // Each pixel's 3 x 3 solve by cofactors: a determinant too small to divide by gives
  // a = 0 (a NaN one divides).
  const auto solve = [&](std::size_t i) {
    const double m_r = mr[i], m_g = mg[i], m_b = mbb[i], m_p = mp[i];
    const double rr = static_cast<double>(mrr[i]) - m_r * m_r + e, gg = static_cast<double>(mgg[i]) - m_g * m_g + e,
                 bbv = static_cast<double>(mbb2[i]) - m_b * m_b + e;
    const double rg = static_cast<double>(mrg[i]) - m_r * m_g, rb = static_cast<double>(mrb[i]) - m_r * m_b,
                 gb = static_cast<double>(mgb[i]) - m_g * m_b;
    const double cr = static_cast<double>(mrp[i]) - m_r * m_p, cg = static_cast<double>(mgp[i]) - m_g * m_p,
                 cb = static_cast<double>(mbp[i]) - m_b * m_p;
    const double k00 = gg * bbv - gb * gb, k01 = rb * gb - rg * bbv, k02 = rg * gb - rb * gg;
    const double k11 = rr * bbv - rb * rb, k12 = rg * rb - rr * gb, k22 = rr * gg - rg * rg;
    const double det = rb * k02 + (rr * k00 + rg * k01);
    const bool solvable = !(std::fabs(det) < 1e-30);
    const double q0 = (k00 * cr + k01 * cg + k02 * cb) / det;
    const double q1 = (k01 * cr + k11 * cg + k12 * cb) / det;
    const double q2 = (k02 * cr + k12 * cg + k22 * cb) / det;
    const double a0 = solvable ? q0 : 0.0, a1 = solvable ? q1 : 0.0, a2 = solvable ? q2 : 0.0;
    ar[i] = static_cast<float>(a0);
    ag[i] = static_cast<float>(a1);
    ab[i] = static_cast<float>(a2);
    bb[i] = static_cast<float>(m_p - a0 * m_r - a1 * m_g - a2 * m_b);
  };
  parallel::for_ranges(n, kTaskPixels, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) solve(i);
  });
  const auto mar = mean(ar), mag = mean(ag), mab = mean(ab), mb = mean(bb);
  std::vector<float> out(n);
  parallel::for_ranges(n, kTaskPixels, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) out[i] = mb[i] + (mar[i] * R[i] + mag[i] * G[i] + mab[i] * B[i]);
  });
  return out;
}

}  // namespace brevanto::matting
