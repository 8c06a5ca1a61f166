// A brush stroke painted live on the canvas: begun from exactly the command id and
// parameters the committing command will get, fed points as the pen moves (each push
// composites only what changed into a working copy of the document, which the canvas
// shows), and turned at pen-up into a LiveCommit that "paint.stroke" takes instead of
// painting the stroke a second time. Everything runs on the session's thread.
//
// The Color Replacement tool paints live through retouch_cmds::LiveDab; the Mixer Brush has
// no live form (its reservoir changes only when its command runs), so it paints at the
// release through "paint.mixerBrush" alone.
//
// In a document with painting symmetry the stroke also paints its mirror passes (the family
// services' symmetry passes of the document's symmetry as the stroke began), each with a
// renderer of its own; every frame then composites the union of the stroke and the passes
// that differ from it so far over the whole painted area, as the command composites them.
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
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "paint/replace/replace.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;
struct Document;
struct LiveCommit;
struct CmykSpace;
struct PaintingSymmetry;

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
  // The rectangle the first points painted when the stroke began (a click's one dab).
  const Rect& begun() const { return begun_; }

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
  Rect begun_{};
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
  // The painting symmetry's copy, one renderer per mirror pass, and whether each pass has
  // differed from the stroke so far.
  std::shared_ptr<const PaintingSymmetry> symmetry_;
  std::vector<paint::render::StrokeRenderer> passes_;
  std::vector<bool> differs_;
};

}  // namespace brush_cmds

namespace retouch_cmds {

// A live stroke of a dab tool: the Color Replacement tool's, begun by
// brush_cmds::live_color_replacement. Each push recolours the working copy of the document
// from the untouched layer pixels with every point so far, exactly as "paint.colorReplacement"
// paints the same points, so that the committed pixels are the command's own.
class LiveDab {
 public:
  // Paints more points; the rectangle the canvas must redraw.
  std::expected<Rect, EngineError> push(std::span<const paint::StrokePoint> points);
  // The rectangle the first points recoloured when the stroke began.
  const Rect& begun() const { return begun_; }
  // The commit of the stroke as painted, for "paint.colorReplacement".
  std::expected<LiveCommit, EngineError> into_commit() &&;
  std::shared_ptr<const Document> document() const { return document_; }
  std::uint64_t seed() const { return brush_.seed; }

  // The live stroke of "paint.colorReplacement" with its parameters and first points:
  // the command's setup (its errors), "no active document", the layer pixels' refusal.
  static std::expected<LiveDab, EngineError> color_replacement(Session& s, const json::Value& params);

 private:
  LiveDab() = default;
  std::expected<Surface*, EngineError> surface();

  std::string command_;
  json::Value params_;
  brush::BrushSettings brush_;
  replace::ReplacementOptions options_;
  Surface base_;
  std::optional<Surface> selection_;
  bool transparency_locked_ = false;
  LayerId layer_;
  std::shared_ptr<Document> document_;
  std::uint64_t doc_id_ = 0, revision_ = 0;
  std::shared_ptr<const CmykSpace> cmyk_;
  std::vector<paint::StrokePoint> points_;
  Rect painted_{};  // what the last push recoloured, put back from the base before the next
  Rect begun_{};
};

}  // namespace retouch_cmds

namespace brush_cmds {
// The Color Replacement tool's live stroke (retouch_cmds::LiveDab::color_replacement).
std::expected<retouch_cmds::LiveDab, EngineError> live_color_replacement(Session& s, const json::Value& params);
}  // namespace brush_cmds

}  // namespace brevanto
