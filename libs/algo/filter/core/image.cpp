#include "algo/filter/core/image.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "raster/surface.hpp"

namespace brevanto::image {

namespace {

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::min(std::max(v, lo), hi);
}

// Euclidean remainder.
std::int64_t wrap(std::int64_t v, std::int64_t n) {
  const std::int64_t m = v % n;
  return m < 0 ? m + n : m;
}

// A floored coordinate as sat_i32 gives it, without the call where the value is in range.
inline std::int32_t floor_index(float v) {
  if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<std::int32_t>(v);
  return sat_i32(v);
}

// Image::sample's arithmetic for four taps read through `px` (pixels of CH samples, all
// inside), into `out` (already zero, at least CH slots): the taps in order, zero and NaN
// weights skipped, each product grouped as the general path groups it, so the result is the
// same to the bit.
template <std::size_t CH>
void interior(const float* const (&px)[4], const float (&w)[4], bool alpha, std::span<float> out) {
  float acc[CH] = {};
  if (!alpha) {
    for (std::size_t t = 0; t < 4; ++t) {
      if (!(w[t] > 0.0f)) continue;
      for (std::size_t c = 0; c < CH; ++c) acc[c] += w[t] * px[t][c];
    }
    for (std::size_t c = 0; c < CH; ++c) out[c] = acc[c];
    return;
  }
  float total = 0.0f;
  for (std::size_t t = 0; t < 4; ++t) {
    if (!(w[t] > 0.0f)) continue;
    const float a = px[t][CH - 1];
    for (std::size_t c = 0; c + 1 < CH; ++c) acc[c] += w[t] * a * px[t][c];
    total += w[t] * a;
  }
  if (CH > 1 && total > 0.0f)
    for (std::size_t c = 0; c + 1 < CH; ++c) acc[c] /= total;
  for (std::size_t c = 0; c + 1 < CH; ++c) out[c] = acc[c];
  out[out.size() - 1] = total;
}

}  // namespace

std::expected<Image, AllocationError> Image::try_read(const Surface& s, const Rect& rect) {
  auto samples = s.try_read_region(rect);
  if (!samples) return std::unexpected(samples.error());
  return Image{std::move(*samples), rect, static_cast<std::uint32_t>(s.channels())};
}

std::expected<Image, AllocationError> Image::try_read_clamped(const Surface& s,
                                                             const Rect& rect,
                                                             const Rect& clip) {
  const Rect inner = Rect::intersect(rect, clip);
  const bool sticks_out =
      rect.x0 < clip.x0 || rect.y0 < clip.y0 || rect.x1 > clip.x1 || rect.y1 > clip.y1;
  if (inner.is_empty() || !sticks_out) return try_read(s, rect);
  auto in = s.try_read_region(inner);
  if (!in) return std::unexpected(in.error());
  const std::size_t ch = s.channels();
  const auto total = checked_mul3(ch, static_cast<std::size_t>(rect.width()),
                                  static_cast<std::size_t>(rect.height()));
  if (!total || *total >= (std::size_t{1} << 60))
    return std::unexpected(AllocationError::too_large());
  Image out{{}, rect, static_cast<std::uint32_t>(ch)};
  try {
    out.samples.resize(*total);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(*total * sizeof(float)));
  }
  const std::size_t iw = static_cast<std::size_t>(inner.width());
  float* dst = out.samples.data();
  for (std::int64_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t sy = static_cast<std::size_t>(clamp64(y, inner.y0, inner.y1 - 1) - inner.y0);
    const float* row = in->data() + sy * iw * ch;
    for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
      const std::size_t sx =
          static_cast<std::size_t>(clamp64(x, inner.x0, inner.x1 - 1) - inner.x0);
      std::copy_n(row + sx * ch, ch, dst);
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
  std::vector<float> out(ch * w * h, 0.0f);
  const Rect in = Rect::intersect(r, rect);
  if (in.is_empty() || ch == 0) return out;
  const std::size_t iw = width();
  const std::size_t n = static_cast<std::size_t>(in.width()) * ch;
  for (std::int64_t y = in.y0; y < in.y1; ++y) {
    const float* src = samples.data() +
                       (static_cast<std::size_t>(y - rect.y0) * iw +
                        static_cast<std::size_t>(in.x0 - std::int64_t{rect.x0})) * ch;
    float* dst = out.data() + (static_cast<std::size_t>(y - r.y0) * w +
                               static_cast<std::size_t>(in.x0 - std::int64_t{r.x0})) * ch;
    std::copy_n(src, n, dst);
  }
  return out;
}

float Image::get_edge(std::int32_t x, std::int32_t y, std::size_t channel, EdgeMode mode,
                      const Rect& area) const {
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
        px = area.x0 + wrap(px - area.x0, area.width());
        py = area.y0 + wrap(py - area.y0, area.height());
        break;
    }
  }
  if (px < rect.x0 || px >= rect.x1 || py < rect.y0 || py >= rect.y1 || channel >= channels)
    return 0.0f;
  return samples[(static_cast<std::size_t>(py - rect.y0) * width() +
                  static_cast<std::size_t>(px - rect.x0)) * channels + channel];
}

void Image::sample(EdgeMode mode, const Rect& area, bool alpha, std::span<float> out, float x,
                   float y) const {
  std::fill(out.begin(), out.end(), 0.0f);
  const float xs = x - 0.5f, ys = y - 0.5f;
  const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
  const std::int32_t ix = floor_index(std::floor(xs)), iy = floor_index(std::floor(ys));
  const std::int32_t ix1 = ix == INT32_MAX ? ix : ix + 1, iy1 = iy == INT32_MAX ? iy : iy + 1;
  const struct {
    std::int32_t x, y;
    float w;
  } taps[4] = {{ix, iy, (1 - fx) * (1 - fy)},
               {ix1, iy, fx * (1 - fy)},
               {ix, iy1, (1 - fx) * fy},
               {ix1, iy1, fx * fy}};
  const std::size_t n = std::min<std::size_t>(out.size(), channels);
  // Interior fast path: when all four taps lie inside both the area and the image, every
  // get_edge below would read the stored sample directly, so read the four pixels through
  // pointers instead, accumulating in registers (one instance per channel count).
  const std::int64_t lo_x = std::max<std::int64_t>(area.x0, rect.x0), hi_x = std::min<std::int64_t>(area.x1, rect.x1);
  const std::int64_t lo_y = std::max<std::int64_t>(area.y0, rect.y0), hi_y = std::min<std::int64_t>(area.y1, rect.y1);
  if (n == channels && ix >= lo_x && std::int64_t{ix} + 1 < hi_x && iy >= lo_y && std::int64_t{iy} + 1 < hi_y) {
    const std::size_t stride = width() * channels;
    const float* p00 = samples.data() + (static_cast<std::size_t>(iy - std::int64_t{rect.y0}) * width() +
                                         static_cast<std::size_t>(ix - std::int64_t{rect.x0})) * channels;
    const float* px[4] = {p00, p00 + channels, p00 + stride, p00 + stride + channels};
    const float w[4] = {taps[0].w, taps[1].w, taps[2].w, taps[3].w};
    switch (channels) {
      case 1: return interior<1>(px, w, alpha, out);
      case 2: return interior<2>(px, w, alpha, out);
      case 3: return interior<3>(px, w, alpha, out);
      case 4: return interior<4>(px, w, alpha, out);
      case 5: return interior<5>(px, w, alpha, out);
      default: break;
    }
  }
  if (!alpha || channels < 1) {
    for (const auto& t : taps) {
      if (!(t.w > 0.0f)) continue;
      for (std::size_t c = 0; c < n; ++c) out[c] += t.w * get_edge(t.x, t.y, c, mode, area);
    }
    return;
  }
  const std::size_t last = channels - 1;
  float total = 0.0f;
  for (const auto& t : taps) {
    if (!(t.w > 0.0f)) continue;
    const float a = get_edge(t.x, t.y, last, mode, area);
    for (std::size_t c = 0; c < n && c < last; ++c)
      out[c] += t.w * a * get_edge(t.x, t.y, c, mode, area);
    total += t.w * a;
  }
  if (out.empty()) return;
  if (channels > 1 && total > 0.0f)
    for (std::size_t c = 0; c < n && c < last; ++c) out[c] /= total;
  out[out.size() - 1] = total;
}

void premultiply(std::span<float> samples, std::size_t channels, bool alpha) {
  if (!alpha || channels < 2) return;
  for (std::size_t p = 0; p + channels <= samples.size(); p += channels) {
    const float a = samples[p + channels - 1];
    for (std::size_t c = 0; c + 1 < channels; ++c) samples[p + c] *= a;
  }
}

}  // namespace brevanto::image
