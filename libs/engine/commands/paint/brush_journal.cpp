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
  const json::Value* key = params.find("coalesce");
  if (key == nullptr || !key->is_string()) return false;
  const BrushToolState& state = *s.tool.brushes;
  if (!state.brush_coalesce || state.brush_coalesce->first != *key->if_string()) return false;
  if (s.journal.empty()) return false;
  JournalEntry& last = s.journal.back();
  if (last.id != "tools.setBrush") return false;
  const json::Value* last_key = last.params.find("coalesce");
  if (last_key == nullptr || !last_key->is_string() || *last_key->if_string() != *key->if_string()) return false;
  last.params = json::Value(json::Object{{"brush", brush_patch(state.brush_coalesce->second, state.brush)},
                                         {"coalesce", *key}});
  return true;
}

}  // namespace brevanto::brush_cmds
