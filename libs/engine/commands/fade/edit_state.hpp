// EditState, the edit-menu family's record in the session: the current match of Find and
// Replace Text and the memory of the last step Edit › Fade can weaken. Neither is saved.
// The custom shapes that Define Custom Shape makes are kept with the preset collections
// (PresetState::custom_shapes), which the preferences file saves and the preset manager
// and exchange edit; the family reaches them there.
//
// The Fade memory is written by the family's after_command hook after every successful
// command whose row has the kFadeable trait, and cleared by every purge but Video Cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

class Session;

namespace edit_menu_cmds {

// The current match of Find and Replace Text: byte offsets into a text layer's text,
// start <= end.
struct FindCursor {
  LayerId layer;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The last fadeable step: its History label (the command id when the History then held
// no undo state), the document and the revision it left, the active layer, and whether it
// changed only that layer's mask.
struct FadeMemory {
  std::string label;
  DocId doc;
  std::uint64_t revision = 0;
  LayerId layer;
  bool mask = false;
};

struct EditState {
  std::optional<FindCursor> find;
  std::optional<FadeMemory> fade;
};
// {"find": {layer, start, end} or null, "fade": {label, doc, revision, layer, mask} or null}.
json::Value edit_state_json(const EditState& state);
inline constexpr commands::FamilyStateType kEditStateType =
    commands::FamilyStateOf<EditState, edit_state_json>::named("editState");

// The session's record (made empty on first use).
EditState& edit_state(Session& s);
// The record when one was made, else null.
const EditState* find_edit_state(const Session& s);
// The session's Fade memory: edit_state(s).fade.
std::optional<FadeMemory>& last_fadeable(Session& s);

// The family's after_command hook: for a kFadeable row run on an active layer, the memory
// of the step it made.
void remember_fadeable(Session& s, std::string_view id);

}  // namespace edit_menu_cmds
}  // namespace brevanto
