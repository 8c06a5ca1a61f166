// The magnetic lasso's commands and its bridge to the edge tracer. EdgeSource decides which
// pixels are traced (the active layer's own pixels, or the document composite), lends them
// to a magnetic::Tracer tile by tile, and tells whether it still fits the session's
// current state; the on-canvas tool keeps one in the session (cached_source) and asks it
// for snapped points and traced segments. "select.magneticLasso" takes fastening points,
// snaps them, traces the edges between them, closes the outline and hands it to the
// polygon selection; with "trace": false it builds the selection from the outline as given.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "algo/magnetic/tracer.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Session;

namespace magnetic_cmds {

// A snapshot of one document state and its tracer: usable while the document changes,
// merely no longer current.
struct EdgeSource {
  std::optional<LayerId> layer;  // present: that layer's own pixels; absent: the composite
  std::shared_ptr<const Document> document;
  magnetic::Tracer tracer{Rect{}};
  std::uint64_t revision = 0;

  // Nothing without an active document.
  static std::optional<EdgeSource> create(const Session& s);
  // The session's active document is this source's document at the same revision, and the
  // active layer still gives the same sampling choice.
  bool is_current(const Session& s) const;
  // The tracer's snap and trace over this source's pixels. A composite that cannot be
  // rendered, or buffers that cannot be had, are the error.
  magnetic::Expected<std::optional<Point>> snap(Point p, double width, float contrast);
  magnetic::Expected<std::vector<Point>> trace(Point from, Point to, std::span<const Point> via, double width,
                                               float contrast);
  // The pixels of `r` as packed RGBA8: the layer's converted as the wand reads them, or
  // the composite rendered in 256-pixel tiles, clamped to 0..1, * 255 + 0.5, truncated.
  magnetic::Expected<std::vector<std::uint32_t>> read(const Rect& r) const;
};

// The interactive tool's cached source, kept in the session; empty until the tool builds
// one.
std::optional<EdgeSource>& cached_source(Session& s);

// The outline through the fastening points: clamped to the canvas, snapped, traced from
// each anchor to the next and, unless `straight`, back to the first (not repeated).
std::expected<std::vector<Point>, EngineError> trace_border(EdgeSource& source, std::span<const Point> points,
                                                            bool straight, double width, float contrast);

std::vector<CommandSpec> specs();

extern const commands::FamilyStateType kMagneticStateType;

}  // namespace magnetic_cmds
}  // namespace brevanto
