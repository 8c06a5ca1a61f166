// The tool options that survive a restart, and putting tools back to their defaults.
//
// The preferences keep, under "toolOptions", an object of only the options that differ
// from the defaults (null when none do). Whenever the live options change, that object is
// computed again (tool_memory::changed_value; the application core stores it once no
// pointer button is held); at start-up the stored object is laid over the defaults key by
// key, and an entry that does not read back cleanly is dropped with a warning in the log:
//     Preferences: the remembered tool options are not an object; using the defaults
//     Preferences: ignoring the remembered tool option `{key}`: {value as compact JSON}
// A value read back as null (a number beyond the float range becomes an infinity, written
// as null) counts as not reading back cleanly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {

class BrevantoApp;
struct UiState;

namespace tool_memory {

// The log target of the warnings.
inline constexpr std::string_view kLogTarget = "brevanto_ui::tool_memory";

// The number of null leaves of a value.
std::uint64_t nulls(const json::Value& v);
// The entries of `current` that `defaults` lacks or holds with another value, by key.
json::Object changed(const json::Object& current, const json::Object& defaults);

// Lays the remembered "toolOptions" preference over the live options and sets the
// snapshot; the stored preference itself is left alone.
void restore(BrevantoApp& app);
// When the live options differ from the snapshot: takes a new snapshot and answers the
// value to remember (the changed entries, null when none); nothing while they are equal.
std::optional<json::Value> changed_value(BrevantoApp& app);

}  // namespace tool_memory

namespace tool_reset {

// The reset-all-tools dialog: the key that marks it and its message.
inline constexpr std::string_view kOwnerKey = "__resetAllTools";
inline constexpr std::string_view kMessage = "Reset all tools to their default settings?";

// Whether a dialog's fields belong to the reset-all-tools dialog.
bool owns(const json::Object& fields);
// "Reset All Tools": with `confirmed` resets at once and answers {"reset": "all"};
// otherwise opens the confirmation dialog and answers {"dialog": id}, or, when it is
// already open, answers that dialog's id without opening another.
json::Value request(BrevantoApp& app, bool confirmed);
// The dialog's body: its message, translated.
void body(ui::Ui& ui);
// The dialog's OK for a dialog host that closes the dialog itself: reset_all, answering
// {"reset": "all"}.
json::Value confirm(BrevantoApp& app);
// The dialog's OK (confirm) or Cancel (no change, null), closing the dialog either way;
// null for a dialog that is not open or not this one.
json::Value answer(BrevantoApp& app, std::uint64_t dialog, bool ok);
// Every tool's options, the selection mode, the per-tool brushes and the session's brush.
void reset_all(BrevantoApp& app);
// The session's current brush (the one strokes paint with) back to a new session's brush
// through one "tools.setBrush", keeping its colours, seed and erase switch; it no longer
// belongs to a preset or to a coalesced edit.
void reset_session_brush(BrevantoApp& app);

}  // namespace tool_reset

}  // namespace brevanto::interface
