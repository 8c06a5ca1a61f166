// Which document rectangle differs between what a canvas texture shows and what must be
// shown now, worked out from the revisions, the preview keys and the damage logs of the
// previews; and the effect reach by which every damaged rectangle is grown.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Layer;
}

namespace brevanto::interface::canvas {

// The largest effect margin over the visible layers of the list (a group adds its
// children's reach); 0 for an empty list or when nothing is visible.
std::int32_t effect_reach(const LayerList& layers);
// `r` grown by `reach` on all four sides with saturating arithmetic; an empty rectangle
// stays as it is.
Rect grow(const Rect& r, std::int32_t reach);

// What damage_since knows of the slot beside the logs.
struct DamageSlot {
  std::uint64_t doc = 0;  // the slot's document id
  std::int32_t reach = 0;  // effect reach of the slot's document
};

// The rectangle to refresh for a texture showing revision r0 under combined key k0 when
// revision r1 with preview key p1 and conversion key d1 must be shown, `slot_damage`
// being the slot's recorded damage (grown by the caller). None: refresh everything; an
// empty rectangle: nothing to refresh. A pure function of its arguments.
std::optional<Rect> damage_since(const DamageLogs& logs, const DamageSlot& slot, std::uint64_t r0,
                                 std::uint64_t k0, std::uint64_t r1, std::uint64_t p1,
                                 std::uint64_t d1, const std::optional<Rect>& slot_damage);

}  // namespace brevanto::interface::canvas
