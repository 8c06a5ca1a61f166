#include "interface/menus/router.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/edit/clip.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/adjust_dialog/adjust_dialog.hpp"
#include "interface/canvas/paint.hpp"
#include "interface/canvas/pen.hpp"
#include "interface/canvas/view_xform.hpp"
#include "interface/dialogs/command_forms.hpp"
#include "interface/dock/dock.hpp"
#include "interface/document_area/document_area.hpp"
#include "interface/file_ui/file_ui.hpp"
#include "interface/export_dialog/export_dialog.hpp"
#include "interface/file_dialog.hpp"
#include "interface/file_open.hpp"
#include "interface/gpu_status/gpu_status.hpp"
#include "interface/i18n/lang.hpp"
#include "interface/menus/item_state.hpp"
#include "interface/menus/links.hpp"
#include "interface/menus/plugin_ui.hpp"
#include "interface/new_document/new_document.hpp"
#include "interface/recent_files/recent_files.hpp"
#include "interface/saving/saving.hpp"
#include "interface/prefs_ui/appearance.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/prefs_ui/family.hpp"
#include "interface/theme/theme.hpp"
#include "interface/tool_memory/tool_memory.hpp"
#include "interface/transform_tool/transform_tool.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::menus {

namespace {

using Answer = std::optional<CommandResult>;

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// The recent-command list's fixed key in the toolkit's memory.
ui::Id recent_key() { return ui::Id::from_salt("menus.recentCommands"); }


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

// The Preferences family opens its dialogs for the commands without parameters.
Answer prefs_family(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return prefs_ui::invoke(app, id, params);
}

// ---- 1. Early ids ---------------------------------------------------------------------

Answer early(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  // "ui.symmetryTransform" belongs to the symmetry tool, a pending crop to the crop tool
  // and a pen path to the pen tool: none of them is built, so those ids pass.
  if (id == "tool.reset") return reset_current_tool(app);
  if (id == "tool.resetAll") {
    const json::Value* c = params.find("confirmed");
    const bool confirmed = c != nullptr && c->if_bool() != nullptr && *c->if_bool();
    json::Value r = tool_reset::request(app, confirmed);
    if (json::Object* o = r.if_object(); o != nullptr && o->contains("dialog"))
      (*o)["confirmationPending"] = true;
    return r;
  }
  return std::nullopt;
}

// ---- 2. The dock's commands -------------------------------------------------------------

Answer panel_docking(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (!app.seams.panel_docking) return std::nullopt;
  return app.seams.panel_docking(app, id, params);
}

// ---- 3. Help links ------------------------------------------------------------------------

// The parameter form of a colour command that asks for a profile (Assign and Convert to
// Profile, Proof Setup from the active document's set-up), its choices by name.
std::optional<std::uint64_t> colour_form(BrevantoApp& app, std::string_view id) {
  return command_forms::open_parameters(app, id, [&](json::Object& record) {
    if (id == "view.proofSetup") command_forms::seed_proof_setup(app, record);
    command_forms::colour_labels(record);
  });
}

Answer help_links(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  if (const std::optional<std::string_view> url = links::url_for(id)) return links::open(app, *url);
  // "view.proofSetup.custom" opens the parameter dialog of "view.proofSetup".
  if (id == "view.proofSetup.custom") {
    const std::optional<std::uint64_t> dialog = colour_form(app, "view.proofSetup");
    return json::Value(json::Object{{"dialog", dialog ? json::Value(*dialog) : json::Value()}});
  }
  return std::nullopt;
}

// ---- 3b. The preset panels' Window menu entries ---------------------------------------------

Answer preset_menu(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return preset_panels::menu(app, id, params);
}

// ---- 4. The installed plug-ins -------------------------------------------------------------

Answer plugins(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return plugin_ui::menu(app, id, params);
}

// ---- 5. The Brush Settings window's tabs ----------------------------------------------------

Answer brush_panels(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  if (id == "window.panel.brushes") {
    app.ui.panels.brush_settings = true;
    app.ui.brush_settings_tab = BrushSettingsTab::Brushes;
    return json::Value();
  }
  // The settings tab is chosen, and the panel alias further down toggles the window.
  if (id == "window.panel.brushSettings") app.ui.brush_settings_tab = BrushSettingsTab::Settings;
  return std::nullopt;
}

// ---- 7-9. Proof presets, panel aliases, workspaces ------------------------------------------

Answer proof_presets(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::string_view> profile = proof_preset(id);
  if (!profile) return std::nullopt;
  CommandResult set = app.run("view.proofSetup", json::Object{{"profile", std::string(*profile)}});
  if (!set) return set;
  return app.run("view.proofColors", json::Object{{"on", true}});
}

Answer panel_aliases(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  const std::optional<std::string_view> alias = panel_alias(id);
  if (!alias) return std::nullopt;
  return invoke(app, ctx, *alias, params);
}

Answer workspaces(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::optional<std::string_view> name = workspace_name(id);
  if (!name) return std::nullopt;
  std::string& current = app.ui.menu_facts.workspace;
  if (id != "window.workspace.resetWorkspace") current = name->empty() ? "Essentials" : std::string(*name);
  apply_workspace(app);
  return json::Value(json::Object{{"workspace", current}});
}

// ---- 10. The interface's own ids ---------------------------------------------------------------

constexpr std::array<std::string_view, 12> kThemeNames{
    "pro",     "classic",    "adwaita",     "proLight",    "proMedium",    "breezeDark",
    "studio",  "studioLight", "adwaitaDark", "breezeLight", "proLightGray", "solarizedDark"};

Answer language(BrevantoApp& app, std::string_view code) {
  if (code != "auto") {
    const bool known = std::ranges::any_of(i18n::LANGUAGES, [&](const i18n::LangInfo& l) { return l.code == code; });
    if (!known) return fail("unknown UI language `" + std::string(code) + "`");
  }
  return app.run("prefs.set", json::Object{{"path", "interface.language"}, {"value", std::string(code)}});
}

Answer theme(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  const std::string_view name = id.substr(std::string_view("window.theme.").size());
  if (name == "toggle") {
    prefs_ui::cycle_appearance(app, ctx);
    return json::Value();
  }
  if (name == "system") {
    CommandResult r = app.run("prefs.set", json::Object{{"path", "interface.appearanceMode"}, {"value", "auto"}});
    if (!r) return r;
    prefs_ui::sync_appearance(app, ctx);
    return json::Value();
  }
  if (std::ranges::find(kThemeNames, name) == kThemeNames.end()) return std::nullopt;
  const std::optional<ThemeKind> kind = theme_kind_from_name(name);
  app.set_theme(ctx, kind ? static_cast<std::uint8_t>(*kind) : std::uint8_t{1});
  return json::Value();
}

Answer new_window(BrevantoApp& app) {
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

Answer file_ids(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  if (id == "file.new" && no_params(params))
    return json::Value(json::Object{
        {"dialog", app.ui.open_dialog(DialogKind::NewDocument, new_document_fields(app))}});
  if (id == "file.open") {
    if (const std::string* path = string_param(params, "path")) return open_path(app, *path);
    return file_dialog::open_dialog_file(app);
  }
  if (id == "file.exit") {
    // Through the window's close request, so that saves still writing are waited for.
    discard_ui::request_close(app, ctx);
    return json::Value();
  }
  constexpr std::string_view kRecent = "file.openRecent.";
  if (id.starts_with(kRecent)) {
    const std::vector<std::string>& recent = app.session->prefs->file_handling.recent_files;
    const std::optional<std::uint64_t> n = strict_unsigned(id.substr(kRecent.size()));
    if (!n || *n >= recent.size()) return fail("no such recent file");
    return open_path(app, recent[static_cast<std::size_t>(*n)]);
  }
  if (id == "file.removeRecent") {
    const std::string* path = string_param(params, "path");
    if (path == nullptr) return fail("file.removeRecent needs a \"path\"");
    recent_files::remove_recent(app, *path);
    return json::Value();
  }
  if (id == "file.clearRecent") {
    recent_files::clear_recent(app);
    return json::Value();
  }
  constexpr std::string_view kLanguage = "app.language.";
  if (id.starts_with(kLanguage)) return language(app, id.substr(kLanguage.size()));
  if (id == "file.export.exportAs") {
    std::expected<std::uint64_t, std::string> dialog = export_dialog::open(app);
    if (!dialog) return fail(std::move(dialog.error()));
    return json::Value(json::Object{{"dialog", *dialog}});
  }
  // The engine's Quick Export without a path (a shortcut or a script bound to it) takes the
  // menu entry's road: with "sameFolder" an existing file, the document's own among them,
  // is offered in the save dialog rather than written over.
  if (id == "file.export.quickExportAsPng" || (id == "file.export.quickExport" && string_param(params, "path") == nullptr))
    return export_dialog::quick_export_png(app);
  if (id == "help.about")
    return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::About, {})}});
  if (id == "help.systemInfo") {
    const std::uint64_t dialog = app.ui.open_dialog(DialogKind::About, json::Object{{"systemInfo", true}});
    return json::Value(json::Object{{"dialog", dialog}, {"info", gpu_status::system_info_json(app)}});
  }
  if (id == "edit.search") {
    app.ui.palette_open = !app.ui.palette_open;
    return json::Value();
  }
  if (id.starts_with("window.theme.")) return theme(app, ctx, id);
  if (id == "window.newWindowForDocument" || id == "window.arrange.newWindowForDocument" ||
      id == "window.arrange.floatInWindow")
    return new_window(app);
  if (id == "window.arrange.consolidateAllToTabs") {
    app.ui.windows.clear();
    app.canvas.options.arrangement = "tabs";
    return json::Value();
  }
  // The tiling arrangements lay the open documents out in cells of the document area.
  if (id.starts_with("window.arrange."))
    if (const char* t = document_area::tiling(id.substr(15))) {
      app.canvas.options.arrangement = t;
      return json::Value();
    }
  return std::nullopt;
}

// View > Snap To: "all" and "none" set the five flags; an item follows the flag rule ({"on":
// a Boolean} sets it, anything else inverts it) and answers its new value.
Answer snap_to_items(MenuFacts& f, std::string_view id, const json::Value& params) {
  if (!id.starts_with("view.snapTo.")) return std::nullopt;
  const std::string_view item = id.substr(12);
  SnapTo& t = f.snap_to;
  if (item == "all" || item == "none") {
    const bool on = item == "all";
    t = SnapTo{on, on, on, on, on};
    return json::Value(on);
  }
  bool* flag = item == "guides"           ? &t.guides
               : item == "grid"           ? &t.grid
               : item == "layers"         ? &t.layers
               : item == "slices"         ? &t.slices
               : item == "documentBounds" ? &t.document_bounds
                                          : nullptr;
  if (flag == nullptr) return fail("unknown Snap To item");
  const json::Value* on = params.find("on");
  const bool* given = on != nullptr ? on->if_bool() : nullptr;
  *flag = given != nullptr ? *given : !*flag;
  return json::Value(*flag);
}

Answer view_toggles(BrevantoApp& app, std::string_view id) {
  MenuFacts& f = app.ui.menu_facts;
  static constexpr std::array<std::pair<std::string_view, bool MenuFacts::*>, 6> kFlags{{
      {"view.show.pixelGrid", &MenuFacts::pixel_grid},
      {"view.snap", &MenuFacts::snap},
      {"view.rulers", &MenuFacts::rulers},
      {"view.show.grid", &MenuFacts::grid},
      {"view.lockGuides", &MenuFacts::lock_guides},
      {"view.show.guides", &MenuFacts::guides},
  }};
  for (const auto& [flag_id, member] : kFlags) {
    if (id != flag_id) continue;
    const bool now = !(f.*member);
    f.*member = now;
    if (id == "view.rulers" && app.session->prefs->units_and_rulers.show_rulers != now)
      app.session->edit_prefs([&](prefs::Preferences& p) { p.units_and_rulers.show_rulers = now; });
    return json::Value(now);
  }
  return std::nullopt;
}

// View > Screen Mode: "cycle" takes the mode after the current one ("standard",
// "fullScreenWithMenuBar", "fullScreen", round again; a stored mode outside them gives the
// second), the others name theirs. The window shell enters the desktop's full screen for
// both full-screen modes and leaves it for the standard one.
Answer screen_mode(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  constexpr std::string_view kPrefix = "view.screenMode.";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  const std::string_view name = id.substr(kPrefix.size());
  const auto* at = std::ranges::find(kScreenModes, name == "cycle" ? app.ui.screen_mode : name);
  if (name == "cycle")
    at = at == kScreenModes.end() ? kScreenModes.begin() + 1
                                  : kScreenModes.begin() + (at - kScreenModes.begin() + 1) % kScreenModes.size();
  if (at == kScreenModes.end()) return fail("unhandled " + std::string(id));
  app.ui.screen_mode = std::string(*at);
  ctx.send_viewport_cmd(ui::viewport::Fullscreen{*at != kScreenModes[0]});
  return json::Value(json::Object{{"screenMode", app.ui.screen_mode}});
}

Answer interface_ids(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  if (Answer a = file_ids(app, ctx, id, params)) return a;
  // While a pen path is drawn, Undo takes back its newest point (the document's history
  // only once the path is gone); Make Selection from Path first commits it, open, so that
  // the selection is made from the path just drawn.
  if (id == "edit.undo" && canvas::pen_tool::pen_undo_last_point(app)) return json::Value();
  if (id == "path.toSelection" && (!params.is_object() || params.find("name") == nullptr)) {
    const auto& pen = app.canvas.popups.pen;
    if (pen && pen->anchors.size() >= 2) canvas::pen_tool::pen_commit(app, false);
  }
  // The four zoom commands go straight to the application object.
  if (id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels")
    return app.run(id, params);
  // The menu ids that start a Free Transform session on the canvas.
  if (Answer a = transform_tool::menu_answer(app, id, params)) return a;
  // The type, text-editing and dialog answers of this step belong to modules that are not
  // built (their ids go on to the engine); the paste centring is below.
  if (id == "edit.paste" && no_params(params) && !app.ui.menu_facts.editing_text) {
    app.import_os_clipboard();
    app.skip_clipboard_import = true;
    json::Object p;
    const std::optional<std::size_t> active = app.session->active;
    if (active && *active < app.ui.views.size()) {
      const View& v = app.ui.views[*active];
      // The paste keeps its place when the program's own clipboard content came from a
      // part of the document that is in view; otherwise it lands in the view's centre.
      // What is in view is what the active view's rectangle (its cell when views are
      // tiled, inside the rulers) shows through its transform, turned views included.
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
  if ((id == "layer.exportAs" || id == "layer.quickExportAsPng") && no_params(params)) {
    const DocState* st = app.session->active_state();
    if (st == nullptr || !st->active_layer) return fail("no active layer");
    if (id == "layer.quickExportAsPng") return export_dialog::quick_export_layer_png(app, *st->active_layer);
    std::expected<std::uint64_t, std::string> dialog = export_dialog::open_layer(app, *st->active_layer);
    if (!dialog) return fail(std::move(dialog.error()));
    return json::Value(json::Object{{"dialog", *dialog}});
  }
  if (Answer a = snap_to_items(app.ui.menu_facts, id, params)) return a;
  if (Answer a = screen_mode(app, ctx, id)) return a;
  return view_toggles(app, id);
}

// ---- 12. Documents, panels, layer-style effects ------------------------------------------------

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

CommandResult activate(BrevantoApp& app, std::size_t index) {
  (void)app.session->set_active(index);
  return json::Value(json::Object{{"document", static_cast<std::uint64_t>(index)}});
}

Answer navigation(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  const std::size_t count = app.session->docs.size();
  if (id == "window.togglePanels") {
    toggle_panels(app.ui.panels);
    return json::Value();
  }
  if (id == "window.nextDocument" || id == "window.previousDocument") {
    if (count == 0) return fail("no document open");
    const std::size_t active = app.session->active.value_or(0);
    return activate(app, id == "window.nextDocument" ? (active + 1) % count : (active + count - 1) % count);
  }
  constexpr std::string_view kDocument = "window.document.";
  if (id.starts_with(kDocument)) {
    const std::optional<std::uint64_t> n = strict_unsigned(id.substr(kDocument.size()));
    if (!n || *n >= count) return fail("no such document");
    return activate(app, static_cast<std::size_t>(*n));
  }
  constexpr std::string_view kToggle = "window.toggle.";
  if (id.starts_with(kToggle)) {
    // A dock group's toggle hides the group while it shows expanded, and otherwise
    // reveals it (shown, expanded, its selected tab unhidden); the other toggles invert
    // their panel.
    const std::string_view key = id.substr(kToggle.size());
    Panels& p = app.ui.panels;
    if (const auto g = dock::from_key(key); g && g != dock::Group::Character) {
      if (dock::shown(p, *g) && !app.ui.dock_layout.is_collapsed(*g))
        dock::shown(p, *g) = false;
      else
        dock::reveal(app, *g);
      if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
      return json::Value();
    }
    static constexpr std::array<std::pair<std::string_view, bool Panels::*>, 9> kKeys{{
        {"dock", &Panels::dock},
        {"color", &Panels::color},
        {"layers", &Panels::layers},
        {"history", &Panels::history},
        {"toolbar", &Panels::toolbar},
        {"options", &Panels::options_bar},
        {"navigator", &Panels::navigator},
        {"properties", &Panels::properties},
        {"brushSettings", &Panels::brush_settings},
    }};
    for (const auto& [name, member] : kKeys)
      if (key == name) {
        p.*member = !(p.*member);
        if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
        return json::Value();
      }
    return fail("unknown panel in " + std::string(id));
  }
  return std::nullopt;
}

// The commands' own dialogs, for commands chosen without parameters: the modal adjustment
// dialog of the adjustments with an editor, else the generic parameter form
// (command_forms::open).
Answer command_dialogs(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (no_params(params) && adjust_dialog::has_dialog(id))
    if (const std::optional<std::uint64_t> dialog = adjust_dialog::open(app, id))
      return json::Value(json::Object{{"dialog", *dialog}});
  // Assign, Convert to Profile and Proof Setup ask for their profile in their form; while
  // disabled (no document) they go on to the engine, which says why.
  if (no_params(params) && (id == "edit.assignProfile" || id == "edit.convertToProfile" || id == "view.proofSetup") &&
      app.session->is_enabled(id))
    if (const std::optional<std::uint64_t> dialog = colour_form(app, id))
      return json::Value(json::Object{{"dialog", *dialog}});
  return command_forms::open(app, id, params);
}

// The File menu's dialogs (file_ui::invoke): a form, Print Settings, Save for Web or the
// script pick, or the command goes on.
Answer file_dialogs(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return file_ui::invoke(app, id, params);
}

// The command front end: a command that needs a file, chosen without parameters, asks for
// it in the file dialog instead of going to the engine. Of its commands Save a Copy and
// Migrate Presets are built; the others go on.
Answer command_front(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (id == "file.saveACopy" && no_params(params)) return saving::save_a_copy(app);
  if (id == "edit.presets.migratePresets" && no_params(params))
    return file_dialog::pick_open_path(app, [](BrevantoApp& a, const std::string& path) {
      return a.run("edit.presets.migratePresets", json::Value(json::Object{{"path", json::Value(path)}}));
    });
  return std::nullopt;
}

}  // namespace

// The order of the routing. Rows without an answer are the modules not built yet.
const RouteTable ROUTES{{
    {"early ids", early},
    {"panel docking", panel_docking},
    {"help links", help_links},
    {"analysis_ui", nullptr},
    {"workspace_ui", nullptr},
    {"preset_panels", preset_menu},
    {"type_panels_ui", nullptr},
    {"variables_ui", nullptr},
    {"timeline_ui", nullptr},
    {"plugin_ui", plugins},
    {"brush panels", brush_panels},
    {"prefs_ui", prefs_family},
    {"file_ui", file_dialogs},
    {"view_cmds", command_front},
    {"distort_ui", nullptr},
    {"camera_raw_ui", nullptr},
    {"wide_angle_ui", nullptr},
    {"proof presets", proof_presets},
    {"panel aliases", panel_aliases},
    {"workspaces", workspaces},
    {"interface ids", interface_ids},
    {"command dialogs", command_dialogs},
    {"navigation", navigation},
}};

bool no_params(const json::Value& params) {
  const json::Object* o = params.if_object();
  return o == nullptr || o->empty();
}

void record_recent(ui::Context& ctx, std::string_view id) {
  std::vector<std::string>& list = ctx.memory().temp_or_default<std::vector<std::string>>(recent_key());
  std::erase(list, id);
  list.insert(list.begin(), std::string(id));
  if (list.size() > kRecentCommandLimit) list.resize(kRecentCommandLimit);
}

std::vector<std::string> recent_commands(ui::Context& ctx) {
  if (const auto* list = ctx.memory().get_temp<std::vector<std::string>>(recent_key())) return *list;
  return {};
}

CommandResult invoke(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  // 1. The automation command gate.
  if (app.automation_input && app.services.command_gate)
    if (std::optional<std::string> refusal = app.services.command_gate(id, params)) return fail(std::move(*refusal));
  // 2. The unsaved-changes guard: a command it takes over does not run.
  if (discard_ui::intercept(app, id, params)) return json::Value();
  // 3.
  CommandResult r = invoke_unguarded(app, ctx, id, std::move(params));
  if (!r) return r;
  // 4.
  if (id != "edit.search") record_recent(ctx, id);
  return r;
}

CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  return invoke_unguarded(app, ctx, id, std::move(params), ROUTES);
}

CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params,
                               const RouteTable& routes) {
  for (const RouteStep& step : routes) {
    if (step.answer == nullptr) continue;
    if (Answer a = step.answer(app, ctx, id, params)) return std::move(*a);
  }
  // 13. Everything else, with the parameters unchanged.
  return app.run(id, std::move(params));
}

CommandResult open_path(BrevantoApp& app, const std::string& path) {
  if (std::optional<std::string> failure = file_open::open_path(app, path)) return fail(std::move(*failure));
  // An open runs as a job: its warnings arrive with the job's end.
  return json::Value(json::Object{{"warnings", json::Array{}}});
}

std::string_view alt_click(std::string_view id, bool alt) {
  if (!alt) return id;
  if (id == "layer.mergeDown" || id == "layer.mergeLayers") return "layer.stampDown";
  if (id == "layer.mergeVisible") return "layer.stampVisible";
  return id;
}

void apply_workspace(BrevantoApp& app) {
  // 1. Saved custom workspaces belong to the workspace module, which is not built.
  // 2. The built-in layout: of the dock layout only the tabs exist so far.
  app.ui.dock_tabs = DockTabs{};
  // 3.
  struct Layout {
    std::string_view name;
    bool history, properties, color, navigator, character, timeline;
  };
  static constexpr std::array<Layout, 6> kLayouts{{
      {"Essentials", false, true, true, false, false, false},
      {"Photography", true, true, false, true, false, false},
      {"Painting", false, false, true, false, false, false},
      {"Pixel Art", false, false, true, true, false, false},
      {"Graphic and Web", false, true, false, false, true, false},
      {"Motion", false, true, false, false, false, true},
  }};
  const std::string& name = app.ui.menu_facts.workspace;
  const Layout* l = &kLayouts[0];
  for (const Layout& row : kLayouts)
    if (row.name == name) l = &row;
  Panels& p = app.ui.panels;
  p.layers = true;
  p.history = l->history;
  p.properties = l->properties;
  p.color = l->color;
  p.navigator = l->navigator;
  p.character = l->character;
  app.ui.timeline_open = l->timeline;
  if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
}

json::Value reset_current_tool(BrevantoApp& app) {
  const Tool tool = app.ui.tool;
  reset_tool_options(app.ui.tool_options, tool);
  if (is_selection_tool(tool)) app.ui.selection_mode = 0;
  if (is_brush_tool(tool) || tool == Tool::QuickSelection) {
    std::erase_if(app.ui.tool_brushes, [&](const auto& entry) { return entry.first == tool; });
    tool_reset::reset_session_brush(app);
  }
  return json::Object{{"reset", std::string(label(tool))}};
}

}  // namespace brevanto::interface::menus
