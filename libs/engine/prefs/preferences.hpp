// The application-wide preferences record and its JSON form.
//
// `Preferences` is one plain value of 29 members in a fixed order: the section records of
// engine/prefs/sections.hpp and the collections the interface keeps here so that they
// survive a restart. The order is the order of the members in the compact text the record
// writes of itself; the record's JSON value (json::Object) and the preferences file list
// keys in ascending byte order instead.
//
// Reading (Preferences::deserialize) takes a JSON object:
//   - keys equal to a member key (exact, case-sensitive) read that member; any other key,
//     "version", "colorSettings" and "presets" included, is skipped with its value;
//   - a member that does not occur keeps its default, so "{}" reads as the default record;
//     sections read by the same rules one level down;
//   - a value of the wrong type refuses the whole record with one message naming the first
//     problem in member order; null is accepted only by the JSON-value members;
//   - ranges and choices are not checked while reading: a value of the right type is kept
//     as it is.
// Messages are the record reader's (base/record.hpp), for example
//     invalid type: null, expected struct Preferences
//     invalid type: null, expected struct General
//     invalid type: string "yes", expected a boolean
//     invalid type: null, expected a sequence
//     invalid type: sequence, expected a map
// The reader also takes a record or section given as a JSON array of its values in
// declaration order, as every record reader does; nothing writes that form.
//
// Text (read_file_text) is parsed first: nesting deeper than 128 arrays and objects is
// refused ("recursion limit exceeded at line L column C"), a key repeated inside one
// object keeps its last value, and parser messages carry their position.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "engine/prefs/sections.hpp"

namespace brevanto::prefs {

// An ordered map of JSON values (TextMap: engine/prefs/customization.hpp).
using ValueMap = std::map<std::string, json::Value, std::less<>>;

// The script-event bindings: {"enabled", "bindings"}; an absent key keeps its default.
struct ScriptEvents {
  bool enabled = false;
  // Each binding as the JSON value it was stored as. This is a seam: the actions and
  // automation commands own the binding record and read these values; the preferences only
  // store, copy and write them back.
  std::vector<json::Value> bindings;

  bool operator==(const ScriptEvents&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<ScriptEvents> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

struct Preferences {
  General general;                              // "general"
  Interface interface;                          // "interface"
  Workspace workspace;                          // "workspace"
  Tools tools;                                  // "tools"
  HistoryLog history_log;                       // "historyLog"
  FileHandling file_handling;                   // "fileHandling"
  Export export_;                               // "export"
  Performance performance;                      // "performance"
  ScratchDisks scratch_disks;                   // "scratchDisks"
  Cursors cursors;                              // "cursors"
  TransparencyAndGamut transparency_and_gamut;  // "transparencyAndGamut"
  UnitsAndRulers units_and_rulers;              // "unitsAndRulers"
  GuidesGridAndSlices guides_grid_and_slices;   // "guidesGridAndSlices"
  PlugIns plug_ins;                             // "plugIns"
  TypePrefs type;                               // "type"
  EnhancedControls enhanced_controls;           // "enhancedControls"
  RawDefaults raw_defaults;                     // "rawDefaults"
  Integrations integrations;                    // "integrations"
  // Keyboard-shortcut overrides by command id; an empty text means "no shortcut".
  TextMap shortcuts;             // "shortcuts"
  MenuCustomization menus;       // "menus"
  ToolbarCustomization toolbar;  // "toolbar"
  // Words the spelling checker accepts, in the order they were added; duplicates are kept.
  std::vector<std::string> user_dictionary;  // "userDictionary"
  // Saved workspaces by name, each as the window chrome captured it.
  ValueMap workspaces;            // "workspaces"
  bool workspace_locked = false;  // "workspaceLocked"
  // The last panel and dock layout; null: none remembered. Opaque here: the panel dock
  // decides what it accepts.
  json::Value panel_layout;  // "panelLayout"
  // The last values of dialogs by dialog key, each the object its dialog wrote: "file.new",
  // "filter.liquify", "filter.cameraRaw.scope", "otherEditorShortcuts" (the last offer to
  // import another editor's shortcut set: its "source" and "imported"), and a filter
  // dialog's command id for that filter's parameters.
  ValueMap dialogs;  // "dialogs"
  // The brush picker's view settings; null: the picker's own defaults. Opaque here.
  json::Value brush_picker;  // "brushPicker"
  // The options of all tools in their JSON form; null: the tools' own defaults. This is a
  // seam: the interface owns the tool options record and converts it to and from this
  // value; the preferences only store, copy and write it back.
  json::Value tool_options;    // "toolOptions"
  ScriptEvents script_events;  // "scriptEvents"

  // The one default record: what a new session holds, what absent members read as and what
  // a reset restores. Same as a value-initialised Preferences.
  static Preferences default_() { return Preferences{}; }
  // A deep copy: every text, list, map and JSON value is the copy's own.
  Preferences clone() const { return *this; }

  // Member-wise; JSON values compare by kind and value.
  bool operator==(const Preferences&) const = default;

  // The members in declaration order, each section as an object of its fields.
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Preferences> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});

  // The record as a JSON value: an object of the 29 members (keys in byte order). Writing
  // a record into a value cannot fail.
  json::Value to_json() const;
  // The record as compact JSON text, members and fields in declaration order.
  std::string compact_text() const;

  // Access by dotted path (engine/prefs/paths.hpp gives the notation and the checks).
  // A copy of the value at the path of the record's JSON value, or none.
  std::optional<json::Value> get(std::string_view path) const;
  // Validates `value` for the path and writes it; the record changes only on success.
  std::expected<void, std::string> set(std::string_view path, json::Value value);
  // Restores the default of a path (everything without one, or for the empty path); the
  // record changes only on success.
  std::expected<void, std::string> reset(std::optional<std::string_view> path = std::nullopt);

  // The effective shortcut of a command: with an entry in `shortcuts`, none for the empty
  // text and else the entry as stored; without one, `default_shortcut`.
  std::optional<std::string> shortcut(std::string_view id,
                                      std::optional<std::string_view> default_shortcut) const;
};

// Parses the text of the preferences file: nesting of at most 128 arrays and objects, a
// key repeated inside one object keeps its last value.
record::Result<json::Value> parse_file_text(std::string_view text);

// Reads a record from the text of the preferences file: parse_file_text, then
// Preferences::deserialize. Any bytes give a record or an error, never a crash.
record::Result<Preferences> read_file_text(std::string_view text);

// The text of the preferences file for a JSON value: each member on its own line, two
// spaces of indentation per level, ": " between key and value, keys in ascending byte
// order at every level, empty containers as {} and [], floats as Python prints them, no
// line break at the end: the text of Python's json.dumps(value, indent=2, sort_keys=True,
// ensure_ascii=False).
std::string file_text(const json::Value& value);

}  // namespace brevanto::prefs
