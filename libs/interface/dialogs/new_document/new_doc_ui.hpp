// The New Document dialog's rules: the built-in presets by category, the presets' effective
// sizes under the resolution preferences, the length units of the details column with the
// value last typed in one, the saved document presets, and the dialog's body.
//
// The dialog keeps everything in its field map (the dialog record of the host): the plain
// keys are exactly the "file.new" parameters, always in pixels and pixels per inch; the
// "__" keys are the dialog's own (tab, chosen preset, units, typed values, the Save Preset
// form) and never leave it. The body reads the map every frame and writes each change back
// at once.
//
// Arithmetic of the conversions is in 32-bit floats; pixel results are rounded half away
// from zero and held in 1..300000.
//
// Texts: "BLANK DOCUMENT PRESETS ({n})", "PRESET DETAILS", "No saved presets yet.",
// "Save Preset…", "Preset Name", "Save", "Cancel", "Delete" and the captions of the
// details column.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
struct DocumentPreset;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::new_doc_ui {

// A built-in preset: the untranslated name (what "__preset" stores), pixels and ppi.
// Presets at 300 ppi or more are print presets, the others screen presets.
struct BlankPreset {
  std::string_view name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
};

struct PresetCategory {
  std::string_view name;
  std::span<const BlankPreset> presets;
};

// The seven categories in tab order; the eighth tab is "Saved".
std::span<const PresetCategory> preset_categories();
inline constexpr std::string_view kSavedCategory = "Saved";
inline constexpr std::string_view kClipboardPreset = "Clipboard";

// The cards of the map's "__category" (default "Recent"): the category's presets, led by
// the Clipboard preset on "Recent" when "__clipboard" holds two unsigned integers in
// 1..4294967295. An unknown category gives the "Recent" presets without it; "Saved"
// gives none.
std::vector<BlankPreset> cards(const json::Object& map);

// A preset as applying it would produce it under the print and screen resolution
// preferences: a print preset is rescaled to the print resolution keeping its physical
// size, a screen preset takes the screen resolution keeping its pixels; the Clipboard
// preset, and a preference that is not a positive finite number, leave it unchanged.
BlankPreset effective(const BlankPreset& preset, double print_resolution, double screen_resolution);

// Applies a preset: the effective width, height and resolution, "__preset" its name,
// "__unit" "in" for a print preset and "px" for a screen preset; "__savedPreset" removed.
void apply_preset(json::Object& map, const BlankPreset& preset, double print_resolution,
                  double screen_resolution);

// A card's size line: "{w} x {h} px @ {ppi} ppi" for a screen preset, "{w} x {h} in @ {ppi}
// ppi" with one decimal (trimmed) for a print preset, from the effective preset.
std::string size_line(const BlankPreset& preset, double print_resolution, double screen_resolution);

// The "file.new" parameters: a copy of every entry whose key does not begin with "__".
json::Object command_params(const json::Object& map);

// ---- Units ------------------------------------------------------------------------------

struct SizeUnit {
  std::string_view id;
  std::string_view label;
  float per_inch = 0.0f;  // 0: pixels
};
std::span<const SizeUnit> size_units();

// The length in the unit: pixels / max(resolution, 1) × units per inch (a resolution that
// is not a number counts as 1); pixels and unknown ids unchanged. Not rounded.
float to_unit(std::string_view unit, double pixels, double resolution);
// Whole pixels of a length in the unit: length / units per inch × max(resolution, 1),
// rounded half away from zero; for pixels and unknown ids the length rounded.
float from_unit(std::string_view unit, double length, double resolution);
// The text a value box shows for a value of the unit (its decimals: in 3, cm 2, mm 2,
// pica 2, pt 1, px 0), rounded half away from zero on the exact value, trailing zeros
// trimmed.
std::string shown_text(std::string_view unit, double value);

// The number the Width or Height field shows: the value typed in this unit while it still
// maps to the stored pixels, else the stored pixels converted.
double shown_size(const json::Object& map, std::string_view key, std::string_view unit, double fallback,
                  double resolution);
// Stores a value typed in the unit: the pixels under `key`, the typed object under
// "__<key>Typed"; removes "__preset" and "__savedPreset".
void set_size(json::Object& map, std::string_view key, std::string_view unit, double value, double resolution);
// Stores a new resolution (ppi); with a length unit shown the pixels are rescaled so that
// the physical size stays.
void set_resolution(json::Object& map, double resolution);
// Exchanges width and height and their typed objects; keeps "__preset".
void swap_size(json::Object& map);

// The largest resolution the field takes in its unit: 30000 ppi, or 11811 px/cm (30000 ppi
// is what "file.new" accepts; 11811 px/cm is the whole number of px/cm below it).
float resolution_field_max(std::string_view res_unit);

// ---- Saved presets -----------------------------------------------------------------------

// Applies a saved preset: its "file.new" parameters, "__unit" and "__resUnit" from it,
// "__savedPreset" its name; "__preset" and the typed values removed; "name" kept.
void apply_saved_preset(json::Object& map, const DocumentPreset& preset);
// "{w} × {h} px @ {ppi} ppi · {MODE}/{depth}".
std::string detail_line(const DocumentPreset& preset);
// Save of the Save Preset form: "document.presets.save" with the name as typed and the
// dialog's settings. On success the new preset is applied, the tab becomes "Saved" and the
// form closes; on an error "__presetError" holds it and the form stays open.
CommandResult save_preset(BrevantoApp& app, json::Object& map);
// Delete of a saved preset row.
CommandResult delete_preset(BrevantoApp& app, json::Object& map, const std::string& name);

// The resolution preferences presets use: print and screen, in ppi.
double print_resolution(const BrevantoApp& app);
double screen_resolution(const BrevantoApp& app);

// A caption at 11.5 points in the secondary text colour.
void small_label(ui::Ui& ui, std::string_view text);

// The body; true when a card or saved preset row was double-clicked (create at once).
bool body(BrevantoApp& app, ui::Ui& ui, json::Object& map);

}  // namespace brevanto::interface::new_doc_ui
