/*
 * Heals a brushed spot by inventing pixels for it from its surroundings and blending them in under
 * the stroke's coverage. The handler checks the parameters first, then works inside one
 * commit_stroke edit: it cuts the stroke to the canvas, reads a larger window around it, fills the
 * stroked hole there by the chosen method, heals the fill against the window and writes back just
 * the footprint. The proximity and texture fills may yield nothing, and the content-aware fill
 * then takes over. Window, hole, heal mask and coverage share one row-by-row layout, so an index
 * into one fits the others.
 */
#include "engine/commands/retouch/spot_healing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/membrane.hpp"
#include "algo/inpaint/spot_heal.hpp"
#include "base/interrupt.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace {

using paint::retouch::Region;

constexpr std::string_view kSpot = "paint.spotHealing";
// Document sides are unsigned 32-bit, rectangles signed; capping a side at this value before the
// cast keeps it from turning negative.
constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();

// One axis of the window: [start, end) of a side of max(s, extent) around [a0, a1) inside
// 0..canvas.
std::pair<std::int32_t, std::int32_t> window_axis(std::int64_t a0, std::int64_t a1, std::int64_t s,
                                                  std::int32_t canvas) {
  // Sums are taken in 64 bits, so that a0 + a1 cannot overflow. With s = 200 on a canvas of 1000,
  // the footprint 10..30 gives a start of -80, moved to 0, hence 0..200; 970..990 gives 880,
  // pulled back to 800, hence 800..1000.
  const std::int64_t side = std::max(s, a1 - a0);
  if (side >= canvas) return {0, canvas};
  std::int64_t start = std::max<std::int64_t>((a0 + a1 - side) / 2, 0);
  start = std::min(start, std::int64_t{canvas} - side);
  return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(start + side)};
}

std::expected<SpotFill, EngineError> fill_of(const json::Value& value) {
  const std::string* text = value.if_string();
  // A missing type, or one that is not a string, counts as contentAware; a string that matches
  // none of the three words is an error.
  if (text == nullptr) return SpotFill::ContentAware;
  const std::string& word = *text;
  if (word == "contentAware") return SpotFill::ContentAware;
  if (word == "createTexture") return SpotFill::CreateTexture;
  if (word == "proximityMatch") return SpotFill::ProximityMatch;
  return std::unexpected(bad(kSpot, "unknown type `" + word + "` (contentAware|createTexture|proximityMatch)"));
}

// The window with every hole pixel, row by row, taking all channels of the pixel at the
// offset; none as soon as such a source lies outside the window.
std::optional<std::vector<float>> shifted_copy(std::size_t w, std::size_t h, std::size_t channels,
                                               const std::vector<float>& image, const std::vector<std::uint8_t>& hole,
                                               inpaint::Offset off) {
  // Sources are read from `image` and written to this copy, so a pixel filled earlier never feeds
  // a later one, whatever the direction of the offset.
  std::vector<float> out = image;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      if (hole[y * w + x] == 0) continue;
      // Signed arithmetic lets a negative offset give a negative position, which the test below
      // can catch, instead of wrapping round.
      const std::int64_t sx = static_cast<std::int64_t>(x) + off.dx, sy = static_cast<std::int64_t>(y) + off.dy;
      if (sx < 0 || sy < 0 || sx >= static_cast<std::int64_t>(w) || sy >= static_cast<std::int64_t>(h))
        return std::nullopt;
      std::copy_n(image.data() + (static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx)) * channels,
                  channels, out.data() + (y * w + x) * channels);
    }
  return out;
}

// Patch-based completion with the content-aware fill's settings and no colour
// adaptation; the membrane when the completion finds no source patch.
std::vector<float> content_aware(std::size_t w, std::size_t h, std::size_t channels, const std::vector<float>& image,
                                 const std::vector<std::uint8_t>& hole) {
  inpaint::CompletionParams params;
  params.radius = 3;
  params.coarse_iterations = 10;
  params.min_iterations = 3;
  params.passes = 2;
  params.quick_extent = 192;
  params.seed = 1;
  params.gain = {1.0f, 1.0f};
  params.bias = 0.0f;
  inpaint::Completion done = inpaint::complete_with(w, h, channels, image, hole, params, interrupt::never());
  // Two levels have to hold a value: the completion itself and the result inside it. If either is
  // empty, the membrane fill answers, so this function returns a filled window in both cases.
  if (done && *done) return std::vector<float>((*done)->begin(), (*done)->end());
  return poisson::membrane_fill(w, h, channels, image, hole);
}

}  // namespace

Rect spot_window(const Rect& f, std::int32_t canvas_w, std::int32_t canvas_h) {
  // An inverted rectangle counts as width 0, and the floor of 50 below then applies: footprints up
  // to 50 x 50 get a side of 4 * 50 = 200, while one of 100 x 400 gets 4 * sqrt(40000) = 800.
  const double fw = static_cast<double>(std::max<std::int64_t>(std::int64_t{f.x1} - f.x0, 0));
  const double fh = static_cast<double>(std::max<std::int64_t>(std::int64_t{f.y1} - f.y0, 0));
  // std::round rounds halves away from zero.
  const double raw = std::round(4.0 * std::sqrt(std::max(fw, 50.0) * std::max(fh, 50.0)));
  const std::int64_t s =
      static_cast<std::int64_t>(std::min(raw, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  const auto [x0, x1] = window_axis(f.x0, f.x1, s, std::max(canvas_w, 0));
  const auto [y0, y1] = window_axis(f.y0, f.y1, s, std::max(canvas_h, 0));
  return Rect{x0, y0, x1, y1};
}

std::size_t spot_patch(SpotFill fill, double brush_size) {
  switch (fill) {
    case SpotFill::ProximityMatch: return inpaint::proximity_ring(brush_size);
    case SpotFill::CreateTexture: return inpaint::texture_tile(brush_size);
    case SpotFill::ContentAware: break;
  }
  return 0;
}

std::expected<json::Value, EngineError> spot_healing(Session& s, const json::Value& params) {
  // Record, brush and fill type are checked before the edit opens, so a bad parameter returns
  // without a transaction having started.
  auto p = read_record<SpotHealingRecord>(params, kSpot);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, kSpot);
  if (!req) return std::unexpected(std::move(req.error()));
  auto fill = fill_of(p->type);
  if (!fill) return std::unexpected(std::move(fill.error()));
  // Sampling across layers applies to a pixel target alone; for a mask or channel target the flag
  // is ignored and the target's own plane is read.
  const bool sample_all =
      bool_or(p->sample_all_layers, false) && req->plane.kind == channel_cmds::Target::Kind::Pixels;
  auto damage = commit_stroke(s, "Spot Healing Brush", [&](Document& doc, const Document& before)
                                                           -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    const Surface& target = **surface;
    // The coverage is computed only inside the canvas grown by the brush's reach, then cut
    // to the canvas itself.
    auto cov = clipped_coverage(req->stroke, doc, kSpot);
    if (!cov) return std::unexpected(std::move(cov.error()));
    const std::int32_t cw_px = static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, kMaxSide));
    const std::int32_t ch_px = static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, kMaxSide));
    // The coverage rectangle may reach past the canvas. From here on `f` is the part on the
    // canvas, and an empty one ends the edit with an empty damage rectangle.
    const Rect f = Rect::intersect(cov->rect, Rect{0, 0, cw_px, ch_px});
    if (f.is_empty()) return Rect{};
    const Rect win = spot_window(f, cw_px, ch_px);
    // Has to come before the window is read, since the buffers below grow with its area.
    if (auto huge = refuse_huge(win, kSpot)) return std::unexpected(std::move(*huge));
    Region window;
    if (sample_all) {
      // The composite comes from the document before the stroke and is made in the target's
      // format, so that its channels match those of the surface written to.
      auto composite = composite_region(before, std::nullopt, SampleLayer::All, win, target.format);
      if (!composite) return std::unexpected(std::move(composite.error()));
      window = std::move(*composite);
    } else {
      window = Region::read(target, win);
    }
    const std::size_t ww = static_cast<std::size_t>(win.width()), wh = static_cast<std::size_t>(win.height());
    const std::size_t cw = static_cast<std::size_t>(cov->rect.width());
    std::vector<float> coverage(ww * wh, 0.0f);
    std::vector<std::uint8_t> stroke(ww * wh, 0);
    bool any = false;
    for (std::int32_t y = f.y0; y < f.y1; ++y)
      for (std::int32_t x = f.x0; x < f.x1; ++x) {
        // The same pixel has two indices: here relative to the coverage rectangle, below relative
        // to the window. In a window 200 wide, a pixel 3 rows down and 10 columns in has index 3 *
        // 200 + 10 = 610.
        const float c = cov->coverage[static_cast<std::size_t>(y - cov->rect.y0) * cw +
                                      static_cast<std::size_t>(x - cov->rect.x0)];
        const std::size_t i = static_cast<std::size_t>(y - win.y0) * ww + static_cast<std::size_t>(x - win.x0);
        coverage[i] = c;
        stroke[i] = c > 0.0f ? 1 : 0;
        any = any || c > 0.0f;
      }
    if (!any) return Rect{};
    // The hole is dilated further than the heal mask (2 against 1), so that the rim just outside
    // the healed pixels is filled too and not taken from the old spot.
    const std::vector<std::uint8_t> hole = dilate(ww, wh, stroke, 2);
    const std::vector<std::uint8_t> heal_mask = dilate(ww, wh, stroke, 1);
    const std::size_t ch = window.channels;
    const double size = req->stroke.brush.size;
    std::optional<std::vector<float>> filled;
    if (*fill == SpotFill::ProximityMatch) {
      const std::size_t ring = spot_patch(SpotFill::ProximityMatch, size);
      // Half the longer window side: a 200 x 300 window searches up to 150.
      const std::size_t search = std::max(ww, wh) / 2;
      if (auto off = inpaint::best_offset(ww, wh, ch, window.data, hole, ring, search))
        filled = shifted_copy(ww, wh, ch, window.data, hole, *off);
    } else if (*fill == SpotFill::CreateTexture) {
      filled = inpaint::synthesize(ww, wh, ch, window.data, hole, spot_patch(SpotFill::CreateTexture, size),
                                   inpaint::kSpotTextureSeed);
    }
    // Reached with nothing filled for the content-aware type, when no offset was found or its copy
    // left the window, and when the texture synthesis gave no result.
    if (!filled) filled = content_aware(ww, wh, ch, window.data, hole);
    Region sample{.data = std::move(*filled), .rect = win, .channels = ch};
    const Region healed = heal_region(target.format, sample, window, heal_mask);
    // Blended over the footprint alone (it lies inside the window), so that the damage is
    // the footprint rather than the whole window.
    const std::size_t fw = static_cast<std::size_t>(f.width());
    // The copy goes row by row because the strides differ: the window's width on the source side,
    // the footprint's on the other.
    std::vector<float> footprint(fw * static_cast<std::size_t>(f.height()));
    for (std::int32_t y = f.y0; y < f.y1; ++y)
      std::copy_n(coverage.data() + static_cast<std::size_t>(y - win.y0) * ww + static_cast<std::size_t>(f.x0 - win.x0),
                  fw, footprint.data() + static_cast<std::size_t>(y - f.y0) * fw);
    return paint::retouch::apply_coverage(**surface, f, footprint, doc.selection ? &*doc.selection : nullptr,
                                          transparency_locked(doc, *req), healed, BlendMode::Normal,
                                          req->stroke.brush.opacity);
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  return json::Value(json::Object{{"damage", damage_json(*damage)}});
}

}  // namespace brevanto::retouch_cmds
