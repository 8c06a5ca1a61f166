// A brush stroke painted live on the canvas: begun from exactly the command id and
// parameters the committing command will get, fed points as the pen moves (each push
// composites only what changed into a working copy of the document, which the canvas
// shows), and turned at pen-up into a LiveCommit that "paint.stroke" takes instead of
// painting the stroke a second time. Everything runs on the session's thread.
//
// The Color Replacement tool and the dab tools paint live through retouch_cmds::LiveDab; the Mixer Brush has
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
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/replace/replace.hpp"
#include "paint/retouch/retouch.hpp"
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

// A live stroke of a dab tool (Blur, Sharpen, Smudge, Dodge, Burn, Sponge, begun by
// LiveDab::begin of the retouching commands, or Color Replacement, begun by
// brush_cmds::live_color_replacement). Each push applies only the dabs its points add, at
// full strength, to a working copy of the target, and mixes the pixels they touched into
// a private copy of the document from the untouched target through the opacity, the
// selection and the transparency lock, exactly as the stroke's command mixes its whole
// stroke. push depends only on these fields, never on the tool that made them.
class LiveDab {
 public:
  // What a live dab stroke is made of.
  struct Parts {
    std::string command;
    json::Value params;
    brush::BrushSettings brush;
    std::optional<LayerId> layer;  // none for an alpha channel or the Quick Mask
    channel_cmds::Target plane;
    paint::retouch::DabEffect effect;
    std::int32_t pad = 0;           // the margin each dab's effect reads around its box
    std::optional<Rect> clip;       // the part of the plane dabs may change (none: all)
  };

  // The stroke of the session's active document with its first points applied: the
  // document and its selection copied, the plane found (its refusals), the transparency
  // lock of a pixel target kept. "no active document".
  static std::expected<LiveDab, EngineError> start(Session& s, Parts parts,
                                                   std::span<const paint::StrokePoint> points);
  // The live stroke of "paint.blur", "paint.sharpen", "paint.smudge", "paint.dodge",
  // "paint.burn" or "paint.sponge" with its first points: the enable test's reason (Failed),
  // "Sample All Layers strokes aren't previewed live", the command's parameter errors.
  static std::expected<LiveDab, EngineError> begin(Session& s, std::string_view command, const json::Value& params);
  // The live stroke of "paint.colorReplacement" with its parameters and first points:
  // the command's setup (its errors), "no active document", the layer pixels' refusal.
  static std::expected<LiveDab, EngineError> color_replacement(Session& s, const json::Value& params);

  // Applies more points; the rectangle the canvas must redraw (empty when they add no
  // dab). Points beyond ±1000000 are refused before anything changes.
  std::expected<Rect, EngineError> push(std::span<const paint::StrokePoint> points);
  // Applies the dabs that ending the stroke adds (the smoothing's catch-up, a one-point
  // stroke's dab); the rectangle to redraw. Nothing can be pushed after it.
  std::expected<Rect, EngineError> finish();
  // The rectangle the first points changed when the stroke began.
  const Rect& begun() const { return begun_; }
  // Every rectangle refreshed since the stroke began.
  const Rect& pending() const { return pending_; }
  // The commit of the stroke as painted, finished first.
  std::expected<LiveCommit, EngineError> into_commit() &&;
  std::shared_ptr<const Document> document() const { return document_; }
  std::uint64_t seed() const { return brush_.seed; }

 private:
  LiveDab() = default;
  std::expected<Rect, EngineError> apply(std::vector<paint::Dab> dabs);
  // Copies the untouched pixels of the 256 x 256 cells under `r` into the working copy the
  // first time a dab reaches them.
  void copy_in(const Rect& r);

  std::string command_;
  json::Value params_;
  brush::BrushSettings brush_;
  std::optional<paint::DabGenerator> generator_;
  std::optional<paint::render::BrushContext> context_;
  std::optional<LayerId> layer_;
  channel_cmds::Target plane_;
  Surface before_, working_;
  std::unordered_set<std::uint64_t> copied_;  // the working copy's cells filled from before_
  std::optional<Surface> selection_;
  std::shared_ptr<Document> document_;
  paint::retouch::DabEffect effect_;
  std::uint64_t applied_ = 0;
  Rect pending_{};
  std::int32_t pad_ = 0;
  float opacity_ = 1.0f;
  bool keep_alpha_ = false;
  bool finished_ = false;
  std::optional<Rect> clip_;
  std::uint64_t doc_id_ = 0, revision_ = 0;
  std::shared_ptr<const CmykSpace> cmyk_;
  std::vector<paint::StrokePoint> points_;
  Rect begun_{};
};

}  // namespace retouch_cmds

namespace brush_cmds {
// The Color Replacement tool's live stroke (retouch_cmds::LiveDab::color_replacement).
std::expected<retouch_cmds::LiveDab, EngineError> live_color_replacement(Session& s, const json::Value& params);
}  // namespace brush_cmds

}  // namespace brevanto
