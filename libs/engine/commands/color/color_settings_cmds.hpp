// "edit.colorSettings" (read and change the colour settings) and "edit.profileInfo" (the
// built-in profiles and the description of one profile).
#pragma once

#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
namespace profile {
struct Profile;
}

namespace color_cmds {

// A profile's description: description, family, class, version, size of its encoding,
// whether it has a device-to-connection table, the intents it serves as a destination.
json::Value profile_json(const profile::Profile& p);

// Rows 3 and 5 of the colour command table.
CommandSpec color_settings_spec();
CommandSpec profile_info_spec();

}  // namespace color_cmds
}  // namespace brevanto
