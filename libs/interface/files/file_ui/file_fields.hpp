// The field rows of the Print Settings and Save for Web bodies, each one labelled row bound
// to one key of the dialog record, read afresh every frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/kit/widgets/value_field.hpp"

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::installed_profiles {
struct InstalledProfile;
}

namespace brevanto::interface::file_ui {

// A 64 × 24 number box; the key is written every frame as round(value) (a float, halves
// away from zero, in single precision), null when that is not finite.
void number(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, widgets::Range range,
            std::string_view unit, double default_value);
// A length kept in points, shown in "mm", "in" or (anything else) "cm"; true when changed.
bool length_field(ui::Ui& ui, std::string_view label, double& points, std::string_view unit);
// Points per display unit: "mm" 2.834645669291339, "in" 72, anything else 28.346456692913385.
double points_per_unit(std::string_view unit);
// A drop-down over (value, label) choices; the key is set only when the user picks one.
void dropdown_str(ui::Ui& ui, std::string_view id, std::string_view label, json::Object& dialog, std::string_view key,
                  const std::vector<std::pair<std::string, std::string>>& choices, float width);
// A checkbox; the key is written back every frame.
void check(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, bool default_value);

// A label in the muted text colour; a single-line text row bound to `key` (stored only
// when edited) with a muted label when one is given and the translated hint while empty.
void muted_label(ui::Ui& ui, std::string_view text);
void text_row(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, std::string_view hint,
              float width);
// Print Settings' 330 x 400 page preview of the print parameters, with its caption; the
// Scale, Height, Width and Print Resolution rows of the layout.
void print_preview(BrevantoApp& app, ui::Ui& ui, const json::Object& print_params);
void print_size_rows(BrevantoApp& app, ui::Ui& ui, json::Object& dialog);
// Save for Web's preset drop-down ("[Unnamed]" and the named presets).
void web_preset_row(ui::Ui& ui, json::Object& dialog);

// The label of a printer profile chosen by path: its file name without the extension.
std::string printer_profile_label(std::string_view path);

// The installed printer profiles the Print Settings profile drop-down offers after its
// built-in ones: every installed profile of the output class whose colour space is RGB,
// gray or CMYK, in the installed list's order, as (file path, description). The list is
// read once per process on a "print-profiles" thread that the first call starts (a scan
// reads every profile file, so it never runs in a frame); until that read is done the
// list is empty, and `wake` is called when it is. Any thread.
std::vector<std::pair<std::string, std::string>> printer_profiles(const std::function<void()>& wake = {});
// Where printer_profiles reads from (the installed profiles when null), forgetting what it
// read; tests use it.
void set_printer_profile_source(std::function<std::vector<installed_profiles::InstalledProfile>()> source);

// The settings columns' widths, in points: Print Settings' and Save for Web's.
inline constexpr float kPrintColumnWidth = 340.0f;
inline constexpr float kWebColumnWidth = 250.0f;
// A settings column: a group begun at the cursor that is at least `width` wide when it ends.
float begin_column();
void end_column(float left, float width);

// The stored number of a key (integer or float), else `fallback`.
double number_of(const json::Object& dialog, std::string_view key, double fallback);
// The stored text of a key; null when absent or not text.
const std::string* text_of(const json::Object& dialog, std::string_view key);

}  // namespace brevanto::interface::file_ui
