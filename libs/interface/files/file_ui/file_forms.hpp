// The File-menu dialogs' fields and defaults, one table per dialog: the six generic forms
// (keys in byte order, the "__choices" of their drop-downs), Print Settings and Save for
// Web (Legacy). Numbers marked as integers in the tables are JSON integers; the others are
// floating-point values.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface::file_ui::forms {

json::Object package_defaults(const std::string& folder);
json::Object contact_sheet_defaults(const std::string& folder);
json::Object contact_sheet_choices();
json::Object statistics_defaults(const std::string& folder);
json::Object statistics_choices();
// `file` is the action's name made one file-name component.
json::Object droplet_defaults(const std::string& folder, const std::string& action, const std::string& file,
                              const json::Array& steps);
json::Object droplet_choices();
json::Object export_paths_defaults(const std::string& folder, const std::string& base);
json::Object script_events_defaults(bool enabled);
json::Object script_events_choices();

// Print Settings' parameters with their defaults, in the order they are filled in.
const json::Object& print_defaults();
// Save for Web's parameters with their defaults.
const json::Object& web_defaults();

}  // namespace brevanto::interface::file_ui::forms
