// The Fade memo that Edit > Fade reads, the edit-menu family's state in the session: written
// after every successful command whose row has the kFadeable trait.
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

// The memo of the last fadeable command, read by Edit › Fade.
struct FadeMemo {
  std::string label;
  DocId document;
  std::uint64_t revision = 0;
  LayerId layer;
  bool mask_only = false;
};

namespace edit_menu_cmds {

// The family's state: the memo of the last fadeable command, nothing before the first.
struct FadeState {
  std::optional<FadeMemo> last;
};
// {label, document, revision, layer, maskOnly}, or null without a memo.
json::Value fade_state_json(const FadeState& state);
inline constexpr commands::FamilyStateType kFadeStateType =
    commands::FamilyStateOf<FadeState, fade_state_json>::named("fadeMemo");

// The session's memo (made empty on first use).
std::optional<FadeMemo>& last_fadeable(Session& s);

// The edit-menu family's after_command hook: for a kFadeable row run on an active layer,
// the memo of the step it made (the history's label, or the id when the history holds no
// step), the document, its revision, the layer, and whether only the layer's mask changed.
void remember_fadeable(Session& s, std::string_view id);

}  // namespace edit_menu_cmds
}  // namespace brevanto
