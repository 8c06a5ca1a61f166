// The completion driver: features, pyramid, per-level initialisation and schedule, and the
// finest level's best copy and seam steps.
#include "algo/nonlocal/complete.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/nonlocal/solver.hpp"
#include "algo/remove/mask.hpp"
#include "base/splitmix.hpp"

namespace brevanto::nonlocal {

namespace {

// Fills the hole of a picture by solving a pyramid of shrunken copies from the smallest up to full
// size. complete_with appends two texture channels to the colours, shrinks the result level by
// level, and then runs one Solver per level that alternates patch matching with voting. The match
// field is what passes between levels: a coarse field with its positions doubled starts the next
// finer level, while the coarsest level starts from onion peeling. Level 0 has to come last,
// because its copy and seam steps produce the colours that are written back.
constexpr float kCompleteInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kRadiusCap = 1048576;
// The weights need not sum to 1, since each mean is divided by the weights that took part. The
// centre counts 0.8007 squared, about 0.64, and a corner about 0.41.
constexpr float kKernel[3] = {0.6412f, 0.8007f, 0.6412f};

// The next coarser level: a hole where any of the four fine pixels is one, colours as the
// kernel-weighted mean of the fine non-hole pixels around, texture of the fine pixel
// (2X, 2Y).
Level complete_coarser(const Level& fine, std::size_t c, std::size_t ch) {
  Level out;
  // Rounds up, so a width of 5 becomes 3 and the fine column 2x stays inside for each coarse x.
  // Column 2x + 1 can still fall outside, hence the range test on the block.
  out.width = fine.width - fine.width / 2;
  out.height = fine.height - fine.height / 2;
  out.features.assign(out.width * out.height * ch, 0.0f);
  out.mask.assign(out.width * out.height, 0);
  std::vector<float> acc(c);
  const auto fw = static_cast<std::int64_t>(fine.width), fh = static_cast<std::int64_t>(fine.height);
  for (std::size_t y = 0; y < out.height; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      const std::size_t o = y * out.width + x;
      for (int k = 0; k < 4; ++k) {
        const std::size_t fx = 2 * x + (k & 1), fy = 2 * y + (k >> 1);
        if (fx < fine.width && fy < fine.height && fine.mask[fy * fine.width + fx] != 0) out.mask[o] = 1;
      }
      std::fill(acc.begin(), acc.end(), 0.0f);
      float total = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t fx = 2 * static_cast<std::int64_t>(x) + dx, fy = 2 * static_cast<std::int64_t>(y) + dy;
          if (fx < 0 || fy < 0 || fx >= fw || fy >= fh) continue;
          const std::size_t i = static_cast<std::size_t>(fy) * fine.width + static_cast<std::size_t>(fx);
          if (fine.mask[i] != 0) continue;
          const float wk = kKernel[dy + 1] * kKernel[dx + 1];
          for (std::size_t j = 0; j < c; ++j) acc[j] += wk * fine.features[i * ch + j];
          total += wk;
        }
      // A coarse pixel outside the hole has at least its fine pixel (2x, 2y) in the mean. Inside
      // the hole the total can be 0, and the colours then stay 0.
      if (total > 0.0f)
        for (std::size_t j = 0; j < c; ++j) out.features[o * ch + j] = acc[j] / total;
      const std::size_t f0 = (2 * y) * fine.width + 2 * x;
      out.features[o * ch + c] = fine.features[f0 * ch + c];
      out.features[o * ch + c + 1] = fine.features[f0 * ch + c + 1];
    }
  return out;
}

}  // namespace

// The logarithm counts the halvings that bring the hole's diameter near one patch side p, and the
// loop stops sooner if a side of the next level could fall below 3p. With a hole radius of 40 and
// r = 3, p is 7 and log2(80 / 7) = 3.5 allows 4 levels, but a 100 x 100 picture shrinks to 50 and
// 25 and stops at 3, because 25 / 2 = 12 is below 21. A hole radius of 0 gives minus infinity,
// which the lower bound turns into 1.
std::size_t planned_levels(std::size_t width, std::size_t height, std::uint32_t hole_radius, std::int32_t r) {
  const std::size_t p = 2 * static_cast<std::size_t>(r) + 1;
  const double big_r = static_cast<double>(std::min(hole_radius, kRadiusCap));
  const double lmax = std::max(std::ceil(std::log2(2.0 * big_r / static_cast<double>(p))), 1.0);
  std::size_t levels = 1, w = width, h = height;
  while (static_cast<double>(levels) < lmax && w / 2 >= 3 * p && h / 2 >= 3 * p) {
    w -= w / 2, h -= h / 2;
    ++levels;
  }
  return levels;
}

std::vector<float> texture_features(std::size_t width, std::size_t height, std::span<const float> grey,
                                    std::span<const std::uint8_t> mask, std::size_t window, std::int32_t dx,
                                    std::int32_t dy) {
  const std::size_t stride = width + 1;
  // Summed tables with an extra row and column of zeros, so a box sum takes four lookups without a
  // special case at the border. Doubles limit the rounding error when two large totals are
  // subtracted.
  std::vector<double> sum(stride * (height + 1), 0.0);
  std::vector<std::int32_t> count(stride * (height + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    double row_sum = 0.0;
    std::int32_t row_count = 0;
    for (std::size_t x = 0; x < width; ++x) {
      // A negative offset wraps round, so a neighbour left of column 0 or above row 0 becomes a
      // huge index and fails the same range test as one past the far edge.
      const std::size_t qx = x + static_cast<std::size_t>(dx), qy = y + static_cast<std::size_t>(dy);
      const std::size_t i = y * width + x;
      if (qx < width && qy < height && mask[i] == 0 && mask[qy * width + qx] == 0) {
        const float d = std::fabs(grey[qy * width + qx] - grey[i]);
        // A pair with a non-finite sample would poison every later sum of the tables.
        if (std::isfinite(d)) row_sum += d, ++row_count;
      }
      sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + row_sum;
      count[(y + 1) * stride + x + 1] = count[y * stride + x + 1] + row_count;
    }
  }
  const std::size_t t = window / 2;
  std::vector<float> out(width * height, 0.0f);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      if (mask[y * width + x] != 0) continue;
      // x1 and y1 are exclusive, and the box is cut at the picture's edge. A window of 8 gives t =
      // 4 and so a 9 x 9 box away from the edges.
      const std::size_t x0 = x > t ? x - t : 0, x1 = std::min(x + t + 1, width);
      const std::size_t y0 = y > t ? y - t : 0, y1 = std::min(y + t + 1, height);
      const std::int32_t n = count[y1 * stride + x1] - count[y0 * stride + x1] - count[y1 * stride + x0] +
                             count[y0 * stride + x0];
      if (n == 0) continue;
      const double s = sum[y1 * stride + x1] - sum[y0 * stride + x1] - sum[y1 * stride + x0] + sum[y0 * stride + x0];
      out[y * width + x] = static_cast<float>(s / static_cast<double>(n));
    }
  return out;
}

Completion complete_with(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> pixels,
                         std::span<const std::uint8_t> mask, const NonlocalParams& params, const Interrupt& callbacks) {
  std::vector<float> copy(pixels.begin(), pixels.end());
  std::size_t n = 0, samples = 0;
  // The overflow checks run before the products are compared, so a wrapped product can't pass for
  // a matching size.
  if (__builtin_mul_overflow(width, height, &n) || mask.size() != n || channels == 0 ||
      __builtin_mul_overflow(n, channels, &samples) || pixels.size() != samples || mask.empty() ||
      std::ranges::none_of(mask, [](std::uint8_t b) { return b != 0; }))
    return copy;
  // The upper limit keeps 2r + 1 and 16r + 8 within 32 bits.
  const std::int32_t r = static_cast<std::int32_t>(std::clamp(params.radius, 1u, 1u << 20));
  const unsigned iterations = std::max(params.iterations, 1u), passes = std::max(params.passes, 1u);
  const std::uint64_t seed = params.seed;
  const float weight = std::max(params.texture_weight, 0.0f);
  const float sw = std::sqrt(weight);
  const std::size_t c = channels, ch = c + 2;
  const std::size_t levels =
      planned_levels(width, height, remove::hole_radius(width, height, mask), r);

  // Level 0: the colours and the weighted texture channels.
  std::vector<Level> pyramid(1);
  {
    Level& top = pyramid[0];
    top.width = width, top.height = height;
    top.mask.assign(mask.begin(), mask.end());
    std::vector<float> grey(n);
    for (std::size_t i = 0; i < n; ++i) {
      float s = 0.0f;
      for (std::size_t j = 0; j < c; ++j) s += pixels[i * c + j];
      grey[i] = s / static_cast<float>(c);
    }
    // Coarser levels take these channels from every second pixel without averaging, so the box
    // widens with the planned depth beforehand: 3 levels give a window of 8, and 8 or more give
    // 256.
    const std::size_t window = std::size_t{1} << std::min<std::size_t>(levels, 8);
    const std::vector<float> th = texture_features(width, height, grey, top.mask, window, 1, 0);
    const std::vector<float> tv = texture_features(width, height, grey, top.mask, window, 0, 1);
    top.features.resize(n * ch);
    for (std::size_t i = 0; i < n; ++i) {
      std::copy_n(pixels.data() + i * c, c, top.features.data() + i * ch);
      top.features[i * ch + c] = sw * th[i];
      top.features[i * ch + c + 1] = sw * tv[i];
    }
  }
  // The pyramid can end up shallower than planned: a level without a source patch is dropped, and
  // the finer one before it becomes the coarsest.
  while (pyramid.size() < levels) {
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    Level next = complete_coarser(pyramid.back(), c, ch);
    if (valid_sources(next.width, next.height, next.mask, r).list.empty()) break;
    pyramid.push_back(std::move(next));
  }
  double total = 0.0;
  // Progress is weighted by pixels. Levels of 100 x 100, 50 x 50 and 25 x 25 total 13125, so the
  // coarsest reports about 0.05 and the next 0.24. A level that stops iterating early still counts
  // in full.
  for (const Level& lv : pyramid) total += static_cast<double>(lv.width) * static_cast<double>(lv.height);
  total = std::max(total, 1.0);
  double finished = 0.0;

  std::vector<Pos> coarse_field;
  std::size_t coarse_width = 0;
  for (std::size_t k = pyramid.size(); k-- > 0;) {
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    Level& lv = pyramid[k];
    const std::size_t lw = lv.width, lh = lv.height, ln = lw * lh;
    Sources src = valid_sources(lw, lh, lv.mask, r);
    // Coarser levels were tested for sources before they joined the pyramid, so this can trigger
    // only at level 0.
    if (src.list.empty()) return std::optional<std::vector<float>>{};
    Solver sv;
    sv.features = lv.features;
    sv.valid = std::move(src.valid);
    sv.sources = std::move(src.list);
    sv.target = target_cells(lw, lh, lv.mask, r);
    sv.mask = lv.mask;
    sv.callbacks = &callbacks;
    sv.width = lw, sv.height = lh;
    sv.channels = ch, sv.colour_channels = c;
    sv.radius = r;
    std::vector<Pos> field(ln, Pos{0, 0});
    std::vector<float> costs(ln, kCompleteInf);
    SplitMix64 pick{seed ^ 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(k) << 20)};
    auto random_match = [&] {
      const std::uint64_t z = pick.next();
      const std::size_t at = static_cast<std::size_t>(z % std::max<std::uint64_t>(sv.sources.size(), 1));
      return at < sv.sources.size() ? sv.sources[at] : Pos{0, 0};
    };
    const bool coarsest = k + 1 == pyramid.size();
    if (coarsest) {
      std::vector<std::uint8_t> known(ln), has_match(ln, 0);
      for (std::size_t i = 0; i < ln; ++i) known[i] = lv.mask[i] == 0;
      // onion_peel reads a finite value here as a match made in the current step, so the costs
      // must start at infinity.
      std::vector<float> step_costs(ln, kCompleteInf);
      if (!sv.onion_peel(field, known, has_match, step_costs, seed ^ 0x0C104E00ULL))
        return std::unexpected(interrupt::Cancelled{});
      // Peeling matches pixels that are already known, so those filled in its last step have no
      // match yet, nor do cells for which it found none.
      for (std::size_t i = 0; i < ln; ++i)
        if (sv.target[i] && !has_match[i]) field[i] = random_match();
    } else {
      for (std::size_t y = 0; y < lh; ++y)
        for (std::size_t x = 0; x < lw; ++x) {
          const std::size_t i = y * lw + x;
          if (!sv.target[i]) continue;
          const Pos s = coarse_field[(y / 2) * coarse_width + x / 2];
          // Doubles the coarse match and keeps the pixel's place in its 2 x 2 block: pixel (5, 4)
          // reads coarse cell (2, 2), and a match of (7, 3) there becomes (15, 6). If that is no
          // valid centre, (14, 6) is tried before a random source.
          const Pos a{2 * s.x + static_cast<std::int32_t>(x % 2), 2 * s.y + static_cast<std::int32_t>(y % 2)};
          const Pos b{2 * s.x, 2 * s.y};
          field[i] = sv.valid_centre(a) ? a : sv.valid_centre(b) ? b : random_match();
        }
      // No cost has been measured on this level yet, so the target cells enter the first vote with
      // an equal cost of 0 instead of infinity.
      for (std::size_t i = 0; i < ln; ++i)
        if (sv.target[i]) costs[i] = 0.0f;
      (void)sv.vote(field, costs, true);
    }
    const auto side = static_cast<std::int32_t>(std::min<std::size_t>(std::max(lw, lh), 0x7fffffff));
    // For r = 3 this is 56 pixels, or the longer side of a smaller level.
    const std::int32_t near = std::min<std::int32_t>(16 * r + 8, side);
    for (unsigned i = 0; i < iterations; ++i) {
      if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
      sv.refresh_costs(field, costs);
      // The first iteration may search the whole level to correct a poor start. Later ones stay
      // near the inherited matches, except on the coarsest level, which has no coarser field to
      // rely on.
      const std::int32_t reach = i == 0 || coarsest ? side : near;
      const std::uint64_t level_seed = seed + 1000 * static_cast<std::uint64_t>(k) + i;
      for (unsigned j = 0; j < passes; ++j) {
        if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
        // The pass number runs on across iterations, so the flag derived from it keeps alternating
        // even when passes is odd: with 3 passes, iteration 1 starts at pass 3.
        const std::uint64_t pass = static_cast<std::uint64_t>(i) * passes + j;
        sv.patchmatch(field, costs, level_seed, pass, pass % 2 == 1, reach);
      }
      // The matching calls hand back no cancel state here, so this poll keeps an interrupted field
      // from being voted on, and the next one keeps an interrupted vote from being taken for
      // convergence.
      if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
      const float change = sv.vote(field, costs, false);
      if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
      // A NaN change compares false, so the loop then runs on to its iteration limit.
      if (change < params.tolerance) break;
    }
    auto report = [&] {
      finished += static_cast<double>(ln);
      const double f = finished / total;
      if (std::isfinite(f) && callbacks.progress) callbacks.progress(static_cast<float>(std::min(f, 1.0)));
    };
    if (k != 0) {
      report();
      coarse_field = std::move(field);
      coarse_width = lw;
      continue;
    }
    // The last vote changed the features after the costs were measured, so they are brought up to
    // date before the best copies are chosen.
    sv.refresh_costs(field, costs);
    const std::vector<Assignment> list = sv.copy_best(field, costs);
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    sv.blend_seams(list, sw);
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    sv.fuse_seams(list, sw);
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    report();
    // Only hole pixels are overwritten, and the stride drops from ch to c, which leaves the two
    // texture channels behind.
    for (std::size_t i = 0; i < n; ++i)
      if (mask[i] != 0) std::copy_n(sv.features.data() + i * ch, c, copy.data() + i * c);
  }
  return std::optional<std::vector<float>>(std::move(copy));
}

}  // namespace brevanto::nonlocal
