// The pieces of the Auto-Align and Auto-Blend commands below their handlers: the target
// layers, and the Auto-Blend row.
#pragma once

#include <vector>

#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct DocState;

namespace align_cmds {

// The selected layers of the document that are pixel layers, in tree order (bottom first).
std::vector<LayerId> pixel_layers(const DocState& st);

// The "edit.autoBlendLayers" row.
CommandSpec blend_row();

}  // namespace align_cmds
}  // namespace brevanto
