/*
 * Paints strokes into a private copy of the document while the pen moves, then packages the result
 * so the committing command can take it over. Two classes share the pattern: a starter copies the
 * session's document and the untouched target plane, pushes the first points, and each later push
 * returns the rectangle to redraw. LiveStroke composites renderer coverage over the untouched
 * plane and redoes its provisional tail every frame, while LiveDab runs an effect dab by dab on a
 * working surface and mixes the outcome back. Both copy their document again before writing if
 * someone else holds it, and into_commit moves their state out, so it ends the object's use.
 */
#include "engine/commands/paint/live_stroke.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <utility>

#include "color/convert.hpp"
#include "doc/model/document.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto::brush_cmds {

namespace detail {

// An empty rectangle counts as nothing, so callers can fold from Rect{}: joining it with {50, 50,
// 60, 60} gives {50, 50, 60, 60}, not a box stretched to the origin.
Rect join(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect::union_(a, b);
}

// The pixels of `r` put back from `base`.
void restore(Surface& surface, const Surface& base, const Rect& r) {
  if (r.is_empty()) return;
  surface.write_region(r, base.read_region(r));
}

}  // namespace detail

using detail::join;
using detail::restore;

// Follows the steps of the committing command in the same order, so that the live pixels can stand
// in for the command's. The session's document is read and copied here, not changed; the first
// points are painted by push once every field is set.
std::expected<LiveStroke, EngineError> LiveStroke::begin_with(Session& s, std::string_view command,
                                                              const json::Value& params) {
  if (auto refusal = commands::has_paintable(s)) return std::unexpected(EngineError::failed(*refusal));
  const bool pencil = command == "paint.pencil";
  // The parameters read through the committing command's record.
  std::optional<PencilParams> pencil_params;
  std::optional<StrokeParams> stroke_params;
  if (pencil) {
    auto read = commands::read_params<PencilParams>(params, command);
    if (!read) return std::unexpected(std::move(read.error()));
    pencil_params = std::move(*read);
  } else {
    auto read = commands::read_params<StrokeParams>(params, command);
    if (!read) return std::unexpected(std::move(read.error()));
    stroke_params = std::move(*read);
  }
  // Refers into whichever optional was filled above; both outlive every use of keys in this
  // function.
  const StrokeKeys& keys = pencil ? pencil_params->keys : stroke_params->keys;
  const float zoom = static_cast<float>(pencil ? pencil_params->zoom.value : stroke_params->zoom);
  auto points = read_points(given_value(keys.points), command);
  if (!points) return std::unexpected(std::move(points.error()));
  // Tested after the parameters and points are read, so an unsupported command with malformed
  // parameters reports the parameter error first.
  if (command != "paint.stroke" && !pencil)
    return std::unexpected(EngineError::invalid_params(command, "live strokes are `paint.stroke` or `paint.pencil`"));
  // The brush exactly as the committing command makes it.
  auto resolved = pencil ? pencil_brush(s, *pencil_params) : resolve_brush(s, keys, command);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Stays null for the Pencil and when no mode was given, which tells with_blend_mode that there
  // is none to apply.
  const std::string* mode = !pencil && stroke_params->mode.taken ? &stroke_params->mode.value : nullptr;
  brush::BrushSettings b = pencil ? std::move(*resolved) : with_blend_mode(std::move(*resolved), mode);
  // Color and seed are taken before the brush is moved into stroke_target, which may also swap the
  // color for the background. Auto erase has to compare against the color as it was resolved.
  const std::array<float, 4> resolved_color = b.color;
  const std::uint64_t seed = b.seed;
  auto target = stroke_target(s, keys, zoom, std::move(b));
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto document = std::make_shared<Document>(*st->doc);
  const channel_cmds::Target plane = channel_cmds::target_of(s, keys.target);
  // The layer id means something only when the target has a layer; other planes are looked up with
  // none.
  const std::optional<LayerId> layer = target->has_layer ? std::optional<LayerId>(target->layer) : std::nullopt;
  auto surface = channel_cmds::target_surface(*document, layer, plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const bool locked = target->has_layer && plane.kind == channel_cmds::Target::Kind::Pixels &&
                      document->effective_locks(target->layer).transparency;
  brush::BrushSettings brush = target->brush;
  // Erasing would lower alpha, which a transparency lock forbids, so the eraser paints the
  // background color instead. stroke_with makes the same change.
  if (locked && brush.erase) {
    brush.erase = false;
    brush.color = s.tool.background;
  }
  // The Pencil's auto erase, decided on the untouched plane as the command decides it.
  if (pencil && pencil_params->auto_erase && !points->empty())
    apply_auto_erase(brush, **surface, points->front(), resolved_color, s.tool.background);
  LiveStroke out(paint::render::StrokeRenderer(brush, (*surface)->format, target->zoom));
  // As the command: only the canvas is painted.
  out.renderer_.clip = image_cmds::canvas_rect(document->width, document->height);
  out.command_ = std::string(command);
  out.params_ = params;
  // Taken before the first push: every later composite and every undone tail reads these pixels,
  // so they must hold nothing of the stroke.
  out.base_ = **surface;
  if (document->selection) out.selection_ = *document->selection;
  out.transparency_locked_ = locked;
  out.has_layer_ = target->has_layer;
  out.layer_ = target->layer;
  out.plane_ = plane;
  out.document_ = std::move(document);
  // Id and revision come from the session's state, not from the copy, because the commit is
  // accepted only while the active document still has both.
  out.doc_id_ = st->doc->id.value;
  out.revision_ = st->revision;
  out.seed_ = seed;
  out.cmyk_ = doc_cmyk_space(s);
  if (st->symmetry) {
    out.symmetry_ = std::make_shared<const PaintingSymmetry>(*st->symmetry);
    // One renderer per pass, cloned before any points arrive so that each starts without coverage
    // but with the clip already set. No pass is composited until its points have been seen to
    // differ from the stroke's.
    const std::size_t n = symmetry_cmds::passes(*out.symmetry_, *points).size();
    out.passes_.assign(n, out.renderer_.clone());
    out.differs_.assign(n, false);
  }
  // Has to come last, since push uses the base, selection, symmetry and document set above.
  auto first = out.push(*points);
  if (!first) return std::unexpected(std::move(first.error()));
  out.begun_ = *first;
  return out;
}

// Gives the plane to paint, looked up afresh on each call because the document may just have been
// replaced by a copy. A Surface pointer kept from an earlier call could still point into the
// document the canvas holds.
std::expected<Surface*, EngineError> LiveStroke::surface() {
  // The canvas may hold the working document it was shown: paint into a copy of our own.
  if (document_.use_count() > 1) document_ = std::make_shared<Document>(*document_);
  const std::optional<LayerId> layer = has_layer_ ? std::optional<LayerId>(layer_) : std::nullopt;
  return channel_cmds::target_surface(*document_, layer, plane_);
}

std::expected<Rect, EngineError> LiveStroke::push(std::span<const paint::StrokePoint> points) {
  if (auto checked = brush_cmds::check_points(points, command_); !checked)
    return std::unexpected(std::move(checked.error()));
  // The full list goes into the commit, where it must equal the command's own points for the live
  // pixels to be reused.
  points_.insert(points_.end(), points.begin(), points.end());
  // The guard lives until push returns, so all compositing below runs under the color space of the
  // document the stroke began in.
  const Restore cmyk = install_cmyk_space(cmyk_);
  renderer_.push(points);
  auto target = surface();
  if (!target) return std::unexpected(std::move(target.error()));
  Surface& plane = **target;
  const Surface* selection = selection_ ? &*selection_ : nullptr;
  // The previous frame's provisional tail is undone first, and the stroke's own coverage
  // there composited again.
  const Rect previous = std::exchange(tail_rect_, Rect{});
  if (!previous.is_empty()) {
    restore(plane, base_, previous);
    renderer_.mark_dirty(previous);
  }
  if (symmetry_) {
    std::vector<std::vector<paint::StrokePoint>> mirrored =
        symmetry_cmds::passes(*symmetry_, points);
    std::optional<paint::render::StrokeRenderer> merged;
    // All passes are fed on every push, even those still matching the stroke, so that their
    // coverage is complete if they start to differ later.
    for (std::size_t i = 0; i < passes_.size() && i < mirrored.size(); ++i) {
      passes_[i].push(mirrored[i]);
      // The pass's own dirty rectangle is discarded: a pass reaches the plane only through the
      // merged union, which covers the whole area.
      passes_[i].take_dirty_rect();
      // Once set, the flag stays set. A pass that differed earlier has coverage of its own, which
      // must remain in the union even if its latest points coincide with the stroke's.
      if (pass_differs(mirrored[i], points)) differs_[i] = true;
      if (!differs_[i]) continue;
      // A tail preview holds only the cells its tail touches, over the renderer's own.
      if (!merged) {
        merged = renderer_.clone();
        if (const auto tail = renderer_.tail_preview()) merged->union_with(*tail);
      }
      merged->union_with(passes_[i]);
      if (const auto tail = passes_[i].tail_preview()) merged->union_with(*tail);
    }
    if (merged) {
      // The whole union again over the untouched pixels (the last frame's area was put back
      // above), as the command composites it, so that overlapping mirror images never build up.
      renderer_.take_dirty_rect();
      // The whole union is recorded as the tail, so the next push puts all of it back from base_
      // before compositing again.
      tail_rect_ = merged->composite(base_, plane, selection, transparency_locked_, true);
      return join(previous, tail_rect_);
    }
  }
  // Without a differing pass, the settled coverage is composited first and the provisional tail
  // over its own area after it. Both start from base_, so the tail does not add to what was just
  // drawn.
  const Rect drawn = renderer_.composite(base_, plane, selection, transparency_locked_, false);
  Rect tail{};
  if (std::optional<paint::render::StrokeRenderer> preview = renderer_.tail_preview()) {
    tail = preview->composite(base_, plane, selection, transparency_locked_, false);
    tail_rect_ = tail;
  }
  // The previous tail belongs to the answer even where nothing new was drawn, because its pixels
  // were put back and the canvas still shows them.
  return join(join(previous, drawn), tail);
}

std::expected<LiveCommit, EngineError> LiveStroke::into_commit() && {
  // The tail preview is not undone before the surface is copied below, so its rectangle has to be
  // part of the damage.
  const Rect damage = join(renderer_.coverage.bounds, tail_rect_);
  auto target = surface();
  if (!target) return std::unexpected(std::move(target.error()));
  LiveCommit c;
  c.command = std::move(command_);
  c.points = std::move(points_);
  c.surface = **target;
  c.params = std::move(params_);
  c.doc_id = doc_id_;
  c.revision = revision_;
  c.seed = seed_;
  c.damage = damage;
  return c;
}

std::expected<retouch_cmds::LiveDab, EngineError> live_color_replacement(Session& s, const json::Value& params) {
  return retouch_cmds::LiveDab::color_replacement(s, params);
}

}  // namespace brevanto::brush_cmds

namespace brevanto::retouch_cmds {

using brush_cmds::detail::join;
using brush_cmds::detail::restore;

// Builds the state shared by every dab tool from its Parts, then applies the first points. The
// brush is copied rather than moved because the generator, the context and the opacity are all
// read from it afterwards.
std::expected<LiveDab, EngineError> LiveDab::start(Session& s, Parts parts, std::span<const paint::StrokePoint> points) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto document = std::make_shared<Document>(*st->doc);
  auto surface = channel_cmds::target_surface(*document, parts.layer, parts.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  LiveDab out;
  out.command_ = std::move(parts.command);
  out.params_ = std::move(parts.params);
  out.brush_ = parts.brush;
  out.generator_.emplace(parts.brush, 1.0f);
  out.context_.emplace(paint::render::BrushContext::create(parts.brush));
  out.layer_ = parts.layer;
  out.plane_ = parts.plane;
  out.before_ = **surface;
  // The working copy holds float samples, as the command's working region does, so that
  // dabs never round to the target's depth between one another.
  PixelFormat exact = (*surface)->format;
  exact.sample = SampleType::F32;
  out.working_ = Surface(exact);
  if (document->selection) out.selection_ = *document->selection;
  out.keep_alpha_ = parts.layer && parts.plane.kind == channel_cmds::Target::Kind::Pixels &&
                    document->effective_locks(*parts.layer).transparency;
  out.document_ = std::move(document);
  out.effect_ = std::move(parts.effect);
  // A negative margin would make the region read smaller than the dab's box that is later cropped
  // from it, so -2 becomes 0.
  out.pad_ = std::max(parts.pad, 0);
  out.opacity_ = parts.brush.opacity;
  out.clip_ = parts.clip;
  out.doc_id_ = st->doc->id.value;
  out.revision_ = st->revision;
  out.cmyk_ = brush_cmds::doc_cmyk_space(s);
  auto first = out.push(points);
  if (!first) return std::unexpected(std::move(first.error()));
  out.begun_ = *first;
  return out;
}

// Works out the Parts for this tool and hands them to start. The document copied here serves to
// build the effect; start makes the separate copy that gets painted.
std::expected<LiveDab, EngineError> LiveDab::color_replacement(Session& s, const json::Value& params) {
  constexpr std::string_view kId = "paint.colorReplacement";
  if (auto refusal = commands::has_paintable(s)) return std::unexpected(EngineError::failed(*refusal));
  auto setup = brush_cmds::color_replacement_setup(s, params);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Always the layer's pixels, as the command paints them; matching reads them untouched.
  Document copy = *st->doc;
  auto surface = commands::paint_surface(copy, setup->layer, json::Value(json::Object{}));
  if (!surface) return std::unexpected(std::move(surface.error()));
  Parts parts;
  parts.command = std::string(kId);
  parts.params = params;
  parts.brush = setup->brush;
  parts.layer = setup->layer;
  parts.plane = channel_cmds::Target{};
  parts.effect = replace::color_replacement_effect(**surface, setup->options, (*surface)->format);
  return start(s, std::move(parts), setup->points);
}

std::expected<Rect, EngineError> LiveDab::push(std::span<const paint::StrokePoint> points) {
  if (auto checked = brush_cmds::check_points(points, command_); !checked)
    return std::unexpected(std::move(checked.error()));
  // After finish, valid points are accepted but neither recorded nor painted; points that fail the
  // check above still return their error.
  if (finished_) return Rect{};
  points_.insert(points_.end(), points.begin(), points.end());
  paint::DabGenerator& g = *generator_;
  // Cleared so that walk gets just the points smoothed in this push; leftovers would lay their
  // dabs twice.
  g.smoothed.clear();
  for (const paint::StrokePoint& p : points) g.smoother.push(p, g.smoothed);
  std::vector<paint::Dab> dabs, dual;
  g.walk(g.smoothed, dabs, dual);
  return apply(std::move(dabs));
}

// A second call returns an empty rectangle, which lets into_commit call it whether or not the
// caller already has.
std::expected<Rect, EngineError> LiveDab::finish() {
  if (finished_) return Rect{};
  finished_ = true;
  std::vector<paint::Dab> dabs, dual;
  generator_->finish(dabs, dual);
  return apply(std::move(dabs));
}

std::expected<Rect, EngineError> LiveDab::apply(std::vector<paint::Dab> dabs) {
  const Restore cmyk = install_cmyk_space(cmyk_);
  const bool sampled = context_->tip_mips != nullptr;
  Rect changed{};
  paint::retouch::Footprint f;
  // Dabs run strictly in order, each reading the working copy with the earlier ones already in it.
  for (const paint::Dab& d : dabs) {
    Rect box = paint::retouch::dab_rect(d, sampled);
    if (clip_) box = Rect::intersect(box, *clip_);
    if (box.is_empty()) {
      // A dab that falls outside still uses up its number, so the index passed to the effect is
      // its place in the stroke: if the second of three is clipped away, the others get 0 and 2.
      ++applied_;
      continue;
    }
    // The effect may read around the dab but changes just its box: with a pad of 3, a box {10, 10,
    // 20, 20} reads {7, 7, 23, 23}, and only the cropped box is written back.
    const Rect padded{box.x0 - pad_, box.y0 - pad_, box.x1 + pad_, box.y1 + pad_};
    copy_in(padded);
    paint::retouch::Region region = paint::retouch::Region::read(working_, padded);
    f.dab = d;
    f.index = applied_++;
    f.rect = box;
    paint::render::rasterize_into(*context_, d, false, box, f.coverage, nullptr);
    effect_(region, f);
    const paint::retouch::Region part = region.crop(box);
    working_.write_region(box, part.data);
    changed = join(changed, box);
  }
  if (changed.is_empty()) return Rect{};
  pending_ = join(pending_, changed);
  if (document_.use_count() > 1) document_ = std::make_shared<Document>(*document_);
  auto target = channel_cmds::target_surface(*document_, layer_, plane_);
  if (!target) return std::unexpected(std::move(target.error()));
  // Mixed from the untouched plane and the working copy, not from the previous result, so pixels
  // touched by several pushes get the opacity once for the whole stroke.
  paint::retouch::mix_back(**target, paint::retouch::Region::read(before_, changed),
                           paint::retouch::Region::read(working_, changed), changed,
                           selection_ ? &*selection_ : nullptr, keep_alpha_, opacity_);
  return changed;
}

void LiveDab::copy_in(const Rect& r) {
  if (r.is_empty()) return;
  // Right and bottom edges are exclusive, hence the -1: x from 250 to 520 covers cells 0 to 2,
  // while an x1 of 256 stays in cell 0. The shift rounds down, so x = -1 falls in cell -1.
  for (std::int32_t ty = r.y0 >> 8; ty <= (r.y1 - 1) >> 8; ++ty)
    for (std::int32_t tx = r.x0 >> 8; tx <= (r.x1 - 1) >> 8; ++tx) {
      // Column in the high half, row in the low half: cell (1, 2) gives 4294967298. The casts to
      // 32 bits keep a negative row from spilling its sign into the column.
      const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(tx)} << 32) | static_cast<std::uint32_t>(ty);
      // A cell is filled once; copying it again would wipe out the dabs already applied there.
      if (!copied_.insert(key).second) continue;
      // Computed in 64 bits because the last cell, 8388607, would end at 2147483648, one more than
      // a 32-bit integer holds.
      const Rect cell{tx * 256, ty * 256, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{tx} * 256 + 256, INT32_MAX)),
                      static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{ty} * 256 + 256, INT32_MAX))};
      working_.write_region(cell, before_.read_region(cell));
    }
}

std::expected<LiveCommit, EngineError> LiveDab::into_commit() && {
  // Finishing comes first, so that the dabs it adds are in both the surface and the pending
  // rectangle taken below.
  auto tail = finish();
  if (!tail) return std::unexpected(std::move(tail.error()));
  auto target = channel_cmds::target_surface(*document_, layer_, plane_);
  if (!target) return std::unexpected(std::move(target.error()));
  LiveCommit c;
  c.command = std::move(command_);
  c.points = std::move(points_);
  c.surface = **target;
  c.params = std::move(params_);
  c.doc_id = doc_id_;
  c.revision = revision_;
  c.seed = brush_.seed;
  c.damage = pending_;
  return c;
}

}  // namespace brevanto::retouch_cmds
