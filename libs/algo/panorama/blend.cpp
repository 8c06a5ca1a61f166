/*
 * Evens out, seams and blends placed images that overlap on one canvas. The photometric step
 * samples points that two images both show and solves least-squares systems for channel gains and
 * a shared radial falloff. The seam step works on a coarse grid, where images claim cells in turn
 * and each overlap is cut along a path of small brightness difference. The blend step builds a
 * band pyramid per image, sums the bands under the caller's masks and collapses them into colour.
 * The three steps do not call each other and share no state, so their results pass only through
 * arguments and return values.
 */
#include "algo/panorama/blend.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "algo/photo_util/solve.hpp"
#include "base/parallel.hpp"

namespace brevanto::panorama {

namespace {

// One canvas point shown by images i and j, with i < j. vi and vj hold one value per channel; ri
// and rj are the normalised squared radii and stay 0 when no falloff is fitted.
struct Observation {
  std::size_t i, j;
  std::vector<float> vi, vj;
  double ri, rj;
};

// X and Y are canvas coordinates. On success `at` is a pixel index, not yet multiplied by the
// channel count; on failure it is left as it was.
bool holds(const RoiImage& im, std::int64_t X, std::int64_t Y, std::size_t& at) {
  const std::int64_t c = X - im.x, r = Y - im.y;
  if (c < 0 || r < 0 || c >= static_cast<std::int64_t>(im.width) || r >= static_cast<std::int64_t>(im.height)) return false;
  at = static_cast<std::size_t>(r) * im.width + static_cast<std::size_t>(c);
  return true;
}

// Squared distance from the image centre divided by the squared half-diagonal, so the centre gives
// 0 and a corner 1: for 400 x 300 a corner has (200² + 150²) / (250000 / 4) = 1. `ok` is only ever
// cleared, so one flag can collect the outcome of several calls.
double r2_of(const Placement& p, std::pair<std::size_t, std::size_t> size, double X, double Y, bool& ok) {
  const auto q = p.inverse(X, Y);
  if (!q) {
    ok = false;
    return 0.0;
  }
  const double W = static_cast<double>(size.first), H = static_cast<double>(size.second);
  const double du = (*q)[0] - W / 2.0, dv = (*q)[1] - H / 2.0;
  return (du * du + dv * dv) / ((W * W + H * H) / 4.0);
}

// Integer whose order matches the float order and also places NaN and signed zero. Negative floats
// grow in bit value as they fall, so their lower 31 bits are flipped.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

// Halves rounding up (5 gives 3, 1 stays 1), so a non-empty pyramid level never shrinks to
// nothing.
std::size_t half(std::size_t n) { return n - n / 2; }

}  // namespace

// Works in logarithms, where the scene brightness cancels between two images at the same point and
// leaves a difference of log gains plus falloff. A first solve on channel means finds the falloff,
// then one solve per channel finds the gains with that falloff fixed. A gain above 1 marks an
// image brighter than its neighbours. Too few samples or a failed first solve give unit gains and
// no falloff.
Photometric photometric(std::span<const RoiImage> images, const std::vector<Placement>* placements,
                        std::span<const std::pair<std::size_t, std::size_t>> sizes, bool estimate_gains,
                        bool estimate_vignette) {
  const std::size_t n = images.size();
  const std::size_t C = images.empty() ? 1 : images.front().channels;
  Photometric out;
  out.gains.assign(n, std::vector<float>(C, 1.0f));
  if (images.empty() || (!estimate_gains && !estimate_vignette)) return out;
  // The radii need a placement and a size for every image; if either list is absent or short, the
  // falloff is dropped and the rest still runs.
  const bool vignette = estimate_vignette && placements != nullptr && placements->size() >= n && sizes.size() >= n;
  std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
  std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
  for (const RoiImage& im : images) {
    min_x = std::min<std::int64_t>(min_x, im.x);
    min_y = std::min<std::int64_t>(min_y, im.y);
    max_x = std::max<std::int64_t>(max_x, im.x + static_cast<std::int64_t>(im.width));
    max_y = std::max<std::int64_t>(max_y, im.y + static_cast<std::int64_t>(im.height));
  }
  const std::int64_t area = (max_y - min_y) * (max_x - min_x);
  // The step aims at about 40000 grid points: an area of 4000000 gives 100, whose root is a step
  // of 10. The lower bound of 1 keeps the loops advancing on small canvases.
  const auto s = static_cast<std::int64_t>(
      std::ceil(std::sqrt(static_cast<double>(std::max<std::int64_t>(1, area / 40000)))));
  std::vector<Observation> obs;
  std::vector<std::pair<std::size_t, std::size_t>> in;  // (image, pixel)
  for (std::int64_t y = min_y; y < max_y; y += s)
    for (std::int64_t x = min_x; x < max_x; x += s) {
      in.clear();
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t at = 0;
        // Partly transparent edge pixels are left out, because their colour may not be the image's
        // own.
        if (holds(images[k], x, y, at) && at < images[k].alpha.size() && images[k].alpha[at] > 0.999f) in.emplace_back(k, at);
      }
      for (std::size_t a = 0; a < in.size(); ++a)
        for (std::size_t b = a + 1; b < in.size(); ++b) {
          // With three or more images at a point, each pair gives its own observation.
          const auto [i, pi] = in[a];
          const auto [j, pj] = in[b];
          std::vector<float> vi(C), vj(C);
          bool usable = true;
          for (std::size_t c = 0; c < C && usable; ++c) {
            vi[c] = images[i].pixels[pi * images[i].channels + c];
            vj[c] = images[j].pixels[pj * images[j].channels + c];
            // Values near black or white no longer follow the gain model and would skew the
            // logarithm. The next test drops ratios beyond a factor of e, which point to different
            // content rather than exposure. Both tests are negated so that NaN is rejected too.
            if (!(vi[c] >= 0.02f && vi[c] <= 0.98f && vj[c] >= 0.02f && vj[c] <= 0.98f)) usable = false;
            else if (!(std::fabs(std::log(vi[c] / vj[c])) <= 1.0f)) usable = false;
          }
          if (!usable) continue;
          double ri = 0.0, rj = 0.0;
          if (vignette) {
            bool ok = true;
            // The half moves from the pixel's corner to its centre.
            const double X = static_cast<double>(x) + 0.5, Y = static_cast<double>(y) + 0.5;
            ri = r2_of((*placements)[i], sizes[i], X, Y, ok);
            rj = r2_of((*placements)[j], sizes[j], X, Y, ok);
            if (!ok) continue;
          }
          obs.push_back(Observation{i, j, std::move(vi), std::move(vj), ri, rj});
        }
    }
  if (obs.size() < 20) return out;
  // Gain differences alone leave a common factor open, so a pull towards log gain 0 is needed to
  // fix the solution. When gains are not wanted, the huge weight pins them near 0 and the
  // brightness differences go to the falloff.
  const double prior = estimate_gains ? 44.44444444444445 : 1e8;
  // Unknowns are the n log gains, followed by the r² and r⁴ coefficients when the falloff is
  // fitted.
  const std::size_t m = n + (vignette ? 2 : 0);
  photo_util::Normal eq = photo_util::Normal::create(m);
  for (const Observation& o : obs) {
    // Sparse equation row: the log gain of i minus that of j, plus the falloff terms, should equal
    // the log ratio of the two samples.
    std::vector<std::pair<std::size_t, double>> row{{o.i, 1.0}, {o.j, -1.0}};
    if (vignette) {
      row.emplace_back(n, o.ri - o.rj);
      row.emplace_back(n + 1, o.ri * o.ri - o.rj * o.rj);
    }
    double li = 0.0, lj = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      li += std::log(static_cast<double>(o.vi[c]));
      lj += std::log(static_cast<double>(o.vj[c]));
    }
    const double d = li / static_cast<double>(C) - lj / static_cast<double>(C);
    // Adds the weighted outer product of the row to the full matrix, both halves included,
    // touching only the two or four columns in use.
    for (const auto& [a, va] : row) {
      for (const auto& [b, vb] : row) eq.ata[a * m + b] += 400.0 * va * vb;
      eq.atb[a] += 400.0 * d * va;
    }
  }
  for (std::size_t k = 0; k < n; ++k) eq.ata[k * m + k] += prior;
  if (vignette) {
    eq.add(n, 1.0);
    eq.add(n + 1, 1.0);
  }
  const auto joint = photo_util::solve_dense(m, std::move(eq.ata), std::move(eq.atb));
  if (!joint) return out;
  double va = 0.0, vb = 0.0;
  if (vignette) {
    // Clamped before the channel solves, so the gains are fitted against the same coefficients
    // that are returned.
    va = std::clamp((*joint)[n], -2.0, 0.5);
    vb = std::clamp((*joint)[n + 1], -2.0, 2.0);
  }
  if (estimate_gains && C > 0)
    for (std::size_t c = 0; c < C; ++c) {
      // Same equations for a single channel, with the falloff already subtracted from the data, so
      // only the n log gains remain unknown.
      std::vector<double> a(n * n, 0.0), rhs(n, 0.0);
      for (const Observation& o : obs) {
        const double dc = (std::log(static_cast<double>(o.vi[c])) - (va * o.ri + vb * o.ri * o.ri)) -
                          (std::log(static_cast<double>(o.vj[c])) - (va * o.rj + vb * o.rj * o.rj));
        a[o.i * n + o.i] += 400.0;
        a[o.j * n + o.j] += 400.0;
        a[o.i * n + o.j] -= 400.0;
        a[o.j * n + o.i] -= 400.0;
        rhs[o.i] += 400.0 * dc;
        rhs[o.j] -= 400.0 * dc;
      }
      for (std::size_t k = 0; k < n; ++k) a[k * n + k] += prior;
      // Back from logarithms, limited to 0.2 to 5. A channel whose system cannot be solved keeps
      // gain 1.
      if (const auto x = photo_util::solve_dense(n, std::move(a), std::move(rhs)))
        for (std::size_t k = 0; k < n; ++k) out.gains[k][c] = static_cast<float>(std::clamp(std::exp((*x)[k]), 0.2, 5.0));
    }
  out.vignette = {va, vb};
  return out;
}

// Each image takes the free cells it covers. Where it meets cells that are already owned, dynamic
// programming finds a cheap path through the overlap, and the image wins the cells on its own side
// of it. The result depends on `order`; entries out of range are skipped, and a repeated entry
// changes nothing because it overlaps in full.
std::vector<std::int32_t> seam_labels(std::size_t gw, std::size_t gh, std::span<const std::vector<float>> brightness,
                                      std::span<const std::vector<bool>> covered, std::size_t n,
                                      std::span<const std::size_t> order) {
  const std::size_t cells = gw * gh;
  std::vector<std::int32_t> label(cells, -1);
  std::vector<bool> overlap(cells);
  for (std::size_t q : order) {
    if (q >= n || q >= covered.size() || q >= brightness.size()) continue;
    std::fill(overlap.begin(), overlap.end(), false);
    std::size_t k = 0, l = 0;
    double sx = 0, sy = 0, ox = 0, oy = 0;
    for (std::size_t c = 0; c < cells; ++c) {
      if (!covered[q][c]) continue;
      const double col = static_cast<double>(c % gw), row = static_cast<double>(c / gw);
      ++k;
      sx += col;
      sy += row;
      if (label[c] == -1) {
        label[c] = static_cast<std::int32_t>(q);
      } else {
        overlap[c] = true;
        ++l;
        ox += col;
        oy += row;
      }
    }
    // Without overlap there is nothing to cut. An image covered entirely by earlier ones gets no
    // cell.
    if (l == 0 || l == k) continue;
    ox /= static_cast<double>(l);
    oy /= static_cast<double>(l);
    const double cx = sx / static_cast<double>(k), cy = sy / static_cast<double>(k);
    // The cut runs across the direction in which the image extends away from the overlap. With an
    // image on columns 10 to 19 and an overlap on 10 to 13 over the same rows, the centres are
    // 14.5 and 11.5: one seam position per row, and the image wins the cells to the right.
    const bool rows = std::fabs(cx - ox) >= std::fabs(cy - oy);
    const bool side = rows ? cx > ox : cy > oy;
    const std::size_t lines = rows ? gh : gw, positions = rows ? gw : gh;
    // Lets the code below treat row-wise and column-wise seams alike: `line` runs along the seam,
    // `pos` across it.
    const auto cell = [&](std::size_t line, std::size_t pos) { return rows ? line * gw + pos : pos * gw + line; };
    // Cells outside the overlap keep infinite cost, so no path can pass through them.
    std::vector<float> cost(cells, std::numeric_limits<float>::infinity());
    std::vector<std::int64_t> back(cells, -1);
    std::vector<bool> has(lines, false);
    for (std::size_t line = 0; line < lines; ++line)
      for (std::size_t pos = 0; pos < positions; ++pos)
        if (overlap[cell(line, pos)]) has[line] = true;
    std::optional<std::size_t> previous;
    for (std::size_t line = 0; line < lines; ++line) {
      if (!has[line]) continue;
      // A path may only continue from the line directly before; after a gap in the overlap a new
      // path starts.
      const bool pred = previous && *previous + 1 == line;
      for (std::size_t pos = 0; pos < positions; ++pos) {
        const std::size_t c = cell(line, pos);
        if (!overlap[c]) continue;
        float best = std::numeric_limits<float>::infinity();
        std::int64_t at = -1;
        if (pred)
          for (std::int64_t d = -1; d <= 1; ++d) {
            const std::int64_t pp = static_cast<std::int64_t>(pos) + d;
            if (pp < 0 || pp >= static_cast<std::int64_t>(positions)) continue;
            const float v = cost[cell(line - 1, static_cast<std::size_t>(pp))];
            if (v < best) {
              best = v;
              at = pp;
            }
          }
        // No reachable cell among the three neighbours in the previous line: the path starts here,
        // and -1 tells the trace to stop.
        if (!pred || std::isinf(best)) {
          best = 0.0f;
          at = -1;
        }
        back[c] = at;
        // Overlap cells were owned before this image came, so the label is a valid image index
        // here.
        const auto owner = static_cast<std::size_t>(label[c]);
        cost[c] = best + std::fabs(brightness[q][c] - brightness[owner][c]) + 0.002f;
      }
      previous = line;
    }
    std::vector<std::int64_t> seam(lines, -1);
    // Traces from the last line backwards. Lines a trace did not reach, as in a separate piece of
    // overlap, start their own trace at their cheapest cell, so every line with overlap ends up
    // with a seam position.
    for (std::size_t line = lines; line-- > 0;) {
      if (seam[line] != -1 || !has[line]) continue;
      std::int64_t best = -1;
      for (std::size_t pos = 0; pos < positions; ++pos) {
        const std::size_t c = cell(line, pos);
        if (!overlap[c]) continue;
        // Comparing keys gives a definite order even for NaN costs; equal costs keep the lowest
        // position.
        if (best < 0 || total_key(cost[c]) < total_key(cost[cell(line, static_cast<std::size_t>(best))])) best = static_cast<std::int64_t>(pos);
      }
      seam[line] = best;
      std::size_t ln = line;
      std::int64_t pos = best;
      while (ln > 0) {
        const std::int64_t b = back[cell(ln, static_cast<std::size_t>(pos))];
        // Stops at the start of a path or at a line that already has its seam position, so earlier
        // traces are not overwritten.
        if (b == -1 || seam[ln - 1] != -1) break;
        seam[ln - 1] = b;
        --ln;
        pos = b;
      }
    }
    for (std::size_t line = 0; line < lines; ++line) {
      if (seam[line] == -1) continue;
      for (std::size_t pos = 0; pos < positions; ++pos) {
        const std::size_t c = cell(line, pos);
        if (!overlap[c]) continue;
        const auto p = static_cast<std::int64_t>(pos);
        // The comparison is strict, so the seam cell itself stays with the earlier owner.
        if (side ? p > seam[line] : p < seam[line]) label[c] = static_cast<std::int32_t>(q);
      }
    }
  }
  return label;
}

// Blurs with weights 1 4 6 4 1 over 16, first along rows and then along columns, and keeps every
// second sample. The weights sum to 1, so flat areas keep their value.
std::vector<float> reduce_level(std::size_t w, std::size_t h, std::size_t c,
                                std::span<const float> s) {
  const std::size_t w2 = half(w), h2 = half(h);
  // Indices beyond the border repeat the edge sample, so edges do not darken.
  const auto cl = [](std::ptrdiff_t i, std::size_t n) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
  };
  std::vector<float> tmp(w2 * h * c), out(w2 * h2 * c);
  // Wider rows give smaller batches: 4096 values per row make a grain of 4.
  const std::size_t grain = std::max<std::size_t>(1, 16384 / std::max<std::size_t>(w2 * c, 1));
  parallel::for_each_index(h, grain, [&](std::size_t y) {
    for (std::size_t j = 0; j < w2; ++j) {
      const auto jj = static_cast<std::ptrdiff_t>(2 * j);
      for (std::size_t k = 0; k < c; ++k) {
        const auto at = [&](std::ptrdiff_t x) { return s[(y * w + cl(x, w)) * c + k]; };
        tmp[(y * w2 + j) * c + k] =
            (at(jj + 2) + at(jj - 2) + 4.0f * at(jj - 1) + 6.0f * at(jj) + 4.0f * at(jj + 1)) * 0.0625f;
      }
    }
  });
  // Each output row reads up to five rows of `tmp`, so the horizontal pass must be complete before
  // this one.
  parallel::for_each_index(h2, grain, [&](std::size_t i) {
    for (std::size_t x = 0; x < w2; ++x) {
      const auto ii = static_cast<std::ptrdiff_t>(2 * i);
      for (std::size_t k = 0; k < c; ++k) {
        const auto at = [&](std::ptrdiff_t y) { return tmp[(cl(y, h) * w2 + x) * c + k]; };
        out[(i * w2 + x) * c + k] =
            (at(ii + 2) + at(ii - 2) + 4.0f * at(ii - 1) + 6.0f * at(ii) + 4.0f * at(ii + 1)) * 0.0625f;
      }
    }
  });
  return out;
}

// Bilinear upsampling by a fixed factor of two. The target size only sets how many samples are
// made, which lets an odd size such as 5 be restored from 3. Source sides must be at least 1, as n
// - 1 is unsigned.
std::vector<float> expand(std::size_t sw, std::size_t sh, std::size_t c, std::span<const float> s, std::size_t dw,
                          std::size_t dh) {
  std::vector<float> out(dw * dh * c);
  const auto coord = [](std::size_t j, std::size_t n, std::size_t& a, std::size_t& b, float& f) {
    // Aligns pixel centres: target 1 maps to 0.25, a quarter of the way from source 0 to 1, and
    // target 0 maps to -0.25, clamped to 0.
    const float sx = std::clamp((static_cast<float>(j) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(n - 1));
    a = static_cast<std::size_t>(std::floor(sx));
    b = std::min(n - 1, a + 1);
    f = sx - std::floor(sx);
  };
  // Output rows are independent: they run on the parallel driver.
  parallel::for_each_index(dh, std::max<std::size_t>(1, 16384 / std::max<std::size_t>(dw * c, 1)), [&](std::size_t y) {
    std::size_t y0, y1;
    float fy;
    coord(y, sh, y0, y1, fy);
    for (std::size_t x = 0; x < dw; ++x) {
      std::size_t x0, x1;
      float fx;
      coord(x, sw, x0, x1, fx);
      for (std::size_t k = 0; k < c; ++k) {
        const auto at = [&](std::size_t yy, std::size_t xx) { return s[(yy * sw + xx) * c + k]; };
        const float top = at(y0, x0) + fx * (at(y0, x1) - at(y0, x0));
        const float bottom = at(y1, x0) + fx * (at(y1, x1) - at(y1, x0));
        out[(y * dw + x) * c + k] = top + fy * (bottom - top);
      }
    }
  });
  return out;
}

// Fills pixels of low weight from their surroundings, in place. Known pixels are averaged into a
// half-size grid, that grid is filled recursively, and its values flow back. Weights are expected
// in 0 to 1: weight 1 leaves a pixel alone, weight 0 replaces it entirely.
void push_pull(std::size_t w, std::size_t h, std::size_t c, std::span<float> s, std::span<const float> wt) {
  if (w <= 1 && h <= 1) return;
  const std::size_t cw = half(w), ch = half(h);
  std::vector<float> cs(cw * ch * c, 0.0f), cwt(cw * ch, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = (y / 2) * cw + x / 2, f = y * w + x;
      cwt[p] += wt[f];
      for (std::size_t k = 0; k < c; ++k) cs[p * c + k] += wt[f] * s[f * c + k];
    }
  bool some_zero = false, some_set = false;
  for (std::size_t p = 0; p < cw * ch; ++p) {
    if (cwt[p] > 0.0f) {
      for (std::size_t k = 0; k < c; ++k) cs[p * c + k] /= cwt[p];
      // One known pixel is enough to make the coarse cell fully known, so deeper levels fill only
      // the true gaps.
      cwt[p] = 1.0f;
      some_set = true;
    } else if (cwt[p] == 0.0f) {
      some_zero = true;
    }
  }
  // Recursion is needed only if there are gaps and something to fill them from; if nothing is
  // known, the gaps become 0. It ends because every side above 1 shrinks.
  if (some_zero && some_set) push_pull(cw, ch, c, cs, cwt);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = (y / 2) * cw + x / 2, f = y * w + x;
      if (!(wt[f] < 1.0f)) continue;
      for (std::size_t k = 0; k < c; ++k) s[f * c + k] = wt[f] * s[f * c + k] + (1.0f - wt[f]) * cs[p * c + k];
    }
}

// Each image gets a padded box, a pyramid of detail bands and a matching pyramid of blurred mask
// weights, so coarse bands mix over a wide zone and fine ones over a narrow zone. All images need
// at least as many channels as the first. An image without a mask adds no colour but still counts
// for coverage.
Multiband multiband(std::size_t W, std::size_t H, std::span<const RoiImage> images,
                    std::span<const std::vector<float>> masks, std::size_t levels) {
  const std::size_t L = std::max<std::size_t>(1, levels);
  const std::size_t C = images.empty() ? 1 : images.front().channels;
  // Box origins are multiples of this, so they fall on whole pixels at every level. With 5 levels
  // it is 16 and the padding 64: an image at x = 100 gets 100 - 64 = 36, rounded down to 32, which
  // is 2 at the coarsest level.
  const std::int64_t align = std::int64_t{1} << (L - 1);
  const std::int64_t pad = 4 * align;
  std::vector<std::pair<std::size_t, std::size_t>> size(L);
  size[0] = {W, H};
  for (std::size_t i = 1; i < L; ++i) size[i] = {half(size[i - 1].first), half(size[i - 1].second)};
  std::vector<std::vector<float>> colour(L), weight(L);
  for (std::size_t i = 0; i < L; ++i) {
    colour[i].assign(size[i].first * size[i].second * C, 0.0f);
    weight[i].assign(size[i].first * size[i].second, 0.0f);
  }
  struct Pyr {
    std::int64_t x0 = 0, y0 = 0;
    std::vector<std::vector<float>> bands, weights;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
  };
  std::vector<Pyr> pyrs(images.size());
  // Each task writes only its own pyramid, so the images need no locking.
  parallel::for_each_index(images.size(), 1, [&](std::size_t k) {
    const RoiImage& im = images[k];
    Pyr& py = pyrs[k];
    const auto box = [&](std::int64_t o, std::size_t extent, std::size_t limit, std::int64_t& b0) {
      b0 = align * (std::max<std::int64_t>(0, o - pad) / align);
      const std::int64_t b1 = std::min<std::int64_t>(static_cast<std::int64_t>(limit), o + static_cast<std::int64_t>(extent) + pad);
      // At least 1, so an image outside the canvas still gets a valid, tiny box.
      return static_cast<std::size_t>(std::max<std::int64_t>(1, b1 - b0));
    };
    const std::size_t P = box(im.x, im.width, W, py.x0), Q = box(im.y, im.height, H, py.y0);
    std::vector<float> col(P * Q * C, 0.0f), alpha(P * Q, 0.0f), wt(P * Q, 0.0f);
    for (std::size_t row = 0; row < im.height; ++row)
      for (std::size_t cc = 0; cc < im.width; ++cc) {
        const std::int64_t bx = im.x + static_cast<std::int64_t>(cc) - py.x0;
        const std::int64_t by = im.y + static_cast<std::int64_t>(row) - py.y0;
        if (bx < 0 || by < 0 || bx >= static_cast<std::int64_t>(P) || by >= static_cast<std::int64_t>(Q)) continue;
        const std::size_t b = static_cast<std::size_t>(by) * P + static_cast<std::size_t>(bx);
        const std::size_t src = row * im.width + cc;
        alpha[b] = im.alpha[src];
        wt[b] = (k < masks.size() && src < masks[k].size() ? masks[k][src] : 0.0f) * std::fmin(im.alpha[src], 1.0f);
        for (std::size_t ch = 0; ch < C; ++ch) col[b * C + ch] = im.pixels[src * im.channels + ch];
      }
    std::vector<float> known(P * Q);
    for (std::size_t b = 0; b < P * Q; ++b) known[b] = alpha[b] > 0.5f ? 1.0f : 0.0f;
    // The surroundings must be filled before the pyramid is built; otherwise the blur would pull
    // their zeros into the coarse bands and darken the image edges.
    push_pull(P, Q, C, col, known);
    std::size_t cw = P, chh = Q;
    for (std::size_t l = 0; l + 1 < L; ++l) {
      std::vector<float> r = reduce_level(cw, chh, C, col);
      const std::size_t rw = half(cw), rh = half(chh);
      const std::vector<float> e = expand(rw, rh, C, r, cw, chh);
      // The band holds what the halved level loses. The collapse below uses the same expand, so
      // adding the band back restores the level.
      for (std::size_t i = 0; i < col.size(); ++i) col[i] -= e[i];
      py.bands.push_back(std::move(col));
      // Stored before it is reduced, so that weights and band of one index have the same size.
      py.weights.push_back(wt);
      py.sizes.emplace_back(cw, chh);
      wt = reduce_level(cw, chh, 1, wt);
      col = std::move(r);
      cw = rw;
      chh = rh;
    }
    // The last band is the remaining coarse image itself, with no difference taken.
    py.bands.push_back(std::move(col));
    py.weights.push_back(std::move(wt));
    py.sizes.emplace_back(cw, chh);
  });
  // Accumulate and normalise level by level, the level's rows on the parallel driver; each
  // pixel still adds the images in image order.
  for (std::size_t i = 0; i < L; ++i) {
    const std::size_t lw = size[i].first;
    parallel::for_each_index(size[i].second, std::max<std::size_t>(1, 4096 / std::max<std::size_t>(lw, 1)), [&](std::size_t row) {
      for (const Pyr& py : pyrs) {
        if (i >= py.bands.size()) continue;
        const std::int64_t ox = py.x0 >> i, oy = py.y0 >> i;
        const auto [bw, bh] = py.sizes[i];
        const std::int64_t j = static_cast<std::int64_t>(row) - oy;
        if (j < 0 || j >= static_cast<std::int64_t>(bh)) continue;
        // Zero or negative when the box starts beyond the right edge, in which case the loop does
        // not run.
        const std::int64_t cols = std::min<std::int64_t>(static_cast<std::int64_t>(bw), static_cast<std::int64_t>(lw) - ox);
        for (std::int64_t x = 0; x < cols; ++x) {
          const std::size_t b = static_cast<std::size_t>(j) * bw + static_cast<std::size_t>(x);
          const float om = py.weights[i][b];
          if (!(om > 0.0f)) continue;
          const std::size_t t = row * lw + static_cast<std::size_t>(ox + x);
          weight[i][t] += om;
          for (std::size_t ch = 0; ch < C; ++ch) colour[i][t * C + ch] += om * py.bands[i][b * C + ch];
        }
      }
      // Dividing by the weight sum means that masks need not add up to 1: weights 0.25 and 0.5 are
      // scaled by 1 / 0.75. Pixels with almost no weight become 0 instead of a blown-up quotient.
      for (std::size_t t = row * lw; t < (row + 1) * lw; ++t)
        for (std::size_t ch = 0; ch < C; ++ch)
          colour[i][t * C + ch] = weight[i][t] > 1e-8f ? colour[i][t * C + ch] / weight[i][t] : 0.0f;
    });
  }
  std::vector<float> cur = colour[L - 1];
  // Collapses from coarse to fine; each step expands to the exact size of the next level, odd
  // sides included.
  for (std::size_t i = L - 1; i-- > 0;) {
    std::vector<float> e = expand(size[i + 1].first, size[i + 1].second, C, cur, size[i].first, size[i].second);
    for (std::size_t t = 0; t < e.size(); ++t) e[t] += colour[i][t];
    cur = std::move(e);
  }
  Multiband out{std::move(cur), std::vector<float>(W * H, 0.0f)};
  // Coverage is the highest alpha of any image at the pixel, independent of masks and seams.
  for (const RoiImage& im : images)
    for (std::size_t row = 0; row < im.height; ++row)
      for (std::size_t cc = 0; cc < im.width; ++cc) {
        const std::int64_t X = im.x + static_cast<std::int64_t>(cc), Y = im.y + static_cast<std::int64_t>(row);
        if (X < 0 || Y < 0 || X >= static_cast<std::int64_t>(W) || Y >= static_cast<std::int64_t>(H)) continue;
        float& cov = out.coverage[static_cast<std::size_t>(Y) * W + static_cast<std::size_t>(X)];
        const float a = im.alpha[row * im.width + cc];
        if (a > cov) cov = a;
      }
  return out;
}

}  // namespace brevanto::panorama
