/*
 * Paints pixels from an earlier document state back along a brush stroke. The command parses the
 * brush and blend mode, then history_source picks the held state and copies the target's surface
 * out of it before the edit begins. Inside the edit the stroke's clipped coverage fixes the
 * rectangle to work on, the source is read there in the target's format, and the result is blended
 * in through the coverage.
 */
#include "engine/commands/retouch/history_brush.hpp"

#include <memory>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"

namespace brevanto::retouch_cmds {

namespace {
constexpr std::string_view kHistory = "paint.historyBrush";
}  // namespace

std::expected<Surface, EngineError> history_source(const Session& s, std::optional<LayerId> layer,
                                                   const channel_cmds::Target& plane, const json::Value& state,
                                                   std::string_view id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::size_t n = st->history.undo_.size();
  std::shared_ptr<const Document> doc;
  const json::Number* number = state.if_number();
  // A "state" that is no index names no history state: refused rather than read as the
  // oldest one.
  if (!state.is_null() && (number == nullptr || !number->as_u64()))
    return std::unexpected(bad(id, "no history state " + json::write_compact(state) + " (0..=" + std::to_string(n) + ")"));
  // With n = 3 held states, 0, 1 and 2 name held states, 3 names the current document, and 4
  // leaves doc null, which is refused below.
  if (std::optional<std::uint64_t> i = number != nullptr ? number->as_u64() : std::nullopt) {
    if (*i == n) doc = st->doc;
    else if (*i < n) doc = st->history.state(static_cast<std::size_t>(*i));
    if (!doc)
      return std::unexpected(bad(id, "no history state " + std::to_string(*i) + " (0..=" + std::to_string(n) + ")"));
  } else {
    // Only a null state gets here, since anything else that is no index was refused above. With
    // nothing held yet the current document stands in.
    doc = n > 0 ? st->history.state(0) : st->doc;
  }
  auto surface = channel_cmds::read_target_surface(*doc, layer, plane);
  if (!surface || *surface == nullptr)
    return std::unexpected(EngineError::failed("the target did not exist (as pixels, a mask or a channel) in that history state"));
  // Returned by value, because doc may be the last owner of that state and goes away here.
  return **surface;
}

std::expected<json::Value, EngineError> history_brush(Session& s, const json::Value& params) {
  auto p = read_record<HistoryBrushRecord>(params, kHistory);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, kHistory);
  if (!req) return std::unexpected(std::move(req.error()));
  auto mode = blend_param(params, kHistory);
  if (!mode) return std::unexpected(std::move(mode.error()));
  // Read before the edit, so a bad state index or a target absent from that state fails without
  // opening one.
  auto source = history_source(s, req->layer, req->plane, p->state, kHistory);
  if (!source) return std::unexpected(std::move(source.error()));
  auto damage = commit_stroke(s, "History Brush", [&](Document& doc, const Document&) -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    auto cov = clipped_coverage(req->stroke, doc, kHistory);
    if (!cov) return std::unexpected(std::move(cov.error()));
    // A stroke that covers nothing inside the clip reports an empty rectangle and skips the reads.
    if (cov->rect.is_empty()) return Rect{};
    // An older state in another format (an 8-bit state of a document now in 16 bits) is
    // converted first; only the footprint is read.
    paint::retouch::Region pixels;
    if (source->format != (*surface)->format) {
      // A scratch surface in the old format takes just the footprint, so the conversion doesn't
      // run over the whole old surface.
      Surface part((*source).format);
      part.write_region(cov->rect, source->read_region(cov->rect));
      pixels = paint::retouch::Region::read(part.convert((*surface)->format), cov->rect);
    } else {
      pixels = paint::retouch::Region::read(*source, cov->rect);
    }
    return paint::retouch::apply_coverage(**surface, cov->rect, cov->coverage, doc.selection ? &*doc.selection : nullptr,
                                          transparency_locked(doc, *req), pixels, *mode, req->stroke.brush.opacity);
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  return json::Value(json::Object{{"damage", damage_json(*damage)}});
}

}  // namespace brevanto::retouch_cmds
