// The Fade memo (Session::last_fadeable) that Edit > Fade reads: written after every
// successful command whose row has the kFadeable trait.
#pragma once

#include <string_view>

namespace brevanto {

class Session;

namespace edit_menu_cmds {

// The edit-menu family's after_command hook: for a kFadeable row run on an active layer,
// the memo of the step it made (the history's label, or the id when the history holds no
// step), the document, its revision, the layer, and whether only the layer's mask changed.
void remember_fadeable(Session& s, std::string_view id);

}  // namespace edit_menu_cmds
}  // namespace brevanto
