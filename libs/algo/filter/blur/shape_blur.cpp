/*
 * Averages an image over a shape at a cost per pixel that grows with the shape's row spans and not
 * with its area. Prepared::create tests a grid of pixels with shape_inside and stores the hits as
 * horizontal spans with their total count. checked_run then builds prefix sums for each image row
 * and channel, reads each span as the difference of two entries, and divides by that count.
 * shape_blur chains the two steps. The limits held per thread are separate from this path:
 * checked_run obeys only those passed to it.
 */
#include "algo/filter/blur/shape_blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "algo/filter/core/fxutil.hpp"

namespace brevanto {

namespace blur2 {

namespace {

// The star's ten corners (angles -90 + 36 k degrees, distances 1 and 0.42), as floats.
constexpr std::array<std::array<float, 2>, 10> kStar{{
    {-4.371139e-8f, -1.0f},
    {0.24686979f, -0.33978713f},
    {0.95105654f, -0.309017f},
    {0.39944375f, 0.12978713f},
    {0.58778524f, 0.809017f},
    {-1.8358783e-8f, 0.42f},
    {-0.5877852f, 0.809017f},
    {-0.39944375f, 0.12978704f},
    {-0.95105654f, -0.30901697f},
    {-0.24686988f, -0.33978707f},
}};

}  // namespace

// Square accepts all points, and Cross has no end to its arms, so their outer edge is the grid
// that create scans. At radius 2.5 that grid runs from -3 to 3, which makes the square 7 pixels
// wide.
bool shape_inside(BlurShape shape, float x, float y) {
  switch (shape) {
    case BlurShape::Circle: return x * x + y * y <= 1.0f;
    case BlurShape::Ring: {
      const float d = x * x + y * y;
      // Compares squared distances, so 0.36 means a hole of radius 0.6.
      return d >= 0.36f && d <= 1.0f;
    }
    case BlurShape::Square: return true;
    case BlurShape::Diamond: return std::abs(x) + std::abs(y) <= 1.0f;
    case BlurShape::Triangle: return y <= 0.75f && std::abs(x) <= (y + 1.0f) / 1.75f;
    case BlurShape::Hexagon: {
      // Folds the direction into one 60 degree sector, as the six sides are alike. fmod keeps the
      // sign of atan2, hence the correction for negative angles.
      float a = std::fmod(std::atan2(y, x), 1.0471976f);
      if (a < 0.0f) a += 1.0471976f;
      // The distance to the side in this direction: 1 at a corner, where a is 0, and 0.866 at the
      // middle of the side, 30 degrees on.
      return std::sqrt(x * x + y * y) <= 0.8660254f / std::cos(a - 0.5235988f);
    }
    case BlurShape::Star: {
      bool inside = false;
      for (std::size_t i = 0, j = kStar.size() - 1; i < kStar.size(); j = i++) {
        const float xi = kStar[i][0], yi = kStar[i][1], xj = kStar[j][0], yj = kStar[j][1];
        // Counts edges crossed to the right of the point; an odd number means inside. An edge
        // counts only when its ends fall on different sides of y, so a level edge is skipped and
        // yj - yi cannot be 0 in the division.
        if ((y < yi) != (y < yj) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) inside = !inside;
      }
      return inside;
    }
    case BlurShape::Heart: {
      const float xx = (1.2f * x) * (1.2f * x);
      // Flips y, which points down in the image, and shifts the curve, so that its lobes are at
      // the top.
      const float yy = 0.15f - 1.2f * y;
      const float c = xx + yy * yy - 1.0f;
      return c * (c * c) - yy * (yy * (xx * yy)) <= 0.0f;
    }
    case BlurShape::Cross: return std::fmin(std::abs(x), std::abs(y)) <= 0.3f;
  }
  return false;
}

std::vector<float> shape_blur(const image::Image& image, const Rect& rect, bool alpha,
                              BlurShape shape, float radius) {
  auto run = shape_blur::Prepared::create(shape, radius).checked_run(image, rect, alpha);
  return run ? std::move(*run) : std::vector<float>{};
}

}  // namespace blur2

namespace shape_blur {

namespace {
// One copy for each thread, so a guard in one thread leaves the others at their defaults.
thread_local Limits shape_test_limits{};
}  // namespace

namespace detail {
// The old limits are saved before the body overwrites them, so nested guards restore correctly
// when destroyed in reverse order.
LimitsGuard::LimitsGuard(const Limits& limits) : previous_(shape_test_limits) { shape_test_limits = limits; }
LimitsGuard::~LimitsGuard() { shape_test_limits = previous_; }
Limits current_limits() { return shape_test_limits; }
}  // namespace detail

Prepared Prepared::create(BlurShape shape, float radius) {
  float r = radius;
  if (!std::isfinite(r) || r < 0.0f) r = 0.0f;
  if (r > 1000.0f) r = 1000.0f;
  Prepared p;
  // The single-pixel shape, matching the default count of 1; both early returns below rely on it.
  p.spans.spans = {{0, 0, 0}};
  if (r < 0.5f) return p;
  const std::int32_t big_r = static_cast<std::int32_t>(std::ceil(r));
  std::vector<blur2::Span> spans;
  double count = 0;
  for (std::int32_t dy = -big_r; dy <= big_r; ++dy) {
    // Reset for each row so that a span cannot run on into the next. A gap closes it as well: the
    // middle row of a ring of radius 4 yields -4..-3 and 3..4.
    bool open = false;
    for (std::int32_t dx = -big_r; dx <= big_r; ++dx) {
      const bool in = blur2::shape_inside(shape, static_cast<float>(dx) / r, static_cast<float>(dy) / r);
      if (in) {
        count += 1;
        if (open) spans.back().x1 = dx;
        else spans.push_back({dy, dx, dx});
      }
      open = in;
    }
  }
  // Reached by a ring of radius 0.5: the scan sees only distances of 0 or at least 2 radii, and
  // none lies in the band.
  if (count == 0) return p;
  p.spans.spans = std::move(spans);
  p.spans.count = count;
  return p;
}

std::expected<std::vector<float>, std::string> Prepared::checked_run(const image::Image& image,
                                                                      const Rect& rect, bool alpha,
                                                                      const Limits& limits) const {
  const std::size_t c = image.channels;
  // Comes before the channel check, so an empty rectangle succeeds even for an image with no
  // channels.
  if (rect.is_empty()) return std::vector<float>{};
  if (c == 0 || c > 8)
    return std::unexpected("Shape Blur handles 1 to 8 channels, not " + std::to_string(c));
  const std::uint64_t iw = image.width(), ih = image.height();
  if (image.samples.size() != iw * ih * c)
    return std::unexpected(std::string("Shape Blur was given a malformed image"));
  const std::uint64_t w = static_cast<std::uint64_t>(rect.width()), h = static_cast<std::uint64_t>(rect.height());
  std::uint64_t out_n = 0, prefix_n = 0;
  if (__builtin_mul_overflow(w * h, std::uint64_t{c}, &out_n) || out_n > limits.max_samples)
    return std::unexpected("Shape Blur would make more than " + std::to_string(limits.max_samples) +
                           " output samples");
  if (__builtin_mul_overflow(std::uint64_t{c} * (iw + 1), ih, &prefix_n) || prefix_n > limits.max_prefix)
    return std::unexpected("Shape Blur would make more than " + std::to_string(limits.max_prefix) +
                           " prefix entries");
  // Divides the limit instead of multiplying the count, which could overflow.
  const auto reserve_ok = [&](std::uint64_t n, std::uint64_t size) { return n <= limits.max_buffer_bytes / size; };
  std::vector<double> prefix, acc;
  std::vector<float> out;
  try {
    if (!reserve_ok(prefix_n, 8) || !reserve_ok(out_n, 4) || !reserve_ok(w * c, 8)) throw std::bad_alloc();
    prefix.resize(prefix_n);
    out.resize(out_n);
    acc.resize(w * c);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory for Shape Blur"));
  }
  // 1. Row prefix sums, channel by channel: prefix[(row * c + k) * (iw + 1) + col].
  const bool premul = alpha && c > 1;
  for (std::uint64_t y = 0; y < ih; ++y) {
    const float* row = image.samples.data() + y * iw * c;
    for (std::size_t k = 0; k < c; ++k) {
      double* e = prefix.data() + (y * c + k) * (iw + 1);
      // The leading 0 lets a span starting at column 0 use the same subtraction. A row of 2, 3, 5
      // becomes 0, 2, 5, 10, so columns 1 to 2 sum to 10 - 2 = 8.
      e[0] = 0.0;
      for (std::uint64_t x = 0; x < iw; ++x) {
        const float* px = row + x * c;
        const double v = premul && k + 1 < c ? double{px[k] * px[c - 1]} : double{px[k]};
        e[x + 1] = e[x] + v;
      }
    }
  }
  // 2. Each output row: every span whose image row exists, over the whole output row.
  const std::int64_t iw64 = static_cast<std::int64_t>(iw);
  for (std::uint64_t j = 0; j < h; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const std::int64_t y = rect.y0 + static_cast<std::int64_t>(j);
    for (const blur2::Span& s : spans.spans) {
      const std::int64_t iy = y + s.dy - image.rect.y0;
      // A skipped row adds nothing, yet its pixels stay in the count, so the mean falls toward 0
      // near the image's edge.
      if (iy < 0 || iy >= static_cast<std::int64_t>(ih)) continue;
      for (std::uint64_t i = 0; i < w; ++i) {
        const std::int64_t x = rect.x0 + static_cast<std::int64_t>(i) - image.rect.x0;
        // Clamping cuts a span to the image: columns -3 to 1 give lo = 0 and hi = 2. A span wholly
        // outside gets equal ends and adds 0.
        const std::uint64_t lo = static_cast<std::uint64_t>(std::clamp<std::int64_t>(x + s.x0, 0, iw64));
        const std::uint64_t hi = static_cast<std::uint64_t>(std::clamp<std::int64_t>(x + s.x1 + 1, 0, iw64));
        for (std::size_t k = 0; k < c; ++k) {
          const double* e = prefix.data() + (static_cast<std::uint64_t>(iy) * c + k) * (iw + 1);
          acc[i * c + k] += e[hi] - e[lo];
        }
      }
    }
    float* o = out.data() + j * w * c;
    for (std::size_t q = 0; q < w * c; ++q) o[q] = static_cast<float>(acc[q] / spans.count);
    if (premul)
      for (std::uint64_t i = 0; i < w; ++i) fxutil::unpremul_px({o + i * c, c}, true);
  }
  return out;
}

}  // namespace shape_blur

}  // namespace brevanto
