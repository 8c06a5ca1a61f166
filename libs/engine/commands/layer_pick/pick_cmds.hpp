// Layer picking: which layers lie under a point ("layer.pickAt", the Move Tool's
// Auto-Select and the canvas's layer pick menu) and which lie in a rectangle
// ("layer.selectInRect", the Move Tool's rubber band). The hit tests read the document
// model only (one pixel per shown layer for a point, layer bounds for a rectangle); they
// never render, and the commands change nothing but which layers are selected.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct Document;
struct Rect;

namespace pick_cmds {

// The layers that have something at pixel (x, y), topmost first: shown layers only,
// inside their artboard; an artboard itself is a hit, other groups and adjustment layers
// never; a fill layer everywhere; a text layer anywhere inside its rendered bounds when
// `text_bounds`; any other layer where its own pixels have alpha. An enabled layer mask
// multiplies in (density and feather aside). Locks play no part. Nothing at x or y equal
// to the largest 32-bit value.
std::vector<LayerId> layers_hit(const Document& doc, std::int32_t x, std::int32_t y, bool text_bounds);

// The first hit (text by its bounds) without the all lock, replaced by its top group when
// `group`; nothing when every hit is locked or there is none.
std::optional<LayerId> auto_select_target(const Document& doc, std::int32_t x, std::int32_t y, bool group);

// The outermost group holding the layer, an artboard not counting as a group; the layer
// itself when no group holds it, or when it is an artboard or not in the tree.
LayerId top_group(const Document& doc, LayerId id);

// The shown, unlocked layers other than groups, adjustment layers and the Background whose
// bounds (within their artboard) overlap `rect`, topmost first, each reported as itself
// or, with `group`, as its top group; no repeats.
std::vector<LayerId> layers_in_rect(const Document& doc, const Rect& rect, bool group);

// "layer.selectInRect" and "layer.pickAt", in the family's order.
std::vector<CommandSpec> specs();

}  // namespace pick_cmds
}  // namespace brevanto
