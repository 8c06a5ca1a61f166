// The dialog records of the Preferences family ("__prefsui"): the Preferences dialog, the
// shortcut editors, the preset dialogs and Color Settings (prefs_ui/), and the Embedded
// Profile Mismatch prompt that opening a file raises (mismatch.hpp), which is opened without
// the Preferences module.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// Pushes a Command dialog with "__prefsui" = kind, "__label" = label and the members of
// `values` (when it is an object); answers its id.
std::uint64_t open_kind(BrevantoApp& app, std::string_view kind, std::string_view label, const json::Value& values);

}  // namespace brevanto::interface::prefs_ui
