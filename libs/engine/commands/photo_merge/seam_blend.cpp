/*
 * Combines overlapping, already placed surfaces into one composite and one masked layer per
 * source. Each surface is cut to the canvas, corrected for exposure and vignetting, and reduced to
 * a coarse cell grid on which the seams are chosen; the seams then become per-pixel masks for the
 * multiband blend. The steps depend on that order, because seams are judged on corrected
 * brightness and the blend needs finished masks. One index identifies a source in the images,
 * gains, masks and layers alike. seam_order supplies a priority order that seam_blend can take.
 */
#include "engine/commands/photo_merge/seam_blend.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "algo/panorama/blend.hpp"
#include "color/color.hpp"

namespace brevanto::photo_cmds {

namespace {

// Turns a double into an integer whose order matches the numeric order, by flipping the lower 63
// bits of negatives. NaN also gets a fixed position, which the plain < operator cannot give and
// std::stable_sort needs for a consistent comparison.
std::int64_t total_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

EngineError no_memory(const std::string& detail) {
  return EngineError::failed("not enough memory for the seam blend (" + detail + "); the document was not changed");
}

}  // namespace

// Sorts by the distance between content centres, with the anchor in front and ties left in input
// order. An anchor past the end is measured as the last surface, but then no index gets the forced
// first place.
std::vector<std::size_t> seam_order(std::span<const Surface> surfaces, std::size_t anchor) {
  std::vector<std::size_t> order(surfaces.size());
  std::iota(order.begin(), order.end(), 0);
  if (surfaces.empty()) return order;
  const Rect a = surfaces[std::min(surfaces.size() - 1, anchor)].content_bounds();
  const double ax = (static_cast<double>(a.x0) + a.x1) / 2.0, ay = (static_cast<double>(a.y0) + a.y1) / 2.0;
  std::vector<double> dist(surfaces.size());
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    const Rect b = surfaces[k].content_bounds();
    dist[k] = std::hypot((static_cast<double>(b.x0) + b.x1) * 0.5 - ax, (static_cast<double>(b.y0) + b.y1) * 0.5 - ay);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    // Returns false when both sides are the anchor, as a strict ordering must.
    if (i == anchor || j == anchor) return i == anchor && j != anchor;
    return total_key(dist[i]) < total_key(dist[j]);
  });
  return order;
}

std::expected<Blended, EngineError> seam_blend(std::span<const Surface> surfaces, const Rect& canvas,
                                               std::span<const std::size_t> order, bool seamless, bool match_exposure,
                                               const std::optional<SourceGeometry>& geometry) {
  const std::size_t n = surfaces.size();
  // The first surface's format is used for the composite and all layers, and its colour channel
  // count indexes the other images' pixels later, so the surfaces must share one colour mode.
  const PixelFormat format = n > 0 ? surfaces.front().format : PixelFormat{};
  const bool cmyk = format.mode == ColorMode::Cmyk;
  // 32-bit float values may go beyond 1 and are kept that way; other sample types are limited to 0
  // through 1 after correction and blending.
  const bool clamp_values = format.sample != SampleType::F32;
  const auto clamped = [clamp_values](float v) { return clamp_values ? std::clamp(v, 0.0f, 1.0f) : v; };
  try {
    // 1. Regions.
    std::vector<panorama::RoiImage> images(n);
    for (std::size_t k = 0; k < n; ++k) {
      const Surface& s = surfaces[k];
      const Rect r = Rect::intersect(s.content_bounds(), canvas);
      panorama::RoiImage& im = images[k];
      im.channels = channels(s.format.mode);
      // A source off the canvas keeps its slot as a zero-sized image, so the indices stay aligned
      // and it ends up as an empty layer with a hidden mask.
      if (r.is_empty()) continue;
      auto samples = s.try_read_region(r);
      if (!samples) return std::unexpected(no_memory(samples.error().message()));
      im.width = static_cast<std::size_t>(r.x1 - r.x0);
      im.height = static_cast<std::size_t>(r.y1 - r.y0);
      im.x = r.x0;
      im.y = r.y0;
      const std::size_t ch = s.channels(), c = im.channels;
      im.pixels.resize(im.width * im.height * c);
      im.alpha.resize(im.width * im.height);
      for (std::size_t p = 0; p < im.width * im.height; ++p) {
        for (std::size_t q = 0; q < c; ++q) im.pixels[p * c + q] = (*samples)[p * ch + q];
        im.alpha[p] = s.format.alpha ? (*samples)[p * ch + c] : 1.0f;
      }
    }
    // 2. Geometry moved by the offset.
    std::vector<panorama::Placement> moved;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    if (geometry) {
      moved = geometry->placements;
      for (panorama::Placement& p : moved) {
        auto& m = p.matrix.m;
        for (int c = 0; c < 3; ++c) {
          // Shifts the projected position by the offset, as warp_placed does, on a copy of the
          // placements. Without it, the inverse lookups below, which start from canvas
          // coordinates, would land on the wrong source pixels.
          m[c] += geometry->offset.first * m[6 + c];
          m[3 + c] += geometry->offset.second * m[6 + c];
        }
      }
      sizes = geometry->sizes;
    }
    // 3. and 4. Photometry and correction.
    const panorama::Photometric photo = panorama::photometric(images, geometry ? &moved : nullptr, sizes,
                                                              seamless && match_exposure, geometry.has_value());
    const auto [va, vb] = photo.vignette;
    for (std::size_t k = 0; k < n; ++k) {
      panorama::RoiImage& im = images[k];
      const std::vector<float>& g = photo.gains[k];
      // Gains within one millionth of 1 and no vignette leave the pixels untouched, which saves
      // the pass and avoids rounding.
      const bool plain = std::all_of(g.begin(), g.end(), [](float v) { return std::fabs(v - 1.0f) <= 1e-6f; });
      if (plain && va == 0.0 && vb == 0.0) continue;
      for (std::size_t row = 0; row < im.height; ++row)
        for (std::size_t col = 0; col < im.width; ++col) {
          double V = 1.0;
          if (geometry && (va != 0.0 || vb != 0.0) && k < moved.size() && k < sizes.size()) {
            // Vignetting depends on the position in the original photograph, so the canvas pixel's
            // centre is traced back through the placement. When that has no solution, V stays 1
            // and only the gain applies.
            const auto q = moved[k].inverse(im.x + static_cast<double>(col) + 0.5, im.y + static_cast<double>(row) + 0.5);
            if (q) {
              const double W = static_cast<double>(sizes[k].first), H = static_cast<double>(sizes[k].second);
              const double du = (*q)[0] - W / 2.0, dv = (*q)[1] - H / 2.0;
              // Squared distance from the centre relative to the half diagonal, so a corner is 1:
              // for 4000 x 3000, (2000² + 1500²) / 6 250 000 = 1. With va = -0.3 and vb = 0, V
              // there is about 0.74 and the corner is brightened about 1.35 times.
              const double r2 = (du * du + dv * dv) / ((W * W + H * H) / 4.0);
              V = std::exp(va * r2 + vb * r2 * r2);
            }
          }
          for (std::size_t c = 0; c < im.channels; ++c) {
            const auto factor = static_cast<float>(1.0 / (V * static_cast<double>(c < g.size() ? g[c] : 1.0f)));
            float& v = im.pixels[(row * im.width + col) * im.channels + c];
            // CMYK values count ink, so the factor is applied to the light left over: ink 0.8 with
            // factor 2 becomes 1 - 0.2 x 2 = 0.6, which is brighter. Multiplying the ink itself
            // would darken it.
            v = clamped(cmyk ? 1.0f - (1.0f - v) * factor : v * factor);
          }
        }
    }
    // 5. and 6. The cell grid.
    const std::size_t W = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{canvas.x1} - canvas.x0, 1));
    const std::size_t H = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{canvas.y1} - canvas.y0, 1));
    // Keeps the longer side at 1000 cells or fewer: 6500 pixels give a step of 7 and 929 cells.
    const std::size_t step = std::max<std::size_t>((std::max(W, H) + 999) / 1000, 1);
    const std::size_t gw = (W + step - 1) / step, gh = (H + step - 1) / step;
    // Expects a point at or beyond the canvas origin, since the difference is cast to unsigned.
    // The cut to the canvas in step 1 guarantees this for image pixels.
    const auto cell_of = [&](std::int64_t X, std::int64_t Y) {
      const std::size_t cx = std::min(gw - 1, static_cast<std::size_t>(X - canvas.x0) / step);
      const std::size_t cy = std::min(gh - 1, static_cast<std::size_t>(Y - canvas.y0) / step);
      return cy * gw + cx;
    };
    std::vector<std::vector<float>> brightness(n, std::vector<float>(gw * gh, 0.0f));
    std::vector<std::vector<bool>> covered(n, std::vector<bool>(gw * gh, false));
    for (std::size_t k = 0; k < n; ++k) {
      const panorama::RoiImage& im = images[k];
      std::vector<double> bsum(gw * gh, 0.0), asum(gw * gh, 0.0);
      std::vector<std::size_t> count(gw * gh, 0);
      for (std::size_t row = 0; row < im.height; ++row)
        for (std::size_t col = 0; col < im.width; ++col) {
          const std::size_t cell = cell_of(im.x + static_cast<std::int64_t>(col), im.y + static_cast<std::int64_t>(row));
          const std::size_t p = row * im.width + col;
          double mean = 0.0;
          for (std::size_t c = 0; c < im.channels; ++c) mean += im.pixels[p * im.channels + c];
          bsum[cell] += mean / static_cast<double>(std::max<std::size_t>(im.channels, 1));
          asum[cell] += im.alpha[p];
          ++count[cell];
        }
      for (std::size_t c = 0; c < gw * gh; ++c) {
        if (count[c] == 0) continue;
        brightness[k][c] = static_cast<float>(bsum[c] / static_cast<double>(count[c]));
        // Measured against the full cell area, not the pixels present: at step 4 the alpha sum
        // must exceed 15.68 of 16. A cell only partly reached by an image therefore does not count
        // as covered by it.
        covered[k][c] = asum[c] / static_cast<double>(step * step) > 0.98;
      }
    }
    // 7. and 8.
    const std::vector<std::int32_t> labels = panorama::seam_labels(gw, gh, brightness, covered, n, order);
    // Inverts the order into a priority per source. Sources absent from the order get the largest
    // value and are picked last, and entries outside the range are ignored.
    std::vector<std::size_t> rank(n, std::numeric_limits<std::size_t>::max());
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] < n) rank[order[k]] = k;
    // 9. Seam masks.
    const auto opaque_at = [&](std::size_t j, std::int64_t X, std::int64_t Y) {
      const panorama::RoiImage& im = images[j];
      const std::int64_t c = X - im.x, r = Y - im.y;
      if (c < 0 || r < 0 || c >= static_cast<std::int64_t>(im.width) || r >= static_cast<std::int64_t>(im.height)) return false;
      return im.alpha[static_cast<std::size_t>(r) * im.width + static_cast<std::size_t>(c)] >= 0.5f;
    };
    // Each pixel where some image is at least half opaque goes to exactly one image. The cell's
    // label wins if that image is opaque at this very pixel; labels are coarse, so this can fail
    // near an edge.
    std::vector<std::vector<float>> masks(n);
    for (std::size_t i = 0; i < n; ++i) {
      const panorama::RoiImage& im = images[i];
      masks[i].assign(im.width * im.height, 0.0f);
      for (std::size_t row = 0; row < im.height; ++row)
        for (std::size_t col = 0; col < im.width; ++col) {
          const std::size_t p = row * im.width + col;
          if (im.alpha[p] < 0.5f) continue;
          const std::int64_t X = im.x + static_cast<std::int64_t>(col), Y = im.y + static_cast<std::int64_t>(row);
          const std::int32_t label = labels[cell_of(X, Y)];
          if (label == static_cast<std::int32_t>(i)) {
            masks[i][p] = 1.0f;
            continue;
          }
          if (label >= 0 && opaque_at(static_cast<std::size_t>(label), X, Y)) continue;
          std::optional<std::size_t> pick;
          // Every candidate image runs this same search and reaches the same answer, so only one
          // of them claims the pixel. Equal ranks go to the lower index.
          for (std::size_t j = 0; j < n; ++j)
            if (opaque_at(j, X, Y) && (!pick || rank[j] < rank[*pick])) pick = j;
          if (pick == i) masks[i][p] = 1.0f;
        }
    }
    // 10. and 11.
    std::size_t bands = 1;
    if (seamless) {
      const std::size_t m = std::min(W, H);
      // Each further band needs twice the shorter side: 100 pixels allow 4 bands, 544 or more
      // allow 7. Without seamless blending, a single band is used.
      bands = m < 17 ? 1 : m < 34 ? 2 : m < 68 ? 3 : m < 136 ? 4 : m < 272 ? 5 : m < 544 ? 6 : 7;
    }
    // The blend works from a canvas origin of (0, 0), so a shifted copy is passed; images keeps
    // document coordinates for writing the layers.
    std::vector<panorama::RoiImage> relative = images;
    for (panorama::RoiImage& im : relative) {
      if (im.width == 0) continue;
      im.x -= canvas.x0;
      im.y -= canvas.y0;
    }
    const panorama::Multiband mb = panorama::multiband(W, H, relative, masks, bands);
    // 12. The composite.
    const std::size_t C = channels(format.mode), out_ch = format.channels();
    Blended out;
    out.gains = photo.gains;
    out.vignette = photo.vignette;
    out.composite = Surface(format);
    // W and H were raised to at least 1 for the grid, so an empty canvas must be tested for here
    // or a stray pixel would be written.
    if (!canvas.is_empty()) {
      std::vector<float> buffer(W * H * out_ch, 0.0f);
      for (std::size_t p = 0; p < W * H; ++p) {
        for (std::size_t c = 0; c < C; ++c) buffer[p * out_ch + c] = clamped(mb.colour[p * C + c]);
        if (format.alpha) buffer[p * out_ch + C] = mb.coverage[p];
      }
      if (auto w = out.composite.try_write_region(canvas, buffer); !w) return std::unexpected(no_memory(w.error().message()));
      out.composite.prune();
    }
    // 13. The layers.
    const PixelFormat mask_format{ColorMode::Grayscale, SampleType::U8, false};
    const std::array<float, 1> hidden{0.0f};
    for (std::size_t i = 0; i < n; ++i) {
      const panorama::RoiImage& im = images[i];
      Surface layer(format);
      // The default of 0 hides the layer everywhere outside its own region without storing those
      // pixels.
      Surface mask = Surface::with_default(mask_format, hidden);
      if (im.width > 0 && im.height > 0) {
        const Rect r{im.x, im.y, static_cast<std::int32_t>(im.x + static_cast<std::int64_t>(im.width)),
                     static_cast<std::int32_t>(im.y + static_cast<std::int64_t>(im.height))};
        std::vector<float> buffer(im.width * im.height * out_ch, 0.0f);
        for (std::size_t row = 0; row < im.height; ++row)
          for (std::size_t col = 0; col < im.width; ++col) {
            const std::size_t p = row * im.width + col;
            // Finds the layer pixel in the canvas-sized blend: with canvas.x0 = -100, im.x = -40
            // and col = 5, the canvas column is 65.
            const std::size_t cp = static_cast<std::size_t>(im.y - canvas.y0 + static_cast<std::int64_t>(row)) * W +
                                   static_cast<std::size_t>(im.x - canvas.x0 + static_cast<std::int64_t>(col));
            // The part the mask shows takes the blended colours, while the hidden part keeps the
            // image's own corrected pixels, so it still has picture content if the mask is later
            // painted open.
            const bool blend = seamless && masks[i][p] > 0.5f;
            for (std::size_t c = 0; c < C; ++c)
              buffer[p * out_ch + c] = blend ? clamped(mb.colour[cp * C + c]) : im.pixels[p * im.channels + c];
            if (format.alpha) buffer[p * out_ch + C] = im.alpha[p];
          }
        if (auto w = layer.try_write_region(r, buffer); !w) return std::unexpected(no_memory(w.error().message()));
        if (auto w = mask.try_write_region(r, masks[i]); !w) return std::unexpected(no_memory(w.error().message()));
        layer.prune();
        mask.prune();
      }
      out.layers.emplace_back(std::move(layer), std::move(mask));
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Vector allocations throw, while the surface calls above return their errors; both reach the
    // caller as the same kind of message.
    return std::unexpected(no_memory("the working buffers could not be allocated"));
  }
}

}  // namespace brevanto::photo_cmds
