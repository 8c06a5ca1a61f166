// A Clone Stamp, Healing Brush or History Brush stroke shown on the canvas while it is
// dragged (the Healing Brush as the clone of its source, unhealed): computed on
// a private copy of the document, taken when the stroke began, which the canvas draws
// instead of the session's document. It never changes the session's document or history;
// at the end the interface runs the stroke's command with all its points, which computes the
// stroke afresh as one undo step.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/presets/clone_sources.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;
struct Document;

namespace retouch_cmds {

class LiveRetouch {
 public:
  // "paint.cloneStamp", "paint.healingBrush" or "paint.historyBrush" with its first points:
  // the enable test's reason (Failed), the command's parameter, mapping and source errors,
  // "live retouching strokes are the Clone Stamp, Healing Brush and History Brush" for any
  // other id.
  static std::expected<LiveRetouch, EngineError> begin(Session& s, std::string_view command, const json::Value& params);

  // More points; the rectangle of the live document to redraw. Points beyond ±1000000
  // are refused before anything changes.
  std::expected<Rect, EngineError> push(std::span<const paint::StrokePoint> points);
  // The stroke's source over `r` blended through `coverage` over the untouched pixels;
  // the rectangle changed.
  std::expected<Rect, EngineError> composite(const Rect& r, std::span<const float> coverage);

  const Rect& begun() const { return begun_; }
  std::shared_ptr<const Document> document() const { return document_; }
  std::uint64_t seed() const { return 0; }

 private:
  explicit LiveRetouch(paint::render::StrokeRenderer renderer) : renderer_(std::move(renderer)) {}
  std::expected<Surface*, EngineError> target();

  std::string command_;
  json::Value params_;
  paint::render::StrokeRenderer renderer_;
  std::shared_ptr<Document> document_;
  std::shared_ptr<const Document> sampled_;
  Surface base_;
  std::optional<Surface> selection_;
  // Clone strokes: the mapping and the sampled layers; history strokes: the source.
  std::optional<presets::clone_source::Mapping> mapping_;
  SampleLayer choice_ = SampleLayer::Current;
  std::optional<Surface> history_;
  BlendMode mode_ = BlendMode::Normal;
  float opacity_ = 1.0f;
  bool locked_ = false;
  std::optional<LayerId> layer_;
  channel_cmds::Target plane_;
  Rect tail_{};
  Rect begun_{};
};

}  // namespace retouch_cmds
}  // namespace brevanto
