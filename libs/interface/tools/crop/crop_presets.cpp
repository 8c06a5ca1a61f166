/*
 * Turns the crop fields of the tool options into named presets and back, and decides when the New
 * and Delete dialogs may open and confirm. Saving goes from savable through open_new and the
 * dialog's field object to new_name and confirm; deleting goes from open_delete through
 * delete_names to confirm. The library is read again on each call, so no list is kept between
 * them. Crop fields travel as JSON strings, and matching compares those texts, not the numbers
 * they stand for.
 */
#include "interface/tools/crop/crop_presets.hpp"

#include <algorithm>
#include <cmath>

#include "base/record.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/crop/crop_ratio.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_size.hpp"

namespace brevanto::interface::crop_presets {

namespace {

// Null covers both a missing key and a value that is not a string, so callers treat the two alike.
// The pointer leads into the object and lasts no longer than that entry.
const std::string* text_of(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : it->second.if_string();
}

std::string trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t a = s.find_first_not_of(kSpace);
  // Blank text must leave here, as substr throws when it starts at npos. Otherwise "  4 in " has a
  // = 2 and its last kept character at 5, so 4 characters remain: "4 in".
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(kSpace) - a + 1));
}

std::size_t scalars(std::string_view s) {
  // Counts code points in UTF-8 by skipping continuation bytes, whose top two bits are 10: "é" is
  // the bytes C3 A9 and counts as 1.
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::uint64_t> open_with(BrevantoApp& app, std::string_view owner) {
  for (const Dialog& d : app.ui.dialogs)
    if (d.fields.contains(owner)) return d.id;
  return std::nullopt;
}

}  // namespace

// The free ratio pair follows a ratio choice: its numbers when both are finite, above 0 and
// at most 99999, else 0 and 0.
void follow_ratio(ToolOptions& o) {
  if (o.crop_ratio == "whr") return;
  const auto r = chrome_ui::crop_ratio(o.crop_ratio, 0.0, 0.0);
  const auto ok = [](double v) { return std::isfinite(v) && v > 0.0 && v <= 99999.0; };
  // "16:9" stores 16 and 9, while "0:5", "1:100000" and a text without a colon store 0 and 0. The
  // pair is set or cleared as a whole, never one half alone.
  if (o.crop_ratio != "original" && r && ok(r->first) && ok(r->second)) {
    o.crop_custom_ratio_width = float(r->first);
    o.crop_custom_ratio_height = float(r->second);
  } else {
    o.crop_custom_ratio_width = o.crop_custom_ratio_height = 0.0f;
  }
}

json::Object crop_fields(const json::Value& v) {
  json::Object out;
  const json::Object* o = v.if_object();
  if (o == nullptr) return out;
  for (std::string_view k : kKeys)
    if (const std::string* s = text_of(*o, k)) out.emplace(std::string(k), json::Value(*s));
  return out;
}

// The keys here must cover kKeys: matches looks preset fields up in this object, and a preset with
// a key missing here could never match.
json::Object current_fields(const ToolOptions& o) {
  return json::Object{{"crop_ratio", json::Value(o.crop_ratio)},
                      {"crop_width", json::Value(o.crop_width)},
                      {"crop_height", json::Value(o.crop_height)},
                      {"crop_resolution", json::Value(o.crop_resolution)},
                      {"crop_resolution_unit", json::Value(o.crop_resolution_unit)}};
}

// There are two shapes of preset: "whr" saves all five fields, a plain ratio saves "crop_ratio"
// alone.
std::optional<std::pair<json::Object, std::string>> savable(const ToolOptions& o) {
  if (o.crop_ratio == "original") return std::nullopt;
  if (o.crop_ratio == "whr") {
    const auto w = crop_size::parse_length(o.crop_width, crop_size::Unit::Pixels);
    const auto h = crop_size::parse_length(o.crop_height, crop_size::Unit::Pixels);
    if (!w || !h) return std::nullopt;
    auto number = [](const crop_size::Length& l) {
      const std::string t = crop_size::format_length(l.unit, l.value);
      // Drops the unit after the first space, so that a unit shared by both sides is written once;
      // text without a space stays whole.
      return t.substr(0, t.find(' '));
    };
    std::string name = w->unit == h->unit ? number(*w) + " x " + number(*h) + " " + std::string(crop_size::suffix(w->unit))
                                          : crop_size::format_length(w->unit, w->value) + " x " +
                                                crop_size::format_length(h->unit, h->value);
    // The resolution is optional: blank, unreadable or non-positive text only leaves it out of the
    // name and does not stop the save.
    if (const auto r = crop_size::read_number(trimmed(o.crop_resolution)); r && std::isfinite(*r) && *r > 0.0)
      name += " " + prefs::fmt_decimals(2, *r) + (o.crop_resolution_unit == "px/cm" ? " px/cm" : " ppi");
    json::Object fields = current_fields(o);
    fields["crop_resolution_unit"] = json::Value(o.crop_resolution_unit == "px/cm" ? "px/cm" : "px/in");
    return std::pair{std::move(fields), std::move(name)};
  }
  const auto r = chrome_ui::crop_ratio(o.crop_ratio, 0.0, 0.0);
  // crop_ratio lets zero and negative parts through, so they are refused here.
  if (!r || !std::isfinite(r->first) || !std::isfinite(r->second) || !(r->first > 0.0) || !(r->second > 0.0))
    return std::nullopt;
  // The ratio is stored as typed but named by its evaluated numbers: "2*2:3" is saved unchanged
  // and named from 4 and 3.
  return std::pair{json::Object{{"crop_ratio", json::Value(o.crop_ratio)}},
                   prefs::fmt_decimals(1, r->first) + " : " + prefs::fmt_decimals(1, r->second)};
}

bool matches(const ToolOptions& o, const json::Object& preset) {
  // Without this test an empty preset would match everything, because all_of is true for an empty
  // range.
  if (!preset.contains("crop_ratio")) return false;
  const json::Object now = current_fields(o);
  // Only the preset's own entries are compared, so a preset holding just "16:9" matches whatever
  // the width and height fields say.
  return std::all_of(preset.begin(), preset.end(), [&](const auto& kv) {
    const auto it = now.find(kv.first);
    return it != now.end() && it->second == kv.second;
  });
}

std::vector<std::pair<std::string, json::Object>> user_presets(const BrevantoApp& app) {
  std::vector<std::pair<std::string, json::Object>> out;
  const PresetState* ps = presets::state_if(*app.session);
  if (ps == nullptr) return out;
  for (const auto& p : ps->tool_presets) {
    if (tool_from_name(p.tool) != Tool::Crop) continue;
    const json::Value* opts = p.options.find("toolOptions");
    // A crop preset without "toolOptions" is kept with empty fields: it can be listed and deleted
    // but never matches.
    out.emplace_back(p.name, opts != nullptr ? crop_fields(*opts) : json::Object{});
  }
  return out;
}

std::optional<std::string> matched(const BrevantoApp& app) {
  std::optional<std::string> last;
  // The loop runs to the end on purpose: if the first and third presets both match, the third
  // one's name is returned.
  for (const auto& [name, fields] : user_presets(app))
    if (matches(app.ui.tool_options, fields)) last = name;
  return last;
}

std::optional<std::string> new_name(const json::Object& fields) {
  const std::string* n = text_of(fields, "name");
  if (n == nullptr) return std::nullopt;
  std::string t = trimmed(*n);
  // The length is taken after trimming and in code points, so 255 pass and 256 do not, however
  // many bytes they use.
  if (t.empty() || scalars(t) >= 256) return std::nullopt;
  return t;
}

std::vector<std::string> delete_names(const BrevantoApp& app, const json::Object& fields) {
  std::vector<std::string> chosen;
  if (const auto it = fields.find("selected"); it != fields.end())
    if (const json::Array* a = it->second.if_array())
      for (const json::Value& v : *a)
        if (const std::string* s = v.if_string()) chosen.push_back(*s);
  std::vector<std::string> out;
  // Walking the library instead of the selection gives library order and drops chosen names that
  // no longer belong to a crop preset.
  for (const auto& [name, f] : user_presets(app))
    if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) out.push_back(name);
  return out;
}

std::optional<std::uint64_t> open_new(BrevantoApp& app) {
  // This comes before the search for an open dialog, so the answer is none even with New Crop
  // Preset open if the current options cannot be saved.
  const auto s = savable(app.ui.tool_options);
  if (!s) return std::nullopt;
  if (const auto open = open_with(app, "__cropPresetNew")) return open;
  // The crop fields are copied into the dialog at this point. confirm saves that copy, so later
  // changes to the tool options do not reach the preset.
  return app.ui.open_dialog(DialogKind::Command, json::Object{{"__cropPresetNew", json::Value(true)},
                                                              {"__label", json::Value("New Crop Preset")},
                                                              {"name", json::Value(s->second)},
                                                              {"options", json::Value(s->first)}});
}

std::optional<std::uint64_t> open_delete(BrevantoApp& app) {
  if (user_presets(app).empty()) return std::nullopt;
  if (const auto open = open_with(app, "__cropPresetDelete")) return open;
  // The selection starts empty, which keeps can_confirm false until a row is picked.
  return app.ui.open_dialog(DialogKind::Command, json::Object{{"__cropPresetDelete", json::Value(true)},
                                                              {"__label", json::Value("Delete Crop Preset")},
                                                              {"selected", json::Value(json::Array{})}});
}

bool owns(const json::Object& fields) { return fields.contains("__cropPresetNew") || fields.contains("__cropPresetDelete"); }

bool can_confirm(const BrevantoApp& app, const json::Object& fields) {
  // Only the name is tested here; confirm also refuses when the dialog's options hold no
  // "crop_ratio". Fields of neither dialog give true below.
  if (fields.contains("__cropPresetNew")) return new_name(fields).has_value();
  if (fields.contains("__cropPresetDelete")) return !delete_names(app, fields).empty();
  return true;
}

// Expects fields for which owns is true: whatever lacks "__cropPresetNew" is handled as a
// deletion.
CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  if (fields.contains("__cropPresetNew")) {
    const auto name = new_name(fields);
    if (!name) return std::unexpected(std::string(i18n::t("Enter a name for the crop preset")));
    const auto it = fields.find("options");
    const json::Object crop = it != fields.end() ? crop_fields(it->second) : json::Object{};
    if (!crop.contains("crop_ratio")) return std::unexpected(std::string(i18n::t("There is no crop size or ratio to save")));
    return app.run("tool.presets.new",
                   json::Value(json::Object{{"name", json::Value(*name)},
                                            {"tool", json::Value("crop")},
                                            {"options", json::Value(json::Object{{"toolOptions", json::Value(crop)}})}}));
  }
  // The names are worked out against the library again, so a preset that vanished while the dialog
  // was open is not sent to the command.
  const std::vector<std::string> names = delete_names(app, fields);
  if (names.empty()) return std::unexpected(std::string(i18n::t("Select the crop presets to delete")));
  json::Array list;
  for (const std::string& n : names) list.emplace_back(n);
  return app.run("tool.presets.edit",
                 json::Value(json::Object{{"action", json::Value("delete")}, {"preset", json::Value(std::move(list))}}));
}

CommandResult select(BrevantoApp& app, const std::string& name) {
  CommandResult r = app.run("tool.presets.select", json::Value(json::Object{{"preset", json::Value(name)}}));
  // A failed command returns before the tool or its options are touched.
  if (!r) return r;
  if (const json::Value* tool = r->find("tool"); tool != nullptr && tool->if_string() != nullptr)
    if (const auto t = tool_from_name(*tool->if_string())) app.ui.tool = *t;
  const json::Value* options = r->find("options");
  const json::Value* keys = options != nullptr ? options->find("toolOptions") : nullptr;
  if (keys != nullptr && keys->is_object()) {
    // Starting from the current options keeps the value of each key the preset does not mention.
    // Every key of "toolOptions" is merged, not only those in kKeys.
    json::Value merged = app.ui.tool_options.to_json();
    if (json::Object* m = merged.if_object())
      for (const auto& [k, v] : *keys->if_object()) (*m)[k] = v;
    // The result is read into a separate value and moved in only on success, so an unreadable
    // preset leaves the options as they were, although the tool may already have changed.
    auto read = ToolOptions::deserialize(merged);
    if (!read) return std::unexpected(read.error().message());
    app.ui.tool_options = std::move(*read);
  }
  follow_ratio(app.ui.tool_options);
  return r;
}

}  // namespace brevanto::interface::crop_presets
