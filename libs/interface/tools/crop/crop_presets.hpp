// Crop presets: the Crop tool's size or ratio saved under a name as a tool preset of the
// preset library (tool "crop", options {"toolOptions": {crop fields}}), proposed names,
// matching against the current fields (the last equal preset in library order wins), and
// the New and Delete Crop Preset dialogs, owned on the dialog stack by "__cropPresetNew"
// and "__cropPresetDelete" and confirmed through "tool.presets.new" and "tool.presets.edit".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
struct ToolOptions;
}  // namespace brevanto::interface

namespace brevanto::interface::crop_presets {

// The fields a preset carries, in order.
inline constexpr std::string_view kKeys[] = {"crop_ratio", "crop_width", "crop_height", "crop_resolution",
                                             "crop_resolution_unit"};

// The string entries of an object under kKeys; anything else gives an empty object.
json::Object crop_fields(const json::Value& v);
// All five fields with the current values.
json::Object current_fields(const ToolOptions& o);
// What New Crop Preset would save and its proposed name; none for "original", an empty or
// unreadable ratio, or "whr" with a width or height that does not read.
std::optional<std::pair<json::Object, std::string>> savable(const ToolOptions& o);
// A preset with "crop_ratio" whose every field equals the current one.
bool matches(const ToolOptions& o, const json::Object& preset);
// The crop tool presets in library order: name and crop fields of "toolOptions".
std::vector<std::pair<std::string, json::Object>> user_presets(const BrevantoApp& app);
// The last user preset that matches, by name.
std::optional<std::string> matched(const BrevantoApp& app);
// The dialog's "name" trimmed, when it is not empty and under 256 characters.
std::optional<std::string> new_name(const json::Object& fields);
// The user presets, in library order, named in the dialog's "selected".
std::vector<std::string> delete_names(const BrevantoApp& app, const json::Object& fields);

// Opens New Crop Preset (or answers the open one); none when nothing can be saved.
std::optional<std::uint64_t> open_new(BrevantoApp& app);
// Opens Delete Crop Preset (or answers the open one); none without a user crop preset.
std::optional<std::uint64_t> open_delete(BrevantoApp& app);
bool owns(const json::Object& fields);
bool can_confirm(const BrevantoApp& app, const json::Object& fields);
// OK: "tool.presets.new" or "tool.presets.edit" with the dialog's choice, or the texts
// "Enter a name for the crop preset", "There is no crop size or ratio to save", "Select the
// crop presets to delete".
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
// After a ratio choice: the free ratio pair takes the ratio's numbers when both are finite,
// above 0 and at most 99999, else 0 and 0 ("whr" leaves it alone).
void follow_ratio(ToolOptions& o);
// A user preset applied: "tool.presets.select", then its tool made current and its
// "toolOptions" merged into the tool options; the free ratio pair follows the ratio.
CommandResult select(BrevantoApp& app, const std::string& name);

}  // namespace brevanto::interface::crop_presets
