/*
 * Shows a clone, healing or history stroke on a private copy of the document while it is dragged.
 * begin parses the command, fixes the pixel source and keeps the target's untouched surface as
 * base_. push feeds points to the renderer and passes the dirty rectangle to composite, which
 * rebuilds it from base_, the source and the coverage. The provisional end of the stroke is drawn
 * too, remembered in tail_ and taken back by the next push.
 */
#include "engine/commands/retouch/live_retouch.hpp"

#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/retouch/clone_stamp.hpp"
#include "engine/commands/retouch/history_brush.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"

namespace brevanto::retouch_cmds {

namespace {

// An empty side yields the other rectangle, so a placeholder Rect{} never reaches the union.
Rect join_rects(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect::union_(a, b);
}

}  // namespace

std::expected<LiveRetouch, EngineError> LiveRetouch::begin(Session& s, std::string_view command,
                                                           const json::Value& params) {
  if (auto reason = has_pixel_layer(s)) return std::unexpected(EngineError::failed(*reason));
  // The live Healing Brush shows its sampled source as a clone would; the healing itself
  // is computed by the command at the end.
  if (command != "paint.cloneStamp" && command != "paint.healingBrush" && command != "paint.historyBrush")
    return std::unexpected(bad(command, "live retouching strokes are the Clone Stamp, Healing Brush and History Brush"));
  auto p = read_record<CloneRecord>(params, command);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, command);
  if (!req) return std::unexpected(std::move(req.error()));
  auto mode = blend_of(p->mode, command);
  if (!mode) return std::unexpected(std::move(mode.error()));
  std::optional<presets::clone_source::Mapping> mapping;
  std::optional<Surface> history;
  SampleLayer choice = SampleLayer::Current;
  // begin fills one of two sources, history for the History Brush and mapping for the others.
  // composite relies on that when it tests history_ and otherwise dereferences mapping_.
  if (command == "paint.historyBrush") {
    auto h = read_record<HistoryBrushRecord>(params, command);
    if (!h) return std::unexpected(std::move(h.error()));
    auto source = history_source(s, req->layer, req->plane, h->state, command);
    if (!source) return std::unexpected(std::move(source.error()));
    history = std::move(*source);
  } else {
    auto c = sample_layer_of(p->sample_layer, command);
    if (!c) return std::unexpected(std::move(c.error()));
    choice = *c;
    const paint::StrokePoint& first = req->stroke.points.front();
    // The live stroke pairs no anchor with the stored source; the command at the end does.
    auto resolved = presets::clone_source::resolve(s, params.is_object() ? params : json::Value(json::Object{}),
                                                   command, first.x, first.y);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    mapping = resolved->first;
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto document = std::make_shared<Document>(*st->doc);
  auto surface = channel_cmds::target_surface(*document, req->layer, req->plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  LiveRetouch out(paint::render::StrokeRenderer(req->stroke.brush, std::nullopt, 1.0f));
  // As the command: only the canvas grown by the brush's reach is computed.
  out.renderer_.clip = stroke_area(*document, req->stroke.brush);
  out.command_ = std::string(command);
  out.params_ = params;
  // The base, selection and lock state are taken before the first push paints and before document
  // is moved from below.
  out.base_ = **surface;
  if (document->selection) out.selection_ = *document->selection;
  out.locked_ = transparency_locked(*document, *req);
  // Clone strokes sample this starting document, not the live copy, so they don't pick up their
  // own paint.
  out.sampled_ = st->doc;
  out.document_ = std::move(document);
  out.mapping_ = mapping;
  out.choice_ = choice;
  if (history && history->format != out.base_.format) history = history->convert(out.base_.format);
  out.history_ = std::move(history);
  out.mode_ = *mode;
  out.opacity_ = req->stroke.brush.opacity;
  out.layer_ = req->layer;
  out.plane_ = req->plane;
  auto first = out.push(req->stroke.points);
  if (!first) return std::unexpected(std::move(first.error()));
  out.begun_ = *first;
  return out;
}

std::expected<Surface*, EngineError> LiveRetouch::target() {
  // document() hands out shared pointers, and a document still held elsewhere must not change
  // under its holder, so the live one is cloned first. Surface pointers from an earlier call then
  // belong to the old copy, which is why target() is called again before writing.
  if (document_.use_count() > 1) document_ = std::make_shared<Document>(*document_);
  return channel_cmds::target_surface(*document_, layer_, plane_);
}

std::expected<Rect, EngineError> LiveRetouch::push(std::span<const paint::StrokePoint> points) {
  if (auto checked = brush_cmds::check_points(points, command_); !checked)
    return std::unexpected(std::move(checked.error()));
  renderer_.push(points);
  // Resetting tail_ here keeps it right on the early returns below, where no new tail is drawn.
  const Rect old_tail = std::exchange(tail_, Rect{});
  if (!old_tail.is_empty()) {
    auto t = target();
    if (!t) return std::unexpected(std::move(t.error()));
    (*t)->write_region(old_tail, base_.read_region(old_tail));
    // The restore wiped settled paint under the old tail as well, so that area has to be
    // composited again from the renderer's coverage.
    renderer_.mark_dirty(old_tail);
  }
  const Rect dirty = Rect::intersect(renderer_.take_dirty_rect(), *renderer_.clip);
  Rect changed = old_tail;
  if (!dirty.is_empty()) {
    auto drawn = composite(dirty, renderer_.coverage_in(dirty));
    if (!drawn) return drawn;
    changed = join_rects(*drawn, old_tail);
  }
  std::optional<paint::render::StrokeRenderer> preview = renderer_.tail_preview();
  if (!preview) return changed;
  const Rect tail = Rect::intersect(preview->take_dirty_rect(), *renderer_.clip);
  if (tail.is_empty()) return changed;
  auto drawn = composite(tail, preview->coverage_in(tail));
  if (!drawn) return drawn;
  tail_ = tail;
  return join_rects(changed, tail_);
}

// Starting again from base_ keeps repeated calls over one area from piling up; a second Normal
// pass at 50% would otherwise reach 75%. The coverage must therefore be the stroke's whole
// coverage in r, not just what the latest points added.
std::expected<Rect, EngineError> LiveRetouch::composite(const Rect& r, std::span<const float> coverage) {
  if (r.is_empty()) return r;
  paint::retouch::Region source;
  if (history_) {
    source = paint::retouch::Region::read(*history_, r);
  } else {
    auto sampled = clone_sample(*sampled_, layer_, base_, choice_, r, *mapping_, command_);
    if (!sampled) return std::unexpected(std::move(sampled.error()));
    source = std::move(*sampled);
  }
  auto t = target();
  if (!t) return std::unexpected(std::move(t.error()));
  (*t)->write_region(r, base_.read_region(r));
  const Rect blended = paint::retouch::apply_coverage(**t, r, coverage, selection_ ? &*selection_ : nullptr, locked_,
                                                      source, mode_, opacity_);
  // r counts as changed even where the blend touched less, since the restore may have removed
  // earlier paint there.
  return join_rects(r, blended);
}

}  // namespace brevanto::retouch_cmds
