// The membrane solver: a hole list of pixel indices with their neighbour sets, Gauss-Seidel
// over-relaxation in place, and a coarse-to-fine chain of levels halving each side.
#include "algo/inpaint/membrane.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.hpp"
#include "base/parallel.hpp"

namespace brevanto::poisson {

namespace {

// Channels of images below this many pixels are solved one after another.
constexpr std::size_t kParallelPixels = 4096;

// One hole pixel with its usable neighbours worked out once, so that the sweeps need no
// coordinates or border tests. The 32-bit index is why sor asserts a limit on the pixel count.
struct HoleEntry {
  std::uint32_t index;
  std::uint8_t neighbours;  // bit 0 left, 1 right, 2 up, 3 down present
};

// An unset check counts as not cancelled, so it is tested before it is called.
bool stop(const InterruptCheck& cancelled) { return cancelled && cancelled(); }

// Solves `channels` planes built by make(c, plane) and writes channel c of every pixel of
// the zeroed output from its plane; sequential below kParallelPixels pixels.
template <class Make>
std::vector<float> solve_channels(std::size_t width, std::size_t height, std::size_t channels, Make&& make) {
  const std::size_t n = width * height;
  std::vector<float> out(n * channels, 0.0f);
  // Each channel has its own zeroed plane and writes only the samples i * channels + c, so the
  // tasks share no output element and need no lock.
  auto one = [&](std::size_t c) {
    std::vector<float> plane(n);
    make(c, std::span<float>(plane));
    for (std::size_t i = 0; i < n; ++i) out[i * channels + c] = plane[i];
  };
  if (n < kParallelPixels) {
    for (std::size_t c = 0; c < channels; ++c) one(c);
  } else {
    parallel::for_each_index(channels, 1, one);
  }
  return out;
}

}  // namespace

// Updates in place and in raster order: a pixel reads the new values of its left and upper
// neighbours and the old ones of its right and lower neighbours. Known pixels are read but never
// listed, so they stay fixed as the boundary.
void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::span<float> plane,
         unsigned limit, const InterruptCheck& cancelled, float omega) {
  const std::size_t n = width * height;
  BREVANTO_ASSERT(mask.size() == n && plane.size() == n, "membrane plane and mask must be width x height");
  BREVANTO_ASSERT(n <= std::numeric_limits<std::uint32_t>::max(), "a membrane plane holds at most 2^32 pixels");
  std::vector<HoleEntry> holes;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i] == 0) continue;
    const std::size_t x = i % width, y = i / width;
    // Neighbours beyond the image edge are left out of the mean, which makes the border free. In a
    // plane larger than one pixel each way, the top left corner gets 2 | 8 = 10 and averages two
    // pixels.
    std::uint8_t set = 0;
    if (x > 0) set |= 1;
    if (x + 1 < width) set |= 2;
    if (y > 0) set |= 4;
    if (y + 1 < height) set |= 8;
    holes.push_back({static_cast<std::uint32_t>(i), set});
  }
  float* p = plane.data();
  for (unsigned k = 0;;) {
    if (stop(cancelled)) return;
    ++k;
    float m = 0.0f;
    for (const HoleEntry& e : holes) {
      const std::size_t i = e.index;
      float s;
      float count;
      // Interior pixels skip the bit tests; the terms add in the same order as below: left, right,
      // up, down.
      if (e.neighbours == 15) {
        s = ((p[i - 1] + p[i + 1]) + p[i - width]) + p[i + width];
        count = 4.0f;
      } else {
        s = 0.0f;
        int c = 0;
        if (e.neighbours & 1) s += p[i - 1], ++c;
        if (e.neighbours & 2) s += p[i + 1], ++c;
        if (e.neighbours & 4) s += p[i - width], ++c;
        if (e.neighbours & 8) s += p[i + width], ++c;
        // Only a 1 x 1 plane has a pixel without neighbours; skipping it avoids 0 / 0.
        if (c == 0) continue;
        count = static_cast<float>(c);
      }
      // Steps past the neighbour mean when omega is above 1: with p = 0.2, a mean of 0.6 and omega
      // 1.85 the change is 0.74, giving 0.94.
      const float change = (s / count - p[i]) * omega;
      p[i] += change;
      const float a = std::fabs(change);
      // A NaN change sticks, so that it never ends the loop before the limit.
      if (std::isnan(a) || a > m) m = a;
    }
    if (m < 2e-5f || k >= limit) return;
  }
}

// Recursive: averages the plane down to half size, solves that, interpolates the answer into the
// holes as a first guess and smooths it with sor. A cancelled call returns nothing to tell it
// apart, so the caller must poll again before using the plane.
void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::span<float> plane,
               unsigned depth, const InterruptCheck& cancelled) {
  if (stop(cancelled) || mask.empty()) return;
  const std::size_t n = width * height;
  BREVANTO_ASSERT(mask.size() == n && plane.size() == n, "membrane plane and mask must be width x height");
  std::size_t hole_count = 0;
  // The sum equals the number of holes because mask bytes are 0 or 1.
  for (std::uint8_t b : mask) hole_count += b;
  if (hole_count == 0) return;
  float known_sum = 0.0f;
  std::size_t known = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (mask[i] == 0) known_sum += plane[i], ++known;
  // Without a known pixel there is no boundary to solve from and the mean below would divide by
  // zero.
  if (known == 0) return;

  if (depth > 15 || width < 8 || height < 8 || hole_count <= 64) {
    const float mean = known_sum / static_cast<float>(known);
    for (std::size_t i = 0; i < n; ++i)
      if (mask[i] != 0) plane[i] = mean;
    sor(width, height, mask, plane, 2000, cancelled, 1.85f);
    return;
  }

  // Restriction: a coarse cell is known with the mean of its known fine pixels.
  const std::size_t cw = width - width / 2, ch = height - height / 2;
  std::vector<std::uint8_t> cmask(cw * ch, 1);
  std::vector<float> cplane(cw * ch, 0.0f);
  for (std::size_t cy = 0; cy < ch; ++cy)
    for (std::size_t cx = 0; cx < cw; ++cx) {
      float sum = 0.0f;
      int count = 0;
      for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the column and bit 1 the row of the 2 x 2 block.
        const std::size_t x = 2 * cx + (k & 1), y = 2 * cy + (k >> 1);
        if (x >= width || y >= height) continue;
        const std::size_t i = y * width + x;
        if (mask[i] == 0) sum += plane[i], ++count;
      }
      // One known pixel is enough to make the cell known, so holes shrink on the way down. If none
      // is left, the recursive call returns at once and cplane already holds usable values
      // throughout.
      if (count > 0) {
        cmask[cy * cw + cx] = 0;
        cplane[cy * cw + cx] = sum / static_cast<float>(count);
      }
    }
  solve_rec(cw, ch, cmask, cplane, depth + 1, cancelled);

  // Prolongation: bilinear from the solved coarse plane (its known cells included) into
  // the fine hole pixels.
  const float cwm = static_cast<float>(cw - 1), chm = static_cast<float>(ch - 1);
  for (std::size_t y = 0; y < height; ++y) {
    // Maps pixel centres between the grids: row 3 falls at 1.25, a quarter of the way from coarse
    // row 1 to row 2. Row 0 would fall at -0.25 and is clamped to 0.
    const float fy = std::clamp((static_cast<float>(y) + 0.5f) * 0.5f - 0.5f, 0.0f, chm);
    const std::size_t y0 = static_cast<std::size_t>(std::floor(fy));
    const std::size_t y1 = std::min(y0 + 1, ch - 1);
    const float ty = fy - static_cast<float>(y0);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      if (mask[i] == 0) continue;
      const float fx = std::clamp((static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, 0.0f, cwm);
      const std::size_t x0 = static_cast<std::size_t>(std::floor(fx));
      const std::size_t x1 = std::min(x0 + 1, cw - 1);
      const float tx = fx - static_cast<float>(x0);
      const float c00 = cplane[y0 * cw + x0], c10 = cplane[y0 * cw + x1];
      const float c01 = cplane[y1 * cw + x0], c11 = cplane[y1 * cw + x1];
      const float a = c00 + tx * (c10 - c00);
      const float b = c01 + tx * (c11 - c01);
      plane[i] = a + ty * (b - a);
    }
  }
  // Few sweeps suffice here because the coarse solve has already spread the boundary values across
  // the hole; these mainly smooth local error.
  sor(width, height, mask, plane, 30, cancelled, 1.7f);
}

// Dereferencing the result relies on the check passed here never answering true.
std::vector<float> membrane_fill(std::size_t width, std::size_t height, std::size_t channels,
                                 std::span<const float> values, std::span<const std::uint8_t> mask) {
  return *membrane_fill_with(width, height, channels, values, mask, interrupt::never().cancelled);
}

// From kParallelPixels pixels on, the channel tasks poll the same check, so it must allow calls
// from several threads at once.
std::expected<std::vector<float>, interrupt::Cancelled> membrane_fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> values,
    std::span<const std::uint8_t> mask, const InterruptCheck& cancelled) {
  if (stop(cancelled)) return std::unexpected(interrupt::Cancelled{});
  const std::size_t n = width * height;
  BREVANTO_ASSERT(mask.size() == n, "membrane mask must be width x height");
  BREVANTO_ASSERT(values.size() >= n * channels, "membrane values must hold width x height x channels");
  std::vector<float> out = solve_channels(width, height, channels, [&](std::size_t c, std::span<float> plane) {
    // Holes start at 0, and that is what remains when the mask has no known pixel.
    for (std::size_t i = 0; i < n; ++i) plane[i] = mask[i] == 0 ? values[i * channels + c] : 0.0f;
    solve_rec(width, height, mask, plane, 0, cancelled);
  });
  // A solve stopped halfway leaves a partial plane, so this poll must still see the cancellation
  // for the output to be dropped.
  if (stop(cancelled)) return std::unexpected(interrupt::Cancelled{});
  return out;
}

std::vector<float> seamless_clone(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> source, std::span<const float> target,
                                  std::span<const std::uint8_t> mask) {
  const std::size_t n = width * height;
  BREVANTO_ASSERT(source.size() == n * channels, "seamless clone source must be width x height x channels");
  BREVANTO_ASSERT(target.size() == source.size(), "seamless clone target must match the source");
  BREVANTO_ASSERT(mask.size() == n, "seamless clone mask must be width x height");
  const InterruptCheck& never = interrupt::never().cancelled;
  return solve_channels(width, height, channels, [&](std::size_t c, std::span<float> plane) {
    // The plane carries the difference at known pixels, not the colour, so the solve spreads only
    // the mismatch and the source's detail survives.
    for (std::size_t i = 0; i < n; ++i)
      plane[i] = mask[i] == 0 ? target[i * channels + c] - source[i * channels + c] : 0.0f;
    solve_rec(width, height, mask, plane, 0, never);
    // With a difference of 0.3 all round the hole, a source sample of 0.4 becomes about 0.7. With
    // no known pixel the difference stays 0 and the source is pasted unchanged.
    for (std::size_t i = 0; i < n; ++i)
      plane[i] = mask[i] == 0 ? target[i * channels + c] : source[i * channels + c] + plane[i];
  });
}

}  // namespace brevanto::poisson
