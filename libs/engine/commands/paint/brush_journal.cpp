#include "engine/commands/paint/brush_journal.hpp"

#include "engine/session/session.hpp"

namespace brevanto::brush_cmds {

// The gesture's key and starting brush live in the brush tool state of the painting
// commands; without it there is no gesture to fold into. The brushes that state will hold
// are brush::BrushSettings records (paint/brush/settings.hpp: read_value for a command's
// parameters, store_text before anything is remembered).
bool coalesce_journal(Session& s, std::string_view id, const json::Value&) {
  if (id != "tools.setBrush" || !s.tool.brushes) return false;
  return false;
}

}  // namespace brevanto::brush_cmds
