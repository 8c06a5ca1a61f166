// The live preview: a reduced premultiplied copy of the layer rendered through the field
// bilinearly, and the full-resolution render of the visible area.
#include <algorithm>
#include <cmath>
#include <new>

#include "algo/liquify/field.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

namespace brevanto::liquify {

namespace {

// Regions up to this many pixels render on the calling thread.
constexpr std::uint64_t kSerialPixels = 4096;
// The most pixels one thread reads at once while building the proxy (a run of whole blocks;
// one block alone when a block is larger).
constexpr std::int64_t kBandPixels = std::int64_t{1} << 22;

// The two weights add up to 1, so mixing premultiplied values gives a premultiplied value. Both
// terms are computed even at t = 0, so a NaN or infinity in b still reaches the result there.
std::array<float, 4> lerp4(const std::array<float, 4>& a, const std::array<float, 4>& b, float t) {
  std::array<float, 4> r{};
  for (int c = 0; c < 4; ++c) r[c] = a[c] * (1 - t) + b[c] * t;
  return r;
}

}  // namespace

// Clamps to 0..1 and rounds to the nearest byte, halves upward: 0.5 gives floor(127.5 + 0.5) =
// 128. The clamp has to come before the cast, since converting an out-of-range float to a byte is
// undefined.
std::uint8_t preview_byte(float v) {
  const float c = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;  // NaN becomes 0
  return static_cast<std::uint8_t>(std::min(std::floor(255 * c + 0.5f), 255.0f));
}

// Shrinks r by a whole-number factor and stores the premultiplied average of each block. An empty
// r gives a single transparent pixel, and a max_side of 0 counts as 1. Failures come back as an
// AllocationError, never as a partly filled proxy.
std::expected<ProxyImage, AllocationError> ProxyImage::create(const Surface& s, const Rect& r, std::uint32_t max_side) {
  ProxyImage p;
  p.rect = r;
  const std::int64_t w = r.is_empty() ? 0 : r.width(), h = r.is_empty() ? 0 : r.height();
  const double L = static_cast<double>(std::max<std::int64_t>({w, h, 1}));
  const double S = std::max<double>(max_side, 1);
  // Rounding the factor up keeps the longer side within max_side: 5000 x 3000 with a max_side of
  // 1024 gives ceil(4.88) = 5, so a proxy of 1000 x 600. A layer that already fits keeps factor 1.
  const double f = std::ceil(std::max(L / S, 1.0));
  p.scale = f;
  const auto fi = static_cast<std::int64_t>(f);
  p.width = static_cast<std::uint32_t>(std::max<std::int64_t>((w + fi - 1) / fi, 1));
  p.height = static_cast<std::uint32_t>(std::max<std::int64_t>((h + fi - 1) / fi, 1));
  const std::uint64_t count = std::uint64_t{p.width} * p.height;
  // One block is f x f pixels, at most a run's worth: sides up to 1600 x 2048 pixels (at
  // the workspace's limit) build a proxy, larger ones are refused before any read.
  const std::uint64_t block = static_cast<std::uint64_t>(fi) * static_cast<std::uint64_t>(fi);
  // A factor of 2048 still passes, as 2048 * 2048 is exactly kBandPixels. The same bound keeps a
  // run of at least one block within kBandPixels further down.
  if (count > (std::uint64_t{1} << 31) || block > static_cast<std::uint64_t>(kBandPixels))
    return std::unexpected(AllocationError::too_large());
  try {
    p.pixels.assign(count, {0, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    // Each pixel is four floats, hence 16 bytes.
    return std::unexpected(AllocationError::out_of_memory(count * 16));
  }
  if (r.is_empty()) return p;
  const bool alpha = s.format.alpha;
  try {
    // Each range of rows has its own read buffer and writes only its own rows of p.pixels, so the
    // threads need no lock.
    parallel::for_ranges(p.height, 1, [&](std::size_t begin, std::size_t end) {
      std::vector<std::array<float, 4>> buf;
      for (std::size_t row = begin; row < end; ++row) {
        const std::int64_t by0 = r.y0 + static_cast<std::int64_t>(row) * fi;
        // The last row of blocks may be cut short by the bottom of r; its average is then taken
        // over the rows that remain.
        const std::int64_t by1 = std::min<std::int64_t>(by0 + fi, r.y1);
        if (by1 <= by0) continue;
        const std::size_t bh = static_cast<std::size_t>(by1 - by0);
        // The band is read a run of blocks at a time, so that a large factor never holds a
        // whole band (f rows of f * width pixels) per thread.
        const std::uint32_t run = static_cast<std::uint32_t>(
            std::max<std::int64_t>(1, kBandPixels / std::max<std::int64_t>(fi * static_cast<std::int64_t>(bh), 1)));
        for (std::uint32_t c0 = 0; c0 < p.width; c0 += run) {
          const std::uint32_t c1 = std::min(p.width, c0 + run);
          const std::int64_t bx0 = std::int64_t{r.x0} + fi * c0, bx1 = std::int64_t{r.x0} + fi * c1;
          const Rect band_rect{clamp_i32(bx0), static_cast<std::int32_t>(by0), clamp_i32(bx1), static_cast<std::int32_t>(by1)};
          const std::size_t bw = static_cast<std::size_t>(band_rect.width());
          buf.assign(bw * bh, {0, 0, 0, 0});
          s.read_rgba_into(band_rect, buf);
          for (std::uint32_t c = c0; c < c1; ++c) {
            std::array<float, 4> sum{0, 0, 0, 0};
            // A float counts exactly here: a block holds at most 2^22 pixels, below the 2^24 where
            // adding 1 would stop changing the value.
            float count_px = 0;
            const std::size_t cx0 = std::size_t{c - c0} * static_cast<std::size_t>(fi);
            const std::size_t cx1 = std::min(cx0 + static_cast<std::size_t>(fi), bw);
            for (std::size_t y = 0; y < bh; ++y)
              for (std::size_t x = cx0; x < cx1; ++x) {
                const auto& v = buf[y * bw + x];
                const float a = alpha ? v[3] : 1.0f;
                // Weighting by alpha before averaging keeps the colour of transparent pixels out
                // of the result: an opaque red pixel and a fully transparent green one average to
                // (0.5, 0, 0, 0.5).
                sum[0] += v[0] * a;
                sum[1] += v[1] * a;
                sum[2] += v[2] * a;
                sum[3] += a;
                count_px += 1;
              }
            if (count_px > 0)
              for (int k = 0; k < 4; ++k) sum[k] /= count_px;
            p.pixels[row * p.width + c] = sum;
          }
        }
      }
    });
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(static_cast<std::uint64_t>(kBandPixels) * 16));
  }
  return p;
}

// Works backwards: each output pixel looks up where its colour comes from and blends the four
// nearest proxy pixels. `out` is laid out as the whole proxy, but only columns c0 to c1 and rows
// r0 to r1, ends excluded, are written. The bytes stay premultiplied. An empty range or a buffer
// that is too small returns without writing.
void ProxyImage::render(const LiquifyField& field, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                        std::uint32_t r1, std::span<std::array<std::uint8_t, 4>> out) const {
  const std::uint32_t c1c = std::min(c1, width), r1c = std::min(r1, height);
  const std::uint32_t c0c = std::min(c0, width), r0c = std::min(r0, height);
  if (c0 >= c1c || r0 >= r1c) return;
  if (out.size() < std::size_t{width} * height || pixels.size() < std::size_t{width} * height) return;
  const double f = scale, x0 = rect.x0, y0 = rect.y0;
  const double fx0 = field.rect.x0, fy0 = field.rect.y0, h = field.step;
  // The negated test sends NaN as well as negatives to 0 before the cast, which would be undefined
  // for them. It needs n >= 1, which the empty-range return above ensures.
  const auto clampi = [](double v, std::uint32_t n) -> std::size_t {
    if (!(v > 0)) return 0;
    return v >= double(n) - 1 ? std::size_t{n} - 1 : static_cast<std::size_t>(v);
  };
  const auto row_body = [&](std::size_t row) {
    // The centre of the proxy row in layer coordinates: with y0 = 0 and a factor of 5, row 2
    // covers 0-based rows 10 to 14 and has its centre at 12.5.
    const double Y = y0 + (double(row) + 0.5) * f;
    for (std::uint32_t c = c0c; c < c1c; ++c) {
      const double X = x0 + (double(c) + 0.5) * f;
      // Node i lies at the centre of pixel fx0 + i * h, so the half is taken off before dividing.
      // With h = 8, X = fx0 + 20.5 gives 2.5, midway between nodes 2 and 3.
      const auto d = bilinear(field.displacement, field.cols, field.rows, (X - fx0 - 0.5) / h, (Y - fy0 - 0.5) / h);
      // The displacement is in layer pixels, so it is added before dividing by the factor. Without
      // displacement the position falls back on the pixel itself: column 2 at factor 5 gives 12.5
      // / 5 - 0.5 = 2.
      const double sx = (X + d[0] - x0) / f - 0.5, sy = (Y + d[1] - y0) / f - 0.5;
      const double flx = std::floor(sx), fly = std::floor(sy);
      const float tx = static_cast<float>(sx - flx), ty = static_cast<float>(sy - fly);
      // Both taps are clamped separately, so positions beyond the proxy repeat its edge pixels.
      const std::size_t xa = clampi(flx, width), xb = clampi(flx + 1, width);
      const std::size_t ya = clampi(fly, height), yb = clampi(fly + 1, height);
      const auto top = lerp4(pixels[ya * width + xa], pixels[ya * width + xb], tx);
      const auto bottom = lerp4(pixels[yb * width + xa], pixels[yb * width + xb], tx);
      const auto v = lerp4(top, bottom, ty);
      out[row * width + c] = {preview_byte(v[0]), preview_byte(v[1]), preview_byte(v[2]), preview_byte(v[3])};
    }
  };
  const std::uint64_t area = std::uint64_t{c1c - c0c} * (r1c - r0c);
  if (area <= kSerialPixels) {
    for (std::size_t row = r0c; row < r1c; ++row) row_body(row);
  } else {
    parallel::for_each_index(r1c - r0c, 1, [&](std::size_t k) { row_body(r0c + k); });
  }
}

// Renders the part of the field inside both `bounds` and `visible` from the layer's own pixels.
// `out` covers the field's rectangle cut to `bounds`, and only the visible part of it is written.
// Every false return comes before the first write to `out`, though `scratch` may already have been
// resized.
bool ProxyImage::render_full_resolution(const Surface& s, const LiquifyField& field, const Rect& bounds,
                                        const Rect& visible, std::span<std::array<std::uint8_t, 4>> out,
                                        std::vector<std::array<float, 4>>& scratch) {
  const Rect A = Rect::intersect(field.rect, bounds);
  const Rect B = Rect::intersect(A, visible);
  if (B.is_empty()) return false;
  if (A.width() == 0 || A.height() == 0) return false;
  if (static_cast<std::uint64_t>(out.size()) != static_cast<std::uint64_t>(A.width()) * static_cast<std::uint64_t>(A.height()))
    return false;
  const double fx0 = field.rect.x0, fy0 = field.rect.y0, h = field.step;
  // The first and last node that the pixels lo to hi - 1 lie between. With h = 8, origin 0 and
  // pixels 20 to 39 this gives floor(20 / 8) = 2 and ceil(39 / 8) = 5.
  const auto node_span = [&](double lo, double hi, double origin, std::uint32_t n) {
    const double a = std::max(std::floor((lo + 0.5 - origin - 0.5) / h), 0.0);
    const double b = std::min(std::max(std::ceil((hi - 0.5 - origin - 0.5) / h), 0.0), double(n) - 1);
    return std::pair<double, double>{a, b};
  };
  const auto [i0, i1] = node_span(B.x0, B.x1, fx0, field.cols);
  const auto [j0, j1] = node_span(B.y0, B.y1, fy0, field.rows);
  // Written as a negation so that NaN bounds are refused too, before they are cast to indices.
  if (!(i0 <= i1 && j0 <= j1)) return false;
  // Bilinear interpolation stays within the range of its nodes, so these extremes bound how far a
  // visible pixel can reach for its source.
  float min_dx = INFINITY, max_dx = -INFINITY, min_dy = INFINITY, max_dy = -INFINITY;
  for (auto j = static_cast<std::size_t>(j0); j <= static_cast<std::size_t>(j1); ++j)
    for (auto i = static_cast<std::size_t>(i0); i <= static_cast<std::size_t>(i1); ++i) {
      const auto& d = field.displacement[j * field.cols + i];
      min_dx = std::fmin(min_dx, d[0]);
      max_dx = std::fmax(max_dx, d[0]);
      min_dy = std::fmin(min_dy, d[1]);
      max_dy = std::fmax(max_dy, d[1]);
      // fmin and fmax skip a NaN operand, so the extremes alone would not reveal one.
      if (std::isnan(d[0]) || std::isnan(d[1])) return false;
    }
  if (!std::isfinite(min_dx) || !std::isfinite(max_dx) || !std::isfinite(min_dy) || !std::isfinite(max_dy)) return false;
  // Clamps while still in double, so that a huge displacement cannot overflow the conversion to 32
  // bits.
  const auto cut = [](double v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, double(lo), double(hi)));
  };
  const Rect& F = field.rect;
  // The source window with room for the second tap. For visible columns 100 to 199 and dx from
  // -2.5 to 4.25, it starts at floor(97.5) - 1 = 96 and ends before ceil(203.25) + 2 = 206, while
  // the farthest tap is column 204.
  const Rect R{cut(std::floor(B.x0 + double(min_dx)) - 1, F.x0, F.x1), cut(std::floor(B.y0 + double(min_dy)) - 1, F.y0, F.y1),
               cut(std::ceil((B.x1 - 1) + double(max_dx)) + 2, F.x0, F.x1),
               cut(std::ceil((B.y1 - 1) + double(max_dy)) + 2, F.y0, F.y1)};
  if (R.is_empty()) return false;
  const std::uint64_t rn = static_cast<std::uint64_t>(R.width()) * static_cast<std::uint64_t>(R.height());
  if (rn > kMaxFullResolutionSource) return false;
  try {
    // The caller's buffer keeps its capacity between calls, so a later window that is no larger
    // needs no new allocation.
    scratch.resize(rn);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.read_rgba_into(R, scratch);
  const bool alpha = s.format.alpha;
  // Premultiplied before blending, as the proxy is. Without an alpha channel the alpha is set to 1
  // first, which leaves the colours unchanged.
  for (auto& p : scratch) {
    if (!alpha) p[3] = 1;
    p[0] *= p[3];
    p[1] *= p[3];
    p[2] *= p[3];
  }
  const std::size_t rw = static_cast<std::size_t>(R.width()), aw = static_cast<std::size_t>(A.width());
  const auto row_body = [&](std::int64_t y) {
    for (std::int64_t x = B.x0; x < B.x1; ++x) {
      const auto d = bilinear(field.displacement, field.cols, field.rows, (double(x) + 0.5 - fx0 - 0.5) / h,
                              (double(y) + 0.5 - fy0 - 0.5) / h);
      // Keeps the position inside the window that was read, so indexing `scratch` stays in range.
      // At the last column the second tap is held back to the same pixel.
      const double sx = std::clamp(double(x) + 0.5 + d[0] - 0.5, double(R.x0), double(R.x1) - 1);
      const double sy = std::clamp(double(y) + 0.5 + d[1] - 0.5, double(R.y0), double(R.y1) - 1);
      const double flx = std::floor(sx), fly = std::floor(sy);
      const float tx = static_cast<float>(sx - flx), ty = static_cast<float>(sy - fly);
      const auto xa = static_cast<std::int64_t>(flx), ya = static_cast<std::int64_t>(fly);
      const std::int64_t xb = std::min<std::int64_t>(xa + 1, std::int64_t{R.x1} - 1);
      const std::int64_t yb = std::min<std::int64_t>(ya + 1, std::int64_t{R.y1} - 1);
      const auto at = [&](std::int64_t px, std::int64_t py) -> const std::array<float, 4>& {
        return scratch[static_cast<std::size_t>(py - R.y0) * rw + static_cast<std::size_t>(px - R.x0)];
      };
      const auto v = lerp4(lerp4(at(xa, ya), at(xb, ya), tx), lerp4(at(xa, yb), at(xb, yb), tx), ty);
      // The offset is taken from A, not B, because `out` has the layout of A.
      out[static_cast<std::size_t>(y - A.y0) * aw + static_cast<std::size_t>(x - A.x0)] = {
          preview_byte(v[0]), preview_byte(v[1]), preview_byte(v[2]), preview_byte(v[3])};
    }
  };
  const std::uint64_t area = static_cast<std::uint64_t>(B.width()) * static_cast<std::uint64_t>(B.height());
  if (area <= kSerialPixels) {
    for (std::int64_t y = B.y0; y < B.y1; ++y) row_body(y);
  } else {
    parallel::for_each_index(static_cast<std::size_t>(B.height()), 1,
                             [&](std::size_t k) { row_body(B.y0 + static_cast<std::int64_t>(k)); });
  }
  return true;
}

}  // namespace brevanto::liquify
