// The nine commands that edit a smart object's filter stack. Each finds its target as the
// smart-object commands do (smart_cmds.hpp), changes a copy of the smart object and
// installs it with the layer rendered again, as one undo step under its label; with
// background jobs allowed the render runs as the session's edit job ({"job": id}), else at
// once ({"layer": id}). A failed or cancelled render changes nothing, and a smart object
// whose contents can't be read is refused with kContentsUnavailable.
#pragma once

#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_records.hpp"

namespace brevanto {
namespace commands {
struct LayerParams;
}

namespace smart_cmds {

Result move_filter(Session& s, const MoveParams& p);
Result delete_filter(Session& s, const IndexParams& p);
Result set_filter_visible(Session& s, const VisibleParams& p);
Result set_filter_params(Session& s, const FilterParamsParams& p);
Result blending_options(Session& s, const BlendingParams& p);
Result disable_smart_filters(Session& s, const SwitchParams& p);
Result delete_filter_mask(Session& s, const commands::LayerParams& p);
Result disable_filter_mask(Session& s, const SwitchParams& p);
Result clear_smart_filters(Session& s, const commands::LayerParams& p);

}  // namespace smart_cmds
}  // namespace brevanto
