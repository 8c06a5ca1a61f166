// The check of the window shell's saved state, made before the window starts: one damaged
// or absurd entry (an infinite size, an interface zoom of 50) would otherwise make every
// later start unusable, so a file with such an entry is deleted whole and the window starts
// from its defaults. The check never repairs a file and never stops the start-up.
//
// The state file is the interface toolkit's persisted memory (ui::Memory::save: window
// places of dialogs and the like), one JSON object from key texts to values. An entry under
// the key kToolkitName holding "options" → "zoom_factor" is the toolkit's interface zoom.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::ui_state {

// Beside the preferences file in the data folder (interface/program/host.cpp reads and writes it).
inline constexpr std::string_view kStateFileName = "interface_memory.json";
inline constexpr std::string_view kToolkitName = "brevanto_ui";
// A value deeper than this many levels below its top value fails.
inline constexpr int kMaxDepth = 64;
inline constexpr double kMaxMagnitude = 1e6;

// Checks one value and everything inside it (depth 0 for a top value): nothing when it
// passes, else the text of the first offence met ("nested too deeply", or "value " and the
// float in plain decimal notation). Arrays element by element, objects member by member
// in key order with the key before its value; integers are never checked.
std::optional<std::string> floats_sane(const json::Value& value, int depth);

// The member `name` when `value` is an object; else nothing.
const json::Value* field(const json::Value& value, std::string_view name);

// The number in plain decimal notation without exponent; "inf", "-inf", "NaN".
std::string plain_number(double v);

// Why the state text must go, or nothing: entries are checked in the map's order and the
// first failing entry gives "<key>: <failure>". A text that is not a JSON object (or is
// larger than the toolkit reads) gives nothing.
std::optional<std::string> state_failure(std::string_view text);

// The start-up step: reads `file`; when it fails the check, logs the warning (target
// brevanto::ui_state) and deletes it. A missing or unreadable file is left alone silently.
// True when the file was deleted.
bool check_state_file(const std::filesystem::path& file);

}  // namespace brevanto::ui_state
