// Clearing an area of a layer's pixels: erased to transparency on ordinary layers, filled
// with the background colour on the Background layer, in both cases weighted by a mask.
#pragma once

#include <array>
#include <expected>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Surface;
struct Document;
struct Layer;
struct Rect;

namespace edit_cmds {

// The Background layer: a pixel layer named "Background" whose own transparency and
// position locks are set, wherever it sits.
bool is_background_layer(const Layer& l);

// Clears `area` of the layer's pixels through `mask` (coverage in its first sample; none:
// all of the area), then prunes the surface. The Background layer (named "Background",
// transparency and position locks on, a pixel layer) is filled with `background` instead.
// Refusals: NoSuchLayer, those of commands::paint_surface (locks, a layer without
// pixels), and the memory failures of the pixel utilities.
std::expected<void, EngineError> clear_area(Document& doc, LayerId layer, const Rect& area,
                                            const Surface* mask,
                                            const std::array<float, 4>& background);

// Clears a targeted alpha channel or the Quick Mask alone (`target` as
// channel_cmds::targeted_plane names it) inside the selection, or over the canvas
// without one, to the background colour. Refusals: those of channel_cmds::target_surface
// and fill_cmds::blend_into. The blend goes in bands of tile rows, the interrupt read
// before each (a cancel answers EngineError::cancelled, the plane then partly cleared).
std::expected<void, EngineError> clear_channel_area(Document& doc, const channel_cmds::Target& target,
                                                    const std::array<float, 4>& background,
                                                    const Interrupt& interrupt = interrupt::never());

}  // namespace edit_cmds
}  // namespace brevanto
