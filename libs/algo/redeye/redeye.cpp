/*
 * Finds the patch of red nearest a click, then neutralises and darkens it in place. apply marks
 * the red pixels within a disc, grows a connected region from the one closest to the click,
 * shrinks and blurs that region into a soft mask, and blends the pixels by it. The pixels are
 * written only in the last step, so detection sees unaltered colours throughout. The result is the
 * number of pixels changed, and 0 also covers unusable dimensions or no red found.
 */
#include "algo/redeye/redeye.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace brevanto::redeye {

namespace {

constexpr float kRedMargin = 0.15f;
constexpr float kHighlight = 0.92f;
constexpr float kMinSpread = 0.08f;
constexpr float kMinMask = 0.0001f;
constexpr float kMinChange = 1e-6f;
constexpr float kSigma = 0.8f;
constexpr int kReach = 3;

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float detection_luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

bool finite_rgb(const std::array<float, 4>& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Red must lead both other channels by more than the margin, and the pixel must not be as bright
// as a highlight. (0.6, 0.3, 0.2) passes: red leads by 0.3 and 0.4, and the luma is about 0.357.
bool is_candidate(const std::array<float, 4>& p) {
  if (!finite_rgb(p)) return false;
  const float r = p[0], g = p[1], b = p[2];
  if (!(r > g + kRedMargin && r > b + kRedMargin)) return false;
  if (!(detection_luma(r, g, b) < kHighlight)) return false;
  return std::max({r, g, b}) - std::min({r, g, b}) >= kMinSpread;
}

// The seven normalised weights of the feathering Gaussian, i = -3 .. 3.
std::array<float, 2 * kReach + 1> feather_weights() {
  const float two_sigma_sq = 2.0f * (kSigma * kSigma);  // 1.2800001 in single precision
  std::array<float, 2 * kReach + 1> w{};
  float sum = 0.0f;
  for (int i = -kReach; i <= kReach; ++i) {
    const float fi = static_cast<float>(i);
    w[static_cast<std::size_t>(i + kReach)] = std::exp(-(fi * fi) / two_sigma_sq);
  }
  for (const float v : w) sum += v;
  // With weights that sum to 1, the inside of a large core keeps a mask value of 1 after blurring,
  // apart from rounding.
  for (float& v : w) v /= sum;
  return w;
}

}  // namespace

// A size of 50 gives 64 pixels, the same as a non-finite one. Size 1 gives 5.2 and is raised to 8;
// size 100 gives 124.
float radius(float pupil_size) {
  const float p = std::isfinite(pupil_size) ? std::clamp(pupil_size, 1.0f, 100.0f) * 1.2f + 4.0f : 64.0f;
  return std::clamp(p, 8.0f, 128.0f);
}

float strength(float darken) {
  if (!std::isfinite(darken)) return 0.5f;
  return std::clamp(std::clamp(darken, 0.0f, 100.0f) / 100.0f, 0.0f, 1.0f);
}

// The click and the origin share one coordinate system, with the origin as the position of the
// window's first pixel. Pixels are row-major, and their fourth value is never changed.
std::uint32_t apply(std::span<std::array<float, 4>> pixels, std::size_t width, std::size_t height,
                    std::int32_t click_x, std::int32_t click_y, std::int32_t origin_x, std::int32_t origin_y,
                    float pupil_size, float darken) {
  std::size_t count = 0;
  // The product is checked for overflow before it is compared with the span, because all indexing
  // below relies on `count` being the true size.
  if (width == 0 || height == 0 || __builtin_mul_overflow(width, height, &count)) return 0;
  if (pixels.size() < count) return 0;
  const float R = radius(pupil_size);
  const float k = strength(darken);

  // The disc test: the pixel's offset from the click, in saturating 32-bit arithmetic.
  const auto offset = [&](std::size_t col, std::size_t row) {
    const std::int32_t x = sat32(std::int64_t{origin_x} + static_cast<std::int64_t>(col));
    const std::int32_t y = sat32(std::int64_t{origin_y} + static_cast<std::int64_t>(row));
    return std::array<std::int32_t, 2>{sat32(std::int64_t{x} - click_x), sat32(std::int64_t{y} - click_y)};
  };
  // Used both to find candidates and to limit the darkening, so the blurred mask cannot act
  // outside the disc.
  const auto in_disc = [&](const std::array<std::int32_t, 2>& d) {
    const float h = std::hypot(static_cast<float>(d[0]), static_cast<float>(d[1]));
    return std::isfinite(h) && h <= R;
  };

  // Candidates in the disc and the nearest of them as the seed (first in row order on a tie).
  std::vector<std::uint8_t> candidate(count, 0);
  std::optional<std::size_t> seed;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::size_t row = 0; row < height; ++row)
    for (std::size_t col = 0; col < width; ++col) {
      const std::size_t i = row * width + col;
      const auto d = offset(col, row);
      if (!in_disc(d) || !is_candidate(pixels[i])) continue;
      candidate[i] = 1;
      const std::int64_t dx = d[0], dy = d[1];
      std::int64_t dist = 0;
      if (__builtin_add_overflow(dx * dx, dy * dy, &dist)) dist = std::numeric_limits<std::int64_t>::max();
      if (!seed || dist < best) {
        seed = i;
        best = dist;
      }
    }
  if (!seed) return 0;

  // The candidates 4-connected to the seed.
  std::vector<std::uint8_t> region(count, 0);
  std::vector<std::size_t> stack{*seed};
  region[*seed] = 1;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const std::size_t row = i / width, col = i % width;
    const auto visit = [&](std::size_t j) {
      // A pixel is marked when it is pushed, not when it is popped, so it enters the stack at most
      // once.
      if (candidate[j] != 0 && region[j] == 0) {
        region[j] = 1;
        stack.push_back(j);
      }
    };
    // The column tests stop i - 1 and i + 1 from running on into the neighbouring row.
    if (col > 0) visit(i - 1);
    if (col + 1 < width) visit(i + 1);
    if (row > 0) visit(i - width);
    if (row + 1 < height) visit(i + width);
  }

  // The core: the region eroded by a 3 x 3 square; the window's border never belongs to it.
  std::vector<float> core(count, 0.0f);
  // A 5 x 5 patch keeps a 3 x 3 core, while one less than 3 pixels wide or high keeps none and
  // nothing is darkened. Writing the bound as row + 1 < height avoids unsigned wrap-around in
  // small windows.
  for (std::size_t row = 1; row + 1 < height; ++row)
    for (std::size_t col = 1; col + 1 < width; ++col) {
      bool all = true;
      for (std::size_t y = row - 1; y <= row + 1 && all; ++y)
        for (std::size_t x = col - 1; x <= col + 1 && all; ++x) all = region[y * width + x] != 0;
      if (all) core[row * width + col] = 1.0f;
    }

  // The feathered mask: the core blurred along each row, then along each column of that,
  // positions outside the window clamped to its border.
  const std::array<float, 2 * kReach + 1> w = feather_weights();
  // Works in signed numbers because the position plus a negative step may fall below 0.
  const auto clamped = [](std::size_t at, int step, std::size_t size) {
    const std::int64_t v = static_cast<std::int64_t>(at) + step;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(size) - 1));
  };
  // The second pass must read the finished first pass, hence the separate buffer. Two passes of 7
  // weights equal a 7 x 7 blur, and the mask can reach 2 pixels beyond the region.
  std::vector<float> rows(count, 0.0f);
  for (std::size_t row = 0; row < height; ++row)
    for (std::size_t col = 0; col < width; ++col) {
      float sum = 0.0f;
      for (int t = -kReach; t <= kReach; ++t)
        sum += w[static_cast<std::size_t>(t + kReach)] * core[row * width + clamped(col, t, width)];
      rows[row * width + col] = sum;
    }
  std::vector<float> feather(count, 0.0f);
  for (std::size_t row = 0; row < height; ++row)
    for (std::size_t col = 0; col < width; ++col) {
      float sum = 0.0f;
      for (int t = -kReach; t <= kReach; ++t)
        sum += w[static_cast<std::size_t>(t + kReach)] * rows[clamped(row, t, height) * width + col];
      feather[row * width + col] = sum;
    }

  // Darkening under the mask.
  std::uint32_t changed = 0;
  for (std::size_t row = 0; row < height; ++row)
    for (std::size_t col = 0; col < width; ++col) {
      const std::size_t i = row * width + col;
      std::array<float, 4>& p = pixels[i];
      const float r = p[0], g = p[1], b = p[2];
      // The blurred mask may cover bright glints that were never candidates, so the highlight
      // limit is applied again to leave them as they are. A NaN luma is skipped too.
      if (!in_disc(offset(col, row)) || !(detection_luma(r, g, b) < kHighlight)) continue;
      const float m = std::clamp(feather[i], 0.0f, 1.0f) * k;
      if (!(m > kMinMask)) continue;
      // Red is pulled towards the mean of green and blue, then all three are dimmed by up to 45 %.
      // With m = 1, (0.8, 0.2, 0.2) becomes 0.11 in every channel; with m = 0.5 it becomes
      // (0.3875, 0.155, 0.155).
      const float s = 1.0f - 0.45f * m;
      const float nr = (r + m * ((g + b) * 0.5f - r)) * s;
      const float ng = g * s;
      const float nb = b * s;
      if (!std::isfinite(nr) || !std::isfinite(ng) || !std::isfinite(nb)) continue;
      // A pixel that would barely move in any channel, such as a black one, is neither written nor
      // counted.
      if (!(std::fabs(nr - r) >= kMinChange || std::fabs(ng - g) >= kMinChange || std::fabs(nb - b) >= kMinChange))
        continue;
      p[0] = nr;
      p[1] = ng;
      p[2] = nb;
      if (changed != std::numeric_limits<std::uint32_t>::max()) ++changed;
    }
  return changed;
}

}  // namespace brevanto::redeye
