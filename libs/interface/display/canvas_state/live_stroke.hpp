// Live brush strokes from the canvas: the press of a brush tool starts an engine stroke
// that renders into its own copy of the document as points arrive; every frame the new
// drag points are fed to it; at the release the stroke command runs with the stroke's seed
// and the rendered result waiting as the session's live commit ("fromLive" in the
// command's result says it was used). The engine's stroke is behind EngineStroke, made by
// the composition root's factory; without one there is no live stroke and the release
// paints through the command alone.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "geom/geom.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto {
class Session;
struct Document;
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct Drag;
struct Shown;

struct StrokePoint {
  double x = 0.0, y = 0.0, time = 0.0;
  float pressure = 1.0f, tilt_x = 0.0f, tilt_y = 0.0f, rotation = 0.0f, wheel = 1.0f;
};

// The engine's live stroke of a brush command.
class EngineStroke {
 public:
  virtual ~EngineStroke() = default;
  // Renders more points; the rectangle they drew, or the engine's refusal.
  virtual std::expected<Rect, std::string> push(std::span<const StrokePoint> points) = 0;
  // What the stroke has drawn since it began.
  virtual Rect drawn() const = 0;
  virtual std::uint64_t seed() const = 0;
  // Leaves the rendered result as the session's live commit; false when it cannot.
  virtual bool into_commit(Session& s) = 0;
  // The stroke's current document (what the canvas shows while it runs).
  virtual std::shared_ptr<const Document> document() const = 0;
};

// Begins an engine stroke for a command and its parameters (none: refused).
using BeginEngineStroke =
    std::function<std::unique_ptr<EngineStroke>(Session&, std::string_view command, const json::Value& params)>;

struct LiveStroke {
  std::unique_ptr<EngineStroke> stroke;
  std::vector<Rect> dabs;  // the first: drawn at the start; then one per fed batch
  std::uint64_t doc = 0, revision = 0;
  std::uint64_t base_key = 0;  // ((n mod 2^24) << 20) + 2^44 for the n-th stroke
  std::size_t fed = 0;         // drag points given to the engine
  std::uint64_t key() const { return base_key + dabs.size(); }
};

// The base key of the n-th live stroke.
std::uint64_t live_base_key(std::uint64_t n);

// What a painting command writes to: "pixels", "mask", "quickMask" or {"channel": i}.
json::Value paint_target(const BrevantoApp& app);
// A stroke's engine command and its parameters, as the tool's module gives them.
struct StrokeCommand {
  std::string id;
  json::Value params;
};

// A live stroke for the drag of the application, from the live form its tool's module
// gives (none without a document, a drag, an engine factory or a live form, or when the
// engine refuses).
std::optional<LiveStroke> begin_live_stroke(BrevantoApp& app);
// begin_live_stroke stored as the application's live stroke, with its damage log.
void start_live_stroke(BrevantoApp& app);
// What the canvas shows of a slot while its live stroke runs: the stroke's document under
// the stroke's key (base key + dabs); none for any other slot.
std::optional<Shown> live_stroke_preview(BrevantoApp& app, std::size_t slot);
void feed_live_stroke(BrevantoApp& app);
// Runs a finished stroke's command, with the live stroke's seed and rendered pixels when a
// live stroke of it runs.
void commit_brush_stroke(BrevantoApp& app, const Drag& d, StrokeCommand command);

}  // namespace brevanto::interface::canvas
