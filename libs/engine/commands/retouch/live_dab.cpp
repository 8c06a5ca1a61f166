// LiveDab::begin: the live strokes of the six dab tools, from the same command id and
// parameters their commands take.
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/commands/retouch/dab_tools.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"

namespace brevanto::retouch_cmds {

// Turns the command's own parameters into the effect, pad and clip that start() needs, then hands
// it the first points. The checks come first, so a refused stroke returns before a LiveDab is
// started.
std::expected<LiveDab, EngineError> LiveDab::begin(Session& s, std::string_view command, const json::Value& params) {
  if (auto reason = has_pixel_layer(s)) return std::unexpected(EngineError::failed(*reason));
  auto p = read_record<DabRecord>(params, command);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, command);
  if (!req) return std::unexpected(std::move(req.error()));
  // Refused for layer pixels alone; with a mask or channel target the flag doesn't stop the
  // preview.
  if (bool_or(p->sample_all_layers, false) && req->plane.kind == channel_cmds::Target::Kind::Pixels)
    return std::unexpected(bad(command, "Sample All Layers strokes aren't previewed live"));
  auto tool = DabTool::parse(s, command, *p, req->stroke.brush.size);
  if (!tool) return std::unexpected(std::move(tool.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // target_surface gets a document of its own to look in, so the session's document isn't handed
  // out for change. The probe supplies the surface's format and is dropped on return.
  Document probe = *st->doc;
  auto surface = channel_cmds::target_surface(probe, req->layer, req->plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  Parts parts;
  parts.command = std::string(command);
  parts.params = params;
  parts.brush = req->stroke.brush;
  parts.layer = req->layer;
  parts.plane = req->plane;
  parts.effect = tool->effect((*surface)->format, req->stroke.brush.spacing);
  parts.pad = tool->pad();
  parts.clip = stroke_area(*st->doc, req->stroke.brush);
  return start(s, std::move(parts), req->stroke.points);
}

}  // namespace brevanto::retouch_cmds
