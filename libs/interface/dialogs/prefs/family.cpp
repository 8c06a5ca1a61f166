/*
 * Opens, draws and confirms the dialogs whose fields carry "__prefsui". A menu command arrives
 * through the generated kCommandRows or through invoke; both rest on kPrefsRows and both decline
 * when parameters are given, leaving the command to its caller. An opened dialog keeps its whole
 * state in its JSON fields: body edits them on each draw, and confirm reads them back and turns
 * them into a command. Preferences edits stay in those fields until confirm sends the differences.
 * apply goes through confirm too, then looks the dialog up again and reloads its values from the
 * session.
 */
#include "interface/dialogs/prefs/family.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/dialogs/prefs/commands.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_settings.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "interface/dialogs/prompts/mismatch/mismatch.hpp"
#include "interface/dialogs/prefs/presets_ui.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/dialogs/prefs/shortcuts_ui.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

// What follows this prefix is a section id: "edit.preferences.export" asks for the section
// "export".
constexpr std::string_view kPrefsPrefix = "edit.preferences.";

// The view points into the text stored in fields, so it lasts only as long as that entry. A
// missing key and a value that is not text both give nullopt, while owns asks only whether the key
// is there. A dialog with a non-text kind is therefore owned, but has no width and is refused by
// confirm.
std::optional<std::string_view> family_kind(const json::Object& fields) {
  const auto it = fields.find("__prefsui");
  if (it == fields.end() || it->second.if_string() == nullptr) return std::nullopt;
  return std::string_view(*it->second.if_string());
}

// The shape callers get for an opened dialog: id 7 becomes {"dialog": 7}.
json::Value dialog_answer(std::uint64_t id) { return json::Value(json::Object{{"dialog", json::Value(id)}}); }

// The pointer in the dialog's fields of a preference path ("section.key").
std::string values_pointer(std::string_view path) {
  // The dots become slashes, so "tools.pressureCurve" gives "/values/tools/pressureCurve", which
  // leads through the dialog's "values" map to the section and then the key.
  std::string p = "/values/";
  for (char c : path) p += c == '.' ? '/' : c;
  return p;
}

// A colour swatch asked for the Color Picker: the request goes into the dialog's fields
// ("__pickColor" with the title and the field's pointer), where the Color Picker takes it.
void take_color_pick(ui::Context& ctx, json::Object& fields) {
  // The salt and the pair's order, path then label, must match what color_row in sections.cpp
  // stores, or the click is not found here.
  const ui::Id key = ui::Id::from_salt("prefs-pick-color");
  const auto* pick = ctx.memory().get_temp<std::pair<std::string, std::string>>(key);
  if (pick == nullptr) return;
  // Copied out before the removal below, because pick points into the memory entry that goes away.
  const auto [path, name] = *pick;
  // Removing the entry makes one click one request; left in place, it would set "__pickColor"
  // again at each draw.
  ctx.memory().remove_temp<std::pair<std::string, std::string>>(key);
  const std::string title = i18n::fmt(i18n::t("Color Picker ({name})"), {{"name", name}});
  fields.insert_or_assign("__pickColor",
                          json::Value(json::Object{{"title", json::Value(title)}, {"field", json::Value(values_pointer(path))}}));
}

// A parameter dialog's fields by id (null when it is no longer on the stack).
json::Object* dialog_fields(BrevantoApp& app, std::uint64_t id) {
  // The result points into the dialog stack, so it must be used before anything opens or closes a
  // dialog.
  for (Dialog& d : app.ui.dialogs)
    if (d.id == id) return &d.fields;
  return nullptr;
}

// The common road of the parameter dialogs: open the generic form for the command, find the new
// dialog by its id, let adjust rewrite its fields, and answer with the id. adjust runs before this
// returns, so the callers' lambdas may capture their locals by reference.
std::optional<CommandResult> opened(BrevantoApp& app, std::string_view id,
                                    const std::function<void(json::Object&)>& adjust) {
  const std::optional<std::uint64_t> dialog = command_forms::open_parameters(app, id);
  // No form could be opened for this id, which becomes a refusal and not nullopt: the command
  // counts as handled here.
  if (!dialog) return CommandResult(std::unexpected(std::string("not available")));
  if (json::Object* f = dialog_fields(app, *dialog)) adjust(*f);
  return CommandResult(dialog_answer(*dialog));
}

// Color Settings: the dialog shows the settings in force and the monitor profile in use,
// which is read again at the next poll.
void fill_color_settings(BrevantoApp& app, json::Object& f) {
  const json::Value settings = color_cmds::settings_json(app.session->color->settings);
  app.monitor_recheck = true;
  const std::string note = monitor_status::note(app);
  // Only keys the form already has are overwritten, so a setting without a field in the form does
  // not add one.
  if (const json::Object* o = settings.if_object())
    for (const auto& [key, value] : *o)
      if (f.contains(key)) f.insert_or_assign(key, value);
  f.insert_or_assign("__note", json::Value(note));
  command_forms::colour_labels(f);
}

// Content-Aware Scale starts at the size of what it scales: the selection's bounds, else
// the active pixel layer's content, else nothing.
Rect scale_region(const DocState& st) {
  // A selection decides alone, even if the active layer is larger or smaller. The null checks
  // below cover no active layer, an id the document does not know and a layer without raster
  // content; these all end in a default Rect.
  if (st.doc->selection) return st.doc->selection->content_bounds();
  const Layer* layer = st.active_layer ? st.doc->layer(*st.active_layer) : nullptr;
  const Surface* pixels = layer != nullptr ? layer->content.get_if<LayerContent::Raster>() : nullptr;
  return pixels != nullptr ? pixels->content_bounds() : Rect{};
}

// The Edit menu's commands whose parameter dialog opens here.
using PrefsAnswer = std::optional<CommandResult> (*)(BrevantoApp& app, std::string_view id);

std::optional<CommandResult> color_settings_dialog(BrevantoApp& app, std::string_view id) {
  return opened(app, id, [&](json::Object& f) { fill_color_settings(app, f); });
}

// A command the registry does not have yet opens nothing, whatever its enable rule would
// say.
std::optional<CommandResult> content_aware_fill_dialog(BrevantoApp& app, std::string_view id) {
  // An unregistered id skips this test on purpose: opened then answers "not available" instead of
  // asking for a selection that would not help.
  if (find(id) != nullptr && !app.session->is_enabled(id))
    return CommandResult(std::unexpected(std::string("Content-Aware Fill needs a selection on a pixel layer")));
  return opened(app, id, [](json::Object& f) {
    f.insert_or_assign("__preview", json::Value(true));
    // These parameters are taken out of the generic form, so the dialog does not offer them.
    for (const char* k : {"margin", "seed", "channel", "area"}) f.erase(std::string(k));
  });
}

std::optional<CommandResult> content_aware_scale_dialog(BrevantoApp& app, std::string_view id) {
  const DocState* st = app.session->active_state();
  // Without a document the answer is "not handled" and not a refusal, so the caller goes on with
  // the command.
  if (st == nullptr) return std::nullopt;
  const Rect r = scale_region(*st);
  return opened(app, id, [&](json::Object& f) {
    // The form starts from the measured size in whole units, so confirming it untouched asks for
    // the size the content already has.
    f.insert_or_assign("width", json::Value(std::uint64_t(r.width())));
    f.insert_or_assign("height", json::Value(std::uint64_t(r.height())));
    // The size is given by width and height in this dialog, so the two scale parameters leave the
    // form.
    for (const char* k : {"scaleX", "scaleY"}) f.erase(std::string(k));
    f.insert_or_assign("__preview", json::Value(true));
  });
}

// The dialogs that open only while their command can run.
std::optional<CommandResult> enabled_only_dialog(BrevantoApp& app, std::string_view id) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return CommandResult(std::unexpected(std::string("not available")));
  // The command is asked with null parameters because none have been chosen yet. The reason itself
  // is not shown; the text below is built from the command's label.
  if (app.session->disabled_reason_with(id, json::Value())) {
    // The loop drops the trailing ellipsis of a menu label, so "Fade…" reads "Fade is not
    // available right now". The ellipsis is several bytes long in UTF-8, hence the length taken
    // from the literal and not 1.
    std::string_view label = spec->label;
    while (label.ends_with("\u2026")) label.remove_suffix(std::string_view("\u2026").size());
    return CommandResult(std::unexpected(std::string(label) + " is not available right now"));
  }
  return opened(app, id, [](json::Object& f) {
    // One list serves every command that shares this handler; the two parameters are not offered
    // in the dialog.
    for (const char* k : {"reference", "path"}) f.erase(std::string(k));
  });
}

// Declared ahead because kPrefsRows below needs the addresses, while the definitions come after
// open_preferences.
std::optional<CommandResult> preferences_dialog(BrevantoApp& app, std::string_view id);
std::optional<CommandResult> export_preferences_dialog(BrevantoApp& app, std::string_view);

// The tab is a template argument so that each of the three menu commands gets its own plain
// function pointer: 0 for shortcuts, 1 for menus, 2 for the toolbar.
template <unsigned Tab>
std::optional<CommandResult> shortcuts_dialog(BrevantoApp& app, std::string_view) {
  return CommandResult(dialog_answer(open_shortcuts(app, Tab)));
}

std::optional<CommandResult> preset_manager_dialog(BrevantoApp& app, std::string_view);
std::optional<CommandResult> presets_io_dialog(BrevantoApp& app, std::string_view);

// The family's rows: each id (or the Preferences sections' prefix) and its dialog, opened
// when the command is chosen without parameters.
struct PrefsRow {
  // A full command id, or for a Match::Prefix row the beginning that its ids share.
  std::string_view id;
  PrefsAnswer answer;
  ui_commands::Match match = ui_commands::Match::Exact;
};

// The prefix row must stay first, since prefs_row returns the first element for any id that begins
// with kPrefsPrefix.
constexpr PrefsRow kPrefsRows[] = {
    {kPrefsPrefix, preferences_dialog, ui_commands::Match::Prefix},
    {"edit.keyboardShortcuts", shortcuts_dialog<0>},
    {"edit.menus", shortcuts_dialog<1>},
    {"edit.toolbar", shortcuts_dialog<2>},
    {"edit.presets.presetManager", preset_manager_dialog},
    {"edit.presets.exportImportPresets", presets_io_dialog},
    {"edit.colorSettings", color_settings_dialog},
    {"edit.contentAwareFill", content_aware_fill_dialog},
    {"edit.contentAwareScale", content_aware_scale_dialog},
    {"edit.fade", enabled_only_dialog},
    {"edit.autoAlignLayers", enabled_only_dialog},
    {"edit.autoBlendLayers", enabled_only_dialog},
    {"edit.defineBrushPreset", enabled_only_dialog},
    {"edit.defineCustomShape", enabled_only_dialog},
    {"edit.findAndReplaceText", enabled_only_dialog},
    // File > Export > Export Preferences is the Preferences dialog on its Export section.
    {"file.export.exportPreferences", export_preferences_dialog},
};

// Exact ids are tried first, then the prefix: "edit.colorSettings" finds its own row,
// "edit.preferences.type" equals no row id and falls to the first one. Anything else gives null.
const PrefsRow* prefs_row(std::string_view id) {
  const auto* at = std::ranges::find(kPrefsRows, id, &PrefsRow::id);
  if (at != std::end(kPrefsRows)) return at;
  return id.starts_with(kPrefsPrefix) ? &kPrefsRows[0] : nullptr;
}

// Null, a value that is not an object and an empty object all count as no parameters. Given
// parameters mean the command should run with them, so no dialog opens.
bool prefs_given(const json::Value& params) {
  const json::Object* o = params.if_object();
  return o != nullptr && !o->empty();
}

// A CommandRow holds a plain function and no data of its own, so the row number is fixed at
// compile time and one function exists for each row of kPrefsRows.
template <std::size_t I>
ui_commands::Answer prefs_answer(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (prefs_given(params)) return std::nullopt;
  return kPrefsRows[I].answer(app, id);
}

// Expands to one CommandRow per index, each with the id, the answer and the match of the same
// kPrefsRows entry, so a new entry there needs no change here.
template <std::size_t... I>
constexpr std::array<ui_commands::CommandRow, sizeof...(I)> prefs_rows(std::index_sequence<I...>) {
  return {{{kPrefsRows[I].id, prefs_answer<I>, nullptr, nullptr, kPrefsRows[I].match}...}};
}

// Has static storage, so the span command_rows hands out stays valid for the whole run.
constexpr auto kCommandRows = prefs_rows(std::make_index_sequence<std::size(kPrefsRows)>());

}  // namespace

bool owns(const json::Object& fields) { return fields.find("__prefsui") != fields.end(); }

std::optional<float> width(const json::Object& fields, float available) {
  const auto kind = family_kind(fields);
  if (!kind) return std::nullopt;
  // 300 points available give 380, 900 give 900 and 1600 give 1040. prefs_body limits its content
  // to the same 380 and 1040, so change both together.
  if (*kind == "prefs") return std::clamp(available, 380.0f, 1040.0f);
  if (*kind == "shortcuts") return 720.0f;
  return 460.0f;
}

std::uint64_t open_preferences(BrevantoApp& app, std::string_view section) {
  // An unknown id, such as the empty text left by a bare "edit.preferences.", opens "general"
  // instead of failing.
  const bool known = std::any_of(SECTIONS.begin(), SECTIONS.end(), [&](const SectionRow& r) { return r.id == section; });
  const prefs::Preferences& p = *app.session->prefs;
  // A snapshot: the dialog edits this copy, and the session's preferences stay as they are until
  // confirm.
  json::Value values = preference_values(p);
  // Must come before values is moved into the dialog's fields below, because the order is worked
  // out from it.
  json::Value order = section_orders(p, values);
  return open_kind(app, "prefs", "Preferences",
                   json::Value(json::Object{{"section", json::Value(known ? section : std::string_view("general"))},
                                            {"values", std::move(values)},
                                            {"__order", std::move(order)}}));
}

namespace {

std::optional<CommandResult> preferences_dialog(BrevantoApp& app, std::string_view id) {
  // The id must begin with the prefix, as the matching row ensures; substr throws for a shorter
  // one. "edit.preferences.performance" leaves "performance".
  return CommandResult(dialog_answer(open_preferences(app, id.substr(kPrefsPrefix.size()))));
}

std::optional<CommandResult> export_preferences_dialog(BrevantoApp& app, std::string_view) {
  // This id does not lie under the Preferences prefix, so the section is named here and not cut
  // from the id.
  return CommandResult(dialog_answer(open_preferences(app, "export")));
}

// The starting fields are the same defaults that presets_body falls back to when a field is
// missing.
std::optional<CommandResult> preset_manager_dialog(BrevantoApp& app, std::string_view) {
  return CommandResult(dialog_answer(open_kind(app, "presets", "Preset Manager",
                                               json::Value(json::Object{{"kind", json::Value("brushes")},
                                                                        {"selected", json::Value(0)},
                                                                        {"newName", json::Value("")}}))));
}

// Starts as an export of both kinds, in line with the fallbacks of presets_io_body.
std::optional<CommandResult> presets_io_dialog(BrevantoApp& app, std::string_view) {
  return CommandResult(dialog_answer(open_kind(app, "presetsIO", "Export/Import Presets",
                                               json::Value(json::Object{{"action", json::Value("export")},
                                                                        {"brushes", json::Value(true)},
                                                                        {"customShapes", json::Value(true)}}))));
}

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kCommandRows; }

// For callers that hold an id and no command row; it follows the same rule as prefs_answer.
// Nullopt means the caller should go on with the command, any other result means it was dealt with
// here.
std::optional<CommandResult> invoke(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (prefs_given(params)) return std::nullopt;
  const PrefsRow* row = prefs_row(id);
  if (row == nullptr) return std::nullopt;
  return row->answer(app, id);
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  const auto kind = family_kind(fields);
  // Comparing optionals lets a missing kind simply fail each test and end at the plain return
  // further down. The result is dropped here because owner handles this kind itself before it
  // would call body.
  if (kind == std::optional<std::string_view>("mismatch")) {
    (void)mismatch_rows(app, ui, fields);
    return;
  }
  if (kind == std::optional<std::string_view>("shortcuts")) {
    shortcuts_body(app, ui, fields);
    return;
  }
  if (kind == std::optional<std::string_view>("presets")) {
    presets_body(app, ui, fields);
    return;
  }
  if (kind == std::optional<std::string_view>("presetsIO")) {
    presets_io_body(ui, fields);
    return;
  }
  if (!kind || *kind != "prefs") return;
  json::Array lines;
  for (std::string& l : app.perf.info.lines()) lines.emplace_back(std::move(l));
  // Set before prefs_body runs, since the Graphics part of the performance section prints these
  // lines in the same draw.
  fields.insert_or_assign("__gpuInfo", json::Value(std::move(lines)));
  prefs_body(app, ui, fields);
  // Must follow prefs_body: a swatch clicked during this draw leaves its request in memory there,
  // and it is collected at once.
  take_color_pick(ui.ctx(), fields);
}

CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  const auto kind = family_kind(fields);
  if (!kind) return std::unexpected(std::string("unknown dialog"));
  if (*kind == "prefs") {
    // Stays null when the fields have no "values"; changed_values then finds nothing and the
    // confirm succeeds without sending anything.
    json::Value values;
    if (const auto v = fields.find("values"); v != fields.end()) values = v->second;
    // The comparison is with the preferences as they are now, not with those the dialog opened on.
    json::Object changed = changed_values(preference_values(*app.session->prefs), values);
    // Nothing the user changed: nothing is sent.
    if (changed.empty()) return json::Value();
    // The paths are flat: one edited field arrives as {"values": {"performance.cacheLevels": 6}}.
    return app.run("prefs.set", json::Value(json::Object{{"values", json::Value(std::move(changed))}}));
  }
  // Rename and delete have already run from the dialog's own buttons, so OK has nothing left to
  // do.
  if (*kind == "presets") return json::Value();
  if (*kind == "mismatch") return confirm_mismatch(app, fields);
  if (*kind == "shortcuts") return confirm_shortcuts(app, fields);
  if (*kind == "presetsIO") return confirm_presets_io(app, fields);
  return std::unexpected(std::string("unknown dialog"));
}

CommandResult apply(BrevantoApp& app, std::uint64_t dialog) {
  // A lookup and not a kept iterator, because it is needed again after confirm has run a command
  // that may change the dialog stack.
  const auto find = [&] {
    return std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == dialog; });
  };
  auto it = find();
  if (it == app.ui.dialogs.end()) return std::unexpected("no dialog " + std::to_string(dialog));
  if (it->kind != DialogKind::Command || family_kind(it->fields) != std::optional<std::string_view>("prefs"))
    return std::unexpected(std::string("Apply is only available for Preferences"));
  // confirm gets its own copy, so it does not read from a dialog that the command might move or
  // close.
  const json::Object copy = it->fields;
  CommandResult r = confirm(app, copy);
  // On failure the dialog keeps the user's edits, which can be corrected and applied again.
  if (!r) return r;
  // The earlier iterator may be stale by now, and the dialog may even be gone; then there is
  // nothing to reload.
  it = find();
  // Reloading shows the values as the session holds them and makes the next comparison start from
  // no differences.
  if (it != app.ui.dialogs.end()) it->fields.insert_or_assign("values", preference_values(*app.session->prefs));
  return r;
}

dialogs::Owner owner() {
  // An empty outcome keeps the dialog open for another draw. The mismatch prompt is taken first
  // because its result decides between staying open and Cancel, which body would drop.
  return {"prefs", owns, [](BrevantoApp& app, ui::Ui& u, json::Object& fields, bool) {
            // A profile prompt whose document was closed goes away without running anything.
            if (family_kind(fields) == std::optional<std::string_view>("mismatch"))
              return mismatch_rows(app, u, fields) ? std::optional<dialogs::Outcome>()
                                                   : std::optional<dialogs::Outcome>(dialogs::Outcome::Cancel);
            body(app, u, fields);
            return std::optional<dialogs::Outcome>();
          }};
}

}  // namespace brevanto::interface::prefs_ui
