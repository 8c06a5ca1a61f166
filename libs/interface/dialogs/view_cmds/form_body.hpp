// The generic choice form of commands (a Command dialog whose record holds "__form"): one
// row per visible field in key order — a checkbox for a boolean, a drag value for a number
// (integers stay integers; other numbers stay floating-point, shown in their shortest
// form and read by the value fields' rules, a number or an expression; a text that is
// neither, or a non-finite entry, is not taken: the field keeps its value), a drop-down for a text with a list under "__choices" (each entry a value, shown
// by its label_of, or a [value, label] pair), else a text field; a text under "__note" follows the rows. Null,
// arrays and objects have no row and travel unchanged. Each edit is written into the
// record at once, so it always holds what OK sends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::view_cmds {

// The shown label of a key or choice value: the first character upper-cased, every later
// ASCII capital as a space and its lower case ("copyrightStatus" → "Copyright status"),
// then translated.
std::string label_of(std::string_view key);

// Set in the record (true) while a number field of the form holds a text it cannot read;
// the dialog's OK is held then.
inline constexpr std::string_view kUnreadKey = "__unread";
// The keys listed (as texts) under this key have no row: their values travel to the command
// as the opener set them (a plug-in filter's "id").
inline constexpr std::string_view kFixedKey = "__fixed";

// Camera Data (File Info): the texts of "__camera" in the fixed order Make, Model, Date
// Taken, Exposure, F-Stop, ISO Speed, Focal Length, Focal Length (35 mm), Lens, as
// (English label, value); keys missing or not texts are left out.
std::vector<std::pair<std::string_view, std::string>> camera_rows(const json::Value& camera);

// Draws the form; a non-empty Camera Data follows the fields under its heading.
// The printf format a form's number field shows `v` with: its shortest fixed decimals
// (at most 10), or the shortest exponent form that reads back as `v` where the fixed text
// would run to dozens of digits (1e308 has 309) or round to zero.
std::string number_format(double v);
void form_body(ui::Ui& ui, json::Object& record);
// One row of the form: the field of `value` (edited in place) under `label`, a drop-down
// when `choices` lists the key. Whether a number field holds a text it cannot read. Each row
// logs where its field stands (log_field_place).
bool form_row(ui::Ui& ui, const std::string& key, const std::string& label, json::Value& value,
              const json::Object& choices);
// Logs where the last drawn item stands, "form rows: [form.<key> x,y wxh]" at debug under
// brevanto_ui::prefs_ui once it has settled, for the end-to-end tests that set a form's fields
// with the pointer.
void log_field_place(ui::Ui& ui, const std::string& key);

}  // namespace brevanto::interface::view_cmds
