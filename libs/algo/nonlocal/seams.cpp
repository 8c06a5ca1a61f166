// The seam steps after the best copy: blending (a smooth offset field over the hole that
// makes the copied pieces meet the surrounding picture) and fusion (a gradient-domain
// correction of the steps between pixels copied from different places), both on the
// colour channels of the assigned hole pixels only.
//
// The correction allowed at a pixel follows its texture activity A = (Th + Tv) / 2, read
// back from the weighted texture channels. A pixel whose features are not finite (NaN or
// infinite samples of a float layer) has no defined activity: its clamp limit is the
// smallest one, 0.05, and it is left out of the fusion (neither residuals nor correction),
// and mismatches or residuals that are not finite are dropped, so that the membrane and
// the relaxation never carry a NaN across the hole.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "algo/inpaint/membrane.hpp"
#include "algo/nonlocal/solver.hpp"
#include "algo/remove/mask.hpp"

namespace brevanto::nonlocal {

namespace {

constexpr std::size_t kNoSource = std::numeric_limits<std::size_t>::max();
constexpr std::int32_t kMedianReach = 8;
constexpr unsigned kFuseIterations = 100;
constexpr float kOmega = 1.8f;

// The texture activity of pixel i: k (Th' + Tv') with k = 0.5 / s.
float seam_activity(const Solver& sv, std::size_t i, float k) {
  const float* f = sv.features.data() + i * sv.channels + sv.colour_channels;
  return k * (f[0] + f[1]);
}

}  // namespace

void Solver::blend_seams(std::span<const Assignment> list, float s) {
  if (list.empty()) return;
  const float k = s > 0.0f ? 0.5f / s : 0.0f;
  const std::size_t c = colour_channels;
  std::size_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (const Assignment& a : list) {
    const std::size_t x = a.hole % width, y = a.hole / width;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  x0 = x0 > 0 ? x0 - 1 : 0, y0 = y0 > 0 ? y0 - 1 : 0;
  x1 = std::min(x1 + 1, width - 1), y1 = std::min(y1 + 1, height - 1);
  const std::size_t bw = x1 - x0 + 1, bh = y1 - y0 + 1, bn = bw * bh;
  auto box = [&](std::size_t i) { return (i / width - y0) * bw + (i % width - x0); };
  auto pixel = [&](std::size_t b) { return (y0 + b / bw) * width + x0 + b % bw; };
  std::vector<std::uint8_t> box_hole(bn);
  for (std::size_t b = 0; b < bn; ++b) box_hole[b] = mask[pixel(b)] != 0;
  std::vector<std::vector<float>> planes(c);
  auto channel = [&](std::size_t ch) {
    std::vector<float> d(bn, 0.0f);
    std::vector<std::uint8_t> count(bn, 0);
    static constexpr std::int32_t kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
    for (const Assignment& a : list) {
      const auto px = static_cast<std::int32_t>(a.hole % width), py = static_cast<std::int32_t>(a.hole / width);
      const auto sx = static_cast<std::int32_t>(a.source % width), sy = static_cast<std::int32_t>(a.source / width);
      for (int o = 0; o < 4; ++o) {
        const std::int32_t qx = px + kDx[o], qy = py + kDy[o], tx = sx + kDx[o], ty = sy + kDy[o];
        if (!inside(qx, qy) || !inside(tx, ty)) continue;
        const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
        if (mask[q] != 0) continue;
        const std::size_t t = static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx);
        const float m = features[q * channels + ch] - features[t * channels + ch];
        if (!std::isfinite(m)) continue;
        const std::size_t b = box(q);
        d[b] += m;
        if (count[b] < 255) ++count[b];
      }
    }
    std::vector<std::size_t> boundary;
    for (std::size_t b = 0; b < bn; ++b)
      if (count[b] > 0) d[b] /= static_cast<float>(count[b]), boundary.push_back(b);
    // Robust smoothing: the median of the boundary values in a 17 x 17 window, clamped to
    // the texture allowance of the pixel.
    const std::vector<float> copy = d;
    std::vector<float> window;
    for (const std::size_t b : boundary) {
      const auto bx = static_cast<std::int32_t>(b % bw), by = static_cast<std::int32_t>(b / bw);
      window.clear();
      const std::int32_t wx0 = std::max(bx - kMedianReach, 0), wx1 = std::min(bx + kMedianReach, static_cast<std::int32_t>(bw) - 1);
      const std::int32_t wy0 = std::max(by - kMedianReach, 0), wy1 = std::min(by + kMedianReach, static_cast<std::int32_t>(bh) - 1);
      for (std::int32_t yy = wy0; yy <= wy1; ++yy)
        for (std::int32_t xx = wx0; xx <= wx1; ++xx) {
          const std::size_t j = static_cast<std::size_t>(yy) * bw + static_cast<std::size_t>(xx);
          if (count[j] > 0) window.push_back(copy[j]);
        }
      const std::size_t mid = window.size() / 2;
      std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(mid), window.end());
      const float a = seam_activity(*this, pixel(b), k);
      const float limit = std::isfinite(a) ? 2.0f * a + 0.05f : 0.05f;
      d[b] = std::clamp(window[mid], -limit, limit);
    }
    // Spread outwards over the known pixels of the box that a walk from the boundary reaches.
    std::vector<std::uint8_t> visited(bn, 0);
    std::deque<std::size_t> queue;
    for (const std::size_t b : boundary) visited[b] = 1, queue.push_back(b);
    while (!queue.empty()) {
      const std::size_t b = queue.front();
      queue.pop_front();
      const std::size_t bx = b % bw, by = b / bw;
      auto visit = [&](std::size_t j) {
        if (visited[j] || box_hole[j]) return;
        d[j] = d[b];
        visited[j] = 1;
        queue.push_back(j);
      };
      if (bx > 0) visit(b - 1);
      if (bx + 1 < bw) visit(b + 1);
      if (by > 0) visit(b - bw);
      if (by + 1 < bh) visit(b + bw);
    }
    poisson::solve_rec(bw, bh, box_hole, d, 0, interrupt::never().cancelled);
    planes[ch] = std::move(d);
  };
  parallel::for_each_index(c, 1, channel);
  for (const Assignment& a : list) {
    const std::size_t b = box(a.hole);
    for (std::size_t ch = 0; ch < c; ++ch) {
      float& v = features[a.hole * channels + ch];
      const float moved = v + planes[ch][b];
      if (std::isfinite(moved)) v = moved;
    }
  }
}

void Solver::fuse_seams(std::span<const Assignment> list, float s) {
  if (list.empty()) return;
  const float k = s > 0.0f ? 0.5f / s : 0.0f;
  const std::size_t c = colour_channels, n = width * height;
  // A pixel takes part only when its colour features and its activity are finite.
  auto sound = [&](std::size_t i) {
    return all_finite(features.data() + i * channels, c) && std::isfinite(seam_activity(*this, i, k));
  };
  std::vector<std::size_t> source(n, kNoSource);
  std::vector<float> cost(n, std::numeric_limits<float>::infinity());
  std::vector<std::uint8_t> ok(n, 0);
  for (const Assignment& a : list) {
    source[a.hole] = a.source;
    cost[a.hole] = a.cost;
    ok[a.hole] = sound(a.hole);
  }
  std::vector<float> b(n * c, 0.0f);
  std::vector<float> r(c);
  bool any = false;
  const float* f = features.data();
  for (const Assignment& a : list) {
    const std::size_t p = a.hole;
    if (!ok[p]) continue;
    const auto px = static_cast<std::int32_t>(p % width), py = static_cast<std::int32_t>(p / width);
    const float theta = 3.0f * seam_activity(*this, p, k);
    const auto spx = static_cast<std::int32_t>(a.source % width), spy = static_cast<std::int32_t>(a.source / width);
    for (int o = 0; o < 2; ++o) {
      const std::int32_t dx = o == 0 ? 1 : 0, dy = o == 0 ? 0 : 1;
      if (!inside(px + dx, py + dy)) continue;
      const std::size_t q = static_cast<std::size_t>(py + dy) * width + static_cast<std::size_t>(px + dx);
      if (source[q] == kNoSource || !ok[q]) continue;
      const std::size_t sq = source[q];
      const bool f_ok = inside(spx + dx, spy + dy);
      const std::size_t fi = f_ok ? static_cast<std::size_t>(spy + dy) * width + static_cast<std::size_t>(spx + dx) : 0;
      if (f_ok && fi == sq) continue;
      const auto sqx = static_cast<std::int32_t>(sq % width), sqy = static_cast<std::int32_t>(sq / width);
      const bool g_ok = inside(sqx - dx, sqy - dy);
      std::size_t ref_p = 0, ref_q = 0;
      if (g_ok && !(cost[p] <= cost[q] && f_ok)) {
        ref_p = static_cast<std::size_t>(sqy - dy) * width + static_cast<std::size_t>(sqx - dx);
        ref_q = sq;
      } else if (f_ok) {
        ref_p = a.source;
        ref_q = fi;
      } else {
        continue;
      }
      float mean = 0.0f;
      for (std::size_t j = 0; j < c; ++j) {
        r[j] = (f[ref_q * channels + j] - f[ref_p * channels + j]) - (f[q * channels + j] - f[p * channels + j]);
        mean += std::fabs(r[j]);
      }
      mean /= static_cast<float>(c);
      if (!std::isfinite(mean) || mean <= theta) continue;
      for (std::size_t j = 0; j < c; ++j) b[p * c + j] += r[j], b[q * c + j] -= r[j];
      any = true;
    }
  }
  if (!any) return;
  std::vector<std::uint8_t> seam(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < c; ++j)
      if (b[i * c + j] != 0.0f) {
        seam[i] = 1;
        break;
      }
  const std::vector<std::uint8_t> region = remove::dilate(width, height, seam, 16);
  std::vector<std::size_t> red, black;
  for (const Assignment& a : list) {
    if (!region[a.hole] || !ok[a.hole]) continue;
    const std::size_t x = a.hole % width, y = a.hole / width;
    ((x + y) % 2 == 0 ? red : black).push_back(a.hole);
  }
  std::vector<float> u(n * c, 0.0f);
  auto sweep = [&](const std::vector<std::size_t>& set) {
    auto one = [&](std::size_t e) {
      const std::size_t p = set[e];
      const std::size_t x = p % width, y = p / width;
      float nb = 0.0f;
      for (std::size_t j = 0; j < c; ++j) {
        float sum = 0.0f;
        if (x > 0) sum += u[(p - 1) * c + j];
        if (x + 1 < width) sum += u[(p + 1) * c + j];
        if (y > 0) sum += u[(p - width) * c + j];
        if (y + 1 < height) sum += u[(p + width) * c + j];
        nb = static_cast<float>((x > 0) + (x + 1 < width) + (y > 0) + (y + 1 < height));
        nb = std::max(nb, 1.0f);
        float& v = u[p * c + j];
        v = v + kOmega * ((sum - b[p * c + j]) / nb - v);
      }
    };
    // Pixels of one parity are never neighbours, so updating them in place reads only the
    // other parity's values, which this half-sweep does not change.
    if (n >= kParallelLevel) {
      parallel::for_each_index(set.size(), 64, one);
    } else {
      for (std::size_t e = 0; e < set.size(); ++e) one(e);
    }
  };
  for (unsigned it = 0; it < kFuseIterations; ++it) {
    if (stopped()) return;
    sweep(red);
    sweep(black);
  }
  for (const Assignment& a : list)
    for (std::size_t j = 0; j < c; ++j) {
      float& v = features[a.hole * channels + j];
      const float moved = v + u[a.hole * c + j];
      if (std::isfinite(moved)) v = moved;
    }
}

}  // namespace brevanto::nonlocal
