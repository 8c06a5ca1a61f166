#include "engine/commands/paint/brush_journal.hpp"

#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::brush_cmds {

// The gesture's key and starting brush are the brush tool state's coalescing memory,
// which "tools.setBrush" keeps; the entry written becomes the patch from that brush to
// the current one, so replaying the journal gives the same brush.
bool coalesce_journal(Session& s, std::string_view id, const json::Value& params) {
  if (id != "tools.setBrush" || !s.tool.brushes) return false;
  const std::optional<std::string> key = coalesce_key(params);
  if (!key) return false;
  const BrushToolState& state = *s.tool.brushes;
  if (!state.brush_coalesce || state.brush_coalesce->first != *key) return false;
  if (s.journal.empty()) return false;
  JournalEntry& last = s.journal.back();
  if (last.id != "tools.setBrush") return false;
  if (coalesce_key(last.params) != key) return false;
  last.params = json::Value(json::Object{{"brush", brush_patch(state.brush_coalesce->second, state.brush)},
                                         {"coalesce", json::Value(*key)}});
  return true;
}

}  // namespace brevanto::brush_cmds
