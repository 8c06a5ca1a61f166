#include "compose/flatten/flatten.hpp"
#include "compose/flatten/proxy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/document.hpp"

namespace brevanto {

namespace {

constexpr std::int64_t kBandPixels = 8'388'608;
// Rows converted and written to the surface at a time: one row of tiles.
constexpr std::int64_t kWriteRows = 256;
// Above this many canvas pixels a thumbnail may come from a proxy.
constexpr std::uint64_t kProxyPixels = 16'777'216;

std::int32_t canvas_side(std::uint32_t v) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
}

RenderError out_of_memory(std::uint64_t bytes) {
  return RenderError{RenderError::Kind::OutOfMemory, bytes};
}

RenderError render_error_of(const AllocationError& e) {
  if (e.kind == AllocationError::Kind::OutOfMemory) return out_of_memory(e.bytes);
  return RenderError{RenderError::Kind::TooLarge, 0};
}

// The pattern set and context of one call, shared by all its bands.
std::unique_ptr<Ctx> context_for(const std::shared_ptr<const Document>& doc) {
  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc->patterns, kPatternBudget, storage_mode(doc->mode)});
  return Ctx::for_doc(doc, std::move(patterns));
}

// Converts the rows [y0, y1) of a rendered band into `format` samples and writes them,
// storing only the tiles that hold a pixel other than the default: the rows are one row
// of tiles, written once, so this keeps what a prune of the finished surface would keep
// while the surface never holds more than the content. `samples` is the caller's
// scratch, reused from call to call.
std::expected<void, RenderError> write_rows(Surface& out, const Buffer& band, std::int32_t y0,
                                            std::int32_t y1, PixelFormat format,
                                            const std::optional<std::array<float, 3>>& bg,
                                            const std::shared_ptr<const CmykSpace>& space,
                                            std::vector<float>& samples) {
  const std::size_t w = band.width();
  const std::size_t ch = format.channels();
  const std::size_t rows = static_cast<std::size_t>(y1 - y0);
  samples.resize(w * rows * ch);
  // The conversion to CMYK reads the thread's space: the call's is installed here and the
  // loop carries it into its tasks.
  {
    const Restore restore = install_cmyk_space(space);
    parallel::for_each_index(rows, 1, [&](std::size_t row) {
      const Px* src = &band.pixels[(static_cast<std::size_t>(y0 - band.rect.y0) + row) * w];
      float* dst = &samples[row * w * ch];
      for (std::size_t x = 0; x < w; ++x) {
        Px p = src[x];
        if (bg) {
          const float a = p[3];
          const float rest = 1.0f - a;
          p = {a * p[0] + rest * (*bg)[0], a * p[1] + rest * (*bg)[1], a * p[2] + rest * (*bg)[2],
               1.0f};
        }
        from_rgba_into(format, p, std::span<float>(dst + x * ch, ch));
      }
    });
  }
  const Rect r{band.rect.x0, y0, band.rect.x1, y1};
  if (auto done = out.try_write_region_pruned(r, samples); !done)
    return std::unexpected(render_error_of(done.error()));
  return {};
}

// The box of output index u along a side of n source pixels reduced to k: source
// indices [first, end), relative to the side's start.
struct Box {
  std::uint64_t first;
  std::uint64_t end;
};
Box box_of(std::uint64_t u, std::uint64_t n, std::uint64_t k) {
  // n, k < 2^32 and u < k <= n, so n * (u + 1) < 2^64.
  const std::uint64_t first = n * u / k;
  const std::uint64_t end = std::min(std::max(n * (u + 1) / k, first + 1), n);
  return {first, end};
}
// The output index whose box holds relative source index s.
std::uint64_t cover_of(std::uint64_t s, std::uint64_t n, std::uint64_t k) {
  return (k * (s + 1) - 1) / n;
}

// Adds (r·a, g·a, b·a, a) of each of the `count` pixels to `o`, pixel after pixel: the sums
// of one box row in source column order. With SSE2 the four lanes take the same products
// and additions as one value at a time (alpha is passed through, not multiplied by 1), so
// the bits are the same.
void add_weighted(Px& o, const Px* p, std::size_t count) {
#if defined(__SSE2__)
  const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  __m128 sum = _mm_loadu_ps(o.data());
  for (std::size_t i = 0; i < count; ++i) {
    const __m128 v = _mm_loadu_ps(p[i].data());
    const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    sum = _mm_add_ps(sum, _mm_or_ps(_mm_and_ps(colour, _mm_mul_ps(v, a)), _mm_andnot_ps(colour, v)));
  }
  _mm_storeu_ps(o.data(), sum);
#else
  for (std::size_t i = 0; i < count; ++i) {
    const float a = p[i][3];
    o[0] += p[i][0] * a;
    o[1] += p[i][1] * a;
    o[2] += p[i][2] * a;
    o[3] += a;
  }
#endif
}

// A summed box made its mean: colours divided by the summed alpha A, alpha by the box's
// area; all zero when A is not above 0. The SSE2 lanes divide as one value at a time does.
void box_mean(Px& o, float area) {
  const float A = o[3];
  if (!(A > 0.0f)) {
    o = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
#if defined(__SSE2__)
  _mm_storeu_ps(o.data(), _mm_div_ps(_mm_loadu_ps(o.data()), _mm_set_ps(area, A, A, A)));
#else
  o = {o[0] / A, o[1] / A, o[2] / A, A / area};
#endif
}

}  // namespace

std::int64_t band_rows(std::int64_t width) {
  const std::int64_t w = std::max<std::int64_t>(width, 1);
  if (w > kBandPixels) return 256;
  return (kBandPixels / w + 255) / 256 * 256;
}

std::expected<Surface, RenderError> flatten_to_surface(
    std::shared_ptr<const Document> doc, PixelFormat format,
    std::optional<std::array<float, 3>> background, const Interrupt& interrupt) {
  const Rect canvas{0, 0, canvas_side(doc->width), canvas_side(doc->height)};
  CompositeOptions options;
  if (background) options = CompositeOptions{true, *background};
  return flatten_region_to_surface(std::move(doc), canvas, format, options, interrupt);
}

std::expected<Surface, RenderError> flatten_region_to_surface(std::shared_ptr<const Document> doc,
                                                              const Rect& region,
                                                              PixelFormat format,
                                                              const CompositeOptions& options,
                                                              const Interrupt& interrupt) {
  Surface out(format);
  const Rect canvas{0, 0, canvas_side(doc->width), canvas_side(doc->height)};
  const Rect area = Rect::intersect(region, canvas);
  if (!area.is_empty()) {
    // A CMYK document's colours come back through its own profile; other documents
    // convert with the calling thread's space, as the caller set it.
    std::optional<Restore> own_space;
    if (doc->mode == ColorMode::Cmyk)
      own_space.emplace(install_cmyk_space(CmykSpace::for_profile(doc->icc_profile)));
    const std::shared_ptr<const CmykSpace> space = current_cmyk_space();
    const std::optional<std::array<float, 3>> background =
        options.onto_color ? std::optional<std::array<float, 3>>(options.color) : std::nullopt;

    const auto ctx = context_for(doc);
    const std::int64_t B = band_rows(area.width());
    try {
      std::vector<float> samples;
      for (std::int64_t y = area.y0; y < area.y1; y += B) {
        if (interrupt.stop_requested()) return out;
        const Rect band{area.x0, static_cast<std::int32_t>(y), area.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(y + B, area.y1))};
        auto rendered = render_tiled_with(*doc, band, 256, *ctx);
        if (!rendered) return std::unexpected(rendered.error());
        for (std::int64_t r = band.y0; r < band.y1; r += kWriteRows) {
          if (interrupt.stop_requested()) return out;
          const auto r1 = static_cast<std::int32_t>(std::min<std::int64_t>(r + kWriteRows, band.y1));
          if (auto w = write_rows(out, *rendered, static_cast<std::int32_t>(r), r1, format,
                                  background, space, samples);
              !w)
            return std::unexpected(w.error());
        }
        interrupt.report(static_cast<float>(static_cast<double>(band.y1 - area.y0) / static_cast<double>(area.height())));
      }
    } catch (const std::bad_alloc&) {
      return std::unexpected(
          out_of_memory(static_cast<std::uint64_t>(area.width()) * 256 * sizeof(Px)));
    } catch (const std::length_error&) {
      return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});
    }
  }
  // No prune is left to do: every row of tiles was pruned as it was written.
  return out;
}

RenderResult render_reduced_in_bands(std::shared_ptr<const Document> doc, const Rect& source,
                                     std::uint32_t out_width, std::uint32_t out_height,
                                     std::optional<Rect> wanted) {
  const std::uint64_t n = static_cast<std::uint64_t>(source.width());
  const std::uint64_t c = static_cast<std::uint64_t>(source.height());
  const std::uint64_t K = std::clamp<std::uint64_t>(out_width, 1, std::max<std::uint64_t>(n, 1));
  const std::uint64_t I = std::clamp<std::uint64_t>(out_height, 1, std::max<std::uint64_t>(c, 1));
  if (n == 0 || c == 0) {
    if (wanted) return Buffer{};
    return Buffer(Rect{0, 0, static_cast<std::int32_t>(K), static_cast<std::int32_t>(I)});
  }

  // Output range [u0, u1] x [v0, v1], inclusive.
  std::uint64_t u0 = 0, u1 = K - 1, v0 = 0, v1 = I - 1;
  if (wanted) {
    const Rect p = Rect::intersect(*wanted, source);
    if (p.is_empty()) return Buffer{};
    u0 = cover_of(static_cast<std::uint64_t>(std::int64_t{p.x0} - source.x0), n, K);
    u1 = cover_of(static_cast<std::uint64_t>(std::int64_t{p.x1} - 1 - source.x0), n, K);
    v0 = cover_of(static_cast<std::uint64_t>(std::int64_t{p.y0} - source.y0), c, I);
    v1 = cover_of(static_cast<std::uint64_t>(std::int64_t{p.y1} - 1 - source.y0), c, I);
  }
  if (u1 >= 2147483647u || v1 >= 2147483647u)
    return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});
  const Rect out_rect{static_cast<std::int32_t>(u0), static_cast<std::int32_t>(v0),
                      static_cast<std::int32_t>(u1 + 1), static_cast<std::int32_t>(v1 + 1)};
  const std::uint64_t sx0 = box_of(u0, n, K).first, sx1 = box_of(u1, n, K).end;
  const std::uint64_t sy0 = box_of(v0, c, I).first, sy1 = box_of(v1, c, I).end;
  const Rect needed{static_cast<std::int32_t>(source.x0 + static_cast<std::int64_t>(sx0)),
                    static_cast<std::int32_t>(source.y0 + static_cast<std::int64_t>(sy0)),
                    static_cast<std::int32_t>(source.x0 + static_cast<std::int64_t>(sx1)),
                    static_cast<std::int32_t>(source.y0 + static_cast<std::int64_t>(sy1))};

  if (K == n && I == c) {
    auto plain = render_tiled(doc, needed, 256);
    if (plain) plain->rect = out_rect;
    return plain;
  }

  // Boxes of fx x fy source pixels that the grid of 256-pixel tiles from the needed area's
  // corner never cuts (whole factors dividing 256; the area starts at a box's corner): each
  // tile makes the means of its own block of output pixels straight from its composite,
  // adding each box's pixels in the order the bands below add them (its rows in order,
  // each row's columns in order), so the bits are the same without a band of full-size
  // pixels written out and read back.
  constexpr std::uint64_t kTileSide = 256;
  if (n % K == 0 && c % I == 0 && kTileSide % (n / K) == 0 && kTileSide % (c / I) == 0) {
    const std::size_t fx = static_cast<std::size_t>(n / K), fy = static_cast<std::size_t>(c / I);
    auto acc = Buffer::try_unwritten(out_rect);
    if (!acc) return std::unexpected(render_error_of(acc.error()));
    const std::size_t out_w = acc->width();
    const float area = static_cast<float>(std::max<std::size_t>(fx * fy, 1));
    try {
      const auto ctx = context_for(doc);
      auto done = render_tiles_with(*doc, needed, static_cast<std::int32_t>(kTileSide), *ctx, [&](const Buffer& tile) {
        const std::size_t w = tile.width();
        const std::size_t cols = w / fx, rows = tile.height() / fy;
        const std::size_t col0 = static_cast<std::size_t>(std::int64_t{tile.rect.x0} - needed.x0) / fx;
        const std::size_t row0 = static_cast<std::size_t>(std::int64_t{tile.rect.y0} - needed.y0) / fy;
        for (std::size_t r = 0; r < rows; ++r) {
          Px* dst = &acc->pixels[(row0 + r) * out_w + col0];
          std::fill_n(dst, cols, Px{0.0f, 0.0f, 0.0f, 0.0f});
          for (std::size_t k = 0; k < fy; ++k) {
            const Px* src = &tile.pixels[(r * fy + k) * w];
            for (std::size_t u = 0; u < cols; ++u) add_weighted(dst[u], src + u * fx, fx);
          }
          for (std::size_t u = 0; u < cols; ++u) box_mean(dst[u], area);
        }
      });
      if (!done) return std::unexpected(done.error());
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory(kTileSide * kTileSide * sizeof(Px)));
    }
    return std::move(*acc);
  }

  // The accumulator is not cleared beforehand: each output row is set to zero by the task
  // that adds its box's first source row, and made its means by the task that adds the
  // last, while the row is in cache (a separate pass over a canvas-sized accumulator, a few
  // hundred megabytes, each time costs a good part of the composite).
  auto acc = Buffer::try_unwritten(out_rect);
  if (!acc) return std::unexpected(render_error_of(acc.error()));
  const std::size_t out_w = acc->width();
  try {
    // Each output column's box width, for the means.
    std::vector<std::uint64_t> box_width(out_w);
    for (std::size_t x = 0; x < out_w; ++x) {
      const Box cols = box_of(u0 + x, n, K);
      box_width[x] = cols.end - cols.first;
    }
    // The needed source columns of each output column (relative to the output range):
    // [start[u], start[u + 1]), relative to the needed area's left edge. The boxes cut the
    // side into consecutive runs, so each output pixel sums one run per source row.
    std::vector<std::uint32_t> start(out_w + 1);
    for (std::size_t u = 0; u < out_w; ++u) start[u] = static_cast<std::uint32_t>(box_of(u0 + u, n, K).first - sx0);
    start[out_w] = static_cast<std::uint32_t>(needed.width());

    const auto ctx = context_for(doc);
    const std::int64_t B = band_rows(needed.width());
    for (std::int64_t y = needed.y0; y < needed.y1; y += B) {
      const Rect band{needed.x0, static_cast<std::int32_t>(y), needed.x1,
                      static_cast<std::int32_t>(std::min<std::int64_t>(y + B, needed.y1))};
      auto rendered = render_tiled_with(*doc, band, 256, *ctx);
      if (!rendered) return std::unexpected(rendered.error());
      const Buffer& b = *rendered;
      const std::uint64_t rel0 = static_cast<std::uint64_t>(std::int64_t{band.y0} - source.y0);
      const std::uint64_t rel1 = static_cast<std::uint64_t>(std::int64_t{band.y1} - source.y0);
      const std::uint64_t first_v = cover_of(rel0, c, I), last_v = cover_of(rel1 - 1, c, I);
      // One task per output row; tasks write disjoint rows of the accumulator. Within an
      // output pixel, samples add up in source row order, then column order, so the sums
      // do not depend on where the bands fall.
      parallel::for_each_index(static_cast<std::size_t>(last_v + 1 - first_v), 1, [&](std::size_t k) {
        const std::uint64_t v = first_v + k;
        const Box rows = box_of(v, c, I);
        const std::uint64_t from = std::max(rows.first, rel0), to = std::min(rows.end, rel1);
        Px* dst = &acc->pixels[static_cast<std::size_t>(v - v0) * out_w];
        if (from == rows.first) std::fill_n(dst, out_w, Px{0.0f, 0.0f, 0.0f, 0.0f});
        for (std::uint64_t s = from; s < to; ++s) {
          const Px* src = &b.pixels[static_cast<std::size_t>(s - rel0) * b.width()];
          for (std::size_t u = 0; u < out_w; ++u) add_weighted(dst[u], src + start[u], start[u + 1] - start[u]);
        }
        // Colours are the alpha-weighted means, alpha the plain mean over the box.
        if (to == rows.end) {
          const std::uint64_t box_height = rows.end - rows.first;
          for (std::size_t x = 0; x < out_w; ++x)
            box_mean(dst[x], static_cast<float>(std::max<std::uint64_t>(box_width[x] * box_height, 1)));
        }
      });
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(static_cast<std::uint64_t>(needed.width()) * 256 * sizeof(Px)));
  } catch (const std::length_error&) {
    return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});
  }

  return std::move(*acc);
}

namespace {

// The largest whole reduction that keeps the canvas at least out_width x out_height.
std::uint32_t display_factor(const Document& doc, std::uint32_t out_width, std::uint32_t out_height) {
  return std::min(doc.width / std::max(out_width, 1u), doc.height / std::max(out_height, 1u));
}

}  // namespace

bool reduced_from_proxy(const Document& doc, std::uint32_t out_width, std::uint32_t out_height) {
  return std::uint64_t{doc.width} * doc.height > kHugeCanvasPixels && display_factor(doc, out_width, out_height) > 1 &&
         proxy::proxy_faithful(doc);
}

RenderResult render_reduced_for_display(std::shared_ptr<const Document> doc, std::uint32_t out_width,
                                        std::uint32_t out_height, std::uint64_t* composited) {
  const std::uint64_t area = std::uint64_t{doc->width} * doc->height;
  if (reduced_from_proxy(*doc, out_width, out_height)) {
    const std::uint32_t factor = display_factor(*doc, out_width, out_height);
    auto reduced = std::make_shared<const Document>(proxy::proxy_document(*doc, factor));
    if (composited != nullptr) *composited = std::uint64_t{reduced->width} * reduced->height;
    const Rect all{0, 0, canvas_side(reduced->width), canvas_side(reduced->height)};
    return render_reduced_in_bands(std::move(reduced), all, out_width, out_height, std::nullopt);
  }
  if (composited != nullptr) *composited = area;
  const Rect all{0, 0, canvas_side(doc->width), canvas_side(doc->height)};
  return render_reduced_in_bands(std::move(doc), all, out_width, out_height, std::nullopt);
}

ThumbnailPlan thumbnail_plan(std::uint32_t width, std::uint32_t height, std::uint32_t max_size) {
  const std::uint32_t L = std::max({width, height, 1u});
  const float s = std::min(static_cast<float>(max_size) / static_cast<float>(L), 1.0f);
  auto side = [s](std::uint32_t v) -> std::uint32_t {
    if (v < 1) return 1;
    const float r = std::round(s * static_cast<float>(v));  // halves away from zero
    return std::max<std::uint32_t>(sat_u32(r), 1);
  };
  const std::uint64_t twice = std::min<std::uint64_t>(2 * std::uint64_t{std::max(max_size, 1u)},
                                                      std::numeric_limits<std::uint32_t>::max());
  return ThumbnailPlan{side(width), side(height), static_cast<std::uint32_t>(L / twice)};
}

RenderResult thumbnail_buffer(std::shared_ptr<const Document> doc, std::uint32_t max_size) {
  const ThumbnailPlan plan = thumbnail_plan(doc->width, doc->height, max_size);
  if (std::uint64_t{doc->width} * doc->height > kProxyPixels && plan.proxy_factor > 1 &&
      proxy::proxy_faithful(*doc)) {
    auto proxy = std::make_shared<const Document>(proxy::proxy_document(*doc, plan.proxy_factor));
    const Rect all{0, 0, canvas_side(proxy->width), canvas_side(proxy->height)};
    return render_reduced_in_bands(std::move(proxy), all, plan.width, plan.height, std::nullopt);
  }
  const Rect all{0, 0, canvas_side(doc->width), canvas_side(doc->height)};
  return render_reduced_in_bands(std::move(doc), all, plan.width, plan.height, std::nullopt);
}

std::expected<Buffer::Rgba8, RenderError> thumbnail(std::shared_ptr<const Document> doc,
                                                    std::uint32_t max_size) {
  auto buf = thumbnail_buffer(std::move(doc), max_size);
  if (!buf) return std::unexpected(buf.error());
  return buf->to_rgba8();
}

}  // namespace brevanto
