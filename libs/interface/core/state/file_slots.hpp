// What the File-menu dialogs need from subsystems this build does not have yet: the
// recorded actions of the Actions panel, the automation gate that
// says whether a caller may run a script given as a parameter, and the host's open-file
// request. Each slot is empty until its subsystem lands; the forms say what they do then
// ("record an action in the Actions panel first", a script
// parameter refused, "cancelled").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::file_ui {

// One recorded action: its name and its steps as a JSON array.
struct RecordedAction {
  std::string name;
  json::Array steps;
};
struct RecordedActions {
  std::vector<RecordedAction> actions;
  std::optional<std::size_t> selected;  // the action selected in the Actions panel
};


struct FileSlots {
  std::function<RecordedActions(const BrevantoApp&)> actions;
  // The automation gate: whether the session allows scripts from the current caller.
  // Empty: never.
  std::function<bool(const BrevantoApp&)> scripts_allowed;
};

}  // namespace brevanto::interface::file_ui
