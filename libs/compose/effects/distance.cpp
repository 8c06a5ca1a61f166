#include "compose/effects/distance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

Dt1Scratch Dt1Scratch::create(std::size_t n) {
  Dt1Scratch s;
  s.input.assign(n, 0.0f);
  s.output.assign(n, 0.0f);
  s.vertices.assign(n, 0);
  s.bounds.assign(n + 1, 0.0f);
  s.nearest.assign(n, 0);
  return s;
}

namespace {

// Squares of positions are formed exactly as integers, then converted.
float square_of(std::int64_t p) { return static_cast<float>(p * p); }

}  // namespace

void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<float> z, std::span<std::size_t> arg) {
  const std::size_t m = f.size();
  BREVANTO_ASSERT(m >= 1, "dt1 needs at least one sample");
  BREVANTO_ASSERT(v.size() >= m && z.size() >= m + 1 && arg.size() >= d.size(),
                  "dt1 work lists are too short");
  constexpr float inf = std::numeric_limits<float>::infinity();

  auto intersection = [&](std::size_t q, std::size_t p) {
    const auto qi = static_cast<std::int64_t>(q);
    const auto pi = static_cast<std::int64_t>(p);
    return ((f[q] + square_of(qi)) - (f[p] + square_of(pi))) /
           (2.0f * static_cast<float>(q) - 2.0f * static_cast<float>(p));
  };

  std::size_t k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (std::size_t q = 1; q < m; ++q) {
    float s = intersection(q, v[k]);
    while (k >= 1 && s <= z[k]) {
      --k;
      s = intersection(q, v[k]);
    }
    if (s <= z[k]) {
      // Only at k = 0 with s = -inf: the new parabola replaces the envelope.
      v[0] = q;
      z[0] = -inf;
      z[1] = inf;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = inf;
    }
  }

  k = 0;
  for (std::size_t q = 0; q < d.size(); ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const auto diff = static_cast<std::int64_t>(q) - static_cast<std::int64_t>(v[k]);
    d[q] = square_of(diff) + f[v[k]];
    arg[q] = v[k];
  }
}

EdtResult edt_nearest(std::span<const std::uint8_t> mask, std::size_t width,
                      std::size_t height) {
  const auto pixels = checked_mul(width, height);
  if (!pixels || *pixels > 0xFFFF'FFFFu || *pixels != mask.size()) {
    return {std::vector<float>(mask.size(), kFar),
            std::vector<std::uint32_t>(mask.size(), 0)};
  }
  const std::size_t n = *pixels;
  if (n == 0) return {};
  const std::size_t longest = std::max(width, height);

  // Column pass, column-major (index x * height + y) so that each column is one unit of
  // work. Every element is written by its column, so the lists are left uninitialised: the
  // tasks touch their pages first instead of one thread zeroing them all. Each task makes
  // its scratch once and reuses it for its columns.
  std::unique_ptr<float[]> col_sq(new float[n]);
  std::unique_ptr<std::uint32_t[]> col_rows(new std::uint32_t[n]);
  parallel::for_ranges(width, units_grain(height), [&](std::size_t first, std::size_t last) {
    Dt1Scratch s = Dt1Scratch::create(longest);
    for (std::size_t x = first; x != last; ++x) {
      float* sq = col_sq.get() + x * height;
      std::uint32_t* rows = col_rows.get() + x * height;
      for (std::size_t y = 0; y < height; ++y) s.input[y] = mask[y * width + x] ? 0.0f : kFar;
      dt1(std::span<const float>(s.input.data(), height), std::span<float>(s.output.data(), height),
          s.vertices, s.bounds, std::span<std::size_t>(s.nearest.data(), height));
      for (std::size_t y = 0; y < height; ++y) {
        sq[y] = s.output[y];
        rows[y] = static_cast<std::uint32_t>(s.nearest[y]);
      }
    }
  });

  // Row pass over the columns' squared distances.
  EdtResult out{std::vector<float>(n, 0.0f), std::vector<std::uint32_t>(n, 0)};
  parallel::for_ranges(height, units_grain(width), [&](std::size_t first, std::size_t last) {
    Dt1Scratch s = Dt1Scratch::create(longest);
    const auto w32 = static_cast<std::uint32_t>(width);
    for (std::size_t y = first; y != last; ++y) {
      float* dist = out.distances.data() + y * width;
      std::uint32_t* near = out.nearest.data() + y * width;
      for (std::size_t x = 0; x < width; ++x) s.input[x] = col_sq[x * height + y];
      dt1(std::span<const float>(s.input.data(), width), std::span<float>(s.output.data(), width),
          s.vertices, s.bounds, std::span<std::size_t>(s.nearest.data(), width));
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t a = s.nearest[x];
        const std::uint32_t r = col_rows[a * height + y];
        dist[x] = std::sqrt(s.output[x]);
        near[x] = r * w32 + static_cast<std::uint32_t>(a);
      }
    }
  });
  return out;
}

namespace {

struct ChamferStep {
  int dx;
  int dy;
  float cost;
};

constexpr float kSqrt2 = 1.4142135f;
constexpr float kSqrt5 = 2.236068f;
constexpr ChamferStep kChamferSteps[] = {
    {-1, 0, 1.0f},  {-1, -1, kSqrt2}, {0, -1, 1.0f},  {1, -1, kSqrt2},
    {-1, -2, kSqrt5}, {1, -2, kSqrt5}, {-2, -1, kSqrt5}, {2, -1, kSqrt5},
};

}  // namespace

ChamferResult chamfer_from(std::vector<float> dist, std::size_t width, std::size_t height) {
  ChamferResult out;
  const auto pixels = checked_mul(width, height);
  const std::size_t n = pixels && *pixels <= dist.size() ? *pixels : 0;
  out.nearest.resize(n != 0 ? n : dist.size());
  for (std::size_t i = 0; i < out.nearest.size(); ++i) out.nearest[i] = i;
  out.distances = std::move(dist);
  if (n == 0) return out;

  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  float* d = out.distances.data();
  std::size_t* near = out.nearest.data();

  // sign +1: forward sweep reading (x + dx, y + dy); -1: backward sweep reading (x - dx, y - dy).
  auto relax = [&](std::int64_t x, std::int64_t y, int sign) {
    const std::size_t i = static_cast<std::size_t>(y * w + x);
    float best = d[i];
    std::size_t src = near[i];
    for (const ChamferStep& st : kChamferSteps) {
      const std::int64_t nx = x + sign * st.dx;
      const std::int64_t ny = y + sign * st.dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const std::size_t j = static_cast<std::size_t>(ny * w + nx);
      const float t = st.cost + d[j];
      if (t < best) {
        best = t;
        src = near[j];
      }
    }
    d[i] = best;
    near[i] = src;
  };
  // Away from the borders every step lands inside the map: the same steps in the same
  // order without the bounds checks, so the result is the same.
  std::array<std::int64_t, std::size(kChamferSteps)> offset{};
  for (std::size_t k = 0; k < offset.size(); ++k)
    offset[k] = kChamferSteps[k].dy * w + kChamferSteps[k].dx;
  auto relax_inner = [&](std::int64_t i, std::int64_t sign) {
    float best = d[i];
    std::size_t src = near[i];
    for (std::size_t k = 0; k < offset.size(); ++k) {
      const std::int64_t j = i + sign * offset[k];
      const float t = kChamferSteps[k].cost + d[j];
      if (t < best) {
        best = t;
        src = near[j];
      }
    }
    d[i] = best;
    near[i] = src;
  };
  for (std::int64_t y = 0; y < h; ++y) {
    std::int64_t x = 0;
    if (y >= 2) {
      for (; x < std::min<std::int64_t>(2, w); ++x) relax(x, y, 1);
      for (; x < w - 2; ++x) relax_inner(y * w + x, 1);
    }
    for (; x < w; ++x) relax(x, y, 1);
  }
  for (std::int64_t y = h - 1; y >= 0; --y) {
    std::int64_t x = w - 1;
    if (y < h - 2) {
      for (; x >= std::max<std::int64_t>(w - 2, 0); --x) relax(x, y, -1);
      for (; x >= 2; --x) relax_inner(y * w + x, -1);
    }
    for (; x >= 0; --x) relax(x, y, -1);
  }
  return out;
}

}  // namespace brevanto::effects
