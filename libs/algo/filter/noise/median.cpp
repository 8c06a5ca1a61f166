// Median and Dust & Scratches (see noise.hpp).
#include <algorithm>
#include <bit>
#include <cmath>

#include "algo/filter/noise/noise.hpp"
#include "base/numeric.hpp"

namespace brevanto::noise {

namespace {

// The IEEE total order as a signed integer key: negative NaN < -inf < ... < -0 < +0 < ...
// < +inf < positive NaN.
std::int32_t flip(std::int32_t s) {
  return s ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(s >> 31) >> 1);
}
std::int32_t order_key(float v) { return flip(std::bit_cast<std::int32_t>(v)); }
bool before(float a, float b) { return order_key(a) < order_key(b); }
// The float whose order key is k (the key is its own inverse on the bit pattern).
float from_key(std::int32_t k) { return std::bit_cast<float>(flip(k)); }

// floor(sqrt(x)) exactly, x >= 0.
std::int64_t isqrt(std::int64_t x) {
  auto w = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
  while (w > 0 && w * w > x) --w;
  while ((w + 1) * (w + 1) <= x) ++w;
  return w;
}

// Half-widths of the disc rows (and, by symmetry, of its columns): w[|d|].
std::vector<std::int64_t> half_widths(std::int64_t r) {
  std::vector<std::int64_t> w(static_cast<std::size_t>(r + 1));
  for (std::int64_t d = 0; d <= r; ++d) w[static_cast<std::size_t>(d)] = isqrt(r * (r + 1) - d * d);
  return w;
}

float dust_rule(bool dust, float s, float m, float t) {
  if (!dust) return m;
  return std::abs(s - m) <= t ? s : m;
}

}  // namespace

std::vector<float> median(const image::Image& image, const Rect& rect, bool dust, float radius,
                          float threshold) {
  const float cr = radius > 0.0f ? radius : 0.0f;
  const std::int32_t r = sat_i32(std::round(static_cast<double>(cr)));
  if (r == 0) return image.crop(rect);
  if (r == 1) return median_direct(image, rect, dust, r, threshold);
  return median_ranked(image, rect, dust, r, threshold);
}

std::vector<float> median_direct(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold) {
  const float t = threshold / 255.0f;
  const std::size_t c = image.channels;
  struct Off {
    std::int32_t dx, dy;
  };
  std::vector<Off> offs;
  const std::int64_t r2 = std::int64_t{r} * r + r;
  for (std::int32_t dy = -r; dy <= r; ++dy)
    for (std::int32_t dx = -r; dx <= r; ++dx)
      if (std::int64_t{dx} * dx + std::int64_t{dy} * dy <= r2) offs.push_back({dx, dy});
  const std::size_t mid = offs.size() / 2;
  std::vector<float> out(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * c);
  // Selection runs on the order keys (integers with the total order), the same ranking as
  // the floats' total order without a key computation per comparison.
  std::vector<std::int32_t> list(offs.size());
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t ch) {
    if (x < image.rect.x0 || x >= image.rect.x1 || y < image.rect.y0 || y >= image.rect.y1) return 0.0f;
    return image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                          static_cast<std::size_t>(x - image.rect.x0)) * c + ch];
  };
  std::size_t k = 0;
  for (std::int64_t y = rect.y0; y < rect.y1; ++y)
    for (std::int64_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t ch = 0; ch < c; ++ch) {
        for (std::size_t i = 0; i < offs.size(); ++i) list[i] = order_key(at(x + offs[i].dx, y + offs[i].dy, ch));
        std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(mid), list.end());
        out[k++] = dust_rule(dust, at(x, y, ch), from_key(list[mid]), t);
      }
  return out;
}

std::vector<float> median_ranked(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold) {
  const float t = threshold / 255.0f;
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h * c, 0.0f);
  if (w == 0 || h == 0 || c == 0) return out;
  const std::int64_t rr = r;
  const std::vector<std::int64_t> hw = half_widths(rr);
  std::size_t n = 0;
  for (std::int64_t d = -rr; d <= rr; ++d) n += static_cast<std::size_t>(2 * hw[static_cast<std::size_t>(std::abs(d))] + 1);
  const std::size_t m = n / 2;
  const std::size_t pw = w + 2 * static_cast<std::size_t>(rr), ph = h + 2 * static_cast<std::size_t>(rr);
  const std::int64_t px0 = std::int64_t{rect.x0} - rr, py0 = std::int64_t{rect.y0} - rr;

  std::vector<float> vals(pw * ph);
  std::vector<std::uint32_t> rank(pw * ph);
  std::vector<float> levels;
  std::vector<std::uint32_t> fine, coarse;
  for (std::size_t ch = 0; ch < c; ++ch) {
    // 1. The channel over the padded rectangle, 0 outside the image.
    std::fill(vals.begin(), vals.end(), 0.0f);
    const Rect grown{sat_i32(static_cast<double>(px0)), sat_i32(static_cast<double>(py0)),
                     sat_i32(static_cast<double>(px0 + static_cast<std::int64_t>(pw))),
                     sat_i32(static_cast<double>(py0 + static_cast<std::int64_t>(ph)))};
    const Rect in = Rect::intersect(grown, image.rect);
    for (std::int64_t y = in.y0; y < in.y1; ++y)
      for (std::int64_t x = in.x0; x < in.x1; ++x)
        vals[static_cast<std::size_t>(y - py0) * pw + static_cast<std::size_t>(x - px0)] =
            image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                           static_cast<std::size_t>(x - image.rect.x0)) * c + ch];
    // 2. Ranks: exact 8-bit levels directly, anything else through a sorted level table.
    bool eight = true;
    for (std::size_t i = 0; i < vals.size() && eight; ++i) {
      const float v = vals[i];
      const float q = std::round(255.0f * v);
      if (!(q >= 0.0f && q <= 255.0f) || std::bit_cast<std::uint32_t>(q / 255.0f) != std::bit_cast<std::uint32_t>(v))
        eight = false;
      else
        rank[i] = static_cast<std::uint32_t>(q);
    }
    if (eight) {
      levels.resize(256);
      for (std::size_t i = 0; i < 256; ++i) levels[i] = static_cast<float>(i) / 255.0f;
    } else {
      levels = vals;
      std::sort(levels.begin(), levels.end(), before);
      levels.erase(std::unique(levels.begin(), levels.end(),
                               [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }),
                   levels.end());
      for (std::size_t i = 0; i < vals.size(); ++i)
        rank[i] = static_cast<std::uint32_t>(std::lower_bound(levels.begin(), levels.end(), vals[i], before) - levels.begin());
    }
    // 3. Fine and coarse histograms.
    const std::size_t nl = levels.size();
    const std::size_t root = std::max<std::size_t>(1, static_cast<std::size_t>(isqrt(static_cast<std::int64_t>(nl))));
    std::size_t block = 1;
    while (block <= root) block *= 2;
    fine.assign(nl, 0);
    coarse.assign((nl + block - 1) / block, 0);
    std::size_t p = 0, below = 0;
    const auto change = [&](std::size_t i, bool added) {
      const std::uint32_t q = rank[i];
      if (added) {
        ++fine[q];
        ++coarse[q / block];
        if (q < p) ++below;
      } else {
        --fine[q];
        --coarse[q / block];
        if (q < p) --below;
      }
    };
    const auto at = [&](std::int64_t x, std::int64_t y) { return static_cast<std::size_t>(y) * pw + static_cast<std::size_t>(x); };
    // 4. The window of the first pixel (padded centre (r, r)).
    for (std::int64_t dy = -rr; dy <= rr; ++dy) {
      const std::int64_t wd = hw[static_cast<std::size_t>(std::abs(dy))];
      for (std::int64_t dx = -wd; dx <= wd; ++dx) change(at(rr + dx, rr + dy), true);
    }
    const auto find = [&]() {
      while (below > m) {
        if (p % block == 0 && p >= block && below - coarse[p / block - 1] > m) {
          below -= coarse[p / block - 1];
          p -= block;
        } else {
          --p;
          below -= fine[p];
        }
      }
      for (;;) {
        if (p % block == 0 && p / block < coarse.size() && below + coarse[p / block] <= m) {
          below += coarse[p / block];
          p += block;
        } else if (p < nl && below + fine[p] <= m) {
          below += fine[p];
          ++p;
        } else {
          break;
        }
      }
      return levels[p];
    };
    const auto emit = [&](std::size_t i, std::size_t j) {
      const float s = vals[at(static_cast<std::int64_t>(i) + rr, static_cast<std::int64_t>(j) + rr)];
      out[(j * w + i) * c + ch] = dust_rule(dust, s, find(), t);
    };
    // 5. Serpentine walk.
    for (std::size_t j = 0; j < h; ++j) {
      const std::int64_t cy = static_cast<std::int64_t>(j) + rr;
      if (j > 0) {
        const std::int64_t cx = (j % 2 == 1 ? static_cast<std::int64_t>(w) - 1 : 0) + rr;
        for (std::int64_t dx = -rr; dx <= rr; ++dx) {
          const std::int64_t hd = hw[static_cast<std::size_t>(std::abs(dx))];
          change(at(cx + dx, cy - 1 - hd), false);
          change(at(cx + dx, cy + hd), true);
        }
      }
      const bool right = j % 2 == 0;
      for (std::size_t s = 0; s < w; ++s) {
        const std::size_t i = right ? s : w - 1 - s;
        if (s > 0) {
          const std::int64_t cx = static_cast<std::int64_t>(i) + rr;
          for (std::int64_t dy = -rr; dy <= rr; ++dy) {
            const std::int64_t wd = hw[static_cast<std::size_t>(std::abs(dy))];
            if (right) {
              change(at(cx - wd - 1, cy + dy), false);
              change(at(cx + wd, cy + dy), true);
            } else {
              change(at(cx + wd + 1, cy + dy), false);
              change(at(cx - wd, cy + dy), true);
            }
          }
        }
        emit(i, j);
      }
    }
  }
  return out;
}

}  // namespace brevanto::noise
