/*
 * Supplies the built-in presets and unit conversions of the New Document dialog and changes its
 * JSON fields. Sizes are stored as whole pixels; other units are worked out from them with the
 * resolution, and the length as typed is kept beside them so that it can be shown again unchanged.
 * Keys that begin with "__" are dialog state, which command_params drops before the settings go to
 * a command. Applying a preset fills the fields and marks it as selected, and edits clear the
 * marks they make untrue. Saving and deleting run as application commands, and a failure is left
 * in "__presetError" for the dialog to draw.
 */
#include "interface/dialogs/new_document/new_doc_ui.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/prefs/display_units.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/value_field.hpp"

namespace brevanto::interface::new_doc_ui {

namespace {

// The numbers are width, height and resolution. The resolution also sorts the presets: 300 or more
// means print, shown in inches and rescaled by effective(); anything lower means screen, shown in
// pixels with its size kept.
constexpr std::array<BlankPreset, 2> kRecent{{{"Default Brevanto Size", 2100, 1500, 300.0f},
                                              {"HDTV 1080p", 1920, 1080, 72.0f}}};
// Sides are inches times 300, so 6 x 4 is 1800 x 1200. A new print entry must keep to this for its
// inches to come out right.
constexpr std::array<BlankPreset, 6> kPhoto{{{"Landscape, 6 x 4", 1800, 1200, 300.0f},
                                             {"Landscape, 7 x 5", 2100, 1500, 300.0f},
                                             {"Landscape, 10 x 8", 3000, 2400, 300.0f},
                                             {"Portrait, 4 x 6", 1200, 1800, 300.0f},
                                             {"Portrait, 5 x 7", 1500, 2100, 300.0f},
                                             {"Square, 5 x 5", 1500, 1500, 300.0f}}};
constexpr std::array<BlankPreset, 6> kPrint{{{"Letter", 2550, 3300, 300.0f},
                                             {"Legal", 2550, 4200, 300.0f},
                                             {"Tabloid", 3300, 5100, 300.0f},
                                             {"A4", 2480, 3508, 300.0f},
                                             {"A3", 3508, 4961, 300.0f},
                                             {"A5", 1748, 2480, 300.0f}}};
constexpr std::array<BlankPreset, 4> kArt{{{"Poster", 5400, 7200, 300.0f},
                                           {"Postcard", 1800, 1200, 300.0f},
                                           {"Comic Book", 1988, 3075, 300.0f},
                                           {"Square, 12 x 12", 3600, 3600, 300.0f}}};
constexpr std::array<BlankPreset, 5> kWeb{{{"Web Most Common", 1366, 768, 72.0f},
                                           {"Web Minimum", 1024, 768, 72.0f},
                                           {"Web Large", 1920, 1080, 72.0f},
                                           {"MacBook Pro 16\"", 3456, 2234, 72.0f},
                                           {"iMac 24\"", 4480, 2520, 72.0f}}};
constexpr std::array<BlankPreset, 5> kMobile{{{"iPhone 16", 1179, 2556, 72.0f},
                                              {"iPhone 16 Pro Max", 1320, 2868, 72.0f},
                                              {"iPad Pro 13\"", 2064, 2752, 72.0f},
                                              {"Android 1080p", 1080, 1920, 72.0f},
                                              {"Apple Watch 45mm", 396, 484, 72.0f}}};
// "HDTV 1080p" is also in kRecent with the same size. "__preset" holds only the name, so choosing
// one selects both; entries that share a name should share their size too.
constexpr std::array<BlankPreset, 5> kFilm{{{"HDTV 1080p", 1920, 1080, 72.0f},
                                            {"HDTV 720p", 1280, 720, 72.0f},
                                            {"UHD 4K", 3840, 2160, 72.0f},
                                            {"DCI 4K", 4096, 2160, 72.0f},
                                            {"UHD 8K", 7680, 4320, 72.0f}}};

// The order here is the order of the tabs, and cards() falls back to the first entry for an
// unknown category. The entries refer to the arrays above, which therefore need static lifetime.
constexpr std::array<PresetCategory, 7> kCategories{{{"Recent", kRecent},
                                                     {"Photo", kPhoto},
                                                     {"Print", kPrint},
                                                     {"Art & Illustration", kArt},
                                                     {"Web", kWeb},
                                                     {"Mobile", kMobile},
                                                     {"Film & Video", kFilm}}};

// The last number is units per inch, with 0 marking pixels. The ids are stored in "__unit" and in
// saved presets, and an id not found here is converted as if it were pixels.
constexpr std::array<SizeUnit, 6> kUnits{{{"px", "Pixels", 0.0f},
                                          {"in", "Inches", 1.0f},
                                          {"cm", "Centimeters", 2.54f},
                                          {"mm", "Millimeters", 25.4f},
                                          {"pt", "Points", 72.0f},
                                          {"pica", "Picas", 6.0f}}};

// The size boxes accept up to 300000 in whatever unit is shown, and 300000 inches at 300 ppi would
// be 90 million pixels. This limit therefore applies to the converted pixel count.
constexpr double kMaxSide = 300000.0;

// Units per inch of a unit id; 0 for pixels and ids not in the table.
float per_inch(std::string_view unit) {
  for (const SizeUnit& u : kUnits)
    if (u.id == unit) return u.per_inch > 0.0f ? u.per_inch : 0.0f;
  return 0.0f;
}

// max(resolution, 1) as a 32-bit float; a resolution that is not a number counts as 1.
float conversion_resolution(double resolution) {
  const float r = static_cast<float>(resolution);
  // The test for NaN is needed because std::max(r, 1.0f) returns its first argument when the
  // comparison is false, and so would pass NaN on.
  return std::isnan(r) ? 1.0f : std::max(r, 1.0f);
}

// A stored pixel count: 1 when not finite, else rounded half away from zero in 1..300000.
std::uint64_t stored_side(double v) {
  // Tested before the cast, since clamp lets NaN through and turning NaN into an integer is
  // undefined. Infinity also gives 1 here and not the upper limit.
  if (!std::isfinite(v)) return 1;
  return static_cast<std::uint64_t>(std::clamp(std::round(v), 1.0, kMaxSide));
}

bool has_key(const json::Object& m, std::string_view key) { return m.find(key) != m.end(); }
void remove(json::Object& m, std::string_view key) {
  if (const auto it = m.find(key); it != m.end()) m.erase(it);
}

// A number field read as a 32-bit float, or the fallback.
double number_or(const json::Object& m, std::string_view key, double fallback) {
  const auto it = m.find(key);
  if (it == m.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? static_cast<double>(static_cast<float>(n->as_f64())) : fallback;
}

std::string text_or(const json::Object& m, std::string_view key, std::string_view fallback) {
  const auto it = m.find(key);
  const std::string* s = it != m.end() ? it->second.if_string() : nullptr;
  return s != nullptr ? *s : std::string(fallback);
}

// The shortest decimal form that reads back as the same 32-bit float (72, not 72.0).
std::string shortest(float v) {
  if (!std::isfinite(v)) return prefs::fmt_decimals(0, v);
  char buf[64];
  // The shortest form of a float is far below 64 characters, so the error code needs no check.
  // to_chars writes no closing null, hence the end pointer.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// "width" gives "__widthTyped". The prefix keeps the entry out of command_params. swap_size and
// apply_saved_preset spell these keys out, so they must change together with this.
std::string typed_key(std::string_view key) { return "__" + std::string(key) + "Typed"; }

// JSON has no form for NaN or infinity, so those are stored as a default-built value.
json::Value number_value(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

std::span<const PresetCategory> preset_categories() { return kCategories; }
std::span<const SizeUnit> size_units() { return kUnits; }

// Builds the list of cards for the current category. The saved category gives an empty list, and
// an unknown one gives the Recent presets but no clipboard card.
std::vector<BlankPreset> cards(const json::Object& map) {
  const std::string category = text_or(map, "__category", "Recent");
  if (category == kSavedCategory) return {};
  const PresetCategory* found = nullptr;
  for (const PresetCategory& c : kCategories)
    if (c.name == category) found = &c;
  std::vector<BlankPreset> out;
  if (found != nullptr && category == "Recent") {
    const auto it = map.find("__clipboard");
    const json::Array* a = it != map.end() ? it->second.if_array() : nullptr;
    // The clipboard size is an array of width and height; further elements are ignored.
    if (a != nullptr && a->size() >= 2) {
      // Accepts only whole numbers from 1 to 4294967295, so the cast to 32 bits loses nothing. If
      // either side fails, the card is left out.
      auto side = [](const json::Value& v) -> std::optional<std::uint32_t> {
        const json::Number* n = v.if_number();
        if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
        const auto u = n->as_u64();
        if (!u || *u < 1 || *u > 4294967295ull) return std::nullopt;
        return static_cast<std::uint32_t>(*u);
      };
      const auto w = side((*a)[0]), h = side((*a)[1]);
      if (w && h) out.push_back({kClipboardPreset, *w, *h, 72.0f});
    }
  }
  const PresetCategory& shown = found != nullptr ? *found : kCategories[0];
  out.insert(out.end(), shown.presets.begin(), shown.presets.end());
  return out;
}

// Fits a preset to the resolutions from the preferences. A print preset keeps its physical size:
// A4 at 2480 x 3508 and 300 ppi becomes 1240 x 1754 at 150. A screen preset keeps its pixels and
// only takes the new resolution.
BlankPreset effective(const BlankPreset& preset, double print_res, double screen_res) {
  const float r = preset.resolution;
  const float p = static_cast<float>(r >= 300.0f ? print_res : screen_res);
  // The clipboard card must keep the exact pixels. A preference that is zero, negative or not
  // finite leaves the preset as the table has it.
  if (preset.name == kClipboardPreset || !std::isfinite(p) || !(p > 0.0f)) return preset;
  BlankPreset out = preset;
  out.resolution = p;
  if (r >= 300.0f) {
    auto scaled = [&](std::uint32_t side) {
      const float v = static_cast<float>(side) * (p / r);
      return static_cast<std::uint32_t>(std::clamp(std::round(static_cast<double>(v)), 1.0, kMaxSide));
    };
    out.width = scaled(preset.width);
    out.height = scaled(preset.height);
  }
  return out;
}

void apply_preset(json::Object& map, const BlankPreset& preset, double print_res, double screen_res) {
  const BlankPreset e = effective(preset, print_res, screen_res);
  remove(map, "__savedPreset");
  // Typed lengths are not cleared here; shown_size passes over them unless they still convert to
  // the new pixels.
  map["width"] = json::Value(e.width);
  map["height"] = json::Value(e.height);
  map["resolution"] = number_value(e.resolution);
  map["__preset"] = json::Value(std::string(preset.name));
  // Decided by the table's resolution and not the effective one, so a print preset still opens in
  // inches when the print resolution is set to 150.
  map["__unit"] = json::Value(preset.resolution >= 300.0f ? "in" : "px");
}

std::string size_line(const BlankPreset& preset, double print_res, double screen_res) {
  const BlankPreset e = effective(preset, print_res, screen_res);
  if (preset.resolution >= 300.0f) {
    // Letter at 300 ppi gives 2550 / 300 = 8.5 and 3300 / 300 = 11 inches.
    const double w = to_unit("in", e.width, e.resolution), h = to_unit("in", e.height, e.resolution);
    return prefs::fmt_decimals(1, w) + " x " + prefs::fmt_decimals(1, h) + " in @ " + shortest(e.resolution) + " ppi";
  }
  return std::to_string(e.width) + " x " + std::to_string(e.height) + " px @ " + shortest(e.resolution) + " ppi";
}

// Keys without the prefix all pass, "name" among them, so a new field meant only for the dialog
// must start with "__".
json::Object command_params(const json::Object& map) {
  json::Object out;
  for (const auto& [key, value] : map)
    if (!key.starts_with("__")) out.emplace(key, value);
  return out;
}

// 1920 pixels at 72 ppi are 1920 / 72 * 2.54, about 67.73 cm. A resolution below 1 counts as 1,
// which also rules out a division by zero.
float to_unit(std::string_view unit, double pixels, double resolution) {
  const float upi = per_inch(unit);
  const float px = static_cast<float>(pixels);
  if (upi <= 0.0f) return px;
  return px / conversion_resolution(resolution) * upi;
}

// The way back from to_unit, rounded to whole pixels: 6.9 cm at 300 ppi is 814.96 and gives 815,
// which converts back to about 6.9003. The result is not limited to the valid range; set_size does
// that through stored_side.
float from_unit(std::string_view unit, double length, double resolution) {
  const float upi = per_inch(unit);
  const float len = static_cast<float>(length);
  if (upi <= 0.0f) return std::round(len);
  return std::round(len / upi * conversion_resolution(resolution));
}

std::string shown_text(std::string_view unit, double value) {
  return prefs::fmt_decimals(widgets::unit_decimals(unit), value);
}

// Prefers the length the user typed over one converted from pixels, so that 6.9 does not turn into
// 6.9003 after rounding. The typed entry counts only if its unit is the one shown and it still
// converts to the stored pixels; otherwise the pixels are converted.
double shown_size(const json::Object& map, std::string_view key, std::string_view unit, double fallback,
                  double resolution) {
  const double p = number_or(map, key, fallback);
  if (unit != "px") {
    const auto it = map.find(typed_key(key));
    const json::Object* typed = it != map.end() ? it->second.if_object() : nullptr;
    if (typed != nullptr) {
      const json::Value* u = typed->find("unit") != typed->end() ? &typed->at("unit") : nullptr;
      const json::Value* v = typed->find("value") != typed->end() ? &typed->at("value") : nullptr;
      const std::string* us = u != nullptr ? u->if_string() : nullptr;
      const json::Number* vn = v != nullptr ? v->if_number() : nullptr;
      if (us != nullptr && *us == unit && vn != nullptr) {
        const double value = vn->as_f64();
        // The lower limit of 1 matches stored_side, so a tiny length stored as 1 pixel is still
        // recognised. A length cut at the upper limit does not match, and the limited size is
        // shown instead.
        if (std::max(static_cast<double>(from_unit(unit, value, resolution)), 1.0) == p) return value;
      }
    }
  }
  return to_unit(unit, p, resolution);
}

// Stores the rounded pixels and the typed length together: 10 cm at 300 ppi stores 1181 pixels and
// keeps the 10. Both preset marks go, since the size is now the user's own.
void set_size(json::Object& map, std::string_view key, std::string_view unit, double value, double resolution) {
  const float pixels = from_unit(unit, value, resolution);
  map[std::string(key)] = json::Value(stored_side(pixels));
  map[typed_key(key)] = json::Value(json::Object{{"value", number_value(value)}, {"unit", std::string(unit)}});
  remove(map, "__preset");
  remove(map, "__savedPreset");
}

void set_resolution(json::Object& map, double x) {
  // The old value has to be read before the next store replaces it, or the ratio below would be 1
  // every time.
  const double b = number_or(map, "resolution", 72.0);
  const float xf = static_cast<float>(x);
  map["resolution"] = number_value(static_cast<double>(xf));
  const bool differs = !(static_cast<float>(b) == xf);
  if (differs) remove(map, "__savedPreset");
  // With pixels as the unit the pixel count stays and the printed size changes. With other units
  // the code below keeps the printed size.
  if (text_or(map, "__unit", "px") == "px") return;
  if (differs && b > 0.0 && xf > 0.0f) {
    // Going from 300 to 150 ppi gives 0.5, so 2100 x 1500 becomes 1050 x 750 and stays 7 x 5
    // inches. The condition above keeps out an old resolution of zero.
    const float ratio = xf / static_cast<float>(b);
    const float w = ratio * static_cast<float>(number_or(map, "width", 1920.0));
    const float h = ratio * static_cast<float>(number_or(map, "height", 1080.0));
    map["width"] = json::Value(stored_side(w));
    map["height"] = json::Value(stored_side(h));
    remove(map, "__preset");
    remove(map, "__savedPreset");
  }
}

void swap_size(json::Object& map) {
  remove(map, "__savedPreset");
  const double w = number_or(map, "width", 1920.0), h = number_or(map, "height", 1080.0);
  map["width"] = json::Value(stored_side(h));
  map["height"] = json::Value(stored_side(w));
  // The typed lengths change places with the pixels, so 10 cm typed as width shows as 10 cm of
  // height. Both are taken out before either is put back; otherwise the first store would
  // overwrite the second. A side without an entry leaves the other side without one.
  std::optional<json::Value> wt, ht;
  if (const auto it = map.find("__widthTyped"); it != map.end()) {
    wt = std::move(it->second);
    map.erase(it);
  }
  if (const auto it = map.find("__heightTyped"); it != map.end()) {
    ht = std::move(it->second);
    map.erase(it);
  }
  if (ht) map["__widthTyped"] = std::move(*ht);
  if (wt) map["__heightTyped"] = std::move(*wt);
}

// 30000 / 2.54 is about 11811.02, so both units allow nearly the same highest resolution.
float resolution_field_max(std::string_view res_unit) { return res_unit == "cm" ? 11811.0f : 30000.0f; }

void apply_saved_preset(json::Object& map, const DocumentPreset& preset) {
  // Removed before the copy below, so an old colour does not linger while one that the preset's
  // settings carry is still put in.
  remove(map, "backgroundColor");
  const json::Value params = preset.settings.command_params();
  // The name is left out of the copy, so the document name typed in the dialog stays.
  if (const json::Object* o = params.if_object())
    for (const auto& [key, value] : *o)
      if (key != "name") map[key] = value;
  map["__unit"] = json::Value(preset.settings.unit);
  map["__resUnit"] = json::Value(preset.settings.resolution_unit);
  map["__savedPreset"] = json::Value(preset.name);
  // The card mark and the typed lengths belong to the former size; the boxes now convert from the
  // preset's pixels.
  remove(map, "__preset");
  remove(map, "__widthTyped");
  remove(map, "__heightTyped");
}

std::string detail_line(const DocumentPreset& preset) {
  const DocumentSettings& s = preset.settings;
  // Upper-cases only a to z, independent of the locale, so "rgb" at depth 8 ends the line as
  // "RGB/8".
  std::string mode = s.mode;
  for (char& c : mode)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::to_string(s.width) + " \u00d7 " + std::to_string(s.height) + " px @ " + shortest(s.resolution) +
         " ppi \u00b7 " + mode + "/" + std::to_string(s.depth);
}

CommandResult save_preset(BrevantoApp& app, json::Object& map) {
  // command_params drops the "__" keys, so both units are added back under the names the settings
  // use.
  json::Object settings = command_params(map);
  settings["unit"] = json::Value(text_or(map, "__unit", "px"));
  settings["resolutionUnit"] = json::Value(text_or(map, "__resUnit", "in"));
  const std::string name = text_or(map, "__presetName", "");
  CommandResult r = app.run("document.presets.save",
                            json::Value(json::Object{{"name", name}, {"settings", json::Value(std::move(settings))}}));
  if (!r) {
    // Returns with the form's fields untouched, so the form stays open with the typed name and the
    // user can try again.
    map["__presetError"] = json::Value(r.error());
    return r;
  }
  // Takes the last entry of the list as the preset just saved, so the command has to leave it
  // there. Applying it also marks it as selected.
  if (const DocumentPresets* list = app.session->document_presets.get(); list != nullptr && !list->list.empty())
    apply_saved_preset(map, list->list.back());
  map["__category"] = json::Value(std::string(kSavedCategory));
  remove(map, "__savingPreset");
  remove(map, "__presetName");
  remove(map, "__presetError");
  return r;
}

CommandResult delete_preset(BrevantoApp& app, json::Object& map, const std::string& name) {
  // has_key tells a missing mark from a stored name that equals the fallback. Only the mark goes
  // after the delete; the size and the other settings taken from the preset stay in the fields.
  const bool selected = text_or(map, "__savedPreset", "") == name && has_key(map, "__savedPreset");
  CommandResult r = app.run("document.presets.delete", json::Value(json::Object{{"name", name}}));
  if (!r) {
    map["__presetError"] = json::Value(r.error());
    return r;
  }
  remove(map, "__presetError");
  if (selected) remove(map, "__savedPreset");
  return r;
}

// Session and prefs are used without a null check, so both must exist before the dialog is drawn.
// card() reads the values for each card in each frame, so a changed preference shows without
// reopening the dialog.
double print_resolution(const BrevantoApp& app) { return app.session->prefs->units_and_rulers.print_resolution; }
double screen_resolution(const BrevantoApp& app) { return app.session->prefs->units_and_rulers.screen_resolution; }

}  // namespace brevanto::interface::new_doc_ui
