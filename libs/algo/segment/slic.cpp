/*
 * Converts sRGB to Lab and groups Lab pixels into compact regions. slic_lab places centres on a
 * grid, then alternates between giving pixels to the nearest centre and moving each centre to the
 * mean of its pixels. A last flood fill splits the labels into connected pieces, merges the small
 * ones and renumbers the rest, because clustering alone can leave one label in several places.
 */
#include "algo/segment/slic.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::segment::slic {

namespace {

constexpr float kFar = 3.4028235e38f;
constexpr std::uint32_t kNoLabel = 0xFFFFFFFFu;

float lab_dist2(const Lab& p, const Lab& q) {
  const float a = p[0] - q[0], b = p[1] - q[1], c = p[2] - q[2];
  return a * a + b * b + c * c;
}

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; }

}  // namespace

// Dividing x and z by the white point puts white at 1 on all three axes, so (1, 1, 1) comes out
// near L = 100, a = b = 0.
Lab rgb_to_lab(const std::array<float, 3>& rgb) {
  const float r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const float z = (0.0193339f * r + 0.119192f * g + 0.9503041f * b) / 1.08883f;
  const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Superpixels slic_lab(std::span<const Lab> lab, std::size_t w, std::size_t h, std::size_t k, std::size_t iters,
                     float m) {
  Superpixels out;
  out.width = w;
  out.height = h;
  const std::size_t n = w * h;
  if (n == 0) return out;
  // Grid interval: 445 x 334 pixels and k = 400 give about 19.3. The lower bound of 1 keeps the
  // grid loops advancing by at least a pixel when k exceeds n.
  const float s = std::max(std::sqrt(static_cast<float>(n) / static_cast<float>(std::max<std::size_t>(k, 1))), 1.0f);
  const auto big_r = static_cast<std::int64_t>(std::ceil(s));
  const auto at = [&](std::int64_t x, std::int64_t y) -> const Lab& {
    x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(w) - 1);
    y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(h) - 1);
    return lab[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
  const auto gradient = [&](std::int64_t u, std::int64_t v) {
    return lab_dist2(at(u + 1, v), at(u - 1, v)) + lab_dist2(at(u, v + 1), at(u, v - 1));
  };
  struct Centre {
    float l, a, b, x, y;
  };
  std::vector<Centre> centres;
  // An image no taller or no wider than s / 2 gets no centre; the fill after the passes then gives
  // it label 0 throughout and it becomes one region.
  for (float y = s / 2; y < static_cast<float>(h); y += s)
    for (float x = s / 2; x < static_cast<float>(w); x += s) {
      const auto x0 = static_cast<std::int64_t>(x), y0 = static_cast<std::int64_t>(y);
      std::int64_t bx = x0, by = y0;
      float best = kFar;
      // Moves the centre to the smallest gradient in its 3 x 3 neighbourhood, away from edges and
      // lone pixels; on a tie the first one scanned stays.
      for (std::int64_t v = std::max<std::int64_t>(y0 - 1, 0); v <= std::min<std::int64_t>(y0 + 1, static_cast<std::int64_t>(h) - 1); ++v)
        for (std::int64_t u = std::max<std::int64_t>(x0 - 1, 0); u <= std::min<std::int64_t>(x0 + 1, static_cast<std::int64_t>(w) - 1); ++u) {
          const float g = gradient(u, v);
          if (g < best) {
            best = g;
            bx = u;
            by = v;
          }
        }
      const Lab& c = lab[static_cast<std::size_t>(by) * w + static_cast<std::size_t>(bx)];
      centres.push_back({c[0], c[1], c[2], static_cast<float>(bx), static_cast<float>(by)});
    }
  std::vector<std::uint32_t> label(n, kNoLabel);
  std::vector<float> dist(n);
  // Weighs position against colour: being s pixels away costs m squared, as much as a Lab distance
  // of m.
  const float spatial = (m / s) * (m / s);
  for (std::size_t it = 0; it < std::max<std::size_t>(iters, 1); ++it) {
    // Distances restart with each pass but labels do not, so a pixel out of reach of the moved
    // centres keeps its previous label.
    std::fill(dist.begin(), dist.end(), kFar);
    for (std::size_t ci = 0; ci < centres.size(); ++ci) {
      const Centre& c = centres[ci];
      const auto ry = static_cast<std::int64_t>(std::round(c.y)), rx = static_cast<std::int64_t>(std::round(c.x));
      for (std::int64_t y = std::max<std::int64_t>(ry - big_r, 0); y < std::min<std::int64_t>(ry + big_r + 1, static_cast<std::int64_t>(h)); ++y)
        for (std::int64_t x = std::max<std::int64_t>(rx - big_r, 0); x < std::min<std::int64_t>(rx + big_r + 1, static_cast<std::int64_t>(w)); ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
          const float dy = static_cast<float>(y) - c.y, dx = static_cast<float>(x) - c.x;
          const float d = spatial * (dy * dy + dx * dx) + lab_dist2(lab[i], Lab{c.l, c.a, c.b});
          if (d < dist[i]) {
            dist[i] = d;
            label[i] = static_cast<std::uint32_t>(ci);
          }
        }
    }
    std::vector<std::array<double, 6>> sums(centres.size(), {0, 0, 0, 0, 0, 0});
    for (std::size_t i = 0; i < n; ++i) {
      if (label[i] == kNoLabel) continue;
      auto& t = sums[label[i]];
      t[0] += lab[i][0];
      t[1] += lab[i][1];
      t[2] += lab[i][2];
      t[3] += static_cast<double>(i % w);
      t[4] += static_cast<double>(i / w);
      t[5] += 1.0;
    }
    for (std::size_t ci = 0; ci < centres.size(); ++ci) {
      const auto& t = sums[ci];
      if (t[5] == 0.0) continue;
      centres[ci] = {static_cast<float>(t[0] / t[5]), static_cast<float>(t[1] / t[5]), static_cast<float>(t[2] / t[5]),
                     static_cast<float>(t[3] / t[5]), static_cast<float>(t[4] / t[5])};
    }
  }
  // Pixels that no centre reached copy the one before them in raster order, so the first pixel
  // needs a label to start the chain.
  if (label[0] == kNoLabel) label[0] = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (label[i] == kNoLabel) label[i] = label[i - 1];
  // Connectivity.
  std::vector<std::uint32_t> fresh(n, kNoLabel);
  const auto min_size = static_cast<std::size_t>(s * s * 0.25f);
  std::uint32_t next = 0;
  std::vector<std::size_t> members;
  for (std::size_t j = 0; j < n; ++j) {
    if (fresh[j] != kNoLabel) continue;
    // j is the first pixel of its piece in raster order, so the pixel above, or in the top row the
    // one to the left, already has its final label. Only pixel 0 has no neighbour.
    std::uint32_t neighbour = kNoLabel;
    if (j >= w)
      neighbour = fresh[j - w];
    else if (j % w != 0)
      neighbour = fresh[j - 1];
    members.clear();
    members.push_back(j);
    fresh[j] = next;
    for (std::size_t q = 0; q < members.size(); ++q) {
      const std::size_t p = members[q];
      const std::size_t x = p % w, y = p / w;
      const auto join = [&](std::size_t o) {
        if (fresh[o] == kNoLabel && label[o] == label[j]) {
          fresh[o] = next;
          members.push_back(o);
        }
      };
      if (x > 0) join(p - 1);
      if (x + 1 < w) join(p + 1);
      if (y > 0) join(p - w);
      if (y + 1 < h) join(p + w);
    }
    // A merged piece leaves next unchanged, so the following piece reuses the number and labels
    // stay dense. With s = 20, pieces under 100 pixels are merged, but the one holding pixel 0
    // stays whatever its size.
    if (members.size() < min_size && neighbour != kNoLabel) {
      for (const std::size_t p : members) fresh[p] = neighbour;
    } else {
      ++next;
    }
  }
  out.labels = std::move(fresh);
  out.count = next;
  out.step = s;
  return out;
}

}  // namespace brevanto::segment::slic
