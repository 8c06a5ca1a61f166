// Session::sync_preset_store: changed brush presets and actions go back to the attached
// preset store.
#include "engine/session/session.hpp"

namespace brevanto {

// Without a store there is nothing to write. The store and its record of what it last
// saw come with the preset store; until then no store can be attached.
void Session::sync_preset_store() {
  if (!preset_store) return;
}

}  // namespace brevanto
