// Layer › Rasterize › Layer Style: the layer rendered alone with its effects, fill opacity
// and masks becomes its pixels, and the effects, masks and fill opacity are dropped, so
// that it looks the same. Fill, text, shape and smart-object layers are rasterized first.
// One command is one undo step ("Rasterize Layer Style").
//
// Refusal texts: Failed "the layer has no layer effects", "none of the selected layers has
// layer effects", "the layer could not be rasterized", the content rasterizer's refusals;
// NoActiveDocument. Enable test: "no document open", "no selected layer has layer effects
// to rasterize".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brevanto {

class Session;
struct CommandSpec;
struct Layer;

namespace rasterize_style_cmds {

// The family's row.
std::vector<CommandSpec> specs();

// Whether the layer's style can be baked: effects switched on with one of them enabled,
// and no group or adjustment layer.
bool can_bake(const Layer& layer);

// Enabled when the active layer or a selected layer can be baked.
std::optional<std::string> enabled(const Session& s);

}  // namespace rasterize_style_cmds
}  // namespace brevanto
