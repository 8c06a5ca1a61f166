// "paint.stroke", the painting family's row at position 40 of the registry's own table,
// run by the family's own handler over the brush engine.
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::brush_cmds {

std::vector<commands::CoreEntry> core_rows() {
  return {
      {40, commands::with_schema<StrokeParams>(CommandSpec{"paint.stroke", "Brush Stroke", {}, {}, commands::has_paintable,
                                                           paint_stroke, std::nullopt, true, nullptr,
                                                           kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget |
                                                               kTypedParams})},
  };
}

}  // namespace brevanto::brush_cmds
