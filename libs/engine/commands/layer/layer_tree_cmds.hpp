// Layer commands that change flags or the tree (layer/layer_tree_cmds.cpp): hiding and
// showing layers, Show Only, the layer mask's enabled and linked flags, all effects shown
// or hidden, Copy and Paste Layer Style, deleting hidden or empty layers, ungrouping and
// Layer From Background. Their rows are part of the edit-menu table of module extra_cmds
// (commands/families.cpp puts them in its order).
#pragma once

#include <cstddef>
#include <vector>
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Layer;

namespace commands {
struct FamilyStateType;
}

namespace extra_cmds {

// The rows of these commands.
std::vector<CommandSpec> layer_tree_rows();

// The type of the family's state in the session ("copiedLayerStyle"): what Copy Layer
// Style keeps, for any open document.
extern const commands::FamilyStateType kCopiedStyleType;
// Whether Copy Layer Style holds a style, and forgetting it (Edit › Purge › Clipboard).
bool has_copied_style(const Session& s);
void forget_copied_style(Session& s);

// Whether the layer at `path` (an index path into `layers`) is shown alone: it and its
// ancestors visible, every layer neither on its path nor inside it hidden.
bool shown_alone(const LayerList& layers, const std::vector<std::size_t>& path);
// A group of empty layers (or none), or a pixel layer without content, mask or effects.
bool is_empty_layer(const Layer& l);

}  // namespace extra_cmds
}  // namespace brevanto
