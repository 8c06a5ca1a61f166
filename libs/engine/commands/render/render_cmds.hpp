// The Render generators of Filter > Render as commands: Flame, Picture Frame and Tree.
//
// Each command turns its parameters into a generator parameter map (normalized: the
// drawing keys "layer", "newLayer" and "path" removed, colours rebuilt as [r, g, b, a]),
// adjusts it (index_param turns a choice given by name into its 1-based index,
// whole_numbers rounds fractional numbers of integer keys), reads its record strictly
// (a value that does not fit refuses the command with "invalid parameters: " and the
// reader's description, before anything changes), asks its generator for primitives and
// draws them with `draw` as one undoable edit: into the active pixel layer (or the one
// "layer" names), or into a new layer named after the command above the active one, within
// the selection's bounds and through its mask.
#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "algo/render_generators/prim.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace render_cmds {

// The generator parameter map of the parameters, colours under `colour_keys` rebuilt.
json::Object normalized(const json::Value& params, std::span<const std::string_view> colour_keys);
// A text under `key` replaced by the 1-based position of the choice it names (case, spaces
// and hyphens aside), or by 1 when it names none; other values are left.
void index_param(json::Object& map, std::string_view key, std::span<const std::string_view> names);
// Finite fractional numbers under `keys` rounded to whole numbers, halves away from zero.
void whole_numbers(json::Object& map, std::span<const std::string_view> keys);

// Paints the primitives as one edit labelled `label`, run as an edit job on a copy of the
// document (a locked layer is refused before the job starts); the result object with
// `extra`'s members merged in.
std::expected<json::Value, EngineError> draw(Session& s, std::string_view label, const json::Value& params,
                                             std::span<const render2::Prim> prims, json::Object extra);

std::expected<json::Value, EngineError> run_flame(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> run_frame(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> run_tree(Session& s, const json::Value& params);

// "filter.render.flame", "filter.render.pictureFrame", "filter.render.tree".
std::vector<CommandSpec> specs();

}  // namespace render_cmds
}  // namespace brevanto
