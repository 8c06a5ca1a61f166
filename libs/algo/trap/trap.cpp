/*
 * Dilates each of the four inks into a plane of its own, then raises the inked pixels to the
 * neighbourhood maxima found there. trap checks the sizes, picks one of two dilation routes by
 * radius, and merges only once all four planes exist, so the maxima come from unmodified samples.
 * Both routes run a row pass into a temporary and a column pass over it, giving the same values in
 * different layouts.
 */
#include "algo/trap/trap.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/parallel.hpp"

namespace brevanto::trap {

namespace {

// Every maximum starts from 0, so negative samples count as 0.
inline float mx(float a, float b) {
  return b > a ? b : a;
}

// out[i * ostride] = the maximum of max(0, in[j * istride]) over j in i − k .. i + k
// clipped to the line, computed directly.
void line_direct(const float* in, std::size_t istride, float* out, std::size_t ostride,
                 std::size_t n, std::size_t k) {
  for (std::size_t i = 0; i < n; ++i) {
    // The indices are unsigned, so i - k is taken only where it cannot wrap; n must be at least 1
    // for the same reason.
    const std::size_t lo = i >= k ? i - k : 0, hi = std::min(i + k, n - 1);
    float m = 0.0f;
    for (std::size_t j = lo; j <= hi; ++j) m = mx(m, in[j * istride]);
    out[i * ostride] = m;
  }
}

// The running-maximum line: prefix maxima from the start of each block of 2k + 1, suffix
// maxima to the end of the block (or line), and the window as the larger of the two.
void line_running(const float* in, std::size_t istride, float* out, std::size_t ostride,
                  std::size_t n, std::size_t r, std::vector<float>& prefix) {
  // A radius beyond n - 1 already covers the whole line, and cutting it here also keeps 2k + 1
  // small.
  const std::size_t k = std::min(r, n - 1);
  if (k < 3) return line_direct(in, istride, out, ostride, n, k);
  const std::size_t block = 2 * k + 1;
  prefix.resize(n);
  bool negative_zero = false;
  for (std::size_t i = 0; i < n; ++i) {
    const float v = in[i * istride];
    negative_zero = negative_zero || (v == 0.0f && std::signbit(v));
    prefix[i] = i % block == 0 ? mx(0.0f, v) : mx(prefix[i - 1], v);
  }
  if (negative_zero) return line_direct(in, istride, out, ostride, n, k);
  std::vector<float> suffix;
  // The second buffer is optional: if it cannot be allocated, the direct scan gives the same
  // values in more time.
  try {
    suffix.resize(n);
  } catch (const std::bad_alloc&) {
    return line_direct(in, istride, out, ostride, n, k);
  }
  for (std::size_t i = n; i-- > 0;) {
    const float v = in[i * istride];
    suffix[i] = (i + 1) % block == 0 || i + 1 == n ? mx(0.0f, v) : mx(suffix[i + 1], v);
  }
  for (std::size_t i = 0; i < n; ++i) {
    float m;
    // Up to i = k the window starts at 0 and ends at 2k at the latest, inside the first block, so
    // one prefix is exact.
    if (i <= k) {
      m = prefix[std::min(i + k, n - 1)];
    } else {
      const std::size_t lo = i - k, hi = std::min(i + k, n - 1);
      // With k = 3 and n = 12 the blocks hold 7 samples: i = 8 joins suffix[5] (samples 5 and 6)
      // with prefix[11] (7 to 11). At i = 11 the cut window 8 to 11 lies within one block, where
      // prefix[11] would also take in sample 7, so suffix[8] stands alone.
      m = i + k >= n - 1 && lo / block == hi / block ? suffix[lo] : mx(suffix[lo], prefix[hi]);
    }
    out[i * ostride] = m;
  }
}

}  // namespace

std::vector<float> dilate_channel_direct(std::span<const float> samples, std::size_t channel,
                                         std::size_t width, std::size_t height,
                                         std::size_t channels, std::size_t r) {
  std::vector<float> tmp(width * height, 0.0f), out(width * height, 0.0f);
  parallel::for_each_index(height, 1, [&](std::size_t y) {
    line_direct(samples.data() + y * width * channels + channel, channels, tmp.data() + y * width,
                1, width, r);
  });
  // Needs the whole first pass, since a window reads up to r rows above and below its own.
  parallel::for_each_index(height, 1, [&](std::size_t y) {
    const std::size_t lo = y >= r ? y - r : 0, hi = std::min(y + r, height - 1);
    float* o = out.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      float m = 0.0f;
      for (std::size_t j = lo; j <= hi; ++j) m = mx(m, tmp[j * width + x]);
      o[x] = m;
    }
  });
  return out;
}

std::vector<float> dilate_channel(std::span<const float> samples, std::size_t channel,
                                  std::size_t width, std::size_t height, std::size_t channels,
                                  std::size_t r) {
  std::vector<float> tmp(width * height, 0.0f), out(width * height, 0.0f);
  parallel::for_ranges(height, 1, [&](std::size_t a, std::size_t b) {
    std::vector<float> prefix;
    for (std::size_t y = a; y < b; ++y)
      line_running(samples.data() + y * width * channels + channel, channels,
                   tmp.data() + y * width, 1, width, r, prefix);
  });
  // Column x fills out[x * height] onwards, so ranges of columns write separate stretches of the
  // plane.
  parallel::for_ranges(width, 1, [&](std::size_t a, std::size_t b) {
    std::vector<float> prefix;
    for (std::size_t x = a; x < b; ++x)
      line_running(tmp.data() + x, width, out.data() + x * height, 1, height, r, prefix);
  });
  return out;
}

void trap(std::span<float> samples, std::size_t width, std::size_t height, std::size_t channels,
          std::size_t trap_width) {
  if (trap_width == 0 || width == 0 || height == 0 || channels < 4) return;
  std::size_t pixels = 0, total = 0;
  // A wrapped product could equal the buffer's length by chance, so overflow is refused before the
  // comparison.
  if (__builtin_mul_overflow(width, height, &pixels) ||
      __builtin_mul_overflow(pixels, channels, &total))
    return;
  if (total != samples.size()) return;
  const bool direct = trap_width <= 2;
  std::vector<float> planes[4];
  for (std::size_t c = 0; c < 4; ++c)
    planes[c] = direct ? dilate_channel_direct(samples, c, width, height, channels, trap_width)
                       : dilate_channel(samples, c, width, height, channels, trap_width);
  parallel::for_each_index(height, 1, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      float* p = samples.data() + (y * width + x) * channels;
      // All four inks are tested before one is written; the negated form makes a NaN count as no
      // ink.
      if (!(p[0] > kInkThreshold || p[1] > kInkThreshold || p[2] > kInkThreshold ||
            p[3] > kInkThreshold))
        continue;
      // The index must follow the layout of the route chosen above.
      const std::size_t at = direct ? y * width + x : x * height + y;
      for (std::size_t c = 0; c < 4; ++c) p[c] = mx(p[c], planes[c][at]);
    }
  });
}

}  // namespace brevanto::trap
