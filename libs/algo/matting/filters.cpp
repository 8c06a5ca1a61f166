#include "algo/matting/filters.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::matting {

namespace {

// The passes' working arrays, kept across the box means of one filter so that each mean
// does not fault in a fresh 12 bytes a pixel (most of a colour guided filter's time went
// to the kernel handing out those pages).
struct BoxScratch {
  std::vector<float> tmp;
  std::vector<double> p, c;
};

// The box mean into out (resized to w x h); w and h are not 0.
void box_mean_into(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t r, BoxScratch& s,
                   std::vector<float>& out) {
  const std::size_t n = w * h;
  out.resize(n);
  if (r == 0) {
    std::copy_n(plane.begin(), n, out.begin());
    return;
  }
  s.tmp.resize(n);
  s.p.resize(std::max(w, h) + 1);
  s.c.resize((h + 1) * w);
  float* tmp = s.tmp.data();
  double* p = s.p.data();
  double* c = s.c.data();
  for (std::size_t y = 0; y < h; ++y) {
    p[0] = 0.0;
    for (std::size_t x = 0; x < w; ++x) p[x + 1] = p[x] + static_cast<double>(plane[y * w + x]);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t lo = x - std::min(r, x), hi = std::min(w, x + r + 1);
      tmp[y * w + x] = static_cast<float>((p[hi] - p[lo]) / static_cast<double>(hi - lo));
    }
  }
  std::fill_n(c, w, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) c[(y + 1) * w + x] = c[y * w + x] + static_cast<double>(tmp[y * w + x]);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t lo = y - std::min(r, y), hi = std::min(h, y + r + 1);
    for (std::size_t x = 0; x < w; ++x)
      out[y * w + x] = static_cast<float>((c[hi * w + x] - c[lo * w + x]) / static_cast<double>(hi - lo));
  }
}

// The box means of one filter's planes: one set of pass arrays and one product plane
// serve every mean, so that no mean faults in fresh pages.
struct BoxMeans {
  std::size_t w, h, r;
  BoxScratch scratch{};
  std::vector<float> prod;
  BoxMeans(std::size_t w_, std::size_t h_, std::size_t r_) : w(w_), h(h_), r(r_), prod(w_ * h_) {}
  std::vector<float> of(std::span<const float> plane) {
    std::vector<float> out;
    box_mean_into(plane, w, h, r, scratch, out);
    return out;
  }
  // The box mean of the product of two planes, pixel by pixel.
  std::vector<float> of_product(std::span<const float> a, std::span<const float> b) {
    for (std::size_t i = 0; i < prod.size(); ++i) prod[i] = a[i] * b[i];
    return of(prod);
  }
};

}  // namespace

std::vector<float> box_mean(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t r) {
  if (w == 0 || h == 0) return {};
  BoxScratch s;
  std::vector<float> out;
  box_mean_into(plane, w, h, r, s, out);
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
  for (int c = 0; c < 3; ++c) {
    ch[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) ch[c][i] = guide.pixels[i][c];
  }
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
  const auto mar = mean(ar), mag = mean(ag), mab = mean(ab), mb = mean(bb);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = mb[i] + (mar[i] * R[i] + mag[i] * G[i] + mab[i] * B[i]);
  return out;
}

}  // namespace brevanto::matting
