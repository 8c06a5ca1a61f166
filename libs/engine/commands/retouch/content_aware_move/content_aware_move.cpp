/*
 * Puts the selected content down at a dragged place and, in move mode, closes the gap it left. The
 * handler checks the parameters, gathers the settings and the current document in one CamJob and
 * hands it to a background job. The compute half works on a copy: it lands the content first and
 * fills the old place afterwards, so the fill already sees the landed pixels. The apply half puts
 * the finished surface into the session's document and shifts the selection by the same offset,
 * both in one edit.
 */
#include "engine/commands/retouch/content_aware_move/content_aware_move.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "compose/core/bounds.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/content_aware_move/landing.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/commands/retouch/patch/patch.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds::content_aware_move {

namespace {

using paint::retouch::Region;

constexpr std::string_view kCamId = "paint.contentAwareMove";

// What the job carries from the handler to its two halves.
struct CamJob {
  // sample_all is set for a pixel target alone; for a mask or channel the request is dropped and
  // the target's own samples are read.
  LandingTarget target;
  // Both are in canvas coordinates, and area is where the content lies before the move; the
  // destination is area shifted by offset.
  Rect canvas, area;
  patch::Offset offset{0, 0};
  bool extend = false;
  std::uint8_t structure = 4, colour = 0;
  std::string label;
  // The document version the job started from; holding it here keeps it alive for the job thread
  // while the session goes on.
  std::shared_ptr<const Document> doc;
};

// The surface is the whole target after the work, while changed covers the rectangles written and
// becomes the damage.
struct CamResult {
  Surface surface;
  Rect changed;
};

// The target's pixels over `r`, or the composite of all visible layers of `doc` in the
// target's format.
std::expected<Region, EngineError> cam_read(const Document& doc, const Surface& target, bool sample_all, const Rect& r) {
  // Both ways give samples in the target's channel layout, which land and replace check before
  // they write.
  if (!sample_all) return Region::read(target, r);
  return composite_region(doc, std::nullopt, SampleLayer::All, r, target.format);
}

// A failure or cancellation halfway leaves the session's document as it was, because the writes go
// to the local copy and reach the session through the returned surface.
std::expected<CamResult, EngineError> cam_compute(const CamJob& job, JobCtx& ctx) {
  // 1, 2.
  ctx.progress(job.label, 0.0f);
  Document copy = *job.doc;
  if (!copy.selection) return std::unexpected(bad(kCamId, "select the area to move first"));
  // Taken before anything is written: the masks below are all cut from this one selection and
  // differ in the rectangle they are read over.
  const Surface selection = *copy.selection;
  const std::int64_t dx = job.offset[0], dy = job.offset[1];
  // 3. The landing region around the destination and where its content comes from.
  const Rect d = patch::shifted(job.area, dx, dy);
  const Rect window = content_aware::sampling_window(d, job.canvas);
  const Rect r = Rect::intersect(patch::grown(d, 512), window);
  // The working rectangle moved back to where the content comes from, so sample i over from
  // belongs on pixel i of r. With an offset of 300 to the right, x 400 in r pairs with x 100 here.
  const Rect from = patch::shifted(r, -dx, -dy);
  // 4.
  auto surface = channel_cmds::target_surface(copy, job.target.layer, job.target.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  auto source = cam_read(copy, **surface, job.target.sample_all, from);
  if (!source) return std::unexpected(std::move(source.error()));
  // The samples stay in place and just get the destination's rectangle, which makes the region
  // cover r pixel for pixel as land expects.
  source->rect = r;
  // 5. The moved shape, and the object at its old place, which the band fill must not use.
  const std::vector<std::uint8_t> shape = mask(selection, from);
  const std::vector<std::uint8_t> excluded = mask(selection, r);
  // 6, 7.
  auto landed = land(copy, job.target, r, shape, *source, job.extend ? 1.0f : 0.4f, excluded, job.structure,
                     job.colour, ctx, job.label);
  if (!landed) return std::unexpected(std::move(landed.error()));
  Rect changed = *landed;
  if (!job.extend) {
    // 8. The vacated area, filled from everything but the landed content.
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    const Rect hole_rect = Rect::intersect(job.area, job.canvas);
    const Rect window2 = content_aware::sampling_window(hole_rect, job.canvas);
    const Rect r2 = Rect::intersect(patch::grown(job.area, 512), window2);
    // Looked up and read after the landing, so the surroundings hold the moved content, also when
    // they come from the composite.
    auto now = channel_cmds::target_surface(copy, job.target.layer, job.target.plane);
    if (!now) return std::unexpected(std::move(now.error()));
    auto around = cam_read(copy, **now, job.target.sample_all, r2);
    if (!around) return std::unexpected(std::move(around.error()));
    const std::vector<std::uint8_t> old_place = mask(selection, r2);
    // Reading the selection over the shifted rectangle puts its shape at the new place: pixel x of
    // r2 looks up x - dx.
    const std::vector<std::uint8_t> footprint = mask(selection, patch::shifted(r2, -dx, -dy));
    std::vector<std::uint8_t> hole(old_place.size()), allowed(old_place.size());
    bool any = false;
    for (std::size_t i = 0; i < hole.size(); ++i) {
      // Where the old and the new place overlap, the landed content wins. A selection over x 100
      // to 199 moved right by 30 leaves a hole at 100 to 129: x 110 looks up 80, which is
      // unselected, while x 150 looks up 120 and stays out of the hole.
      hole[i] = old_place[i] != 0 && footprint[i] == 0 ? 1 : 0;
      // Landed pixels are barred as texture; otherwise the fill could repeat the object in the
      // place it has just left.
      allowed[i] = footprint[i] == 0 ? 1 : 0;
      any = any || hole[i] != 0;
    }
    if (any) {
      const std::size_t w = static_cast<std::size_t>(r2.width()), h = static_cast<std::size_t>(r2.height());
      // These are the limits of colour 0 whatever the user chose, so the chosen colour acts on the
      // landing alone.
      const content_aware::FillSettings options = fill_options(level_limits(0).band);
      // Progress goes on from 0.4, where the landing ends in move mode; extend has no second fill
      // and gives the landing the full range.
      auto filled = ctx.stage(job.label, 0.4f, 1.0f, [&](const InterruptCheck& stop, const ProgressSink& sink) {
        return content_aware::fill_with(w, h, around->channels, around->data, hole, allowed, options,
                                        Interrupt{stop, sink});
      });
      if (!filled) {
        if (filled.error().kind == content_aware::FillError::Kind::Cancelled)
          return std::unexpected(EngineError::cancelled());
        return std::unexpected(EngineError::failed(filled.error().message()));
      }
      Region out{.data = std::vector<float>(filled->begin(), filled->end()), .rect = r2, .channels = around->channels};
      clamp_samples((*now)->format, out.data);
      // Written under the hole and not under the whole old place, which keeps landed pixels in an
      // overlap.
      auto written = replace(copy, job.target, out, hole);
      if (!written) return std::unexpected(std::move(written.error()));
      // replace returns the whole of r2, so the damage can be wider than the pixels filled.
      changed = Rect::union_(changed, *written);
    }
  }
  // 9.
  auto after = channel_cmds::target_surface(copy, job.target.layer, job.target.plane);
  if (!after) return std::unexpected(std::move(after.error()));
  return CamResult{**after, changed};
}

// The target is looked up again because this document is not the job's copy. Surface and selection
// change inside the same edit, so the outline stays on the content it belongs to.
CommandResult cam_apply(Session& s, const CamJob& job, CamResult done) {
  auto changed = s.edit(job.label, [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, job.target.layer, job.target.plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    **surface = std::move(done.surface);
    // The selection moves with the content.
    if (doc.selection)
      doc.selection = doc.selection->translated(job.offset[0], job.offset[1], bounds::content_bounds(*doc.selection));
    return done.changed;
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Narrows the damage to the written rectangles, but leaves a state that records no damage as it
  // is.
  if (DocState* now = s.active_state(); now != nullptr && !(now->damage == Damage::nothing()))
    now->damage = Damage::area(*changed);
  json::Array off;
  off.reserve(2);
  off.emplace_back(static_cast<std::int64_t>(job.offset[0]));
  off.emplace_back(static_cast<std::int64_t>(job.offset[1]));
  return json::Value(json::Object{{"damage", damage_json(*changed)},
                                  {"mode", json::Value(job.extend ? "extend" : "move")},
                                  {"offset", json::Value(std::move(off))}});
}

}  // namespace

// Gives the first reason that applies, or nullopt when the command can run. The handler does not
// rely on it and checks document and selection itself.
std::optional<std::string> enabled(const Session& s) {
  if (auto reason = has_pixel_layer(s)) return reason;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->doc->selection) return std::string("select the area to move first");
  return std::nullopt;
}

std::expected<json::Value, EngineError> content_aware_move(Session& s, const json::Value& params) {
  auto p = read_record<DragRecord>(params, kCamId);
  if (!p) return std::unexpected(std::move(p.error()));
  if (auto refused = commands::resolve_targets(s, kCamId, *p)) return std::unexpected(std::move(*refused));
  // 1. Mode.
  bool extend = false;
  // A mode that is absent or not a string counts as move; an unknown word is refused.
  if (const std::string* word = p->mode.if_string()) {
    if (*word == "extend")
      extend = true;
    else if (*word != "move")
      return std::unexpected(bad(kCamId, "unknown mode `" + *word + "` (move|extend)"));
  }
  // 2. Structure, then colour.
  auto structure = patch::level(p->structure, "structure", 4, 1, 7, kCamId);
  if (!structure) return std::unexpected(std::move(structure.error()));
  // Left out, colour is 0, which keeps the levels of the copied core, and structure is 4, which
  // gives a band of 6 pixels.
  auto colour = patch::level(p->color, "color", 0, 0, 10, kCamId);
  if (!colour) return std::unexpected(std::move(colour.error()));
  // 3. Offset.
  auto off = patch::offset(p->offset, kCamId);
  if (!off) return std::unexpected(std::move(off.error()));
  // 4. Target layer.
  const channel_cmds::Target plane = channel_cmds::target_of(s, p->target);
  auto layer = patch::target_layer(s, p->layer, plane);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // 5, 6.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> doc = st->doc;
  if (!doc->selection) return std::unexpected(bad(kCamId, "select the area to move first"));
  // 7, 8. The area and its limit.
  auto job = std::make_shared<CamJob>();
  job->canvas = image_cmds::canvas_rect(*doc);
  job->area = patch::selection_area(*doc->selection, job->canvas);
  if (job->area.is_empty()) return std::unexpected(bad(kCamId, "the selection is empty"));
  // Widened before multiplying, since 70000 x 70000 is 4900000000 and does not fit in 32 bits. A
  // selection of 4096 x 4096 is exactly at the limit and passes.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(job->area.width()) * static_cast<std::uint64_t>(job->area.height());
  if (pixels > patch::kMaxArea)
    return std::unexpected(bad(kCamId, "the selection is too large to move (" + std::to_string(pixels) +
                                           " pixels, at most " + std::to_string(patch::kMaxArea) + ")"));
  // 9, 10. The drag.
  if (*off == patch::Offset{0, 0})
    return std::unexpected(bad(kCamId, "drag the selection to where the content should go"));
  // Touching the canvas edge is allowed: on a canvas 1000 wide, an area from x 100 to 200 may move
  // by -100 (to 0) up to 800 (to 1000).
  const Rect moved = patch::shifted(job->area, (*off)[0], (*off)[1]);
  if (!moved.is_empty() && (moved.x0 < 0 || moved.y0 < 0 || moved.x1 > job->canvas.x1 || moved.y1 > job->canvas.y1))
    return std::unexpected(bad(kCamId, "the moved selection must stay inside the canvas"));
  // 11.
  job->target = LandingTarget{*layer, plane,
                              bool_or(p->sample_all_layers, false) && plane.kind == channel_cmds::Target::Kind::Pixels};
  job->offset = *off;
  job->extend = extend;
  job->structure = *structure;
  job->colour = *colour;
  job->label = extend ? "Content-Aware Extend" : "Content-Aware Move";
  job->doc = doc;
  // Both halves hold the CamJob through the shared pointer, so it outlives this call. The apply
  // half uses the session passed to it and not the reference s.
  return jobs::run(
      s, job->label, true, [job](JobCtx& ctx) { return cam_compute(*job, ctx); },
      [job](Session& s2, CamResult done) { return cam_apply(s2, *job, std::move(done)); });
}

}  // namespace brevanto::retouch_cmds::content_aware_move
