#include "interface/window/menus/commands.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <string>
#include <vector>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/registry.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/tools/vector/paths_panel.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/files/clipboard.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/dialogs/filter/memory.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/window/menus/plugin_ui.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "interface/core/not_built.hpp"
#include "interface/dialogs/variables/variables_ui.hpp"
#include "interface/tools/type/commands.hpp"
#include "interface/dialogs/prefs/appearance.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "interface/dialogs/image_size/sizing.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "base/record.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::menus {

namespace {
namespace menu_rows {

using ui_commands::Answer;
using ui_commands::CommandRow;
using ui_commands::Match;

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// An unsigned decimal number: an optional leading "+", then digits only, within 64 bits.
std::optional<std::uint64_t> strict_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const std::string* string_param(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  return v != nullptr ? v->if_string() : nullptr;
}

// The part of `id` after a prefix row's prefix.
std::string_view after(std::string_view id, std::string_view prefix) { return id.substr(prefix.size()); }

json::Value dialog_answer(std::optional<std::uint64_t> dialog) {
  return json::Value(json::Object{{"dialog", dialog ? json::Value(*dialog) : json::Value()}});
}

// ---- Tool resets --------------------------------------------------------------------------

// Transform Symmetry: the canvas's symmetry transform starts, or says why not.
Answer symmetry_transform_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (std::optional<std::string> refused = symmetry_ui::begin(app)) return CommandResult(std::unexpected(*refused));
  return CommandResult(json::Value(json::Object{}));
}

Answer tool_reset_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return reset_current_tool(app);
}

Answer tool_reset_all_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  const json::Value* c = params.find("confirmed");
  const bool confirmed = c != nullptr && c->if_bool() != nullptr && *c->if_bool();
  json::Value r = tool_reset::request(app, confirmed);
  if (json::Object* o = r.if_object(); o != nullptr && o->contains("dialog")) (*o)["confirmationPending"] = true;
  return r;
}

// ---- Help links and the colour forms ----------------------------------------------------------

Answer link_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::string_view> url = links::url_for(id);
  if (!url) return std::nullopt;
  return links::open(app, *url);
}

// The parameter form of a colour command that asks for a profile (Assign and Convert to
// Profile, Proof Setup from the active document's set-up), its choices by name.
std::optional<std::uint64_t> colour_form(BrevantoApp& app, std::string_view id, bool proof_setup) {
  return command_forms::open_parameters(app, id, [&](json::Object& record) {
    if (proof_setup) command_forms::seed_proof_setup(app, record);
    command_forms::colour_labels(record);
  });
}

// "view.proofSetup.custom" opens the parameter dialog of "view.proofSetup".
Answer proof_custom_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return dialog_answer(colour_form(app, "view.proofSetup", true));
}

// Assign, Convert to Profile and Proof Setup ask for their profile in their form; while
// disabled (no document) they go on to the engine, which says why.
template <bool ProofSetup>
Answer colour_form_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (!no_params(params) || !app.session->is_enabled(id)) return std::nullopt;
  const std::optional<std::uint64_t> dialog = colour_form(app, id, ProofSetup);
  if (!dialog) return std::nullopt;
  return dialog_answer(dialog);
}

// The proof presets that name a profile: Proof Setup with it, then Proof Colors on.
Answer proof_preset_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::string_view> profile = proof_preset(id);
  if (!profile) return std::nullopt;
  CommandResult set = app.run("view.proofSetup", json::Object{{"profile", std::string(*profile)}});
  if (!set) return set;
  return app.run("view.proofColors", json::Object{{"on", true}});
}

// ---- Entries that ask first --------------------------------------------------------------------

// The form of an entry whose label promises a dialog, on the active document (which its OK
// runs on): without one, or with parameters given, the command goes on to the engine, which
// runs it or says why not.
Answer asking_form(BrevantoApp& app, std::string_view id, const json::Value& params,
                   const std::function<void(json::Object&, const DocState&)>& seed) {
  const DocState* st = app.session->active_state();
  if (!no_params(params) || st == nullptr || !app.session->is_enabled(id)) return std::nullopt;
  return dialog_answer(command_forms::open_parameters(app, id, [&](json::Object& record) {
    seed(record, *st);
    record.insert_or_assign("__doc", st->doc->id.value);
  }));
}

// Image › Duplicate… asks for the copy's name ("{name} copy") and whether it is merged.
Answer duplicate_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return asking_form(app, id, params, [](json::Object& record, const DocState& st) {
    record.insert_or_assign("name", json::Value(st.doc->name + " copy"));
    record.insert_or_assign("mergedOnly", json::Value(false));
  });
}

// Layer › Lock Layers… shows the five locks of the active layer; OK sets all five on every
// selected layer.
Answer lock_layers_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return asking_form(app, id, params, [&app](json::Object& record, const DocState&) {
    Locks locks;
    if (const auto layer = active_layer_of(*app.session)) locks = (*layer)->locks;
    record.insert_or_assign("transparency", json::Value(locks.transparency));
    record.insert_or_assign("pixels", json::Value(locks.pixels));
    record.insert_or_assign("position", json::Value(locks.position));
    record.insert_or_assign("artboard", json::Value(locks.artboard));
    record.insert_or_assign("all", json::Value(locks.all));
  });
}

// Edit › Define Pattern… asks for the pattern's name, starting at the one the library would
// give it; the area is the selection's bounds, else the canvas.
Answer define_pattern_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return asking_form(app, id, params, [&app](json::Object& record, const DocState&) {
    record.insert_or_assign("name", json::Value(pattern_cmds::default_name(*app.session)));
    record.erase("rect");
  });
}

// Select › Find Layers asks for the text the layers' names hold; an empty text finds them all.
Answer find_layers_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return asking_form(app, id, params, [](json::Object& record, const DocState&) {
    record.insert_or_assign("name", json::Value(std::string()));
  });
}

// Layer › Rename Layer without a name starts the inline rename of the layer's row in the
// Layers panel (the layer given by number, else the active one), which it shows.
Answer rename_layer_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value& params) {
  if (params.find("name") != nullptr) return std::nullopt;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return fail("no document");
  std::optional<LayerId> target = st->active_layer;
  if (const json::Value* given = params.find("layer")) {
    const json::Number* n = given->if_number();
    const std::optional<std::uint64_t> number = n != nullptr ? n->as_u64() : std::nullopt;
    if (!number) return fail("no such layer");
    target = LayerId{*number};
  } else if (!target) {
    return fail("no active layer");
  }
  const Layer* layer = st->doc->layer(*target);
  if (layer == nullptr) return fail("no such layer");
  app.ui.panels.layers = true;
  if (std::optional<PendingCommand> earlier = layer_row_ui::start_rename(ctx, layer->id, layer->name)) {
    CommandResult r = app.run(earlier->first, std::move(earlier->second));
    if (!r) return r;
  }
  ctx.request_repaint();
  return json::Value();
}

// ---- Plug-ins ---------------------------------------------------------------------------------

Answer plugin_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return plugin_ui::menu(app, id, params);
}

Answer plugin_install_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  return plugin_ui::install_menu(app, params);
}

// Image › Variables › Define… opens the Variables dialog on its Define page, Data Sets… and
// Image › Apply Data Set… on its Data Sets page; with parameters the commands run.
Answer variables_define_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  return variables_ui::menu(app, "define", params);
}
Answer variables_sets_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  return variables_ui::menu(app, "dataSets", params);
}

// ---- Panels -----------------------------------------------------------------------------------

// A panel that lives in a dock group or a bar answers through its toggle.
Answer panel_alias_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  const std::optional<std::string_view> alias = panel_alias(id);
  if (!alias) return std::nullopt;
  return invoke(app, ctx, *alias, params);
}

// The Brush Settings window on its Brushes tab.
Answer brushes_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  app.ui.panels.brush_settings = true;
  app.ui.brush_settings_tab = BrushSettingsTab::Brushes;
  return json::Value();
}

// The Brush Settings window toggled on its Settings tab.
Answer brush_settings_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  app.ui.brush_settings_tab = BrushSettingsTab::Settings;
  return panel_alias_row(app, ctx, id, params);
}

void sync_panels(BrevantoApp& app) {
  if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
}

// A panel toggle (a flag of the panel-flag table): a dock group's hides the group while it
// shows expanded, and otherwise reveals it (shown, expanded, its selected tab unhidden); the
// other toggles invert their flag.
Answer panel_toggle_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const ui_panels::PanelFlag* flag = ui_panels::flag_by_toggle(id);
  if (flag == nullptr) return std::nullopt;
  Panels& p = app.ui.panels;
  if (!flag->group)
    p.*flag->shown = !(p.*flag->shown);
  else if (p.*flag->shown && !app.ui.dock_layout.is_collapsed(*flag->group))
    p.*flag->shown = false;
  else
    dock::reveal(app, *flag->group);
  sync_panels(app);
  return json::Value();
}

// A panel toggle is checked while its panel shows.
std::optional<bool> panel_toggle_checked(const BrevantoApp& app, std::string_view id) {
  const ui_panels::PanelFlag* flag = ui_panels::flag_by_toggle(id);
  if (flag == nullptr) return std::nullopt;
  return app.ui.panels.*flag->shown;
}

Answer unknown_toggle_row(BrevantoApp&, ui::Context&, std::string_view id, const json::Value&) {
  return fail("unknown panel in " + std::string(id));
}

void toggle_panels(Panels& p) {
  const std::optional<std::array<bool, 3>> remembered = std::exchange(p.hidden_by_tab, std::nullopt);
  if (p.toolbar || p.options_bar || p.dock) {
    p.hidden_by_tab = std::array<bool, 3>{p.toolbar, p.options_bar, p.dock};
    p.toolbar = p.options_bar = p.dock = false;
    return;
  }
  if (remembered) {
    p.toolbar = (*remembered)[0];
    p.options_bar = (*remembered)[1];
    p.dock = (*remembered)[2];
  } else {
    p.toolbar = p.options_bar = p.dock = true;
  }
}

Answer toggle_panels_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  toggle_panels(app.ui.panels);
  return json::Value();
}

// Checked while the toolbar or the options bar shows, else while the dock does.
std::optional<bool> toggle_panels_checked(const BrevantoApp& app, std::string_view) {
  const Panels& p = app.ui.panels;
  return (p.toolbar || p.options_bar) ? true : p.dock;
}

// ---- Workspaces -------------------------------------------------------------------------------

// A built-in workspace becomes the current one (Reset Workspace keeps the current one) and
// its layout applies.
Answer workspace_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::string_view> name = workspace_name(id);
  if (!name) return std::nullopt;
  std::string& current = app.ui.menu_facts.workspace;
  current = std::string(*name);
  apply_workspace(app);
  return json::Value(json::Object{{"workspace", current}});
}

Answer reset_workspace_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  apply_workspace(app);
  return json::Value(json::Object{{"workspace", app.ui.menu_facts.workspace}});
}

// ---- Documents --------------------------------------------------------------------------------

CommandResult activate(BrevantoApp& app, std::size_t index) {
  (void)app.session->set_active(index);
  return json::Value(json::Object{{"document", static_cast<std::uint64_t>(index)}});
}

template <bool Next>
Answer step_document_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  const std::size_t count = app.session->docs.size();
  if (count == 0) return fail("no document open");
  const std::size_t active = app.session->active.value_or(0);
  return activate(app, Next ? (active + 1) % count : (active + count - 1) % count);
}

constexpr std::string_view kDocumentPrefix = "window.document.";
Answer document_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::uint64_t> n = strict_unsigned(after(id, kDocumentPrefix));
  if (!n || *n >= app.session->docs.size()) return fail("no such document");
  return activate(app, static_cast<std::size_t>(*n));
}

Answer new_window_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !app.session->active) return fail("no document");
  DocWindow w;
  // One counter hands out dialog and window numbers alike, so that no two records the
  // interface writes back by number share one; the window names its document by the
  // document's identifier, which stays when documents before it close.
  w.id = app.ui.next_dialog_id++;
  w.document = st->doc->id.value;
  if (*app.session->active < app.ui.views.size()) w.view = app.ui.views[*app.session->active];
  w.open = true;
  app.ui.windows.push_back(w);
  return json::Value(json::Object{{"window", w.id}});
}

Answer consolidate_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  app.ui.windows.clear();
  app.canvas.options.arrangement = "tabs";
  return json::Value();
}

// The tiling arrangements lay the open documents out in cells of the document area.
constexpr std::string_view kArrangePrefix = "window.arrange.";
Answer tiling_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const char* t = document_area::tiling(after(id, kArrangePrefix));
  if (t == nullptr) return std::nullopt;
  app.canvas.options.arrangement = t;
  return json::Value();
}

// A grid layout is checked while it is the arrangement in force.
std::optional<bool> tiling_checked(const BrevantoApp& app, std::string_view id) {
  return std::string_view(app.canvas.options.arrangement) == after(id, kArrangePrefix);
}

// ---- Files ------------------------------------------------------------------------------------

Answer new_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::NewDocument, new_document_fields(app))}});
}

Answer open_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (const std::string* path = string_param(params, "path")) return open_path(app, *path);
  return file_dialog::open_dialog_file(app);
}

// Through the window's close request, so that saves still writing are waited for.
Answer exit_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  discard_ui::request_close(app, ctx);
  return json::Value();
}

constexpr std::string_view kRecentPrefix = "file.openRecent.";
Answer open_recent_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::vector<std::string>& recent = app.session->prefs->file_handling.recent_files;
  const std::optional<std::uint64_t> n = strict_unsigned(after(id, kRecentPrefix));
  if (!n || *n >= recent.size()) return fail("no such recent file");
  return open_path(app, recent[static_cast<std::size_t>(*n)]);
}

Answer remove_recent_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  const std::string* path = string_param(params, "path");
  if (path == nullptr) return fail("file.removeRecent needs a \"path\"");
  recent_files::remove_recent(app, *path);
  return json::Value();
}

Answer clear_recent_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  recent_files::clear_recent(app);
  return json::Value();
}

// The command front end: Migrate Presets, chosen without parameters, asks for its file in the
// file dialog instead of going to the engine.
Answer migrate_presets_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  return file_dialog::pick_open_path(app, [](BrevantoApp& a, const std::string& path) {
    return a.run("edit.presets.migratePresets", json::Value(json::Object{{"path", json::Value(path)}}));
  });
}

// ---- The application --------------------------------------------------------------------------

constexpr std::string_view kLanguagePrefix = "app.language.";
Answer language_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::string_view code = after(id, kLanguagePrefix);
  if (code != "auto") {
    const bool known = std::ranges::any_of(i18n::LANGUAGES, [&](const i18n::LangInfo& l) { return l.code == code; });
    if (!known) return fail("unknown UI language `" + std::string(code) + "`");
  }
  return app.run("prefs.set", json::Object{{"path", "interface.language"}, {"value", std::string(code)}});
}

Answer about_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::About, {})}});
}

Answer system_info_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  const std::uint64_t dialog = app.ui.open_dialog(DialogKind::About, json::Object{{"systemInfo", true}});
  return json::Value(json::Object{{"dialog", dialog}, {"info", gpu_status::system_info_json(app)}});
}

Answer search_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  app.ui.palette_open = !app.ui.palette_open;
  return json::Value();
}

// ---- Themes -----------------------------------------------------------------------------------

constexpr std::string_view kThemePrefix = "window.theme.";
constexpr std::array<std::string_view, 12> kThemeNames{
    "pro",     "classic",    "adwaita",     "proLight",    "proMedium",    "breezeDark",
    "studio",  "studioLight", "adwaitaDark", "breezeLight", "proLightGray", "solarizedDark"};

Answer theme_toggle_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  prefs_ui::cycle_appearance(app, ctx);
  return json::Value();
}

Answer theme_system_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  CommandResult r = app.run("prefs.set", json::Object{{"path", "interface.appearanceMode"}, {"value", "auto"}});
  if (!r) return r;
  prefs_ui::sync_appearance(app, ctx);
  return json::Value();
}

Answer theme_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value&) {
  const std::string_view name = after(id, kThemePrefix);
  if (std::ranges::find(kThemeNames, name) == kThemeNames.end()) return std::nullopt;
  const std::optional<ThemeKind> kind = theme_kind_from_name(name);
  app.set_theme(ctx, kind ? static_cast<std::uint8_t>(*kind) : std::uint8_t{1});
  return json::Value();
}

// ---- Editing ----------------------------------------------------------------------------------

// While a pen path is drawn, Undo takes back its newest point (the document's history only
// once the path is gone).
Answer undo_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (canvas::pen_tool::pen_undo_last_point(app)) return json::Value();
  return std::nullopt;
}

// Make Selection from Path first commits a pen path being drawn, open, so that the selection
// is made from the path just drawn (the layer's path in Shape mode or with the vector mask
// targeted, else the Work Path); without a "name" the command takes the path the Paths panel
// has selected, and says so when there is none.
Answer path_to_selection_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (params.is_object() && params.find("name") != nullptr) return std::nullopt;
  const auto& pen = app.canvas.popups.pen;
  if (pen && pen->anchors.size() >= 2) {
    canvas::pen_tool::pen_commit(app, false);
    app.ui.paths_selection =
        app.ui.tool_options.vector_mode == "shape" || app.ui.vector_mask_targeted ? "layer" : "work";
  }
  const std::optional<std::string> name = paths_panel::active_path_name(app);
  if (!name)
    return CommandResult(std::unexpected(std::string(
        i18n::t("No path to make a selection from: draw one with the Pen tool or select one in the Paths panel."))));
  json::Value p = params.is_object() ? params : json::Value(json::Object{});
  p.if_object()->insert_or_assign("name", *name);
  return app.run("path.toSelection", std::move(p));
}

// The four zoom commands go straight to the application object.
Answer zoom_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return app.run(id, params);
}

// Paste from the menus: the system clipboard's image comes in first, and the paste keeps
// its place when the program's own clipboard content came from a part of the document that
// is in view; otherwise it lands in the view's centre. What is in view is what the active
// view's rectangle (its cell when views are tiled, inside the rulers) shows through its
// transform, turned views included.
// The paste once the system clipboard's image is in.
CommandResult paste_in_view(BrevantoApp& app) {
  app.skip_clipboard_import = true;
  json::Object p;
  const std::optional<std::size_t> active = app.session->active;
  if (active && *active < app.ui.views.size()) {
    const View& v = app.ui.views[*active];
    bool keep = false;
    const std::optional<canvas::ViewXform> x = canvas::ViewXform::active(app);
    if (!app.clipboard_from_system && app.session->clipboard && x) {
      const Rect& src = app.session->clipboard->bounds;
      const Rect grown = canvas::visible_doc_rect(*x);  // two pixels beyond the view
      keep = src.x0 < grown.x1 - 2 && src.x1 > grown.x0 + 2 && src.y0 < grown.y1 - 2 && src.y1 > grown.y0 + 2;
    }
    if (!keep) p["center"] = json::Array{static_cast<double>(v.center[0]), static_cast<double>(v.center[1])};
  }
  return app.run("edit.paste", json::Value(std::move(p)));
}

Answer paste_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  // While text is edited on the canvas the paste goes into the text.
  if (Answer a = type_tool::paste_row(app, ctx, id, params)) return a;
  if (!no_params(params) || app.ui.menu_facts.editing_text) return std::nullopt;
  // With background jobs the system clipboard is read on a job's thread; whether the paste
  // keeps its place is decided once the image is in.
  if (app.background_jobs && app.services.clipboard_reader) return read_clipboard_then(app, id, paste_in_view);
  app.import_os_clipboard();
  return paste_in_view(app);
}

// ---- View settings ----------------------------------------------------------------------------

// A view flag is inverted and answers its new value; checked while it is on.
template <bool MenuFacts::*Flag>
Answer view_flag_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  MenuFacts& f = app.ui.menu_facts;
  f.*Flag = !(f.*Flag);
  return json::Value(f.*Flag);
}

template <bool MenuFacts::*Flag>
std::optional<bool> view_flag_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.*Flag;
}

// The rulers' flag follows the preference as well.
Answer rulers_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  Answer a = view_flag_row<&MenuFacts::rulers>(app, ctx, id, params);
  const bool now = app.ui.menu_facts.rulers;
  if (app.session->prefs->units_and_rulers.show_rulers != now)
    app.session->edit_prefs([&](prefs::Preferences& p) { p.units_and_rulers.show_rulers = now; });
  return a;
}

// View > Snap To: "all" and "none" set the five flags; an item follows the flag rule ({"on":
// a Boolean} sets it, anything else inverts it) and answers its new value.
template <bool On>
Answer snap_all_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  app.ui.menu_facts.snap_to = SnapTo{On, On, On, On, On};
  return json::Value(On);
}

template <bool SnapTo::*Flag>
Answer snap_to_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  bool& flag = app.ui.menu_facts.snap_to.*Flag;
  const json::Value* on = params.find("on");
  const bool* given = on != nullptr ? on->if_bool() : nullptr;
  flag = given != nullptr ? *given : !flag;
  return json::Value(flag);
}

template <bool SnapTo::*Flag>
std::optional<bool> snap_to_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.snap_to.*Flag;
}

Answer unknown_snap_row(BrevantoApp&, ui::Context&, std::string_view, const json::Value&) {
  return fail("unknown Snap To item");
}

// View > Screen Mode: "cycle" takes the mode after the current one ("standard",
// "fullScreenWithMenuBar", "fullScreen", round again; a stored mode outside them gives the
// second), the others name theirs. The window shell enters the desktop's full screen for
// both full-screen modes and leaves it for the standard one.
constexpr std::string_view kScreenModePrefix = "view.screenMode.";
Answer set_screen_mode(BrevantoApp& app, ui::Context& ctx, std::string_view mode) {
  app.ui.screen_mode = std::string(mode);
  ctx.send_viewport_cmd(ui::viewport::Fullscreen{mode != kScreenModes[0]});
  return json::Value(json::Object{{"screenMode", app.ui.screen_mode}});
}

Answer screen_mode_cycle_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  const auto* at = std::ranges::find(kScreenModes, app.ui.screen_mode);
  at = at == kScreenModes.end() ? kScreenModes.begin() + 1
                                : kScreenModes.begin() + (at - kScreenModes.begin() + 1) % kScreenModes.size();
  return set_screen_mode(app, ctx, *at);
}

Answer screen_mode_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value&) {
  const auto* at = std::ranges::find(kScreenModes, after(id, kScreenModePrefix));
  if (at == kScreenModes.end()) return fail("unhandled " + std::string(id));
  return set_screen_mode(app, ctx, *at);
}


// ---- Enable rules -----------------------------------------------------------------------------

std::optional<bool> always_on(const BrevantoApp&, std::string_view) { return true; }

bool has_document(const BrevantoApp& app) { return app.session->active_state() != nullptr; }

std::optional<bool> with_document(const BrevantoApp& app, std::string_view) { return has_document(app); }

// The docking commands that change the layout, refused while the workspace is locked.
std::optional<bool> layout_unlocked(const BrevantoApp& app, std::string_view) {
  return !app.session->prefs->workspace_locked;
}



std::optional<bool> screen_mode_cycle_enabled(const BrevantoApp& app, std::string_view) {
  return !app.ui.menu_facts.editing_text;
}

// Paste is on while text is edited, while the engine has something to paste, or with a
// system clipboard to read.
std::optional<bool> paste_enabled(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.editing_text || app.session->is_enabled("edit.paste") ||
         bool(app.services.clipboard_reader);
}

// While a pen path is drawn Undo takes back its points.
std::optional<bool> pen_undo_enabled(const BrevantoApp& app, std::string_view) {
  if (app.ui.menu_facts.pen_points > 0) return true;
  return std::nullopt;
}

std::optional<bool> off(const BrevantoApp&, std::string_view) { return false; }

// Cut and Copy follow the text selection while text is edited; Select All is on then.
std::optional<bool> text_clip_enabled(const BrevantoApp& app, std::string_view) {
  const MenuFacts& f = app.ui.menu_facts;
  return f.editing_text ? std::optional<bool>(f.text_selected) : std::nullopt;
}

std::optional<bool> select_all_enabled(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.editing_text ? std::optional<bool>(true) : std::nullopt;
}

std::optional<bool> select_and_mask_enabled(const BrevantoApp& app, std::string_view) {
  return app.session->is_enabled("select.refineEdge");
}
std::optional<std::string> select_and_mask_reason(const BrevantoApp& app, std::string_view) {
  if (find("select.refineEdge") == nullptr) return not_built("Select and Mask");
  return app.session->disabled_reason_with("select.refineEdge", json::Value());
}
// Select and Mask opens its workspace on the active document, whatever the parameters: the
// filter dialog of "select.refineEdge" with its parameters at their defaults (and remembered
// values) and the live preview on; {"dialog": id}, or {"dialog": null} without a document.
ui_commands::Answer select_and_mask_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (find("select.refineEdge") == nullptr) return CommandResult(std::unexpected(not_built("Select and Mask")));
  const DocState* st = app.session->active_state();
  std::optional<json::Object> record = command_forms::form_record(select_mask_view::kCommand, true);
  if (st == nullptr || !record) return json::Value(json::Object{{"dialog", json::Value()}});
  // The output the command takes by default: the active layer's mask refined in place when
  // there is no selection, else the selection.
  const Document& doc = *st->doc;
  const Layer* layer = st->active_layer ? doc.layer(*st->active_layer) : nullptr;
  const bool mask = !doc.selection && layer != nullptr && layer->mask;
  record->insert_or_assign("output", json::Value(mask ? "layerMask" : "selection"));
  filter_dialog::seed_remembered(app, select_mask_view::kCommand, *record);
  record->insert_or_assign("__label", json::Value("Select and Mask"));
  // The workspace acts on the document it was opened on (dialogs::confirm refuses another).
  record->insert_or_assign("__doc", json::Value(doc.id.value));
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(*record))}});
}

// Image Size and Canvas Size, whose own dialogs are not built, ask for their values in the
// generic parameter form, seeded with the active document's size (and its resolution where
// the form has that field), so that OK with nothing changed leaves the image as it is.
// Image Size and Canvas Size without parameters open their dialog on the active document.
ui_commands::Answer document_size_form_row(BrevantoApp& app, ui::Context&, std::string_view id,
                                           const json::Value& params) {
  if (!no_params(params) || !sizing::is_sizing(id)) return std::nullopt;
  const std::optional<std::uint64_t> dialog = sizing::open(app, id);
  if (!dialog) return CommandResult(std::unexpected(std::string("no document")));
  return json::Value(json::Object{{"dialog", *dialog}});
}

std::optional<bool> new_from_clipboard_enabled(const BrevantoApp& app, std::string_view id) {
  return app.session->is_enabled(id) || bool(app.services.clipboard_reader);
}

std::optional<bool> transform_selection_enabled(const BrevantoApp& app, std::string_view id) {
  return !app.ui.transform && app.session->is_enabled(id);
}

// Chosen without parameters, Transform Selection puts a transform box on the selection's
// outline; the command itself (a move of the outline by "dx" and "dy", a matrix, a quad or
// a warp) runs as given.
ui_commands::Answer transform_selection_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  if (auto failure = transform_tool::begin_selection(app)) return CommandResult(std::unexpected(std::move(*failure)));
  return CommandResult(json::Value(json::Object{{"transform", record::to_value(*app.ui.transform)}}));
}

constexpr std::array<Tool, 18> kBrushTipTools{
    Tool::Brush,   Tool::Pencil,      Tool::MixerBrush, Tool::ColorReplacement, Tool::Eraser,
    Tool::BackgroundEraser, Tool::Remove, Tool::SpotHealing, Tool::Healing, Tool::CloneStamp,
    Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen, Tool::Smudge, Tool::Dodge,
    Tool::Burn, Tool::Sponge};

// The brush hardness steps are on for the tools with a brush tip.
std::optional<bool> brush_tip_enabled(const BrevantoApp& app, std::string_view) {
  return std::ranges::find(kBrushTipTools, app.ui.tool) != kBrushTipTools.end();
}

std::optional<bool> paste_in_place_enabled(const BrevantoApp& app, std::string_view id) {
  return app.session->is_enabled(id) || (bool(app.services.clipboard_reader) && has_document(app));
}

// ---- Checked states ---------------------------------------------------------------------------

std::optional<bool> theme_system_checked(const BrevantoApp& app, std::string_view) {
  return app.session->prefs->interface.appearance_mode == prefs::AppearanceMode::Auto;
}

// A named theme is checked while it is the current theme and the appearance does not follow
// the system; the theme value is the kind's index, and a name no kind answers to is off.
std::optional<bool> theme_checked(const BrevantoApp& app, std::string_view id) {
  if (app.session->prefs->interface.appearance_mode == prefs::AppearanceMode::Auto) return false;
  const std::optional<ThemeKind> kind = theme_kind_from_name(after(id, kThemePrefix));
  return kind.has_value() && static_cast<std::size_t>(*kind) == app.ui.theme;
}

template <bool MenuFacts::*Flag>
std::optional<bool> fact_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.*Flag;
}

// The engine keeps both switches: Image Assets per document, the slice lock per session.
std::optional<bool> image_assets_checked(const BrevantoApp& app, std::string_view) {
  return web_cmds::assets_on(*app.session);
}
std::optional<bool> lock_slices_checked(const BrevantoApp& app, std::string_view) {
  return slice_cmds::slices_locked(*app.session);
}


constexpr std::string_view kCharacterTab = "character";
constexpr std::string_view kParagraphTab = "paragraph";
template <const std::string_view* Tab>
std::optional<bool> styles_tab_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.type_styles_tab == *Tab;
}

std::optional<bool> isolate_checked(const BrevantoApp& app, std::string_view) {
  const DocState* d = app.session->active_state();
  return d != nullptr && !d->isolated.empty();
}

// The active document's proof view (off without a document).
template <bool color_cmds::ProofView::*Flag>
std::optional<bool> proof_view_checked(const BrevantoApp& app, std::string_view) {
  const DocState* d = app.session->active_state();
  if (d == nullptr) return false;
  return app.session->color->proof(d->doc->id).*Flag;
}

std::optional<bool> workspace_checked(const BrevantoApp& app, std::string_view id) {
  const std::optional<std::string_view> name = workspace_name(id);
  if (!name) return std::nullopt;
  return app.ui.menu_facts.workspace == *name;
}

template <std::size_t Mode>
std::optional<bool> screen_mode_is(const BrevantoApp& app, std::string_view) {
  return app.ui.screen_mode == kScreenModes[Mode];
}

// ---- The rows ---------------------------------------------------------------------------------

using dock::Group;
using ui_commands::kCheckedBeforePresets;
using ui_commands::kCheckedFirst;
using ui_commands::kEnabledBeforeModules;
using ui_commands::kEnabledFirst;
using ui_commands::kLive;
using ui_commands::kNotRecent;
using ui_commands::kOverDialogs;
using ui_commands::kAnswersView;
using ui_commands::ViewAnswer;
using ui_commands::kPanel;
using ui_commands::kSymmetryTool;
constexpr Match kExact = Match::Exact;
constexpr std::string_view kNoBrushTip = "the current tool has no brush tip";
constexpr Match kPrefix = Match::Prefix;
constexpr CommandRow kRows[] = {
    // Tools.
    {"tool.reset", tool_reset_row},
    {"tool.resetAll", tool_reset_all_row},
    {"ui.symmetryTransform", symmetry_transform_row, off, nullptr, kExact, kSymmetryTool},
    {"tools.increaseBrushHardness", nullptr, brush_tip_enabled, nullptr, kExact, 0, kNoBrushTip},
    {"tools.decreaseBrushHardness", nullptr, brush_tip_enabled, nullptr, kExact, 0, kNoBrushTip},
    // Layers.
    {"layer.delete", nullptr, nullptr, nullptr, kExact, ui_commands::kAsksFromTrash},
    // Help links, the colour forms and the proof presets.
    {"help.website", link_row, always_on},
    {"help.kestruneWebsite", link_row, always_on},
    {"help.reportIssue", link_row, always_on},
    {"help.discord", link_row, always_on},
    {"view.proofSetup.custom", proof_custom_row, with_document, nullptr, kExact, kLive},
    {"edit.assignProfile", colour_form_row<false>},
    {"edit.convertToProfile", colour_form_row<false>},
    {"view.proofSetup", colour_form_row<true>},
    {"view.proofSetup.monitorRgb", proof_preset_row, with_document, nullptr, kExact, kLive},
    {"view.proofSetup.internetStandardRgb", proof_preset_row, with_document, nullptr, kExact, kLive},
    {"view.proofSetup.workingCmyk", proof_preset_row, with_document, nullptr, kExact, kLive},
    {"view.proofColors", nullptr, nullptr, proof_view_checked<&color_cmds::ProofView::proof_colors_on>},
    {"view.gamutWarning", nullptr, nullptr, proof_view_checked<&color_cmds::ProofView::gamut_warning_on>},
    // The installed filter plug-ins.
    {"plugin.install", plugin_install_row},
    // Entries that ask in a form, and say what they did.
    {"image.duplicate", duplicate_row, nullptr, nullptr, kExact, ui_commands::kReportsWritten},
    {"layer.lockLayers", lock_layers_row, nullptr, nullptr, kExact, ui_commands::kReportsWritten},
    {"edit.definePattern", define_pattern_row, nullptr, nullptr, kExact, ui_commands::kReportsWritten},
    {"select.findLayers", find_layers_row},
    {"layer.renameLayer", rename_layer_row},
    {"image.variables.define", variables_define_row},
    {"image.variables.dataSets", variables_sets_row},
    {"image.applyDataSet", variables_sets_row},
    {plugin_ui::kFilterPrefix, plugin_row, nullptr, nullptr, kPrefix},
    // Panels that live in a dock group or a bar answer through their toggles (toggle_rows
    // below); the Brush Settings window's entries choose its tab first.
    {"window.panel.brushes", brushes_row, always_on, nullptr, kExact, kLive | kPanel},
    {"window.panel.brushSettings", brush_settings_row, always_on, nullptr, kExact, kLive | kPanel},
    // The panels of modules not built yet, and the docking commands (the Notes and
    // Measurement Log windows answer through the analysis module's rows, the Timeline
    // through the timeline module's).
    {"window.panel.glyphs", type_panels::invoke_row, nullptr, fact_checked<&MenuFacts::glyphs_panel>, kExact, kPanel},
    {"type.panels.glyphs", type_panels::invoke_row, nullptr, fact_checked<&MenuFacts::glyphs_panel>},
    {"window.panel.characterStyles", type_panels::invoke_row, nullptr, styles_tab_checked<&kCharacterTab>, kExact, kPanel},
    {"type.panels.characterStyles", type_panels::invoke_row, nullptr, styles_tab_checked<&kCharacterTab>},
    {"window.panel.paragraphStyles", type_panels::invoke_row, nullptr, styles_tab_checked<&kParagraphTab>, kExact, kPanel},
    {"type.panels.paragraphStyles", type_panels::invoke_row, nullptr, styles_tab_checked<&kParagraphTab>},
    {"window.panel.layout", nullptr, always_on, nullptr, kExact, kPanel},
    {"window.panel.activate", nullptr, always_on, nullptr, kExact, kPanel},
    {"window.panel.move", nullptr, layout_unlocked, nullptr, kExact, kPanel},
    {"window.panel.dock", nullptr, layout_unlocked, nullptr, kExact, kPanel},
    {"window.panel.group", nullptr, layout_unlocked, nullptr, kExact, kPanel},
    {"window.panel.float", nullptr, layout_unlocked, nullptr, kExact, kPanel},
    {"window.panel.close", nullptr, layout_unlocked, nullptr, kExact, kPanel},
    {"window.panel.", nullptr, nullptr, nullptr, kPrefix, kPanel},
    // The panel toggles come from the panel-flag table (toggle_rows below).
    {"window.toggle.", unknown_toggle_row, always_on, nullptr, kPrefix, kPanel},
    {"window.togglePanels", toggle_panels_row, always_on, toggle_panels_checked},
    // Workspaces.
    // The built-in workspaces' rows (their table: core/registry/workspace_ids.hpp); the other ids
    // of the family have exact rows of their own, which win.
    {"window.workspace.", workspace_row, always_on, workspace_checked, kPrefix, kLive},
    {"window.workspace.resetWorkspace", reset_workspace_row, always_on, nullptr, kExact, kLive},
    // Documents and their windows.
    {"window.nextDocument", step_document_row<true>, with_document},
    {"window.previousDocument", step_document_row<false>, with_document},
    {kDocumentPrefix, document_row, always_on, nullptr, kPrefix},
    {"window.newWindowForDocument", new_window_row, with_document},
    {"window.arrange.newWindowForDocument", new_window_row, with_document, nullptr, kExact, kLive},
    {"window.arrange.floatInWindow", new_window_row, with_document, nullptr, kExact, kLive},
    {"window.arrange.consolidateAllToTabs", consolidate_row, always_on, nullptr, kExact, kLive},
    {"window.arrange.tile", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.fourUp", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.sixUp", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.twoUpVertical", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.twoUpHorizontal", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.threeUpVertical", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.threeUpHorizontal", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.threeUpStacked", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.tileAllVertically", tiling_row, with_document, tiling_checked, kExact, kLive},
    {"window.arrange.tileAllHorizontally", tiling_row, with_document, tiling_checked, kExact, kLive},
    // Files.
    {"file.new", new_row},
    {"file.open", open_row, always_on},
    {"file.exit", exit_row, always_on},
    {kRecentPrefix, open_recent_row, always_on, nullptr, kPrefix},
    {"file.removeRecent", remove_recent_row, always_on},
    {"file.clearRecent", clear_recent_row, always_on},
    {"file.newFromClipboard", nullptr, new_from_clipboard_enabled, nullptr, kExact, ui_commands::kPastes},
    {"file.generate.imageAssets", nullptr, nullptr, image_assets_checked, kExact, kCheckedBeforePresets},
    {"edit.presets.migratePresets", migrate_presets_row},
    // The application.
    {kLanguagePrefix, language_row, nullptr, nullptr, kPrefix},
    {"help.about", about_row, always_on},
    {"help.systemInfo", system_info_row, always_on},
    {"edit.search", search_row, always_on, nullptr, kExact, kNotRecent},
    {"window.theme.toggle", theme_toggle_row, always_on},
    {"window.theme.system", theme_system_row, always_on, theme_system_checked, kExact, kCheckedFirst},
    {kThemePrefix, theme_row, always_on, theme_checked, kPrefix, kCheckedFirst},
    // Editing.
    {"edit.undo", undo_row, pen_undo_enabled, nullptr, kExact, kEnabledFirst | ui_commands::kAfterDocumentJobs},
    {"edit.redo", nullptr, nullptr, nullptr, kExact, ui_commands::kAfterDocumentJobs},
    {"edit.cut", type_tool::cut_row, text_clip_enabled, nullptr, kExact, ui_commands::kExportsClipboard},
    {"edit.copy", type_tool::copy_row, text_clip_enabled, nullptr, kExact, ui_commands::kExportsClipboard},
    {"edit.paste", paste_row, paste_enabled, nullptr, kExact, ui_commands::kPastes},
    {"edit.pasteSpecial.pasteInPlace", nullptr, paste_in_place_enabled, nullptr, kExact, ui_commands::kPastes},
    {"select.all", type_tool::select_all_row, select_all_enabled},
    {"select.selectAndMask", select_and_mask_row, select_and_mask_enabled},
    // The image's size.
    {"image.imageSize", document_size_form_row},
    {"image.canvasSize", document_size_form_row},
    {"select.transformSelection", transform_selection_row, transform_selection_enabled},
    {"select.isolateLayers", nullptr, nullptr, isolate_checked},
    {"path.toSelection", path_to_selection_row},
    // The view: zoom, flags, Snap To, screen modes.
    {"view.zoomIn", zoom_row, with_document, nullptr, kExact, kOverDialogs | kAnswersView, {}, ViewAnswer::ZoomIn},
    {"view.zoomOut", zoom_row, with_document, nullptr, kExact, kOverDialogs | kAnswersView, {}, ViewAnswer::ZoomOut},
    {"view.zoom", nullptr, with_document, nullptr, kPrefix},
    {"view.fitOnScreen", zoom_row, with_document, nullptr, kExact, kOverDialogs | kAnswersView, {},
     ViewAnswer::FitOnScreen},
    {"view.actualPixels", zoom_row, with_document, nullptr, kExact, kOverDialogs | kAnswersView, {},
     ViewAnswer::ActualPixels},
    {"view.lockSlices", nullptr, nullptr, lock_slices_checked, kExact, kCheckedBeforePresets},
    {"view.show.pixelGrid", view_flag_row<&MenuFacts::pixel_grid>, always_on, view_flag_checked<&MenuFacts::pixel_grid>,
     kExact, kLive},
    {"view.snap", view_flag_row<&MenuFacts::snap>, always_on, view_flag_checked<&MenuFacts::snap>},
    {"view.rulers", rulers_row, always_on, view_flag_checked<&MenuFacts::rulers>},
    {"view.show.grid", view_flag_row<&MenuFacts::grid>, always_on, view_flag_checked<&MenuFacts::grid>},
    {"view.lockGuides", view_flag_row<&MenuFacts::lock_guides>, always_on, view_flag_checked<&MenuFacts::lock_guides>},
    {"view.show.guides", view_flag_row<&MenuFacts::guides>, always_on, view_flag_checked<&MenuFacts::guides>},
    {"view.snapTo.all", snap_all_row<true>, always_on},
    {"view.snapTo.none", snap_all_row<false>, always_on},
    {"view.snapTo.guides", snap_to_row<&SnapTo::guides>, always_on, snap_to_checked<&SnapTo::guides>},
    {"view.snapTo.grid", snap_to_row<&SnapTo::grid>, always_on, snap_to_checked<&SnapTo::grid>},
    {"view.snapTo.layers", snap_to_row<&SnapTo::layers>, always_on, snap_to_checked<&SnapTo::layers>},
    {"view.snapTo.slices", snap_to_row<&SnapTo::slices>, always_on, snap_to_checked<&SnapTo::slices>},
    {"view.snapTo.documentBounds", snap_to_row<&SnapTo::document_bounds>, always_on,
     snap_to_checked<&SnapTo::document_bounds>},
    {"view.snapTo.", unknown_snap_row, always_on, nullptr, kPrefix},
    {"view.screenMode.cycle", screen_mode_cycle_row, screen_mode_cycle_enabled},
    {"view.screenMode.standard", screen_mode_row, always_on, screen_mode_is<0>, kExact, kLive},
    {"view.screenMode.fullScreenWithMenuBar", screen_mode_row, always_on, screen_mode_is<1>, kExact, kLive},
    {"view.screenMode.fullScreen", screen_mode_row, always_on, screen_mode_is<2>, kExact, kLive},
    {kScreenModePrefix, screen_mode_row, nullptr, nullptr, kPrefix},
};

}  // namespace menu_rows
}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return menu_rows::kRows; }

std::span<const ui_commands::CommandRow> toggle_rows() {
  using ui_commands::CommandRow;
  static std::deque<std::string> entries;  // the ids of the Window-menu entries below
  static const std::vector<CommandRow> rows = [] {
    std::vector<CommandRow> out;
    auto has_row = [](std::string_view id) {
      return std::ranges::find(menu_rows::kRows, id, &CommandRow::id) != std::end(menu_rows::kRows);
    };
    auto entry = [&](std::string_view panel) {
      std::string id = std::string(ui_panels::kEntryPrefix) + std::string(panel);
      if (has_row(id)) return;
      out.push_back({entries.emplace_back(std::move(id)), menu_rows::panel_alias_row, menu_rows::always_on, nullptr,
                     ui_commands::Match::Exact, ui_commands::kLive | ui_commands::kPanel});
    };
    for (const ui_panels::PanelDescriptor* panel : ui_panels::panel_registry().panels())
      if (!panel->toggle.empty()) entry(panel->id);
    for (const ui_panels::PanelFlag& flag : ui_panels::panel_flags()) {
      for (std::string_view panel : flag.entries)
        if (!panel.empty()) entry(panel);
      if (!flag.toggle.empty())
        out.push_back({flag.toggle, menu_rows::panel_toggle_row, menu_rows::always_on, menu_rows::panel_toggle_checked,
                       ui_commands::Match::Exact, ui_commands::kPanel});
    }
    return out;
  }();
  return rows;
}

std::optional<std::string> row_reason(const BrevantoApp& app, std::string_view id) {
  // The rows whose enable rule asks another command: the reason is that command's.
  struct ReasonRow {
    std::string_view id;
    std::optional<std::string> (*reason)(const BrevantoApp&, std::string_view);
  };
  static constexpr ReasonRow kReasons[] = {{"select.selectAndMask", menu_rows::select_and_mask_reason}};
  for (const ReasonRow& r : kReasons)
    if (r.id == id) return r.reason(app, id);
  return std::nullopt;
}

}  // namespace brevanto::interface::menus
