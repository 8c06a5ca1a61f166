/*
 * Converts the preferences record to JSON and text and back. Reading and writing both walk the one
 * member list in Preferences::fields, so a member added there takes part in both. File text passes
 * through parse_file_text to a JSON value and from there to deserialize; on the way out, to_json
 * gives a value that file_text can lay out. compact_text skips the value and writes the record
 * straight to a sink.
 */
#include "engine/prefs/preferences.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/fields.hpp"
#include "base/sink.hpp"
#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

namespace {

// Compact text with single-precision numbers widened to double precision, as every form of
// the preferences writes them (a stored 0.1f is 0.10000000149011612, as in the record's JSON
// value), rather than in the text sink's own shortest single-precision form.
class PrefsWideningTextSink final : public Sink {
 public:
  std::string take() { return text_.take(); }

  void begin_object() override { text_.begin_object(); }
  void key(std::string_view k) override { text_.key(k); }
  void end_object() override { text_.end_object(); }
  void begin_array() override { text_.begin_array(); }
  void end_array() override { text_.end_array(); }
  void null() override { text_.null(); }
  void boolean(bool v) override { text_.boolean(v); }
  void u64(std::uint64_t v) override { text_.u64(v); }
  void i64(std::int64_t v) override { text_.i64(v); }
  void f64(double v) override { text_.f64(v); }
  // The one call not forwarded as it stands. Widening is exact, so narrowing the number again
  // after a read gives back the same float.
  void f32(float v) override { text_.f64(static_cast<double>(v)); }
  void string(std::string_view v) override { text_.string(v); }

 private:
  TextSink text_;
};

}  // namespace

// ---- ScriptEvents ------------------------------------------------------------------------

template <class Self, class V>
void ScriptEvents::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("bindings", self.bindings);
}

void ScriptEvents::serialize(Sink& s) const { record::write_fields(s, *this); }

// The name given here is the one the reader's messages use, as in "expected struct ScriptEvents".
record::Result<ScriptEvents> ScriptEvents::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<ScriptEvents>(v, "ScriptEvents", o);
}

// The template's body is only in this file, so another source file that walks the field metadata
// needs this instantiation to link.
template void ScriptEvents::fields<const ScriptEvents, FieldMeta>(const ScriptEvents&, FieldMeta&);

// ---- Preferences -------------------------------------------------------------------------

// Every member has a default: an absent key keeps it.
template <class Self, class V>
void Preferences::fields(Self& self, V& v) {
  constexpr PrefsMapForm kMap;
  // The order of these lines matters: it sets the member order of compact_text, which of several
  // problems a refused record reports, and the positions in the array form of a record. A bad
  // "general" is reported before a bad "menus".
  v.opt("general", self.general);
  v.opt("interface", self.interface);
  v.opt("workspace", self.workspace);
  v.opt("tools", self.tools);
  v.opt("historyLog", self.history_log);
  v.opt("fileHandling", self.file_handling);
  // The member has a trailing underscore because `export` is a C++ keyword; the JSON key has none.
  v.opt("export", self.export_);
  v.opt("performance", self.performance);
  v.opt("scratchDisks", self.scratch_disks);
  v.opt("cursors", self.cursors);
  v.opt("transparencyAndGamut", self.transparency_and_gamut);
  v.opt("unitsAndRulers", self.units_and_rulers);
  v.opt("guidesGridAndSlices", self.guides_grid_and_slices);
  v.opt("plugIns", self.plug_ins);
  v.opt("type", self.type);
  v.opt("enhancedControls", self.enhanced_controls);
  v.opt("rawDefaults", self.raw_defaults);
  v.opt("integrations", self.integrations);
  v.opt_with("shortcuts", self.shortcuts, kMap);
  v.opt("menus", self.menus);
  v.opt("toolbar", self.toolbar);
  v.opt("userDictionary", self.user_dictionary);
  v.opt_with("workspaces", self.workspaces, kMap);
  v.opt("workspaceLocked", self.workspace_locked);
  v.opt("panelLayout", self.panel_layout);
  v.opt_with("dialogs", self.dialogs, kMap);
  v.opt("brushPicker", self.brush_picker);
  v.opt("toolOptions", self.tool_options);
  v.opt("scriptEvents", self.script_events);
}

void Preferences::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Preferences> Preferences::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<Preferences>(v, "Preferences", o);
}

template void Preferences::fields<const Preferences, FieldMeta>(const Preferences&, FieldMeta&);

json::Value Preferences::to_json() const {
  return record::to_value(*this);
}

// No json::Object is built on the way, which keeps declaration order: "general" comes first here,
// while "brushPicker" leads in to_json.
std::string Preferences::compact_text() const {
  PrefsWideningTextSink s;
  serialize(s);
  return s.take();
}

// ---- The file ------------------------------------------------------------------------------

record::Result<json::Value> parse_file_text(std::string_view text) {
  json::ParseOptions o;
  o.max_depth = 128;
  // Repeats are settled in the parser, so the record reader sees one value per key: {"useGpu":
  // true, "useGpu": false} reads as false.
  o.duplicate_keys = json::DuplicateKeys::LastWins;
  return json::parse(text, o);
}

// An error can come from either stage, the parser or the record reader. A caller that must tell
// them apart runs parse_file_text itself, as the file loading in prefs_file.cpp does.
record::Result<Preferences> read_file_text(std::string_view text) {
  auto v = parse_file_text(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return Preferences::deserialize(*v);
}

// Takes a JSON value rather than a record, so members the record does not hold, such as
// "colorSettings", can be written too.
std::string file_text(const json::Value& value) {
  return json::write_pretty(value, json::FloatNotation::Python);
}

std::optional<std::string> Preferences::shortcut(
    std::string_view id, std::optional<std::string_view> default_shortcut) const {
  if (auto it = shortcuts.find(id); it != shortcuts.end()) {
    // An empty entry has to end the search here. With the default "Cmd+O", an entry "" gives no
    // shortcut, while a missing entry gives "Cmd+O".
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  if (default_shortcut) return std::string(*default_shortcut);
  return std::nullopt;
}

}  // namespace brevanto::prefs
