// The records the painting commands keep in the session: the brush tool state (the current
// brush, the brush presets, the preset the brush was picked from and the memory of a
// brush-panel drag) and the live commit (a stroke painted on the canvas, waiting for the
// command that will record it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "geom/geom.hpp"
#include "paint/brush/preset.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/mixer/mixer.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;

struct BrushToolState {
  // The current brush: what a stroke paints with when it brings no brush of its own.
  brush::BrushSettings brush;
  // The session's brush presets, in list order; a new session starts with the built-ins.
  std::vector<brush::BrushPreset> brush_presets;
  // The preset name the current brush was last picked from, as the caller spelled it.
  std::optional<std::string> picked_preset;
  // The running brush-panel drag: its "coalesce" key and the brush before its first change.
  std::optional<std::pair<std::string, brush::BrushSettings>> brush_coalesce;
  // The Mixer Brush's paint, kept from stroke to stroke; a new session's holds nothing.
  mixer::MixerReservoir mixer_reservoir;

  // A new session's state: the default brush with smoothing 0.1 and the built-in presets.
  static BrushToolState initial();
};

// The session's brush tool state, made with BrushToolState::initial on first use.
BrushToolState& brush_state(Session& s);

// Advances the session's brush_presets_revision when its brush presets differ from
// `before`, the list as it was before a change: an edit that leaves every preset as it was,
// in its place (a move to the place held, an import of the presets held), moves nothing, so
// the preset store writes nothing back.
void brush_presets_changed(Session& s, const std::vector<brush::BrushPreset>& before);

struct LiveCommit {
  std::string command;                   // the stroke's command id
  std::vector<paint::StrokePoint> points;  // every point of the stroke
  Surface surface;                       // the target plane as painted (tiles shared)
  json::Value params;                    // the parameters the stroke began with
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;            // the document state's revision at the start
  std::uint64_t seed = 0;
  Rect damage;                           // every pixel the stroke may have changed

  // The parameters without "points" and "seed" (a non-object copied as it is): what two
  // runs of one stroke must agree on for the live pixels to stand for the command's.
  static json::Value settings(const json::Value& params);
};

}  // namespace brevanto
