// A brush stroke painted live on the canvas: begun from exactly the command id and
// parameters the committing command will get, fed points as the pen moves (each push
// composites only what changed into a working copy of the document, which the canvas
// shows), and turned at pen-up into a LiveCommit that "paint.stroke" takes instead of
// painting the stroke a second time. Everything runs on the session's thread.
//
// A document with painting symmetry gets no live stroke here (begin_with refuses it): its
// mirror passes come with the symmetry commands, and until then such a stroke paints
// through its command alone.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/channel/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;
struct Document;
struct LiveCommit;
struct CmykSpace;

namespace brush_cmds {

class LiveStroke {
 public:
  // The stroke of "paint.stroke" or "paint.pencil" (the Pencil's brush and auto erase as its
  // command makes them) with its first points. Refusals: the enable test's (Failed), the parameter, brush and
  // target errors of the command, "no active document".
  static std::expected<LiveStroke, EngineError> begin_with(Session& s, std::string_view command,
                                                           const json::Value& params);

  // Paints more points; the rectangle the canvas must redraw.
  std::expected<Rect, EngineError> push(std::span<const paint::StrokePoint> points);

  // The commit of the stroke as painted (its last tail preview included).
  std::expected<LiveCommit, EngineError> into_commit() &&;

  // The working document the stroke paints into.
  std::shared_ptr<const Document> document() const { return document_; }
  std::uint64_t seed() const { return seed_; }

 private:
  LiveStroke(paint::render::StrokeRenderer renderer) : renderer_(std::move(renderer)) {}
  std::expected<Surface*, EngineError> surface();

  std::string command_;
  json::Value params_;
  paint::render::StrokeRenderer renderer_;
  Rect tail_rect_{};
  Surface base_;
  std::optional<Surface> selection_;
  bool transparency_locked_ = false;
  bool has_layer_ = false;
  LayerId layer_;
  channel_cmds::Target plane_;
  std::shared_ptr<Document> document_;
  std::uint64_t doc_id_ = 0, revision_ = 0, seed_ = 0;
  std::shared_ptr<const CmykSpace> cmyk_;
  std::vector<paint::StrokePoint> points_;
};

}  // namespace brush_cmds
}  // namespace brevanto
