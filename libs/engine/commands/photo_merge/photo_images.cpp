/*
 * Turns layer regions into small luminance planes, works out from them how the regions fit
 * together, and resamples or fills full-size surfaces. Both registrations send all their sources
 * through working_image with one shared reduction factor, so measurements from different images
 * use the same pixel unit. Their placements are for full-resolution pixels, the form warp_placed
 * takes along with a canvas offset. content_aware_fill stands apart from that path and works on an
 * already composed surface. No state survives a call, and the input surfaces are only read.
 */
#include "engine/commands/photo_merge/photo_images.hpp"

#include <algorithm>
#include <cmath>

#include "algo/content_aware/fill.hpp"
#include "algo/direct/direct.hpp"
#include "algo/panorama/motion.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/interrupt.hpp"
#include "color/color.hpp"
#include "color/pixel.hpp"

namespace brevanto::photo_cmds {

namespace {

// Widening to 64 bits before subtracting keeps far-apart coordinates from overflowing; an empty or
// inverted range gives 0 instead of wrapping to a huge size.
std::size_t extent(std::int32_t a, std::int32_t b) { return b > a ? static_cast<std::size_t>(std::int64_t{b} - a) : 0; }

// Rounds up so a partial last cell counts: 1201 pixels at factor 2 give 601 cells. An empty side
// still gives one cell, so the planes are never zero-sized.
std::size_t cells(std::size_t n, std::size_t f) { return std::max<std::size_t>((n + f - 1) / f, 1); }

// The mask is set only when some cell is less than half opaque; otherwise it stays unset and the
// whole plane takes part.
panorama::LumaImage working_image(const RegSource& src, std::size_t f) {
  LumaAlpha la = luma_alpha(*src.surface, src.rect, f);
  panorama::LumaImage im;
  im.width = la.width;
  im.height = la.height;
  if (std::any_of(la.alpha.begin(), la.alpha.end(), [](float a) { return a < 0.5f; })) {
    std::vector<bool> mask(la.alpha.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = la.alpha[i] > 0.5f;
    im.mask = std::move(mask);
  }
  im.luma = std::move(la.luma);
  return im;
}

}  // namespace

// Sums alpha-weighted luminance, alpha and pixel count per cell, then divides at the end. A factor
// of 0 is treated as 1, and an empty rectangle yields one cell with luminance 0 and alpha 0.
LumaAlpha luma_alpha(const Surface& s, const Rect& r, std::size_t f) {
  f = std::max<std::size_t>(f, 1);
  const std::size_t w = extent(r.x0, r.x1), h = extent(r.y0, r.y1);
  LumaAlpha out;
  out.width = cells(w, f);
  out.height = cells(h, f);
  const std::size_t n = out.width * out.height;
  std::vector<float> ysum(n, 0.0f), asum(n, 0.0f), count(n, 0.0f);
  const std::size_t ch = s.channels();
  std::vector<float> row;
  for (std::size_t y = 0; y < h; ++y) {
    const auto ry = static_cast<std::int32_t>(r.y0 + static_cast<std::int64_t>(y));
    s.read_region_into(Rect{r.x0, ry, r.x1, ry + 1}, row);
    for (std::size_t x = 0; x < w; ++x) {
      const std::array<float, 4> p = to_rgba(s.format, std::span<const float>(row).subspan(x * ch, ch));
      const float lum = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
      const std::size_t cell = x / f + (y / f) * out.width;
      ysum[cell] += p[3] * lum;
      asum[cell] += p[3];
      count[cell] += 1.0f;
    }
  }
  out.luma.resize(n);
  out.alpha.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Dividing by the alpha sum keeps transparent pixels from darkening a cell: an opaque pixel of
    // 0.8 beside a fully transparent one gives luminance 0.8 and alpha 0.5. Alpha is divided by
    // the pixels really present, so smaller edge cells are not made to look transparent.
    out.luma[i] = asum[i] > 0.0f ? ysum[i] / asum[i] : 0.0f;
    out.alpha[i] = asum[i] / std::max(count[i], 1.0f);
  }
  return out;
}

std::expected<Surface, EngineError> warp_placed(const Surface& s, const Rect& source, const panorama::Placement& p,
                                                transform::Interp interp, double dx, double dy) {
  panorama::Placement shifted = p;
  auto& m = shifted.matrix.m;
  // Adding dx times the bottom row to the top row gives (X + dx·w) / w = X / w + dx, so the shift
  // is a plain translation even under perspective. Changing only the last column would be wrong
  // whenever the bottom row is not 0, 0, 1.
  for (int c = 0; c < 3; ++c) {
    m[c] += dx * m[6 + c];
    m[3 + c] += dy * m[6 + c];
  }
  const auto memory = [](const AllocationError& e) {
    return EngineError::failed("not enough memory for this operation (" + e.message() +
                               "); the document was not changed");
  };
  if (p.projection == panorama::Projection::Plane && p.distortion == 0.0) {
    // The placement matrix expects coordinates measured from the image centre, so the move of the
    // centre to the origin is multiplied in on the right and acts first. The mesh road below needs
    // no such step because it asks forward for each point.
    const Homography centre{{1.0, 0.0, -p.centre[0], 0.0, 1.0, -p.centre[1], 0.0, 0.0, 1.0}};
    auto warped = transform::warp(s, source, Homography::mul(shifted.matrix, centre), interp);
    if (!warped) return std::unexpected(memory(warped.error()));
    return std::move(*warped);
  }
  auto warped = warp::warp_mesh_surface(
      s, source,
      [&shifted](double x, double y) {
        const auto q = shifted.forward(x, y);
        return Point{q[0], q[1]};
      },
      interp);
  if (!warped) return std::unexpected(memory(warped.error()));
  return std::move(*warped);
}

Surface content_aware_fill(const Surface& k, const Rect& canvas) {
  const std::size_t w = extent(canvas.x0, canvas.x1), h = extent(canvas.y0, canvas.y1);
  Surface out(k.format);
  if (w == 0 || h == 0) return out;
  // The factor is rounded up so the copy stays near the pixel budget: 6000 x 4000 is 16 times 1
  // 500 000, the root is 4, and the search runs on 1500 x 1000 cells.
  const auto f = static_cast<std::size_t>(
      std::max(std::ceil(std::sqrt(static_cast<double>(w) * static_cast<double>(h) / 1500000.0)), 1.0));
  const std::size_t cw = (w + f - 1) / f, ch = (h + f - 1) / f;
  const std::size_t C = channels(k.format.mode), stride = k.channels();
  const std::vector<float> px = k.read_region(canvas);
  const auto alpha_of = [&](std::size_t p) { return k.format.alpha ? px[p * stride + C] : 1.0f; };
  std::vector<double> sums(cw * ch * C, 0.0), asum(cw * ch, 0.0), count(cw * ch, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x, cell = x / f + (y / f) * cw;
      const float a = alpha_of(p);
      for (std::size_t c = 0; c < C; ++c) sums[cell * C + c] += static_cast<double>(a) * px[p * stride + c];
      asum[cell] += a;
      count[cell] += 1.0;
    }
  std::vector<float> reduced(cw * ch * C, 0.0f);
  std::vector<std::uint8_t> hole(cw * ch, 0), source(cw * ch, 0);
  for (std::size_t cell = 0; cell < cw * ch; ++cell) {
    if (asum[cell] > 0.0)
      for (std::size_t c = 0; c < C; ++c) reduced[cell * C + c] = static_cast<float>(sums[cell * C + c] / asum[cell]);
    // A cell is either a hole or a source for patches, never both. The 0.99 limit makes even
    // slightly transparent edge cells holes, so their thinly covered colours are not copied
    // elsewhere.
    const bool is_hole = asum[cell] / std::max(count[cell], 1.0) < 0.99;
    hole[cell] = is_hole ? 1 : 0;
    source[cell] = is_hole ? 0 : 1;
  }
  content_aware::FillSettings settings;
  settings.color = content_aware::ColorLimits{0.9f, 1.1f, 0.04f};
  settings.seed = 1;
  auto filled = content_aware::fill_with(cw, ch, C, reduced, hole, source, settings, Interrupt{});
  const std::span<const float> F = filled ? std::span<const float>(*filled) : std::span<const float>(reduced);
  std::vector<float> result(w * h * stride, 0.0f);
  const auto axis = [f](std::size_t i, std::size_t n, std::size_t& a, std::size_t& b, float& t) {
    // Maps a pixel centre to cell centres for the bilinear read. With f = 4, pixel 5 gives 5.5 / 4
    // - 0.5 = 0.875, so cells 0 and 1 are mixed with t = 0.875. Clamping makes the outermost
    // pixels repeat the edge cell.
    const float s = std::clamp((static_cast<float>(i) + 0.5f) / static_cast<float>(f) - 0.5f, 0.0f,
                               static_cast<float>(n - 1));
    a = static_cast<std::size_t>(std::floor(s));
    b = std::min(a + 1, n - 1);
    t = s - static_cast<float>(a);
  };
  for (std::size_t y = 0; y < h; ++y) {
    std::size_t y0, y1;
    float ty;
    axis(y, ch, y0, y1, ty);
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t x0, x1;
      float tx;
      axis(x, cw, x0, x1, tx);
      const std::size_t p = y * w + x;
      const float a = alpha_of(p);
      for (std::size_t c = 0; c < C; ++c) {
        const auto at = [&](std::size_t yy, std::size_t xx) { return F[(yy * cw + xx) * C + c]; };
        const float fill = ((1 - tx) * at(y0, x0) + tx * at(y0, x1)) * (1 - ty) + ((1 - tx) * at(y1, x0) + tx * at(y1, x1)) * ty;
        // An opaque pixel keeps its own value and takes nothing from the low-resolution fill; one
        // with alpha 0.25 takes three quarters of its colour from it.
        result[p * stride + c] = a * px[p * stride + c] + (1 - a) * fill;
      }
      if (k.format.alpha) result[p * stride + C] = 1.0f;
    }
  }
  out.write_region(canvas, result);
  out.prune();
  return out;
}

std::optional<panorama::Alignment> register_(std::span<const RegSource> sources, panorama::Layout layout,
                                             std::optional<std::size_t> reference, bool geometric_correction,
                                             int focal_mode, double focal_mm) {
  std::size_t e = 1;
  if (!sources.empty()) {
    e = 0;
    for (const RegSource& s : sources) e = std::max({e, extent(s.rect.x0, s.rect.x1), extent(s.rect.y0, s.rect.y1)});
  }
  // The longest side over all sources sets one factor, rounded up: 6000 pixels give 5, 6001 give
  // 6. Separate factors would make equal scenes differ in scale.
  const std::size_t f = std::max<std::size_t>((e + 1199) / 1200, 1);
  std::vector<panorama::LumaImage> images;
  images.reserve(sources.size());
  for (const RegSource& s : sources) images.push_back(working_image(s, f));
  const std::vector<panorama::ImageFeatures> feats = panorama::detect_many(images, 800);
  const std::vector<panorama::PairMatch> pairs = panorama::match_pairs(feats);
  panorama::AlignOptions options;
  // The focal length is converted to reduced pixels, with 36 mm spanning the longest side: 50 mm
  // on 6000 pixels at f = 5 is 50 / 36 x 1200, about 1667. It must match the reduced features; the
  // result is scaled up again below.
  if (focal_mode == 1) options.focal = focal_mm / 36.0 * static_cast<double>(e) / static_cast<double>(f);
  options.reference = reference;
  options.geometric_correction = geometric_correction;
  options.layout = layout;
  std::optional<panorama::Alignment> a = panorama::align(feats, pairs, options);
  if (!a) return std::nullopt;
  const double scale = static_cast<double>(f);
  // A source that could not be placed keeps its empty entry, so indices still match the sources.
  for (auto& p : a->placements)
    if (p) p = p->scaled(scale);
  a->focal *= scale;
  a->rms *= scale;
  return a;
}

std::expected<panorama::Alignment, std::string> register_direct(std::span<const RegSource> sources,
                                                                panorama::Layout layout, std::size_t reference) {
  using panorama::Layout;
  using panorama::MotionKind;
  MotionKind kind = MotionKind::Similarity;
  Layout reported = Layout::Collage;
  switch (layout) {
    case Layout::Auto:
    case Layout::Collage:
      break;
    case Layout::Perspective:
      kind = MotionKind::Projective;
      reported = Layout::Perspective;
      break;
    case Layout::Reposition:
      kind = MotionKind::Translation;
      reported = Layout::Reposition;
      break;
    case Layout::Cylindrical:
    case Layout::Spherical:
      return std::unexpected(
          std::string("the intensity registration supports the auto, perspective, collage and reposition projections"));
  }
  // Also catches an empty source list, since no index is below a size of 0; sources[reference] is
  // read right after.
  if (reference >= sources.size()) return std::unexpected(std::string("no layers to align"));
  const Rect& rr = sources[reference].rect;
  const std::size_t rw = extent(rr.x0, rr.x1), rh = extent(rr.y0, rr.y1);
  for (const RegSource& s : sources)
    if (extent(s.rect.x0, s.rect.x1) != rw || extent(s.rect.y0, s.rect.y1) != rh)
      return std::unexpected(std::string("the layers to align have different sizes"));
  const std::size_t W = std::max<std::size_t>(rw, 1), H = std::max<std::size_t>(rh, 1);
  const std::size_t longest = std::max(W, H);
  const std::size_t f = longest > 2048 ? (longest + 2047) / 2048 : 1;
  const std::size_t w = cells(W, f), h = cells(H, f);
  std::vector<panorama::LumaImage> images;
  images.reserve(sources.size());
  for (const RegSource& s : sources) images.push_back(working_image(s, f));

  std::vector<std::optional<direct::Params>> params(sources.size());
  panorama::Alignment out;
  std::vector<double> rms;
  for (const int step : {+1, -1}) {
    // Each direction restarts from the untouched reference: with reference 2 of 5, the order is 3,
    // 4, then 1, 0. After each step the anchor becomes the image just registered, warped by its
    // own parameters, so neighbours are compared while every result stays relative to the
    // reference. The previous parameters serve as the next starting guess.
    panorama::LumaImage anchor = images[reference];
    std::size_t anchor_index = reference;
    direct::Params start = direct::kIdentity;
    for (std::ptrdiff_t next = static_cast<std::ptrdiff_t>(reference) + step;
         next >= 0 && next < static_cast<std::ptrdiff_t>(sources.size()); next += step) {
      const auto k = static_cast<std::size_t>(next);
      const direct::Registration reg = direct::register_(anchor, images[k], kind, start, 0);
      // Needs samples from at least a quarter of the reduced plane; the negated comparison also
      // rejects a NaN correlation. One failed link ends the whole registration.
      if (reg.samples < (w * h) / 4 || !(reg.ncc >= 0.5)) return std::unexpected(std::string(kNoDetail));
      params[k] = reg.params;
      start = reg.params;
      out.edges.emplace_back(anchor_index, k, reg.samples * f * f);
      rms.push_back(reg.rms);
      const direct::Warped moved = direct::warp(images[k], reg);
      anchor.luma = moved.luma;
      anchor.mask = moved.coverage;
      anchor.width = images[k].width;
      anchor.height = images[k].height;
      anchor_index = k;
    }
  }
  const double fw = static_cast<double>(W), fh = static_cast<double>(H);
  const Homography t{{1.0, 0.0, fw / 2.0, 0.0, 1.0, fh / 2.0, 0.0, 0.0, 1.0}};
  out.placements.resize(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) {
    panorama::Placement p{std::max(fw, fh), {fw / 2.0, fh / 2.0}, 0.0, t, panorama::Projection::Plane};
    if (k == reference) {
      out.placements[k] = p;
    } else if (params[k]) {
      // The parameters were found on reduced planes but are turned into a matrix with the full
      // size, so no later scaling is needed. Multiplying by t first takes centre-based coordinates
      // back to pixel coordinates, as the reference's own matrix does.
      p.matrix = Homography::mul(direct::matrix_of(*params[k], fw, fh), t);
      out.placements[k] = p;
    }
  }
  out.reference = reference;
  out.focal = 0.0;
  out.distortion = 0.0;
  double sum = 0.0;
  for (double v : rms) sum += v;
  out.rms = rms.empty() ? 0.0 : sum / static_cast<double>(rms.size());
  out.layout = reported;
  return out;
}

}  // namespace brevanto::photo_cmds
