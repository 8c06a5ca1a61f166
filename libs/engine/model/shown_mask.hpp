// The layer-mask view in force on a document state: which layer's pixel mask is shown
// instead of the composite (gray) or over it (overlay). The view is stored in the state's
// channel view (ChannelView::shown_mask, mask_overlay) and is in force only while that
// layer is the active layer, still exists and still has a pixel mask; the commands that
// set it are the mask-view family's (commands/mask_view/mask_view.hpp). The channel
// target reads it: painting goes to the shown mask.
#pragma once

#include <cstdint>

#include "doc/model/ids.hpp"

namespace brevanto {

struct ChannelView;
struct DocState;

namespace mask_view_cmds {

enum class MaskMode : std::uint8_t { None, Gray, Overlay };

struct ShownMask {
  LayerId layer;  // meaningful only when mode is not None
  MaskMode mode = MaskMode::None;
};

// The mode stored in the channel view, whether or not it is in force.
MaskMode stored_mode(const ChannelView& view);

// The view in force: the stored layer and mode while that layer is the active layer and
// still has a pixel mask; mode None otherwise.
ShownMask current(const DocState& state);

}  // namespace mask_view_cmds
}  // namespace brevanto
