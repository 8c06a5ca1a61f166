/*
 * Builds pyramids by repeated halving, turns them back into images, and fuses a stack of aligned
 * images through them. The one-octave steps reduce and expand carry everything else: laplacian
 * subtracts an expanded coarser level from each finer one, and collapse adds it back with the same
 * expand. In fuse_stack each image passes through these in turn, its coefficients compete with or
 * are added to a running result, and the coarse levels are finished only after the last image.
 * stack_weights takes a separate route at full size, comparing blurred second differences without
 * any pyramid.
 */
#include "algo/pyramid/pyramid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/photo_util/par_rows.hpp"

namespace brevanto::pyramid {

namespace {

// The taps sum to 1, so a flat area keeps its value through reduce; expand uses the same taps
// doubled.
constexpr float kTaps[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// Edge replication: with n = 4, index -1 reads sample 0 and index 5 reads sample 3. The index is
// signed because callers step below zero, and n must be at least 1 for the clamp bounds to be in
// order.
std::size_t clampi(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

// Rounds up, so 5 gives 3 and 1 stays 1; a side that has reached 1 stays there while the other
// keeps shrinking.
std::size_t half(std::size_t n) { return n - n / 2; }

}  // namespace

// Filters along x into tmp, which is already half as wide but still has all h rows, then along y
// into the result. The vertical pass reads up to five rows of tmp per output row, so the first
// pass must have finished completely. Both buffers start at zero because the taps are accumulated.
Level reduce(const Level& in, std::size_t ch) {
  const std::size_t w = in.w, h = in.h, w2 = half(w), h2 = half(h);
  std::vector<float> tmp(w2 * h * ch, 0.0f);
  photo_util::par_rows(std::span<float>(tmp), w2 * ch, [&](std::size_t y, std::span<float> row) {
    for (std::size_t x = 0; x < w2; ++x)
      for (int t = -2; t <= 2; ++t) {
        const std::size_t sx = clampi(static_cast<std::ptrdiff_t>(2 * x) + t, w);
        for (std::size_t c = 0; c < ch; ++c) row[x * ch + c] += kTaps[t + 2] * in.data[(y * w + sx) * ch + c];
      }
  });
  Level out{std::vector<float>(w2 * h2 * ch, 0.0f), w2, h2};
  photo_util::par_rows(std::span<float>(out.data), w2 * ch, [&](std::size_t y, std::span<float> row) {
    for (int t = -2; t <= 2; ++t) {
      const std::size_t sy = clampi(static_cast<std::ptrdiff_t>(2 * y) + t, h);
      for (std::size_t i = 0; i < w2 * ch; ++i) row[i] += kTaps[t + 2] * tmp[sy * w2 * ch + i];
    }
  });
  return out;
}

// Separable like reduce, widening every source row first and then mixing rows. tw and th set the
// output size explicitly, because a level 3 wide may have come from 5 or 6 samples.
std::vector<float> expand(const Level& in, std::size_t ch, std::size_t tw, std::size_t th) {
  const std::size_t w = in.w, h = in.h;
  // The taps of output position j: (index, weight) pairs.
  const auto taps = [](std::size_t j, std::size_t n, std::array<std::pair<std::size_t, float>, 3>& out) {
    // Signed, so that j = 0 gives (0 - 2) >> 1 = -1, which clamps to 0 instead of wrapping around.
    const auto sj = static_cast<std::ptrdiff_t>(j);
    // Even positions sit on a source sample and odd ones midway between two: j = 4 mixes samples
    // 1, 2, 3 with 0.125, 0.75, 0.125, and j = 5 mixes 2 and 3 equally. Either set sums to 1. The
    // third odd entry is filler that the returned count of 2 leaves unread.
    if (j % 2 == 0) {
      out = {{{clampi((sj - 2) >> 1, n), 0.125f}, {clampi(sj >> 1, n), 0.75f}, {clampi((sj + 2) >> 1, n), 0.125f}}};
      return 3;
    }
    out = {{{clampi((sj - 1) >> 1, n), 0.5f}, {clampi((sj + 1) >> 1, n), 0.5f}, {0, 0.0f}}};
    return 2;
  };
  std::vector<float> tmp(tw * h * ch, 0.0f);
  photo_util::par_rows(std::span<float>(tmp), tw * ch, [&](std::size_t y, std::span<float> row) {
    std::array<std::pair<std::size_t, float>, 3> t{};
    for (std::size_t x = 0; x < tw; ++x) {
      const int n = taps(x, w, t);
      for (int k = 0; k < n; ++k)
        for (std::size_t c = 0; c < ch; ++c) row[x * ch + c] += t[k].second * in.data[(y * w + t[k].first) * ch + c];
    }
  });
  std::vector<float> out(tw * th * ch, 0.0f);
  photo_util::par_rows(std::span<float>(out), tw * ch, [&](std::size_t y, std::span<float> row) {
    std::array<std::pair<std::size_t, float>, 3> t{};
    const int n = taps(y, h, t);
    for (int k = 0; k < n; ++k)
      for (std::size_t i = 0; i < tw * ch; ++i) row[i] += t[k].second * tmp[t[k].first * tw * ch + i];
  });
  return out;
}

// The input is copied as level 0 whatever max_levels says, so back() is valid from the start. A 5
// x 1 image yields widths 5, 3, 2, 1.
std::vector<Level> gaussian(std::size_t w, std::size_t h, std::size_t ch, std::span<const float> samples,
                            std::size_t max_levels) {
  std::vector<Level> g;
  g.push_back(Level{std::vector<float>(samples.begin(), samples.end()), w, h});
  while (g.size() < max_levels && !(g.back().w < 2 && g.back().h < 2)) g.push_back(reduce(g.back(), ch));
  return g;
}

std::vector<Level> laplacian(std::size_t w, std::size_t h, std::size_t ch, std::span<const float> samples,
                             std::size_t max_levels) {
  std::vector<Level> g = gaussian(w, h, ch, samples, max_levels);
  // Works in place from fine to coarse: g[k + 1] must still hold its Gaussian values when it is
  // expanded, and it is turned into a difference only on the next turn. The last level is never
  // touched and stays low-pass.
  for (std::size_t k = 0; k + 1 < g.size(); ++k) {
    const std::vector<float> e = expand(g[k + 1], ch, g[k].w, g[k].h);
    const std::size_t n = std::min(e.size(), g[k].data.size());
    for (std::size_t i = 0; i < n; ++i) g[k].data[i] -= e[i];
  }
  return g;
}

// Starts from the low-pass level and goes finer, each time expanding the image so far to the next
// level's size and adding that level's detail. A single level is returned unchanged, and no levels
// give an empty vector.
std::vector<float> collapse(std::span<const Level> levels, std::size_t ch) {
  if (levels.empty()) return {};
  Level cur = levels.back();
  for (std::size_t k = levels.size() - 1; k-- > 0;) {
    std::vector<float> e = expand(cur, ch, levels[k].w, levels[k].h);
    const std::size_t n = std::min(e.size(), levels[k].data.size());
    e.resize(levels[k].data.size(), 0.0f);
    for (std::size_t i = 0; i < n; ++i) e[i] = levels[k].data[i] + e[i];
    cur = Level{std::move(e), levels[k].w, levels[k].h};
  }
  return std::move(cur.data);
}

namespace {

// One-dimensional box blur of radius r along rows (or columns): running sums.
std::vector<float> box_blur1(const std::vector<float>& in, std::size_t w, std::size_t h, std::size_t r, bool rows) {
  std::vector<float> out(in.size(), 0.0f);
  const std::size_t lines = rows ? h : w, len = rows ? w : h, stride = rows ? 1 : w;
  const auto rr = static_cast<std::ptrdiff_t>(r);
  const float norm = 1.0f / static_cast<float>(2 * r + 1);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t base = rows ? line * w : line;
    const auto at = [&](std::ptrdiff_t k) { return in[base + clampi(k, len) * stride]; };
    // Summed in double to keep rounding drift small as terms are added and removed along the line.
    double sum = 0.0;
    for (std::ptrdiff_t k = -rr; k <= rr; ++k) sum += at(k);
    for (std::size_t k = 0; k < len; ++k) {
      out[base + k * stride] = static_cast<float>(sum) * norm;
      // Slides the window from k to k + 1. With r = 2 and k = 0, the sum holds sample 0 three
      // times plus samples 1 and 2; sample 3 comes in and one copy of sample 0 goes out. Clamping
      // both ends alike keeps the count at 2r + 1.
      sum += at(static_cast<std::ptrdiff_t>(k) + rr + 1);
      sum -= at(static_cast<std::ptrdiff_t>(k) - rr);
    }
  }
  return out;
}

// The separable weighted window sum with a kernel of 2r + 1 taps, rows then columns.
std::vector<float> window_sum(const std::vector<float>& in, std::size_t w, std::size_t h,
                              const std::vector<float>& kernel) {
  // The kernel has an odd length, so this index is its centre tap.
  const auto r = static_cast<std::ptrdiff_t>(kernel.size() / 2);
  std::vector<float> tmp(in.size(), 0.0f), out(in.size(), 0.0f);
  photo_util::par_rows(std::span<float>(tmp), w, [&](std::size_t y, std::span<float> row) {
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t t = 0; t < kernel.size(); ++t)
        row[x] += kernel[t] * in[y * w + clampi(static_cast<std::ptrdiff_t>(x + t) - r, w)];
  });
  photo_util::par_rows(std::span<float>(out), w, [&](std::size_t y, std::span<float> row) {
    for (std::size_t t = 0; t < kernel.size(); ++t) {
      const std::size_t sy = clampi(static_cast<std::ptrdiff_t>(y + t) - r, h);
      for (std::size_t x = 0; x < w; ++x) row[x] += kernel[t] * tmp[sy * w + x];
    }
  });
  return out;
}

// Local variance and entropy over the 5 x 5 window, edges clamped.
void deviation_entropy(const std::vector<float>& v, std::size_t w, std::size_t h, std::vector<float>& var,
                       std::vector<float>& ent) {
  var.assign(w * h, 0.0f);
  ent.assign(w * h, 0.0f);
  photo_util::par_rows2(std::span<float>(var), std::span<float>(ent), w,
                        [&](std::size_t y, std::span<float> vr, std::span<float> er) {
                          // Histogram of the current window, private to the row task. touched
                          // lists the bins in use, at most 25, so that clearing after each pixel
                          // does not have to walk all 256.
                          std::array<int, 256> counts{};
                          std::vector<int> touched;
                          touched.reserve(25);
                          for (std::size_t x = 0; x < w; ++x) {
                            double s = 0.0, s2 = 0.0;
                            for (int dy = -2; dy <= 2; ++dy)
                              for (int dx = -2; dx <= 2; ++dx) {
                                const float q = v[clampi(static_cast<std::ptrdiff_t>(y) + dy, h) * w +
                                                  clampi(static_cast<std::ptrdiff_t>(x) + dx, w)];
                                s += q;
                                s2 += static_cast<double>(q) * q;
                                const int bin = std::min(
                                    255, static_cast<int>(std::floor(std::clamp(q, 0.0f, 1.0f) * 255.0f + 0.5f)));
                                if (counts[static_cast<std::size_t>(bin)]++ == 0) touched.push_back(bin);
                              }
                            // 0.04 is 1/25, making this the mean of squares minus the squared
                            // mean. Rounding can push a flat window slightly below zero, hence the
                            // floor.
                            vr[x] = static_cast<float>(std::fmax(0.04 * s2 - (0.04 * s) * (0.04 * s), 0.0));
                            double e = 0.0;
                            for (int b : touched) {
                              const double p = 0.04 * counts[static_cast<std::size_t>(b)];
                              // Natural-log entropy: a flat window gives 0, and a 5 to 20 split
                              // between two bins gives about 0.50. Only occupied bins are visited,
                              // so log never sees zero.
                              e -= p * std::log(p);
                              counts[static_cast<std::size_t>(b)] = 0;
                            }
                            touched.clear();
                            er[x] = static_cast<float>(e);
                          }
                        });
}

// The coarsest level of one image, kept until all images are in, because the averaging without
// halo has to compare them with each other.
struct Residual {
  Level pixels;
  std::vector<float> luma;
  std::vector<float> alpha;
};

}  // namespace

// Sharpness is the absolute 4-neighbour Laplacian of luma, box blurred along rows and then columns
// so that a pixel is judged by its surroundings. Each pixel then sets exactly one plane to 1, as
// long as there is an image.
std::vector<std::vector<float>> stack_weights(std::size_t w, std::size_t h, std::span<const std::vector<float>> luma,
                                              std::span<const std::vector<float>> alpha) {
  const std::size_t n = std::min(luma.size(), alpha.size());
  // Blur radius grows with the shorter side: 512 gives 8, 1024 would give 16 and is held to 12,
  // and 100 gives 1 and is raised to 2.
  const std::size_t r = std::clamp<std::size_t>(std::min(w, h) / 64, 2, 12);
  std::vector<std::vector<float>> sharp(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<float>& l = luma[i];
    std::vector<float> s(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const auto at = [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
          return l[clampi(static_cast<std::ptrdiff_t>(y) + dy, h) * w + clampi(static_cast<std::ptrdiff_t>(x) + dx, w)];
        };
        s[y * w + x] = std::fabs(at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1) - 4.0f * at(0, 0));
      }
    s = box_blur1(box_blur1(s, w, h, r, true), w, h, r, false);
    // Masking follows the blur, so masked pixels still add to their neighbours' sharpness. -1 lies
    // below the blurred magnitudes but above the starting best; where all images are masked they
    // tie and image 0 takes the pixel. The negated test also rejects a NaN alpha.
    for (std::size_t p = 0; p < w * h; ++p)
      if (!(alpha[i][p] > 0.5f)) s[p] = -1.0f;
    sharp[i] = std::move(s);
  }
  std::vector<std::vector<float>> out(n, std::vector<float>(w * h, 0.0f));
  for (std::size_t p = 0; p < w * h && n > 0; ++p) {
    float best = -std::numeric_limits<float>::max();
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (sharp[i][p] > best) {
        best = sharp[i][p];
        at = i;
      }
    out[at][p] = 1.0f;
  }
  return out;
}

// Per pixel and fine level, the coefficient with the largest local luma energy is kept. The
// coarser levels are either weighted averages (halo) or, for the last level alone, an average of
// the images that no other image beats. Only the running result, the energies and the sums or
// coarsest levels outlive each image's turn.
std::vector<float> fuse_stack(std::size_t w, std::size_t h, std::size_t ch,
                              std::span<const std::span<const float>> sources, std::span<const std::vector<float>> luma,
                              std::span<const std::vector<float>> alpha, const FuseOptions& o) {
  const std::size_t n = std::min({sources.size(), luma.size(), alpha.size()});
  // 1. Levels.
  std::size_t L = 1;
  if (o.levels) {
    L = std::max<std::size_t>(*o.levels, 1);
  } else {
    // Adds levels while the halved shorter side is at least 32, up to 10: 1024 passes through 512,
    // 256, 128, 64 and 32, giving L = 6.
    std::size_t s = std::min(w, h);
    for (;;) {
      s = half(s);
      if (s < 32 || L >= 10) break;
      ++L;
    }
  }
  const bool single = L <= 1 || (w <= 1 && h <= 1);
  // D is the index of the coarsest level. The loop halves the way gaussian does, so asking for D +
  // 1 levels yields exactly that many.
  std::size_t D = 0;
  if (!single) {
    std::size_t sw = w, sh = h;
    while (!(sw <= 1 && sh <= 1) && D + 1 != L) {
      sw = half(sw);
      sh = half(sh);
      ++D;
    }
  }
  const bool halo = !single && o.halo > 0.0f;
  // hl is the last level decided by maximum and the one the halo weights come from. Halo implies D
  // >= 1, so D - 1 cannot wrap. For 1024 x 1024 with the default limit, D = 5, hl = 2 and S = 3:
  // levels 0 to 2 take the maximum, 3 to 5 the weighted mean. Without halo S is D, leaving only
  // level 5 to the residual step.
  const std::size_t hl = halo ? std::min(D - 1, o.max_halo_level) : 0;
  const std::size_t S = halo ? hl + 1 : D;
  const float a = std::fmin(o.halo, 8.0f);
  const bool residual = !halo;
  // 2. Kernel.
  std::vector<float> kernel(2 * o.kernel_radius + 1);
  {
    // Binomial coefficients by recurrence, divided by their sum 4^radius: radius 1 gives c = 1, 2,
    // 1 and taps 0.25, 0.5, 0.25.
    double c = 1.0;
    const std::size_t m = 2 * o.kernel_radius;
    for (std::size_t t = 0; t <= m; ++t) {
      kernel[t] = static_cast<float>(c / std::pow(4.0, static_cast<double>(o.kernel_radius)));
      c = c * static_cast<double>(m - t) / static_cast<double>(t + 1);
    }
  }
  // 3. Per image.
  std::vector<Level> F;
  std::vector<std::vector<float>> B;
  std::vector<std::vector<float>> acc;
  std::vector<Residual> kept;
  bool seeded = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Level> P = laplacian(w, h, ch, sources[i], D + 1);
    std::vector<Level> Y = laplacian(w, h, 1, luma[i], D + 1);
    std::vector<Level> A = gaussian(w, h, 1, alpha[i], D + 1);
    if (P.size() != D + 1 || Y.size() != D + 1 || A.size() != D + 1) continue;
    // Copied here because P is moved into F below when this is the first image.
    if (residual) kept.push_back(Residual{P.back(), Y.back().data, A.back().data});
    std::vector<std::vector<float>> E(S);
    for (std::size_t k = 0; k < S; ++k) {
      std::vector<float> e(Y[k].data.size());
      // Energy is the squared luma detail, smoothed over the kernel window. Transparent pixels get
      // -1, so they lose to any image that is opaque there.
      for (std::size_t p = 0; p < e.size(); ++p) e[p] = Y[k].data[p] * Y[k].data[p];
      if (Y[k].w != 0 && Y[k].h != 0 && o.kernel_radius != 0) e = window_sum(e, Y[k].w, Y[k].h, kernel);
      for (std::size_t p = 0; p < e.size() && p < A[k].data.size(); ++p)
        if (A[k].data[p] < 0.5f) e[p] = -1.0f;
      E[k] = std::move(e);
    }
    Level W;
    if (halo) {
      W = Level{std::vector<float>(E[hl].size()), A[hl].w, A[hl].h};
      for (std::size_t p = 0; p < E[hl].size(); ++p) {
        const float e = E[hl][p];
        // Equals ((e + 1e-8) / 1e-4) to the power a: an energy of 4e-4 weighs about 4 for a = 1
        // and 16 for a = 2. The small offset avoids log(0), and the limit of 60 keeps the result
        // finite and above zero in float. Transparent pixels weigh nothing.
        W.data[p] = e < 0.0f ? 0.0f
                             : std::exp(std::clamp(a * std::log((std::fmax(e, 0.0f) + 1e-8f) / 1e-4f), -60.0f, 60.0f));
      }
    }
    // The first image becomes the running result as it stands, even where it is transparent. Its
    // coarse levels are multiplied by their weights at once, since later images add weighted
    // values to them. W has to be built before E is moved away.
    if (!seeded) {
      seeded = true;
      F = std::move(P);
      B = std::move(E);
      if (halo) {
        Level wl = std::move(W);
        for (std::size_t l = hl + 1; l <= D; ++l) {
          // The weights start at level hl, so one reduce before use brings them to the size of
          // level l; acc[l - hl - 1] holds their sum.
          wl = reduce(wl, 1);
          Level& f = F[l];
          for (std::size_t p = 0; p < wl.data.size(); ++p)
            for (std::size_t c = 0; c < ch && (p * ch + c) < f.data.size(); ++c) f.data[p * ch + c] *= wl.data[p];
          acc.push_back(wl.data);
        }
      }
      continue;
    }
    for (std::size_t k = 0; k < S; ++k) {
      const std::size_t m = std::min(E[k].size(), B[k].size());
      for (std::size_t p = 0; p < m; ++p)
        if (E[k][p] > B[k][p]) {
          B[k][p] = E[k][p];
          for (std::size_t c = 0; c < ch; ++c) F[k].data[p * ch + c] = P[k].data[p * ch + c];
        }
    }
    if (halo) {
      Level wl = std::move(W);
      for (std::size_t l = hl + 1; l <= D; ++l) {
        wl = reduce(wl, 1);
        std::vector<float>& sum = acc[l - hl - 1];
        for (std::size_t p = 0; p < wl.data.size() && p < sum.size(); ++p) {
          sum[p] += wl.data[p];
          for (std::size_t c = 0; c < ch; ++c) F[l].data[p * ch + c] += wl.data[p] * P[l].data[p * ch + c];
        }
      }
    }
  }
  // 4. Finishing.
  if (!seeded) return std::vector<float>(w * h * ch, 0.0f);
  if (residual && !kept.empty()) {
    const std::size_t rw = kept.front().pixels.w, rh = kept.front().pixels.h, np = rw * rh;
    std::vector<std::vector<float>> V(kept.size()), H(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) deviation_entropy(kept[i].luma, rw, rh, V[i], H[i]);
    Level fused{std::vector<float>(np * ch, 0.0f), rw, rh};
    for (std::size_t p = 0; p < np; ++p) {
      bool opaque = false;
      for (const Residual& r : kept)
        if (p < r.alpha.size() && r.alpha[p] >= 0.5f) opaque = true;
      // If any image is opaque here, only opaque ones take part; otherwise all do, so the pixel
      // still gets a value.
      const auto counts = [&](std::size_t j) { return !opaque || kept[j].alpha[p] >= 0.5f; };
      std::size_t taken = 0;
      std::vector<double> sum(ch, 0.0);
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!counts(i)) continue;
        bool dominated = false;
        for (std::size_t j = 0; j < kept.size() && !dominated; ++j) {
          if (j == i || !counts(j)) continue;
          // Dominated means another image is at least as high in both variance and entropy and
          // higher in one. With (0.2, 1.0), (0.1, 1.5) and (0.05, 0.9) the third drops out, and
          // the first two are averaged because neither beats the other.
          if (V[j][p] >= V[i][p] && H[j][p] >= H[i][p] && (V[j][p] > V[i][p] || H[j][p] > H[i][p])) dominated = true;
        }
        if (dominated) continue;
        ++taken;
        for (std::size_t c = 0; c < ch; ++c) sum[c] += kept[i].pixels.data[p * ch + c];
      }
      const double k = 1.0 / static_cast<double>(std::max<std::size_t>(taken, 1));
      for (std::size_t c = 0; c < ch; ++c) fused.data[p * ch + c] = static_cast<float>(sum[c] * k);
    }
    F.back() = std::move(fused);
  }
  if (halo)
    for (std::size_t l = S; l <= D; ++l) {
      const std::vector<float>& sum = acc[l - hl - 1];
      // Turns the weighted sums into means. A zero sum means no image had weight here, and the
      // coefficient becomes 0 rather than a division by zero.
      for (std::size_t p = 0; p < sum.size(); ++p)
        for (std::size_t c = 0; c < ch; ++c) F[l].data[p * ch + c] = sum[p] > 0.0f ? F[l].data[p * ch + c] / sum[p] : 0.0f;
    }
  // Neighbouring coefficients may come from different images, so the rebuilt values can leave [0,
  // 1] and are limited afterwards.
  std::vector<float> out = collapse(F, ch);
  for (float& v : out) v = v > 0.0f ? std::fmin(v, 1.0f) : 0.0f;  // NaN to 0 as well
  return out;
}

}  // namespace brevanto::pyramid
