#include "algo/matting/filters.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::matting {

std::vector<float> box_mean(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t r) {
  if (w == 0 || h == 0) return {};
  const std::size_t n = w * h;
  if (r == 0) return {plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(n)};
  std::vector<float> tmp(n), out(n);
  std::vector<double> p(std::max(w, h) + 1);
  for (std::size_t y = 0; y < h; ++y) {
    p[0] = 0.0;
    for (std::size_t x = 0; x < w; ++x) p[x + 1] = p[x] + static_cast<double>(plane[y * w + x]);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t lo = x - std::min(r, x), hi = std::min(w, x + r + 1);
      tmp[y * w + x] = static_cast<float>((p[hi] - p[lo]) / static_cast<double>(hi - lo));
    }
  }
  std::vector<double> c((h + 1) * w, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) c[(y + 1) * w + x] = c[y * w + x] + static_cast<double>(tmp[y * w + x]);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t lo = y - std::min(r, y), hi = std::min(h, y + r + 1);
    for (std::size_t x = 0; x < w; ++x)
      out[y * w + x] = static_cast<float>((c[hi * w + x] - c[lo * w + x]) / static_cast<double>(hi - lo));
  }
  return out;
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

namespace {

std::vector<float> product(std::span<const float> a, std::span<const float> b, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
  return out;
}

}  // namespace

std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input, std::size_t w,
                                      std::size_t h, std::size_t r, float eps) {
  if (w == 0 || h == 0) return {};
  const std::size_t n = w * h;
  const auto mi = box_mean(guide, w, h, r), mp = box_mean(input, w, h, r);
  const auto mip = box_mean(product(guide, input, n), w, h, r), mii = box_mean(product(guide, guide, n), w, h, r);
  std::vector<float> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (eps + (mii[i] - mi[i] * mi[i]));
    b[i] = mp[i] - a[i] * mi[i];
  }
  const auto ma = box_mean(a, w, h, r), mb = box_mean(b, w, h, r);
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
  for (int c = 0; c < 3; ++c) {
    ch[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) ch[c][i] = guide.pixels[i][c];
  }
  const auto& R = ch[0];
  const auto& G = ch[1];
  const auto& B = ch[2];
  const auto mr = box_mean(R, w, h, r), mg = box_mean(G, w, h, r), mbb = box_mean(B, w, h, r);
  const auto mp = box_mean(input, w, h, r);
  const auto mrp = box_mean(product(R, input, n), w, h, r), mgp = box_mean(product(G, input, n), w, h, r),
             mbp = box_mean(product(B, input, n), w, h, r);
  const auto mrr = box_mean(product(R, R, n), w, h, r), mrg = box_mean(product(R, G, n), w, h, r),
             mrb = box_mean(product(R, B, n), w, h, r), mgg = box_mean(product(G, G, n), w, h, r),
             mgb = box_mean(product(G, B, n), w, h, r), mbb2 = box_mean(product(B, B, n), w, h, r);
  std::vector<float> ar(n), ag(n), ab(n), bb(n);
  const double e = static_cast<double>(eps);
  for (std::size_t i = 0; i < n; ++i) {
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
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    if (!(std::fabs(det) < 1e-30)) {
      a0 = (k00 * cr + k01 * cg + k02 * cb) / det;
      a1 = (k01 * cr + k11 * cg + k12 * cb) / det;
      a2 = (k02 * cr + k12 * cg + k22 * cb) / det;
    }
    ar[i] = static_cast<float>(a0);
    ag[i] = static_cast<float>(a1);
    ab[i] = static_cast<float>(a2);
    bb[i] = static_cast<float>(m_p - a0 * m_r - a1 * m_g - a2 * m_b);
  }
  const auto mar = box_mean(ar, w, h, r), mag = box_mean(ag, w, h, r), mab = box_mean(ab, w, h, r),
             mb = box_mean(bb, w, h, r);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = mb[i] + (mar[i] * R[i] + mag[i] * G[i] + mab[i] * B[i]);
  return out;
}

}  // namespace brevanto::matting
