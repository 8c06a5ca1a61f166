// Script events: commands that open or close documents fire the events that script-event
// bindings listen to.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {

class Session;

namespace automate_cmds {

// The event a successful command fires: "newDocument" for "file.new", "closeDocument"
// for "file.close", "file.closeAll" and "file.closeOthers"; nothing for the others.
std::optional<std::string_view> event_of(std::string_view id);

// Runs, in order, every script-event binding of the event and reports what each did; a
// binding's failure goes into the report and stops nothing. No binding exists until the
// automation commands define them: the report is an empty list.
json::Value fire_event(Session& s, std::string_view event);

// Keeps every script event of the session from firing while it lives (automation runs its
// commands so): a count in the session's run state, raised and lowered in pairs, so holds
// nest and the scriptEvents.enabled preference stays as the user or a command set it.
class HoldScriptEvents {
 public:
  explicit HoldScriptEvents(Session& s);
  ~HoldScriptEvents();
  HoldScriptEvents(const HoldScriptEvents&) = delete;
  HoldScriptEvents& operator=(const HoldScriptEvents&) = delete;

 private:
  Session& s_;
};

// The automation family's after_command hook: the command's event fired, its report
// dropped.
void fire_after(Session& s, std::string_view id);

}  // namespace automate_cmds
}  // namespace brevanto
