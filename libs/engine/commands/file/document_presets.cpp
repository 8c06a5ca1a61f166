// The four document preset commands.
#include "engine/commands/file/document_presets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/new_document.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace document_preset_cmds {

namespace {

constexpr std::string_view kSaveId = "document.presets.save";
constexpr std::string_view kNoSuch = "No such document preset";

// presets::req_str: a string, not empty once trimmed; the trimmed text.
std::expected<std::string, EngineError> req_name(const std::optional<json::Value>& v, std::string_view id) {
  // A missing value and one that is not a string both end as an empty view here, so they get the
  // same "missing `name`" error as a name made only of white space.
  const std::string* t = v ? v->if_string() : nullptr;
  const std::string_view trimmed = t != nullptr ? utf8::trim_white_space(*t) : std::string_view();
  if (trimmed.empty()) return std::unexpected(EngineError::invalid_params(id, "missing `name`"));
  // Copied because the trimmed view points into the string held by `v`.
  return std::string(trimmed);
}

// Called by save and delete_ once the list has been altered, and not on their error paths, so a
// refused command leaves both counters as they were.
void changed(Session& s) {
  ++s.preset_revision;
  ++s.prefs_revision;
}

// A number at least 1, finite, at most 300000, rounded half away from zero.
std::optional<double> pixel_count(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  // The range is tested before rounding: 0.6 is refused although it would round to 1, and 300000.4
  // is refused although it would round to 300000. A value such as 1920.5 passes and becomes 1921.
  if (!std::isfinite(d) || d < 1.0 || d > 300000.0) return std::nullopt;
  return std::round(d);
}

}  // namespace

std::expected<json::Value, EngineError> list(Session& s, const commands::NoParams&) {
  return json::Value(json::Object{{"presets", to_json(presets_of(s))}});
}

// Looks the trimmed name up and returns the preset twice over: as its stored record, and as the
// parameters its settings produce for the command that makes a document.
std::expected<json::Value, EngineError> get(Session& s, const GetParams& p) {
  auto name = req_name(p.name, "document.presets.get");
  if (!name) return std::unexpected(std::move(name.error()));
  DocumentPresets& all = presets_of(s);
  auto it = find_named(all, *name);
  if (it == all.list.end()) return std::unexpected(EngineError::invalid_params("document.presets.get", kNoSuch));
  return json::Value(
      json::Object{{"preset", record::to_value(*it)}, {"params", it->settings.command_params()}});
}

namespace {

// The keys of a preset's "settings" that saving normalises (the settings' own record reads
// the whole object afterwards).
struct PresetSettingsKeys {
  // Each key keeps its name and value and whether it was given, which lets save tell a setting
  // left out from one that is present but wrong.
  commands::SettingKey width, height, resolution, mode, depth, background, background_color, unit,
      resolution_unit;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("width", self.width).opt("height", self.height).opt("resolution", self.resolution);
    v.opt("mode", self.mode).opt("depth", self.depth).opt("background", self.background);
    v.opt("backgroundColor", self.background_color).opt("unit", self.unit);
    v.opt("resolutionUnit", self.resolution_unit);
  }
};

}  // namespace

// Works on a copy of the given settings: fills the gaps, normalises sizes, mode and background
// colour, then parses and validates the result. The list is appended to only after the last check,
// so a refusal at an earlier step adds nothing.
std::expected<json::Value, EngineError> save(Session& s, const SaveParams& p) {
  const auto refuse = [](std::string message) {
    return std::unexpected(EngineError::invalid_params(kSaveId, message));
  };
  auto given = req_name(p.name, kSaveId);
  if (!given) return std::unexpected(std::move(given.error()));
  auto name = checked_name(*given);
  if (!name) return refuse(name.error());
  // A reference to the session's own list, so the push_back at the end changes the session
  // directly.
  DocumentPresets& all = presets_of(s);
  if (find_named(all, *name) != all.list.end())
    return refuse("A preset named \"" + *name + "\" already exists; choose another name");
  // Tested before the new preset is added, so saving can bring the list up to kMaxPresets but not
  // past it.
  if (all.list.size() >= kMaxPresets) return refuse("At most 256 document presets can be saved");
  const json::Object* given_settings = p.settings ? p.settings->if_object() : nullptr;
  if (given_settings == nullptr) return refuse("`settings` must be an object");
  // Read from `p.settings` and not from the copy `o`, so the edits to `o` below do not disturb
  // what `k` holds.
  const auto k = commands::read_keys<PresetSettingsKeys>(*p.settings);
  json::Object o = *given_settings;
  // The keys left out take their defaults.
  const auto fill = [&](const commands::SettingKey& key, json::Value v) {
    // A given key keeps its value even when that value is wrong; deserialize and validate judge it
    // later, and no default hides the mistake.
    if (!key.given) o[std::string(key.name)] = std::move(v);
  };
  fill(k.resolution, json::Value(72.0));
  fill(k.mode, json::Value("rgb"));
  fill(k.depth, json::Value(8));
  fill(k.background, json::Value("white"));
  fill(k.unit, json::Value("px"));
  fill(k.resolution_unit, json::Value("in"));
  // Width and height have no default, so a null value is refused like one out of range. The
  // rounded count replaces the given number: a width of 1920.4 is stored as 1920.
  for (const commands::SettingKey* key : {&k.width, &k.height}) {
    const auto n = pixel_count(key->value);
    if (!n) return refuse("`" + std::string(key->name) + "` must be within 1..=300000 pixels");
    o[std::string(key->name)] = json::Value(static_cast<std::uint64_t>(*n));
  }
  // "grayscale" is accepted as another word for "gray" and rewritten, so the settings record sees
  // one spelling.
  if (const std::string* m = k.mode ? k.mode->if_string() : nullptr; m != nullptr && *m == "grayscale")
    o["mode"] = json::Value("gray");
  if (const std::string* b = k.background ? k.background->if_string() : nullptr;
      b != nullptr && *b == "backgroundColor") {
    // The tool's current background colour is passed along with the "backgroundColor" key, and the
    // colour that comes back is written out as three numbers. The preset thus holds a fixed colour
    // and does not follow later changes of the tool.
    const auto& bg = s.tool.background;
    auto c = background_color(k.background_color.found, {bg[0], bg[1], bg[2]}, kSaveId);
    if (!c) return std::unexpected(std::move(c.error()));
    o["backgroundColor"] = json::Value(json::Array{json::Value(static_cast<double>((*c)[0])),
                                                   json::Value(static_cast<double>((*c)[1])),
                                                   json::Value(static_cast<double>((*c)[2]))});
  }
  // Parsing comes first and validate then checks the parsed settings; validate returns a message
  // when something is wrong and nothing when they are acceptable.
  auto settings = DocumentSettings::deserialize(json::Value(std::move(o)));
  if (!settings) return refuse("invalid settings: " + settings.error().message());
  if (auto bad = settings->validate()) return refuse(*bad);
  all.list.push_back(DocumentPreset{*name, std::move(*settings)});
  changed(s);
  return json::Value(json::Object{{"preset", record::to_value(all.list.back())}});
}

std::expected<json::Value, EngineError> delete_(Session& s, const NameParams& p) {
  auto name = req_name(p.name, "document.presets.delete");
  if (!name) return std::unexpected(std::move(name.error()));
  DocumentPresets& all = presets_of(s);
  auto it = find_named(all, *name);
  if (it == all.list.end()) return std::unexpected(EngineError::invalid_params("document.presets.delete", kNoSuch));
  // This invalidates `it`, so the reply below uses `name`: the trimmed name from the request, not
  // the stored preset's own text.
  all.list.erase(it);
  changed(s);
  return json::Value(json::Object{{"deleted", json::Value(*name)}});
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using commands::command;
  // The two commands that do not call changed pass std::nullopt and false after `always`; save and
  // delete_ leave those arguments at their defaults.
  return {
      command<commands::NoParams, list>("document.presets.list", "List Document Presets", {}, always, std::nullopt, false),
      command<GetParams, get>("document.presets.get", "Get Document Preset", {}, always, std::nullopt, false),
      command<SaveParams, save>("document.presets.save", "Save Document Preset", {}, always),
      command<NameParams, delete_>("document.presets.delete", "Delete Document Preset", {}, always),
  };
}

}  // namespace document_preset_cmds
}  // namespace brevanto
