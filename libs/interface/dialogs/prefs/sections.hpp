// The Preferences dialog's pages, generated from the preferences record's JSON form: the
// 18 sections in display order, the paths never shown, the section map the dialog edits,
// each section's field order (the record's declaration order, read from its compact text,
// never the sorted JSON value), the settings search, the labels of keys and enumeration
// ids, and the body: the search field, the section list, the section page with its field
// grid, notes and "Reset Section".
//
// Everything the body shows lives in the dialog's fields ("section", "values", "__order",
// "__search", "__gpuInfo"); a missing or mistyped member reads as its default. Each field
// row writes its value back only when the user edits it, so OK sends exactly what was
// changed: an unreadable colour text is shown as invalid (grey swatch, its text in the
// danger colour) and kept until the user edits that field.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/kit/widgets/row_log.hpp"

namespace brevanto::prefs {
struct Preferences;
}

namespace brevanto::ui {
class Ui;
class Context;
struct Rect;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

struct SectionRow {
  std::string_view id;
  std::string_view label;
};
// The sections in display order, ids as in the preferences' JSON form.
extern const std::array<SectionRow, 18> SECTIONS;
// The dotted paths the dialog never shows as fields (they stay in the values and are saved
// unchanged).
extern const std::array<std::string_view, 32> HIDDEN_PATHS;
bool is_hidden_path(std::string_view path);
// The English label of a section id, "General" for one not in the table.
std::string_view section_label(std::string_view id);

// The section map: section id to a copy of that section's object, for the sections the
// preferences' JSON form holds.
json::Value preference_values(const prefs::Preferences& p);
// Whether an open dialog's fields are a Preferences dialog whose values differ from the
// current preferences (what enables Apply).
bool preferences_changed(const BrevantoApp& app, const json::Object& fields);
// The "__order" member: each section's order from the record's compact text, whose
// section text runs from the quoted id followed by ":{" to the first "}" after it.
json::Value section_orders(const prefs::Preferences& p, const json::Value& values);

// Whether the section has at least one key whose path is not hidden.
bool has_visible_fields(const json::Value& values, std::string_view section);
// Whether the field matches a lowercased search text: in its lowercased path, its English
// label or the label's translation.
bool preference_matches(std::string_view section, std::string_view key, std::string_view query);
// The rows of the section list for a search text (trimmed and lowercased here).
std::vector<SectionRow> preference_sections(std::string_view search, const json::Value& values);

// The label of a key: the fixed table, else sentence case with the replacements "Psd" →
// "PSD", "Gpu" → "GPU", "Ui " → "UI ", "Mb" → "(MB)", "Exif" → "EXIF", "Hud" → "HUD".
std::string humanize(std::string_view key);
// The label of an enumeration id ("8" → "8 Bits/Channel", "125" → "125%", …), else
// humanize.
std::string choice_label(std::string_view id);

// The dotted paths ("section.key") whose values differ between two section maps, with the
// values of `edited`; keys absent from `edited` are not listed.
json::Object changed_values(const json::Value& original, const json::Value& edited);

// The interface family "medium" or "semibold" as the current font while it lives: its own
// weight when installed, else the body font stays.
class FamilyFont {
 public:
  FamilyFont(ui::Context& ctx, std::string_view family);
  ~FamilyFont();
  FamilyFont(const FamilyFont&) = delete;
  FamilyFont& operator=(const FamilyFont&) = delete;

 private:
  bool pushed_ = false;
};


// Draws the whole Preferences body and writes the edits back into the fields.
void prefs_body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::prefs_ui
