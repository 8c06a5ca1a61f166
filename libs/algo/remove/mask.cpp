/*
 * Measures, grows and closes byte masks with plain raster passes and a flood fill. The three
 * public functions share no state, and each checks the mask's length before indexing, because
 * every later offset relies on width x height being the true size. Results are built in fresh
 * buffers and the input mask is only read.
 */
#include "algo/remove/mask.hpp"

#include <algorithm>
#include <limits>

namespace brevanto::remove {

namespace {

// The pixel count of a width x height mask, or nothing when the product overflows or the
// mask has another length.
bool rm_sized(std::size_t width, std::size_t height, std::size_t length, std::size_t& n) {
  if (__builtin_mul_overflow(width, height, &n)) return false;
  return n == length;
}

}  // namespace

std::uint32_t hole_radius(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask) {
  std::size_t n = 0;
  if (!rm_sized(width, height, mask.size(), n) || n == 0) return 0;
  constexpr std::uint32_t kFar = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = mask[i] != 0 ? kFar : 0;
  // Saturates, because adding 1 to `kFar` would wrap to 0 and make an unreached pixel look unset.
  auto step = [](std::uint32_t v) { return v == kFar ? kFar : v + 1; };
  // Forward: left, upper-left, upper, upper-right.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      std::uint32_t v = d[i];
      if (v == 0) continue;
      // Neighbours beyond the picture are skipped, not counted as unset, so a hole touching the
      // border is measured from its inner side only: the row 0 1 1 1 has radius 3.
      if (x > 0) v = std::min(v, step(d[i - 1]));
      if (y > 0) {
        const std::size_t u = i - width;
        if (x > 0) v = std::min(v, step(d[u - 1]));
        v = std::min(v, step(d[u]));
        if (x + 1 < width) v = std::min(v, step(d[u + 1]));
      }
      d[i] = v;
    }
  // Backward: right, lower-right, lower, lower-left.
  std::uint32_t best = 0;
  // The forward pass knows only distances from above and the left; this one brings in the other
  // side. The row 0 1 1 1 0 is 0 1 2 3 0 after the first pass and 0 1 2 1 0 after this one, so the
  // answer is 2.
  for (std::size_t k = n; k-- > 0;) {
    const std::size_t x = k % width, y = k / width;
    std::uint32_t v = d[k];
    if (v != 0) {
      if (x + 1 < width) v = std::min(v, step(d[k + 1]));
      if (y + 1 < height) {
        const std::size_t b = k + width;
        if (x + 1 < width) v = std::min(v, step(d[b + 1]));
        v = std::min(v, step(d[b]));
        if (x > 0) v = std::min(v, step(d[b - 1]));
      }
      d[k] = v;
    }
    if (mask[k] != 0) best = std::max(best, v);
  }
  return best;
}

std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                 std::size_t radius) {
  std::size_t n = 0;
  std::vector<std::uint8_t> copy(mask.begin(), mask.end());
  if (radius == 0 || !rm_sized(width, height, mask.size(), n) || n == 0) return copy;
  // One axis: out[k] = 1 where any of in[k - radius .. k + radius] (clipped) is set, for
  // `count` lines of `length` elements `step` apart, lines starting `line` apart.
  auto pass = [radius](const std::uint8_t* in, std::uint8_t* out, std::size_t lines, std::size_t line,
                       std::size_t length, std::size_t step) {
    for (std::size_t l = 0; l < lines; ++l) {
      const std::uint8_t* a = in + l * line;
      std::uint8_t* o = out + l * line;
      std::size_t sum = 0;
      // The window of element 0 before its first move: [0, radius - 1] clipped.
      for (std::size_t k = 0; k < std::min(radius, length); ++k) sum += a[k * step] != 0;
      for (std::size_t k = 0; k < length; ++k) {
        if (k + radius < length) sum += a[(k + radius) * step] != 0;
        if (k > radius) sum -= a[(k - radius - 1) * step] != 0;
        o[k * step] = sum != 0 ? 1 : 0;
      }
    }
  };
  std::vector<std::uint8_t> rows(n), out(n);
  pass(mask.data(), rows.data(), height, width, width, 1);
  // Runs down the columns by swapping the roles of line and step. It must read `rows`, not the
  // mask, so that the sideways growth is spread vertically too and the corners of the square are
  // filled.
  pass(rows.data(), out.data(), width, 1, height, width);
  return out;
}

std::vector<std::uint8_t> close_loops(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask) {
  std::size_t n = 0;
  // The zero sizes must leave here, since `height - 1` and `width - 1` below would wrap.
  if (width == 0 || height == 0 || !rm_sized(width, height, mask.size(), n)) return {mask.begin(), mask.end()};
  std::vector<std::uint8_t> outside(n, 0);
  std::vector<std::size_t> stack;
  // Marks a pixel when it is pushed, not when it is popped, so each enters the stack at most once.
  // That also makes the corners, offered twice by the border loops, harmless.
  auto seed = [&](std::size_t i) {
    if (mask[i] != 0 || outside[i] != 0) return;
    outside[i] = 1;
    stack.push_back(i);
  };
  for (std::size_t x = 0; x < width; ++x) seed(x), seed((height - 1) * width + x);
  for (std::size_t y = 0; y < height; ++y) seed(y * width), seed(y * width + width - 1);
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const std::size_t x = i % width, y = i / width;
    // Only the four side neighbours are followed. In a 3 x 3 mask with just the four edge middles
    // set, the corners are outside, but the flood cannot slip diagonally to the centre, so the
    // centre ends up set.
    if (x > 0) seed(i - 1);
    if (x + 1 < width) seed(i + 1);
    if (y > 0) seed(i - width);
    if (y + 1 < height) seed(i + width);
  }
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = outside[i] == 0 ? 1 : 0;
  return out;
}

}  // namespace brevanto::remove
