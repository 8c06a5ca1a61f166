// The channel report of a document state (the Channels panel as automation reads it),
// with the layer-mask view description (mask_view_cmds::view_json) it embeds.
#pragma once

#include "base/json.hpp"

namespace brevanto {

struct DocState;

namespace channel_cmds {

// {"alpha", "colors", "composite", "compositeVisible", "layerMaskView", "quickMask",
// "target"}: the composite's name, each colour channel with its visibility (visible when
// no flag is stored), each alpha or spot channel with its display settings (hidden when
// no flag is stored), the Quick Mask channel (shown unless hidden) or null, and the edit target.
json::Value channels_json(const DocState& state);

// The channel family's describe_document hook: the report's "channels".
void describe_channels(const DocState& state, json::Object& report);

}  // namespace channel_cmds

}  // namespace brevanto
