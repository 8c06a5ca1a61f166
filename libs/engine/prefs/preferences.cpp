#include "engine/prefs/preferences.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/record.hpp"
#include "base/sink.hpp"

namespace brevanto::prefs {

namespace {

// A field holding an ordered map: a JSON object, entries in key order.
template <class Map>
void prefs_map_field(Sink& s, std::string_view key, const Map& m) {
  s.key(key);
  s.begin_object();
  for (const auto& [k, v] : m) {
    s.key(k);
    record::write(s, v);
  }
  s.end_object();
}

// An ordered map from a JSON object: every value read as the map's value type; anything but
// an object is "invalid type: ..., expected a map". The map is replaced only when every
// entry reads.
template <class Map>
record::Status read_prefs_map(const json::Value& v, Map& out) {
  const json::Object* o = v.if_object();
  if (!o) return std::unexpected(record::invalid_type(v, "a map"));
  Map r;
  for (const auto& [k, e] : *o) {
    typename Map::mapped_type value{};
    if (auto st = record::read(e, value); !st) return st;
    r.emplace_hint(r.end(), k, std::move(value));
  }
  out = std::move(r);
  return {};
}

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
  void f32(float v) override { text_.f64(static_cast<double>(v)); }
  void string(std::string_view v) override { text_.string(v); }

 private:
  TextSink text_;
};

}  // namespace

// ---- ScriptEvents ------------------------------------------------------------------------

void ScriptEvents::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "enabled", enabled);
  record::field(s, "bindings", bindings);
  s.end_object();
}

record::Result<ScriptEvents> ScriptEvents::deserialize(const json::Value& v) {
  ScriptEvents out;
  record::StructReader r(v, "ScriptEvents", 2);
  r.opt("enabled", out.enabled)
      .opt("bindings", out.bindings);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Preferences -------------------------------------------------------------------------

void Preferences::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "general", general);
  record::field(s, "interface", interface);
  record::field(s, "workspace", workspace);
  record::field(s, "tools", tools);
  record::field(s, "historyLog", history_log);
  record::field(s, "fileHandling", file_handling);
  record::field(s, "export", export_);
  record::field(s, "performance", performance);
  record::field(s, "scratchDisks", scratch_disks);
  record::field(s, "cursors", cursors);
  record::field(s, "transparencyAndGamut", transparency_and_gamut);
  record::field(s, "unitsAndRulers", units_and_rulers);
  record::field(s, "guidesGridAndSlices", guides_grid_and_slices);
  record::field(s, "plugIns", plug_ins);
  record::field(s, "type", type);
  record::field(s, "enhancedControls", enhanced_controls);
  record::field(s, "rawDefaults", raw_defaults);
  record::field(s, "integrations", integrations);
  prefs_map_field(s, "shortcuts", shortcuts);
  record::field(s, "menus", menus);
  record::field(s, "toolbar", toolbar);
  record::field(s, "userDictionary", user_dictionary);
  prefs_map_field(s, "workspaces", workspaces);
  record::field(s, "workspaceLocked", workspace_locked);
  record::field(s, "panelLayout", panel_layout);
  prefs_map_field(s, "dialogs", dialogs);
  record::field(s, "brushPicker", brush_picker);
  record::field(s, "toolOptions", tool_options);
  record::field(s, "scriptEvents", script_events);
  s.end_object();
}

record::Result<Preferences> Preferences::deserialize(const json::Value& v) {
  Preferences out;
  record::StructReader r(v, "Preferences", 29);
  r.opt("general", out.general)
      .opt("interface", out.interface)
      .opt("workspace", out.workspace)
      .opt("tools", out.tools)
      .opt("historyLog", out.history_log)
      .opt("fileHandling", out.file_handling)
      .opt("export", out.export_)
      .opt("performance", out.performance)
      .opt("scratchDisks", out.scratch_disks)
      .opt("cursors", out.cursors)
      .opt("transparencyAndGamut", out.transparency_and_gamut)
      .opt("unitsAndRulers", out.units_and_rulers)
      .opt("guidesGridAndSlices", out.guides_grid_and_slices)
      .opt("plugIns", out.plug_ins)
      .opt("type", out.type)
      .opt("enhancedControls", out.enhanced_controls)
      .opt("rawDefaults", out.raw_defaults)
      .opt("integrations", out.integrations)
      .opt_with("shortcuts", out.shortcuts, read_prefs_map<TextMap>)
      .opt("menus", out.menus)
      .opt("toolbar", out.toolbar)
      .opt("userDictionary", out.user_dictionary)
      .opt_with("workspaces", out.workspaces, read_prefs_map<ValueMap>)
      .opt("workspaceLocked", out.workspace_locked)
      .opt("panelLayout", out.panel_layout)
      .opt_with("dialogs", out.dialogs, read_prefs_map<ValueMap>)
      .opt("brushPicker", out.brush_picker)
      .opt("toolOptions", out.tool_options)
      .opt("scriptEvents", out.script_events);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

json::Value Preferences::to_json() const {
  return record::to_value(*this);
}

std::string Preferences::compact_text() const {
  PrefsWideningTextSink s;
  serialize(s);
  return s.take();
}

// ---- The file ------------------------------------------------------------------------------

record::Result<json::Value> parse_file_text(std::string_view text) {
  json::ParseOptions o;
  o.max_depth = 128;
  o.duplicate_keys = json::DuplicateKeys::LastWins;
  return json::parse(text, o);
}

record::Result<Preferences> read_file_text(std::string_view text) {
  auto v = parse_file_text(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return Preferences::deserialize(*v);
}

std::string file_text(const json::Value& value) {
  return json::write_pretty(value);
}

}  // namespace brevanto::prefs
