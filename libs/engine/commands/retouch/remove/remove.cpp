/*
 * Replaces what a brush stroke covers with pixels made up from its surroundings, as a background
 * job in three stages. remove checks the parameters against the session and freezes them, with the
 * current document, in a Plan. remove_compute works from that plan alone, turning the stroke into
 * a mask and filling the masked pixels, and changes nothing in the session. remove_apply then
 * writes the result through one session edit, or makes no edit when the computation found nothing
 * to change.
 */
#include "engine/commands/retouch/remove/remove.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algo/remove/fill.hpp"
#include "algo/remove/mask.hpp"
#include "base/numeric.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/content_aware_move/landing.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds::remove {

namespace {

using paint::retouch::Region;

constexpr std::string_view kRemove = "paint.remove";
constexpr std::string_view kLabel = "Remove";

// What the job carries besides the document.
struct Plan {
  std::optional<LayerId> layer;
  channel_cmds::Target plane;
  paint::Stroke stroke;
  // The clipped stroke box plus its margin; mask, pixels and footprint are all indexed from its
  // top left corner.
  Rect region;
  bool close_loops = true;
  bool sample_all = false;
  // The document as it was when the job started; the computation reads this one even if the
  // session has moved on.
  std::shared_ptr<const Document> doc;
};

// The job's value: the filled pixels over the region and the footprint (one byte per
// pixel of the region), or nothing when no pixel can change.
struct Filled {
  Region region;
  std::vector<std::uint8_t> footprint;
};

std::expected<std::optional<Filled>, EngineError> remove_compute(const Plan& plan, JobCtx& ctx) {
  ctx.progress(kLabel, 0.0f);
  // A private copy: shared tiles, so resolving the target's surface copies nothing.
  Document doc = *plan.doc;
  const Rect& region = plan.region;
  const auto w = static_cast<std::size_t>(region.width()), h = static_cast<std::size_t>(region.height());
  auto cov = clipped_coverage(plan.stroke, doc, kRemove);
  if (!cov) return std::unexpected(std::move(cov.error()));
  std::vector<std::uint8_t> mask(w * h, 0);
  // Coverage and mask have different origins and widths, so only their overlap is walked and each
  // index is taken from its own rectangle. Any coverage above zero marks the pixel fully, so the
  // soft rim of the brush is replaced as well.
  const Rect covered = Rect::intersect(cov->rect, region);
  const auto cw = static_cast<std::size_t>(cov->rect.width());
  for (std::int32_t y = covered.y0; y < covered.y1; ++y)
    for (std::int32_t x = covered.x0; x < covered.x1; ++x)
      if (cov->coverage[static_cast<std::size_t>(y - cov->rect.y0) * cw + static_cast<std::size_t>(x - cov->rect.x0)] >
          0.0f)
        mask[static_cast<std::size_t>(y - region.y0) * w + static_cast<std::size_t>(x - region.x0)] = 1;
  if (plan.close_loops) mask = ::brevanto::remove::close_loops(w, h, mask);
  mask = ::brevanto::remove::dilate(w, h, mask, 2);
  // The selection cuts the mask after loops are closed and the mask is widened by 2; done earlier,
  // either step could carry the mask back outside the selection. A partly selected pixel stays in
  // the mask.
  if (doc.selection) {
    const Surface& sel = *doc.selection;
    const std::vector<float> s = sel.read_region(region);
    const std::size_t sc = std::max<std::size_t>(sel.channels(), 1);
    for (std::size_t i = 0; i < w * h; ++i)
      if (!(std::clamp(s[i * sc], 0.0f, 1.0f) > 0.0f)) mask[i] = 0;
  }
  // Both extremes are refused: an empty mask leaves nothing to fill, a full one leaves no pixel to
  // fill from.
  std::size_t set = 0;
  for (const std::uint8_t b : mask) set += b != 0;
  if (set == 0) return std::unexpected(bad(kRemove, "the stroke doesn't cover anything that can change (check the selection)"));
  if (set == mask.size()) return std::unexpected(bad(kRemove, "nothing is left around the stroke to fill it from"));
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  auto surface = channel_cmds::target_surface(doc, plan.layer, plan.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const Surface& target = **surface;
  Region pixels;
  if (plan.sample_all) {
    // The composite is asked for in the target's format, so the fill can be written back to the
    // target without conversion.
    auto composite = composite_region(doc, std::nullopt, SampleLayer::All, region, target.format);
    if (!composite) return std::unexpected(std::move(composite.error()));
    pixels = std::move(*composite);
  } else {
    pixels = Region::read(target, region);
  }
  const std::size_t c = pixels.channels;
  // Alpha is the last sample of a pixel. When the whole region is transparent there is nothing to
  // remove, and the empty optional makes remove_apply answer "changed": false without an undo
  // step. A composite of all layers skips this test, since its pixels may come from other layers.
  if (!plan.sample_all && target.format.alpha) {
    bool visible = false;
    for (std::size_t i = 0; i < w * h && !visible; ++i) visible = pixels.data[i * c + c - 1] > 0.0f;
    if (!visible) return std::optional<Filled>{};
  }
  ctx.progress(kLabel, 0.0f);
  const Interrupt callbacks{[&ctx] { return ctx.is_cancelled(); }, [&ctx](float f) { ctx.progress("", f); }};
  auto filled = ::brevanto::remove::remove_with(w, h, c, pixels.data, mask, ::brevanto::remove::kRemoveSeed, callbacks);
  if (!filled) return std::unexpected(EngineError::cancelled());
  clamp_samples(target.format, *filled);
  return std::optional<Filled>(Filled{Region{.data = std::move(*filled), .rect = region, .channels = c}, std::move(mask)});
}

CommandResult remove_apply(Session& s, const Plan& plan, const std::optional<Filled>& filled) {
  if (!filled) return json::Value(json::Object{{"changed", json::Value(false)}});
  auto done = s.edit(kLabel, [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    // The filled pixels where the footprint is set, as Content-Aware Move writes its fill.
    return content_aware_move::replace(doc, {plan.layer, plan.plane, plan.sample_all}, filled->region,
                                       filled->footprint);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Narrows the damage the edit left to the rectangle really written; damage of nothing is left as
  // it is.
  if (DocState* now = s.active_state(); now != nullptr && !(now->damage == Damage::nothing()))
    now->damage = Damage::area(*done);
  return json::Value(json::Object{{"damage", damage_json(*done)}});
}

}  // namespace

// Gives the stroke's box on the canvas and the larger region the fill works in. Size 20 at (100,
// 100) has r = 12, so the box is 88..112 each way; three quarters of 24 is 18, raised to a margin
// of 32, and the region is 56..144. A longer side of 400 gets 300, one of 1000 is held at 512.
std::expected<Area, EngineError> area_of(const paint::Stroke& stroke, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const double r = static_cast<double>(stroke.brush.size) * 0.5 + 2.0;
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  for (const paint::StrokePoint& p : stroke.points) {
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
  const Rect box{sat_i32(std::floor(min_x - r)), sat_i32(std::floor(min_y - r)), sat_i32(std::ceil(max_x + r)),
                 sat_i32(std::ceil(max_y + r))};
  // The limit is tested before clipping, so parts of the stroke outside the canvas count too. The
  // sides are widened to 64 bits because their product can exceed 32.
  const std::int64_t pixels = box.is_empty() ? 0 : std::int64_t{box.width()} * std::int64_t{box.height()};
  if (pixels > kMaxBoxPixels)
    return std::unexpected(bad(kRemove, "the stroke is too large to remove (" + std::to_string(pixels) +
                                            " pixels, at most " + std::to_string(kMaxBoxPixels) + ")"));
  const Rect canvas = image_cmds::canvas_rect(canvas_w, canvas_h);
  const Rect clipped = Rect::intersect(box, canvas);
  if (clipped.is_empty()) return std::unexpected(bad(kRemove, "the stroke is outside the canvas"));
  const std::int64_t longer = std::max<std::int64_t>(clipped.width(), clipped.height());
  const std::int64_t margin = std::clamp<std::int64_t>(3 * longer / 4, 32, 512);
  // Cut to the canvas again, so near an edge the fill has less surrounding to draw from on that
  // side.
  const Rect grown{clamp_i32(std::int64_t{clipped.x0} - margin), clamp_i32(std::int64_t{clipped.y0} - margin),
                   clamp_i32(std::int64_t{clipped.x1} + margin), clamp_i32(std::int64_t{clipped.y1} + margin)};
  return Area{clipped, Rect::intersect(grown, canvas)};
}

std::expected<json::Value, EngineError> remove(Session& s, const json::Value& params) {
  auto p = read_record<RemoveRecord>(params, kRemove);
  if (!p) return std::unexpected(std::move(p.error()));
  // Parsed before the document test, so faulty parameters are reported even when no document is
  // open.
  auto req = parse_brush(s, *p, kRemove);
  const DocState* st = s.active_state();
  if (!req) {
    // Without a document the stroke cannot name its layer; that is said as such.
    if (st == nullptr && req.error().kind == EngineError::Kind::Failed)
      return std::unexpected(EngineError::no_active_document());
    return std::unexpected(std::move(req.error()));
  }
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto area = area_of(req->stroke, st->doc->width, st->doc->height);
  if (!area) return std::unexpected(std::move(area.error()));
  // Shared by both closures below, which run after this function's locals are gone.
  auto plan = std::make_shared<Plan>();
  plan->layer = req->layer;
  plan->plane = req->plane;
  plan->stroke = std::move(req->stroke);
  plan->region = area->region;
  plan->close_loops = bool_or(p->close_loops, true);
  // Sampling all layers applies only to a layer's pixels; for other targets the setting is dropped
  // without an error.
  plan->sample_all = bool_or(p->sample_all_layers, false) && req->plane.kind == channel_cmds::Target::Kind::Pixels;
  plan->doc = st->doc;
  return jobs::run(
      s, kLabel, true, [plan](JobCtx& ctx) { return remove_compute(*plan, ctx); },
      [plan](Session& s2, std::optional<Filled> filled) { return remove_apply(s2, *plan, filled); });
}

}  // namespace brevanto::retouch_cmds::remove
