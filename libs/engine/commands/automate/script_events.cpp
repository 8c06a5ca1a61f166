#include "engine/commands/automate/script_events.hpp"

namespace brevanto::automate_cmds {

std::optional<std::string_view> event_of(std::string_view id) {
  if (id == "file.new") return "newDocument";
  if (id == "file.close" || id == "file.closeAll" || id == "file.closeOthers")
    return "closeDocument";
  return std::nullopt;
}

json::Value fire_event(Session&, std::string_view) { return json::Value(json::Array{}); }

}  // namespace brevanto::automate_cmds
