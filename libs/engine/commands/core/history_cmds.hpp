// The enable tests of Undo and Redo.
#pragma once

#include <optional>
#include <string>

namespace brevanto {

class Session;

namespace commands {

// Enabled when the active document's history holds an undo (redo) state; otherwise
// "nothing to undo" ("nothing to redo"), also without an active document.
std::optional<std::string> can_undo(const Session& s);
std::optional<std::string> can_redo(const Session& s);

}  // namespace commands
}  // namespace brevanto
