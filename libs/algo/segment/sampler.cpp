/*
 * Supplies the segmentation with the pixels of a rectangle as opaque RGB, at full or reduced size.
 * Sampler::rgb takes RGBA values from rgba, which SurfaceSampler fills from its surface, and
 * blends them over mid-grey. rgb_scaled runs rgb and downsample on horizontal bands in parallel
 * and joins the results in order. Overflowing sizes and the allocation failures caught here come
 * back as Error values.
 */
#include "algo/segment/sampler.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::segment {

std::string Error::message() const {
  switch (kind) {
    case Kind::Source: return text;
    case Kind::OutOfMemory:
      return bytes == 0 ? std::string("not enough memory")
                        : "not enough memory for " + std::to_string(bytes) + " bytes";
    case Kind::TooLarge: break;
  }
  return "requested size overflowed";
}

Expected<std::size_t> checked_count(std::int64_t w, std::int64_t h, std::size_t per_pixel) {
  if (w < 0 || h < 0) return std::unexpected(Error::too_large());
  const auto n = checked_mul3(static_cast<std::size_t>(w), static_cast<std::size_t>(h), per_pixel);
  // The cap leaves room to multiply the count by an element size of up to 16 bytes and stay within
  // the ptrdiff_t range.
  if (!n || *n > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max() / 16))
    return std::unexpected(Error::too_large());
  return *n;
}

RgbImage RgbImage::downsample(std::uint32_t f) const {
  if (f <= 1) return *this;
  RgbImage out;
  out.width = (width + f - 1) / f;
  out.height = (height + f - 1) / f;
  out.pixels.resize(out.width * out.height);
  for (std::size_t oy = 0; oy < out.height; ++oy)
    for (std::size_t ox = 0; ox < out.width; ++ox) {
      // Blocks at the right and bottom may be cut short, so each mean divides by its own pixel
      // count: at width 5 and f = 2 the third output column averages a single source column.
      const std::size_t x0 = ox * f, x1 = std::min(width, x0 + f);
      const std::size_t y0 = oy * f, y1 = std::min(height, y0 + f);
      Rgb sum{0, 0, 0};
      for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x)
          for (std::size_t c = 0; c < 3; ++c) sum[c] += pixels[y * width + x][c];
      const auto count = static_cast<float>((x1 - x0) * (y1 - y0));
      for (std::size_t c = 0; c < 3; ++c) out.pixels[oy * out.width + ox][c] = sum[c] / count;
    }
  return out;
}

std::vector<Rgb> subsample(std::span<const Rgb> items, std::size_t m) {
  if (items.size() <= m) return {items.begin(), items.end()};
  // Handled apart because m is a divisor below; one item is still returned.
  if (m == 0) return {items.front()};
  // Rounding the stride up keeps the result at m items or fewer: 10 items with m = 4 give s = 3
  // and the indices 0, 3, 6 and 9.
  const std::size_t s = (items.size() + m - 1) / m;
  std::vector<Rgb> out;
  out.reserve((items.size() - 1) / s + 1);
  for (std::size_t i = 0; i < items.size(); i += s) out.push_back(items[i]);
  return out;
}

namespace {
// Clamps to 0..1 with NaN passing through (std::clamp would keep NaN too, but says so
// less plainly).
float unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

Expected<RgbImage> Sampler::rgb(const Rect& r) {
  auto px = rgba(r);
  if (!px) return std::unexpected(std::move(px.error()));
  RgbImage out;
  out.width = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0));
  out.height = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0));
  const std::size_t n = px->size() / 4;
  try {
    out.pixels.resize(n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(static_cast<std::uint64_t>(n) * sizeof(Rgb)));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float a = unit((*px)[i * 4 + 3]);
    // A fully transparent pixel becomes mid-grey whatever colour it stores; alpha 0.25 with a
    // channel of 1 gives 0.375 + 0.25 = 0.625.
    const float k = (1.0f - a) * 0.5f;
    for (std::size_t c = 0; c < 3; ++c) out.pixels[i][c] = k + a * unit((*px)[i * 4 + c]);
  }
  return out;
}

Expected<RgbImage> Sampler::rgb_scaled(const Rect& r, std::uint32_t factor) {
  if (factor < 2) return rgb(r);
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0);
  const std::int64_t f = factor;
  RgbImage out;
  out.width = static_cast<std::size_t>((w + f - 1) / f);
  out.height = static_cast<std::size_t>((h + f - 1) / f);
  const auto total = checked_count(static_cast<std::int64_t>(out.width),
                                   static_cast<std::int64_t>(out.height), 1);
  if (!total) return std::unexpected(total.error());
  // A band covers about 64 source rows and starts a multiple of f rows from r.y0, so no averaging
  // block straddles two bands. A height of 150 at f = 2 gives 75 output rows in bands of 32, 32
  // and 11.
  const std::int64_t rows = std::max<std::int64_t>(1, (64 + f - 1) / f);
  const auto big_h = static_cast<std::int64_t>(out.height);
  const auto bands = static_cast<std::size_t>((big_h + rows - 1) / rows);
  // Each task writes only the slot of its own band, so the slots need no lock and keep the bands
  // in order.
  std::vector<std::optional<Expected<RgbImage>>> parts;
  try {
    parts.resize(bands);
    out.pixels.reserve(*total);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(static_cast<std::uint64_t>(*total) * sizeof(Rgb)));
  }
  // One band per task; each band's pixels exist only while it runs and until gathered.
  parallel::for_each_index(bands, 1, [&](std::size_t b) {
    const std::int64_t oy0 = static_cast<std::int64_t>(b) * rows;
    const std::int64_t oy1 = std::min(big_h, oy0 + rows);
    const Rect band{r.x0, static_cast<std::int32_t>(r.y0 + f * oy0), r.x1,
                    static_cast<std::int32_t>(std::min<std::int64_t>(r.y1, r.y0 + f * oy1))};
    try {
      auto img = rgb(band);
      if (img) *img = img->downsample(factor);
      parts[b] = std::move(img);
    } catch (const std::bad_alloc&) {
      parts[b] = std::unexpected(Error::out_of_memory(0));
    }
  });
  // Bands are appended top to bottom whatever order they finished in, and the first failed one in
  // that order decides the error. Resetting a slot frees its pixels before the next band is
  // copied.
  for (auto& part : parts) {
    if (!*part) return std::unexpected(std::move(part->error()));
    out.pixels.insert(out.pixels.end(), (*part)->pixels.begin(), (*part)->pixels.end());
    part.reset();
  }
  return out;
}

Expected<std::vector<float>> SurfaceSampler::rgba(const Rect& r) {
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0);
  const auto n = checked_count(w, h, 4);
  if (!n) return std::unexpected(n.error());
  auto out = try_vector<float>(*n, 0.0f);
  if (!out || *n == 0) return out;
  try {
    const std::vector<float> samples = surface_.read_region(r);
    const std::size_t ch = surface_.format.channels();
    // The buffer was filled with zeros, so if the surface returns fewer samples than the rectangle
    // needs, the remaining pixels stay transparent and rgb turns them mid-grey. A format with no
    // channels takes the same path instead of dividing by zero.
    const std::size_t count = ch == 0 ? 0 : std::min(samples.size() / ch, *n / 4);
    for (std::size_t i = 0; i < count; ++i) {
      const auto px = to_rgba(surface_.format, std::span<const float>(samples.data() + i * ch, ch));
      std::copy(px.begin(), px.end(), out->begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(static_cast<std::uint64_t>(*n) * sizeof(float)));
  }
  return out;
}

}  // namespace brevanto::segment
