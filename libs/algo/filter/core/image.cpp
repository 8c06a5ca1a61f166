/*
 * Copies rectangles of a Surface into float images, cuts windows out of them and samples them
 * between pixels. Samples are interleaved row by row, and an image remembers its rectangle in
 * surface coordinates, so the methods take absolute positions and subtract the rectangle's origin.
 * The two try_ readers return allocation failures, while read_clamped asserts that there was none.
 * sample tries the inline sampler first and otherwise builds its result from get_edge, which
 * applies the edge mode.
 */
#include "algo/filter/core/image.hpp"

#include "algo/filter/core/image_sample.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "raster/surface.hpp"

namespace brevanto::image {

namespace {

// Bounds are inclusive, so callers pass the last valid index, not the end of the range.
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::min(std::max(v, lo), hi);
}

// Euclidean remainder.
std::int64_t wrap(std::int64_t v, std::int64_t n) {
  // In C++ the remainder takes the sign of the dividend: -1 % 5 is -1, which becomes 4 here. n
  // must be positive.
  const std::int64_t m = v % n;
  return m < 0 ? m + n : m;
}

}  // namespace

std::expected<Image, AllocationError> Image::try_read(const Surface& s, const Rect& rect) {
  // The limits and failures of Surface::try_read_region, into the image's own storage.
  const auto elements = s.try_region_elements(rect);
  if (!elements) return std::unexpected(elements.error());
  Image out{{}, rect, static_cast<std::uint32_t>(s.channels())};
  try {
    out.samples.resize_for_overwrite(*elements);
  } catch (const std::exception&) {
    return std::unexpected(AllocationError::out_of_memory(*elements * sizeof(float)));
  }
  // Every sample written: the block may be a kept one holding another run's bytes.
  s.read_region_into(rect, std::span<float>(out.samples));
  return out;
}

std::expected<Image, AllocationError> Image::try_read_clamped(const Surface& s,
                                                             const Rect& rect,
                                                             const Rect& clip) {
  // Only the part inside the clip is read from the surface; the rest of the result repeats its
  // border pixels.
  const Rect inner = Rect::intersect(rect, clip);
  const bool sticks_out =
      rect.x0 < clip.x0 || rect.y0 < clip.y0 || rect.x1 > clip.x1 || rect.y1 > clip.y1;
  // With no overlap there is no border pixel to repeat, so the rectangle is read as it stands,
  // just as when it lies wholly within the clip.
  if (inner.is_empty() || !sticks_out) return try_read(s, rect);
  auto in = s.try_read_region(inner);
  if (!in) return std::unexpected(in.error());
  const std::size_t ch = s.channels();
  const auto total = checked_mul3(ch, static_cast<std::size_t>(rect.width()),
                                  static_cast<std::size_t>(rect.height()));
  // Below 2^60 floats the size in bytes stays under 2^62, so the multiplication by sizeof(float)
  // can't overflow.
  if (!total || *total >= (std::size_t{1} << 60))
    return std::unexpected(AllocationError::too_large());
  Image out{{}, rect, static_cast<std::uint32_t>(ch)};
  try {
    out.samples.resize_for_overwrite(*total);  // every sample is written below
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(*total * sizeof(float)));
  }
  const std::size_t iw = static_cast<std::size_t>(inner.width());
  float* dst = out.samples.data();
  for (std::int64_t y = rect.y0; y < rect.y1; ++y) {
    // With a clip starting at 0, rows -2, -1 and 0 all map to source row 0; past the far side the
    // last row repeats.
    const std::size_t sy = static_cast<std::size_t>(clamp64(y, inner.y0, inner.y1 - 1) - inner.y0);
    const float* row = in->data() + sy * iw * ch;
    for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
      const std::size_t sx =
          static_cast<std::size_t>(clamp64(x, inner.x0, inner.x1 - 1) - inner.x0);
      std::copy_n(row + sx * ch, ch, dst);
      // dst moves straight through the block, so the loops must visit pixels row by row, left to
      // right, to match the layout the other methods index.
      dst += ch;
    }
  }
  return out;
}

Image Image::read_clamped(const Surface& s, const Rect& rect, const Rect& clip) {
  auto r = try_read_clamped(s, rect, clip);
  BREVANTO_ASSERT(r.has_value(), "filter image allocation failed");
  return std::move(*r);
}

std::vector<float> Image::crop(const Rect& r) const {
  const std::size_t ch = channels;
  const std::size_t w = static_cast<std::size_t>(r.width());
  const std::size_t h = static_cast<std::size_t>(r.height());
  // A rectangle the image holds whole: its rows appended to reserved room (the image's own
  // rectangle is its samples as they stand), not copied over zeros.
  if (r == rect) return std::vector<float>(samples.begin(), samples.end());
  // Requires full containment, since every row is copied at its whole width without a check.
  if (!r.is_empty() && ch != 0 && Rect::intersect(r, rect) == r) {
    std::vector<float> out;
    out.reserve(ch * w * h);
    const std::size_t iw = width();
    for (std::int64_t y = r.y0; y < r.y1; ++y) {
      const float* src = samples.data() + (static_cast<std::size_t>(y - rect.y0) * iw +
                                           static_cast<std::size_t>(r.x0 - std::int64_t{rect.x0})) * ch;
      out.insert(out.end(), src, src + w * ch);
    }
    return out;
  }
  // Here the rectangle reaches outside the image, or is empty. The zeros stay wherever the image
  // has no pixels.
  std::vector<float> out(ch * w * h, 0.0f);
  const Rect in = Rect::intersect(r, rect);
  if (in.is_empty() || ch == 0) return out;
  const std::size_t iw = width();
  const std::size_t n = static_cast<std::size_t>(in.width()) * ch;
  for (std::int64_t y = in.y0; y < in.y1; ++y) {
    const float* src = samples.data() +
                       (static_cast<std::size_t>(y - rect.y0) * iw +
                        static_cast<std::size_t>(in.x0 - std::int64_t{rect.x0})) * ch;
    // Source and target offsets differ because each is relative to its own rectangle: for an image
    // starting at x = 0 and a crop starting at -3, copying starts at column 0 of the source and
    // column 3 of the target.
    float* dst = out.data() + (static_cast<std::size_t>(y - r.y0) * w +
                               static_cast<std::size_t>(in.x0 - std::int64_t{r.x0})) * ch;
    std::copy_n(src, n, dst);
  }
  return out;
}

float Image::get_edge(std::int32_t x, std::int32_t y, std::size_t channel, EdgeMode mode,
                      const Rect& area) const {
  // Must precede the modes: an empty area has no edge to clamp to, and wrapping would divide by a
  // width of 0.
  if (area.is_empty()) return 0.0f;
  std::int64_t px = x, py = y;
  if (!area.contains(x, y)) {
    switch (mode) {
      case EdgeMode::Zero:
        return 0.0f;
      case EdgeMode::Clamp:
        px = clamp64(px, area.x0, std::int64_t{area.x1} - 1);
        py = clamp64(py, area.y0, std::int64_t{area.y1} - 1);
        break;
      case EdgeMode::Wrap:
        // For an area from 10 to 15, x = 9 gives 10 + wrap(-1, 5) = 14, the last column.
        px = area.x0 + wrap(px - area.x0, area.width());
        py = area.y0 + wrap(py - area.y0, area.height());
        break;
    }
  }
  // The area may extend beyond the stored rectangle, so the position is tested again after the
  // edge mode has moved it; whatever the image doesn't hold reads as 0.
  if (px < rect.x0 || px >= rect.x1 || py < rect.y0 || py >= rect.y1 || channel >= channels)
    return 0.0f;
  return samples[(static_cast<std::size_t>(py - rect.y0) * width() +
                  static_cast<std::size_t>(px - rect.x0)) * channels + channel];
}

void Image::sample(EdgeMode mode, const Rect& area, bool alpha, std::span<float> out, float x,
                   float y) const {
  // Inside the area and the image every get_edge below would read the stored sample
  // directly: the inline sampler does the same arithmetic through pointers (one instance
  // per channel count; an `out` with extra slots takes the general path).
  if (out.size() == channels) {
    switch (channels) {
      case 1: if (InsideSampler<1>(*this, area).sample(alpha, x, y, out.data())) return; break;
      case 2: if (InsideSampler<2>(*this, area).sample(alpha, x, y, out.data())) return; break;
      case 3: if (InsideSampler<3>(*this, area).sample(alpha, x, y, out.data())) return; break;
      case 4: if (InsideSampler<4>(*this, area).sample(alpha, x, y, out.data())) return; break;
      case 5: if (InsideSampler<5>(*this, area).sample(alpha, x, y, out.data())) return; break;
      default: break;
    }
  }
  std::fill(out.begin(), out.end(), 0.0f);
  // Pixel centres lie at half coordinates: x = 2.25 becomes 1.75, so columns 1 and 2 are blended
  // with weights 0.25 and 0.75.
  const float xs = x - 0.5f, ys = y - 0.5f;
  const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
  const std::int32_t ix = floor_index(std::floor(xs)), iy = floor_index(std::floor(ys));
  // Adding 1 to INT32_MAX would overflow a signed integer, which is undefined, so the neighbour
  // stays on the same index.
  const std::int32_t ix1 = ix == INT32_MAX ? ix : ix + 1, iy1 = iy == INT32_MAX ? iy : iy + 1;
  const struct {
    std::int32_t x, y;
    float w;
  } taps[4] = {{ix, iy, (1 - fx) * (1 - fy)},
               {ix1, iy, fx * (1 - fy)},
               {ix, iy1, (1 - fx) * fy},
               {ix1, iy1, fx * fy}};
  const std::size_t n = std::min<std::size_t>(out.size(), channels);
  if (!alpha || channels < 1) {
    for (const auto& t : taps) {
      // Skips zero weights, so at an exact pixel centre an infinite or NaN neighbour can't leak in
      // as 0 x inf. The negated form also drops NaN weights, which a non-finite x or y produces,
      // leaving the output at 0.
      if (!(t.w > 0.0f)) continue;
      for (std::size_t c = 0; c < n; ++c) out[c] += t.w * get_edge(t.x, t.y, c, mode, area);
    }
    return;
  }
  const std::size_t last = channels - 1;
  float total = 0.0f;
  for (const auto& t : taps) {
    if (!(t.w > 0.0f)) continue;
    // Colours are weighted by alpha so that transparent pixels don't tint the result. Halfway
    // between colour 1 at alpha 1 and colour 0 at alpha 0, the sum is 0.5 and total is 0.5, giving
    // colour 1 at alpha 0.5; a plain average would darken it to 0.5.
    const float a = get_edge(t.x, t.y, last, mode, area);
    for (std::size_t c = 0; c < n && c < last; ++c)
      out[c] += t.w * a * get_edge(t.x, t.y, c, mode, area);
    total += t.w * a;
  }
  if (out.empty()) return;
  // A total of 0 means nothing visible was hit; the colours then stay 0 instead of becoming 0 / 0.
  if (channels > 1 && total > 0.0f)
    for (std::size_t c = 0; c < n && c < last; ++c) out[c] /= total;
  // Alpha goes into the last slot of `out`, not the slot of its channel number: with 4 channels
  // and 5 slots, the colours fill 0 to 2, slot 3 stays 0 and slot 4 gets the alpha.
  out[out.size() - 1] = total;
}

void premultiply(std::span<float> samples, std::size_t channels, bool alpha) {
  if (!alpha || channels < 2) return;
  // The bound admits whole pixels only, so leftover samples at the end are untouched.
  for (std::size_t p = 0; p + channels <= samples.size(); p += channels) {
    const float a = samples[p + channels - 1];
    // The alpha sample itself is left as it is, because undoing the multiplication needs its
    // original value.
    for (std::size_t c = 0; c + 1 < channels; ++c) samples[p + c] *= a;
  }
}

}  // namespace brevanto::image
