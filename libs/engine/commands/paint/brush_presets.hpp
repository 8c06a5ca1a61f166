// The brush preset commands: the session's preset list is listed, the current brush saved
// as a preset or written into one, presets deleted, the one the brush was picked from set,
// and a preset defined from the selected pixels of the active layer.
//
// Preset names given as parameters are trimmed of white space and must not be empty; they
// match a stored name with the 26 ASCII letters compared without case and every other
// byte exact, first match in list order (paint::presets::find). Every change of the list
// advances the session's brush_presets_revision, which the preset store's write-back
// compares after the command; a save or an update that leaves the list as it was advances
// nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/brush/preset.hpp"

namespace brevanto {

class Session;
class Surface;

namespace brush_cmds {

// A "name" value as a string, trimmed of white space, not empty; else "missing `name`" (of
// `id`).
std::expected<std::string, EngineError> name_param(const json::Value& name, std::string_view id);

// Replaces the first preset whose name matches `preset`'s in place (the old record goes
// whole) or appends it; advances the revision either way, unless the preset replaced equals
// `preset` already.
void upsert(Session& s, brush::BrushPreset preset);

// The list position of the first preset matching `name`, or none.
std::optional<std::size_t> preset_index(const std::vector<brush::BrushPreset>& list, std::string_view name);

// Enabled with an active document that has a selection and an active pixel layer: "no
// document", "no selection", "no active layer" or "active layer is not a pixel layer".
std::optional<std::string> has_selection_and_pixels(const Session& s);

// The smallest rectangle of r holding every pixel whose paint value (selection × alpha ×
// darkness) exceeds 0.0001, or none; `evaluated` counts the pixels whose value was worked
// out to find it.
struct PaintBoxScan {
  std::optional<Rect> box;
  std::size_t evaluated = 0;
};
PaintBoxScan paint_box(const Surface& selection, const Surface& pixels, const Rect& r);

// "brush.defineFromSelection" run on its parameters as JSON (the row's handler reads the same
// record).
std::expected<json::Value, EngineError> define_from_selection(Session& s, const json::Value& params);

// The rows of "brush.presets.list", "…save", "…update", "…delete", "…setCurrent" and
// "brush.defineFromSelection", in the family's order.
std::vector<CommandSpec> preset_specs();

}  // namespace brush_cmds
}  // namespace brevanto
