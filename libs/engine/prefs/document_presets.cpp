/*
 * Turns the session's new-document presets into JSON for the preferences and back, and holds the
 * checks a preset must pass. On loading, each element is deserialized, its name trimmed and
 * measured, its settings validated and its name compared with those already kept before it joins
 * the list; to_json writes that list out in order. Deserializing a preset doesn't run validate or
 * checked_name, so code that adds one has to call them itself. The settings can also be turned
 * into command parameters, with the resolution taken from the stored form so both carry the same
 * number.
 */
#include "engine/prefs/document_presets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "color/color.hpp"
#include "engine/commands/params/params.hpp"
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
  // Nine significant digits already identify a float, so 15 lose nothing when the value is read
  // back. The text stays far below 64 characters.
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
  // The one optional member; validate insists on it only when background is "backgroundColor".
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

// Rules run in order and the first failure returns, so an empty result means the settings passed.
// Callers testing it as a bool must read true as failure.
std::optional<std::string> DocumentSettings::validate() const {
  if (width < 1 || width > 300000 || height < 1 || height > 300000)
    return "Width and height must be within 1..=300000 pixels";
  if (!std::isfinite(resolution) || resolution < 1.0f || resolution > 30000.0f)
    return "Resolution must be within 1..=30000 ppi";
  if (!document_preset_cmds::color_mode(mode) || (depth != 8 && depth != 16 && depth != 32))
    return "Use RGB, Grayscale, CMYK or Lab at 8, 16 or 32 bits";
  const bool word = background == "white" || background == "black" || background == "transparent" ||
                    background == "backgroundColor";
  // Anything but the four words has to parse as a hex colour.
  if (!word && !commands::parse_hex(background)) return "Unknown background choice or invalid colour";
  if (background == "backgroundColor" && !background_color) return "A saved Background Color needs its colour value";
  // A colour that is present is checked even if background doesn't use it. The negated test also
  // rejects NaN, which fails both comparisons.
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
  // A resolution that isn't finite stays null. Otherwise it is looked up in the serialized
  // settings, so kKey must match the name given in fields.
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

std::optional<ColorMode> color_mode(std::string_view text) {
  if (text == "rgb") return ColorMode::Rgb;
  if (text == "gray" || text == "grayscale") return ColorMode::Grayscale;
  if (text == "cmyk") return ColorMode::Cmyk;
  if (text == "lab") return ColorMode::Lab;
  return std::nullopt;
}

// Only ASCII letters fold: "Web" finds "WEB", but "É" doesn't find "é". The iterator points into
// p.list, so adding or erasing presets can invalidate it.
std::vector<DocumentPreset>::iterator find_named(DocumentPresets& p, std::string_view name) {
  return std::find_if(p.list.begin(), p.list.end(),
                      [&](const DocumentPreset& d) { return unicode::ascii_equal_ignoring_case(d.name, name); });
}

std::expected<std::string, std::string> checked_name(std::string_view name) {
  const std::string_view t = utf8::trim_white_space(name);
  std::size_t scalars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, leaving one count per
  // character: "é" is the bytes C3 A9 and counts once.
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

// Replaces the list rather than merging: it is cleared first, so a value that isn't an array
// leaves it empty.
void load(Session& s, const json::Value& documents) {
  DocumentPresets& p = presets_of(s);
  p.list.clear();
  const json::Array* a = documents.if_array();
  if (a == nullptr) return;
  // The limit counts elements read, not presets kept: if 10 of the first 256 are dropped, 246
  // remain and later elements are not tried.
  for (std::size_t i = 0; i < a->size() && i < kMaxPresets; ++i) {
    auto preset = DocumentPreset::deserialize((*a)[i]);
    if (!preset) continue;
    auto name = checked_name(preset->name);
    // The trimmed name is compared, so " Web " clashes with "web"; the earlier entry wins.
    if (!name || preset->settings.validate() || find_named(p, *name) != p.list.end()) continue;
    preset->name = std::move(*name);
    // validate accepts both spellings, so this leaves a single one in the loaded list.
    if (preset->settings.mode == "grayscale") preset->settings.mode = "gray";
    p.list.push_back(std::move(*preset));
  }
}

}  // namespace document_preset_cmds
}  // namespace brevanto
