// Document presets: the records, their checks, the preferences form and the four commands.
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

namespace {

// The resolution is held in single precision and written as the double nearest its value
// to 15 significant digits (96.1 is written 96.0999984741211), which reads back as the same
// single-precision value.
struct ResolutionCodec {
  record::Status read(const json::Value& v, float& out, const record::ReadOptions& o) const {
    return record::read(v, out, o);
  }
  void write(Sink& s, float v) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(v));
    s.f64(std::strtod(buf, nullptr));
  }
  void debug(std::string& text, float v) const { text += std::to_string(v); }
};

}  // namespace

template <class Self, class V>
void DocumentSettings::fields(Self& self, V& v) {
  v("width", self.width);
  v("height", self.height);
  v.with("resolution", self.resolution, ResolutionCodec{});
  v("mode", self.mode);
  v("depth", self.depth);
  v("background", self.background);
  v.omit_empty("backgroundColor", self.background_color);
  v("unit", self.unit);
  v("resolutionUnit", self.resolution_unit);
}

void DocumentSettings::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<DocumentSettings> DocumentSettings::deserialize(const json::Value& v) {
  return record::read_fields<DocumentSettings>(v, "DocumentSettings", {});
}

template <class Self, class V>
void DocumentPreset::fields(Self& self, V& v) {
  v("name", self.name);
  v("settings", self.settings);
}

void DocumentPreset::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<DocumentPreset> DocumentPreset::deserialize(const json::Value& v) {
  return record::read_fields<DocumentPreset>(v, "DocumentPreset", {});
}

std::optional<std::string> DocumentSettings::validate() const {
  if (width < 1 || width > 300000 || height < 1 || height > 300000)
    return "Width and height must be within 1..=300000 pixels";
  if (!std::isfinite(resolution) || resolution < 1.0f || resolution > 30000.0f)
    return "Resolution must be within 1..=30000 ppi";
  if (!document_preset_cmds::color_mode(mode) || (depth != 8 && depth != 16 && depth != 32))
    return "Use RGB, Grayscale, CMYK or Lab at 8, 16 or 32 bits";
  const bool word = background == "white" || background == "black" || background == "transparent" ||
                    background == "backgroundColor";
  if (!word && !commands::parse_hex(background)) return "Unknown background choice or invalid colour";
  if (background == "backgroundColor" && !background_color) return "A saved Background Color needs its colour value";
  if (background_color)
    for (float c : *background_color)
      if (!(c >= 0.0f && c <= 1.0f)) return "Background colour components must be within 0..1";
  static constexpr std::string_view kUnits[] = {"px", "in", "cm", "mm", "pt", "pica"};
  if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits) ||
      (resolution_unit != "in" && resolution_unit != "cm"))
    return "Unknown dimension or resolution display unit";
  return std::nullopt;
}

json::Value DocumentSettings::command_params() const {
  json::Object o;
  o["width"] = json::Value(width);
  o["height"] = json::Value(height);
  // The resolution as the stored form writes it.
  o["resolution"] = json::Value();
  if (std::isfinite(resolution)) {
    const json::Value stored = record::to_value(*this);
    constexpr std::string_view kKey = "resolution";
    if (const json::Value* r = stored.find(kKey)) o["resolution"] = *r;
  }
  o["mode"] = json::Value(mode);
  o["depth"] = json::Value(std::uint64_t{depth});
  o["background"] = json::Value(background);
  if (background_color) {
    json::Array c;
    for (float x : *background_color) c.emplace_back(static_cast<double>(x));
    o["backgroundColor"] = json::Value(std::move(c));
  }
  return json::Value(std::move(o));
}

namespace document_preset_cmds {

namespace {

constexpr std::string_view kSaveId = "document.presets.save";
constexpr std::string_view kNoSuch = "No such document preset";

// presets::req_str: a string, not empty once trimmed; the trimmed text.
std::expected<std::string, EngineError> req_name(const std::optional<json::Value>& v, std::string_view id) {
  const std::string* t = v ? v->if_string() : nullptr;
  const std::string_view trimmed = t != nullptr ? utf8::trim_white_space(*t) : std::string_view();
  if (trimmed.empty()) return std::unexpected(EngineError::invalid_params(id, "missing `name`"));
  return std::string(trimmed);
}

std::vector<DocumentPreset>::iterator find_named(DocumentPresets& p, std::string_view name) {
  return std::find_if(p.list.begin(), p.list.end(),
                      [&](const DocumentPreset& d) { return unicode::ascii_equal_ignoring_case(d.name, name); });
}

void changed(Session& s) {
  ++s.preset_revision;
  ++s.prefs_revision;
}

// A number at least 1, finite, at most 300000, rounded half away from zero.
std::optional<double> pixel_count(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  if (!std::isfinite(d) || d < 1.0 || d > 300000.0) return std::nullopt;
  return std::round(d);
}

}  // namespace

std::expected<std::string, std::string> checked_name(std::string_view name) {
  const std::string_view t = utf8::trim_white_space(name);
  std::size_t scalars = 0;
  for (unsigned char c : t) scalars += (c & 0xC0) != 0x80;
  if (scalars < 1 || scalars > 255) return std::unexpected(std::string("Preset names must contain 1–255 characters after trimming"));
  return std::string(t);
}

DocumentPresets& presets_of(Session& s) {
  if (!s.document_presets) s.document_presets.emplace();
  return *s.document_presets;
}

json::Value to_json(const DocumentPresets& presets) {
  json::Array out;
  for (const DocumentPreset& p : presets.list) out.push_back(record::to_value(p));
  return json::Value(std::move(out));
}

void load(Session& s, const json::Value& documents) {
  DocumentPresets& p = presets_of(s);
  p.list.clear();
  const json::Array* a = documents.if_array();
  if (a == nullptr) return;
  for (std::size_t i = 0; i < a->size() && i < kMaxPresets; ++i) {
    auto preset = DocumentPreset::deserialize((*a)[i]);
    if (!preset) continue;
    auto name = checked_name(preset->name);
    if (!name || preset->settings.validate() || find_named(p, *name) != p.list.end()) continue;
    preset->name = std::move(*name);
    if (preset->settings.mode == "grayscale") preset->settings.mode = "gray";
    p.list.push_back(std::move(*preset));
  }
}

std::expected<json::Value, EngineError> list(Session& s, const commands::NoParams&) {
  return json::Value(json::Object{{"presets", to_json(presets_of(s))}});
}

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

std::expected<json::Value, EngineError> save(Session& s, const SaveParams& p) {
  const auto refuse = [](std::string message) {
    return std::unexpected(EngineError::invalid_params(kSaveId, message));
  };
  auto given = req_name(p.name, kSaveId);
  if (!given) return std::unexpected(std::move(given.error()));
  auto name = checked_name(*given);
  if (!name) return refuse(name.error());
  DocumentPresets& all = presets_of(s);
  if (find_named(all, *name) != all.list.end())
    return refuse("A preset named \"" + *name + "\" already exists; choose another name");
  if (all.list.size() >= kMaxPresets) return refuse("At most 256 document presets can be saved");
  const json::Object* given_settings = p.settings ? p.settings->if_object() : nullptr;
  if (given_settings == nullptr) return refuse("`settings` must be an object");
  const auto k = commands::read_keys<PresetSettingsKeys>(*p.settings);
  json::Object o = *given_settings;
  // The keys left out take their defaults.
  const auto fill = [&](const commands::SettingKey& key, json::Value v) {
    if (!key.given) o[std::string(key.name)] = std::move(v);
  };
  fill(k.resolution, json::Value(72.0));
  fill(k.mode, json::Value("rgb"));
  fill(k.depth, json::Value(8));
  fill(k.background, json::Value("white"));
  fill(k.unit, json::Value("px"));
  fill(k.resolution_unit, json::Value("in"));
  for (const commands::SettingKey* key : {&k.width, &k.height}) {
    const auto n = pixel_count(key->value);
    if (!n) return refuse("`" + std::string(key->name) + "` must be within 1..=300000 pixels");
    o[std::string(key->name)] = json::Value(static_cast<std::uint64_t>(*n));
  }
  if (const std::string* m = k.mode ? k.mode->if_string() : nullptr; m != nullptr && *m == "grayscale")
    o["mode"] = json::Value("gray");
  if (const std::string* b = k.background ? k.background->if_string() : nullptr;
      b != nullptr && *b == "backgroundColor") {
    const auto& bg = s.tool.background;
    auto c = background_color(k.background_color.found, {bg[0], bg[1], bg[2]}, kSaveId);
    if (!c) return std::unexpected(std::move(c.error()));
    o["backgroundColor"] = json::Value(json::Array{json::Value(static_cast<double>((*c)[0])),
                                                   json::Value(static_cast<double>((*c)[1])),
                                                   json::Value(static_cast<double>((*c)[2]))});
  }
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
  all.list.erase(it);
  changed(s);
  return json::Value(json::Object{{"deleted", json::Value(*name)}});
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using commands::command;
  return {
      command<commands::NoParams, list>("document.presets.list", "List Document Presets", {}, always, std::nullopt, false),
      command<GetParams, get>("document.presets.get", "Get Document Preset", {}, always, std::nullopt, false),
      command<SaveParams, save>("document.presets.save", "Save Document Preset", {}, always),
      command<NameParams, delete_>("document.presets.delete", "Delete Document Preset", {}, always),
  };
}

}  // namespace document_preset_cmds
}  // namespace brevanto
