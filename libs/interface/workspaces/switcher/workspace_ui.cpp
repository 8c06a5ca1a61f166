/*
 * Serves the commands of the workspace menu, the custom pixel aspect ratios, the Show toggles, the
 * Modifier Keys window and the small shell dialogs. The table at the end maps command ids to row
 * handlers, and several handlers open a dialog when called without parameters and do the work when
 * called with them. A dialog's confirmation therefore turns its state back into a command with
 * parameters and sends it round the same menu path. The current workspace, the pixel aspect choice
 * and the toggles live in `app.ui.menu_facts`, while saved workspaces and the lock live in the
 * preferences and change only through `edit_prefs`. Applying a saved workspace looks it up by the
 * current name, so that name has to be set first.
 */
#include "interface/workspaces/switcher/workspace_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/name_bound.hpp"
#include "base/record.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/customization.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/tab_strip/par_choice.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/core/registry/dock_doors.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface::workspace_ui {

namespace {

using ui_commands::Answer;
using ui_commands::CommandRow;

// Wraps the text as the error side of a CommandResult, so a command can refuse with one `return
// fail(...)`.
CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// The parameters of the commands, each read through its record: a missing key, or a value
// of another JSON type, leaves the field unset (or false).
struct NameParams {
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
  }
};
struct NewWorkspaceParams {
  std::optional<std::string> name;
  bool keyboard_shortcuts = false, menus = false, toolbar = false;  // only JSON true asks
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
    v.opt("keyboardShortcuts", self.keyboard_shortcuts);
    v.opt("menus", self.menus);
    v.opt("toolbar", self.toolbar);
  }
};
struct LockParams {
  // Optional, so that an absent key can mean "toggle" while an explicit false means "unlock".
  std::optional<bool> on;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("on", self.on);
  }
};
struct CustomParParams {
  // The trailing underscore is only there because `delete` is a C++ keyword; the JSON key has
  // none.
  std::optional<std::string> delete_, select, name;
  std::optional<double> ratio;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("delete", self.delete_);
    v.opt("select", self.select);
    v.opt("name", self.name);
    v.opt("ratio", self.ratio);
  }
};
struct ModifierKeysParams {
  // Optional, because modifier_keys treats an absent key differently from false: an absent `show`
  // toggles the window and an absent modifier keeps its state.
  std::optional<bool> show, shift, command, alt;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("show", self.show);
    v.opt("shift", self.shift);
    v.opt("command", self.command);
    v.opt("alt", self.alt);
  }
};

template <class P>
P read_workspace_params(const json::Value& params) {
  return commands::read_keys<P>(params);
}

// The shortcut map as the preference stores it: an object of texts.
std::optional<prefs::TextMap> text_map(const json::Value& v) {
  const json::Object* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  prefs::TextMap out;
  for (const auto& [k, value] : *o) {
    const std::string* s = value.if_string();
    // One value that is not text rejects the whole map, so a caller never replaces the shortcuts
    // with half of a damaged set.
    if (s == nullptr) return std::nullopt;
    out.emplace(k, *s);
  }
  return out;
}

// The thirteen Show toggles, by their keys in sorted order.
struct ShowItem {
  std::string_view key;
  // Returns a reference, so the same accessor serves show_object for reading and show_extras for
  // writing. The captureless lambdas below convert to this plain function pointer, which lets the
  // table be constexpr.
  bool& (*flag)(MenuFacts&);
};
// The size is spelled out and has to match the entries: with fewer entries than the size, the rest
// would hold null `flag` pointers that the loops over the table would call. Eleven toggles sit in
// `view`; `pixel_grid` and `smart_guides` sit directly in MenuFacts.
constexpr std::array<ShowItem, 13> kShow{{
    {"artboard_guides", [](MenuFacts& f) -> bool& { return f.view.artboard_guides; }},
    {"brush_preview", [](MenuFacts& f) -> bool& { return f.view.brush_preview; }},
    {"canvas_guides", [](MenuFacts& f) -> bool& { return f.view.canvas_guides; }},
    {"count", [](MenuFacts& f) -> bool& { return f.view.count; }},
    {"edit_pins", [](MenuFacts& f) -> bool& { return f.view.edit_pins; }},
    {"layer_edges", [](MenuFacts& f) -> bool& { return f.view.layer_edges; }},
    {"mesh", [](MenuFacts& f) -> bool& { return f.view.mesh; }},
    {"notes", [](MenuFacts& f) -> bool& { return f.view.notes; }},
    {"pixel_grid", [](MenuFacts& f) -> bool& { return f.pixel_grid; }},
    {"selection_edges", [](MenuFacts& f) -> bool& { return f.view.selection_edges; }},
    {"slices", [](MenuFacts& f) -> bool& { return f.view.slices; }},
    {"smart_guides", [](MenuFacts& f) -> bool& { return f.smart_guides; }},
    {"target_path", [](MenuFacts& f) -> bool& { return f.view.target_path; }},
}};

// The counterpart of text_map: what this writes under a workspace's "shortcuts", text_map reads
// back in apply_custom.
json::Value texts_value(const prefs::TextMap& m) {
  json::Object out;
  for (const auto& [k, v] : m) out.emplace(k, v);
  return json::Value(std::move(out));
}

std::string show_keys() {
  std::string out;
  // The bar goes in front of each key but the first, giving "artboard_guides|brush_preview|..."
  // for the error text of show_extras.
  for (const ShowItem& s : kShow) out += (out.empty() ? "" : "|") + std::string(s.key);
  return out;
}

}  // namespace

bool built_in(std::string_view name) { return built_in_named(name) != nullptr; }

CommandResult select(BrevantoApp& app, const json::Value& params) {
  const std::optional<std::string> name = read_workspace_params<NameParams>(params).name;
  if (!name) return fail("pass `name`");
  // Built-in names are looked up first, so a saved entry with the same name could not be reached
  // from here; new_workspace refuses such names for that reason to hold no surprise.
  if (built_in(*name)) {
    app.ui.menu_facts.workspace = *name;
    menu_doors::apply_workspace(app);
  } else if (app.session->prefs->workspaces.contains(*name)) {
    // Has to come before apply_custom, which takes no name and finds the workspace through this
    // field.
    app.ui.menu_facts.workspace = *name;
    apply_custom(app);
  } else {
    return fail("no workspace \"" + *name + "\"");
  }
  return json::Value(json::Object{{"workspace", *name}});
}

bool apply_custom(BrevantoApp& app) {
  const auto& saved = app.session->prefs->workspaces;
  const auto it = saved.find(app.ui.menu_facts.workspace);
  if (it == saved.end()) return false;
  const json::Value ws = it->second;  // a copy: the preferences may change below
  // Drops the layout of the previous workspace before the saved arrangement is put in place.
  app.ui.dock_layout = dock::DockLayout{};
  dock_doors::apply(app, ws);
  // These three pointers lead into the local copy `ws`, not into the preferences, so they stay
  // valid while the edit below replaces parts of the preferences.
  const json::Value* shortcuts = ws.find("shortcuts");
  const json::Value* menus = ws.find("menus");
  const json::Value* toolbar = ws.find("toolbar");
  // A workspace saved without any customisation ends here and causes no preferences edit; the
  // user's current shortcuts, menus and toolbar stay as they are.
  if (shortcuts == nullptr && menus == nullptr && toolbar == nullptr) return true;
  app.session->edit_prefs([&](prefs::Preferences& p) {
    // Each part is decoded on its own. One that is present but unreadable is skipped and leaves
    // the user's present setting, while the other parts still apply.
    if (shortcuts != nullptr)
      if (auto m = text_map(*shortcuts)) p.shortcuts = std::move(*m);
    if (menus != nullptr)
      if (auto m = prefs::MenuCustomization::deserialize(*menus)) p.menus = std::move(*m);
    if (toolbar != nullptr)
      if (auto t = prefs::ToolbarCustomization::deserialize(*toolbar)) p.toolbar = std::move(*t);
  });
  return true;
}

CommandResult new_workspace(BrevantoApp& app, const json::Value& params) {
  const NewWorkspaceParams asked = read_workspace_params<NewWorkspaceParams>(params);
  // Trimmed before the checks, so a name of blanks counts as empty and a built-in name with spaces
  // around it is still recognised as built in.
  const std::string name = asked.name ? std::string(utf8::trim_white_space(*asked.name)) : std::string();
  if (name.empty()) return fail("a workspace needs a name");
  if (auto too_long = long_name_error("name", name)) return fail(std::move(*too_long));
  if (built_in(name)) return fail("\"" + name + "\" is a built-in workspace");
  json::Value arrangement = dock_doors::arrangement(app);
  json::Object ws;
  // Copies only the listed keys and skips those the arrangement lacks; anything else in it is not
  // stored with the workspace. A new part of the arrangement has to be added to this list to be
  // saved.
  if (json::Object* a = arrangement.if_object())
    for (std::string_view key : {"dock", "dockTabs", "docking", "dockingCollapsed", "dockingHidden", "panels",
                                 "timelineOpen"})
      if (json::Value* v = a->contains(key) ? &a->find(key)->second : nullptr) ws.emplace(std::string(key), *v);
  if (auto panels = ws.find("panels"); panels != ws.end())
    if (json::Object* o = panels->second.if_object()) {
      // Edits the copy inside `ws`, so the saved workspace says nothing about these two panels.
      o->erase("rail");
      o->erase("menu_bar");
    }
  const prefs::Preferences& p = *app.session->prefs;
  if (asked.keyboard_shortcuts) ws.emplace("shortcuts", texts_value(p.shortcuts));
  // The shape written here, and for the toolbar below, is what the `deserialize` calls in
  // apply_custom get to read; a renamed key has to change on both sides.
  if (asked.menus)
    ws.emplace("menus", json::Object{{"hidden", record::to_value(p.menus.hidden)}, {"colors", texts_value(p.menus.colors)}});
  if (asked.toolbar)
    ws.emplace("toolbar",
               json::Object{{"hidden", record::to_value(p.toolbar.hidden)}, {"order", record::to_value(p.toolbar.order)}});
  // Read before the edit. Afterwards the name is in the map either way, and a new workspace would
  // be reported as replaced too.
  const bool replaced = p.workspaces.contains(name);
  // The callback moves `ws` away, so it can deliver the workspace only once and `ws` must not be
  // used after it.
  app.session->edit_prefs([&](prefs::Preferences& q) { q.workspaces.insert_or_assign(name, json::Value(std::move(ws))); });
  // The saved arrangement was taken from the screen as it stands, so the workspace becomes current
  // by name alone, without a call to apply_custom.
  app.ui.menu_facts.workspace = name;
  return json::Value(json::Object{{"workspace", name}, {"replaced", replaced}});
}

CommandResult delete_workspace(BrevantoApp& app, const json::Value& params) {
  const std::optional<std::string> name = read_workspace_params<NameParams>(params).name;
  if (!name) return fail("pass `name`");
  // The name is matched as given, without the trimming that new_workspace does. A built-in name
  // normally ends here as well, since new_workspace does not let one into the map.
  if (!app.session->prefs->workspaces.contains(*name)) return fail("no saved workspace \"" + *name + "\"");
  // Keeps the current name from pointing at an entry that is gone, for which apply_custom would
  // find nothing to apply.
  if (*name == app.ui.menu_facts.workspace)
    return fail("\"" + *name + "\" is the current workspace; switch to another first");
  const std::string gone = *name;
  app.session->edit_prefs([&](prefs::Preferences& p) { p.workspaces.erase(gone); });
  return json::Value(json::Object{{"deleted", gone}});
}

CommandResult lock(BrevantoApp& app, const json::Value& params) {
  // Without a readable `on` the lock flips: a locked workspace given no parameters becomes
  // unlocked. A value of another type, such as {"on": 1}, reads as unset and flips it too.
  const bool on = read_workspace_params<LockParams>(params).on.value_or(!app.session->prefs->workspace_locked);
  app.session->edit_prefs([&](prefs::Preferences& p) { p.workspace_locked = on; });
  return json::Value(json::Object{{"locked", on}});
}

// Tries the three forms in a fixed order, delete, then select, then add or change. With {"delete":
// "a", "name": "b", "ratio": 2} only the deletion happens and the other keys are ignored.
CommandResult custom_par(BrevantoApp& app, const json::Value& params) {
  auto& list = app.ui.shell.custom_pars;
  std::string& choice = app.ui.menu_facts.pixel_aspect;
  const auto missing = [](const std::string& name) { return fail("no custom pixel aspect ratio \"" + name + "\""); };
  const CustomParParams asked = read_workspace_params<CustomParParams>(params);
  if (const std::optional<std::string>& gone = asked.delete_) {
    // The choice falls back to square only when it is the deleted entry's own choice: a
    // suffix test would reset the choice "custom:2:a:b" when "b" goes.
    bool current = false, removed = false;
    // Only looks, before anything is erased: the choice has to be compared with the entry's ratio
    // and name while the entry still exists, and an unknown name must leave the list untouched.
    for (const CustomPar& c : list)
      if (c.name == *gone) {
        removed = true;
        current = current || choice == par_choice::custom(c.ratio, c.name);
      }
    if (!removed) return missing(*gone);
    std::erase_if(list, [&](const CustomPar& c) { return c.name == *gone; });
    if (current) choice = std::string(par_choice::kSquare);
    return json::Value(json::Object{{"deleted", *gone}});
  }
  if (const std::optional<std::string>& pick = asked.select) {
    const auto it = std::ranges::find(list, *pick, &CustomPar::name);
    if (it == list.end()) return missing(*pick);
    // The choice is built from the stored entry, so a `ratio` passed along with `select` has no
    // effect.
    choice = par_choice::custom(it->ratio, it->name);
    return json::Value(json::Object{{"pixelAspectRatio", static_cast<double>(it->ratio)}, {"name", it->name}});
  }
  const std::string name = asked.name ? std::string(utf8::trim_white_space(*asked.name)) : std::string();
  if (name.empty()) return fail("pass `name`");
  if (auto too_long = long_name_error("name", name)) return fail(std::move(*too_long));
  if (!asked.ratio) return fail("pass `ratio`");
  const double wide = *asked.ratio;
  // Compared as 32-bit values: 10.0000001 rounds to 10 and is accepted. A value beyond the
  // float range is refused before the conversion.
  const float ratio = std::isfinite(wide) && std::fabs(wide) < 1.0e30 ? static_cast<float>(wide) : -1.0f;
  // Written as a negated range test on 32-bit values. A `ratio` of 0.1 converts to exactly 0.1f
  // and passes, whereas the double 0.1 is slightly smaller than 0.1f and would fail. NaN,
  // infinities and huge values arrive as -1 and are refused here with the same text.
  if (!(ratio >= 0.1f && ratio <= 10.0f)) return fail("the ratio must be between 0.100 and 10.000");
  // Names are unique in what this adds: a known name gets the new ratio and keeps its place in the
  // list, a new one goes to the end.
  if (auto it = std::ranges::find(list, name, &CustomPar::name); it != list.end())
    it->ratio = ratio;
  else
    list.push_back(CustomPar{name, ratio});
  // The choice text contains the ratio, so it is rebuilt even when the entry was already chosen;
  // otherwise it would still carry the old number and the delete branch would no longer recognise
  // it.
  choice = par_choice::custom(ratio, name);
  return json::Value(json::Object{{"pixelAspectRatio", static_cast<double>(ratio)}, {"name", name}});
}

json::Object show_object(const BrevantoApp& app) {
  // The accessors in kShow take a mutable MenuFacts because show_extras writes through them; here
  // the flags are only copied into the object.
  MenuFacts& facts = const_cast<MenuFacts&>(app.ui.menu_facts);  // read only
  json::Object out;
  for (const ShowItem& s : kShow) out.emplace(std::string(s.key), s.flag(facts));
  return out;
}

CommandResult show_extras(BrevantoApp& app, const json::Value& params) {
  // Works on a copy of all the toggles. The given keys are checked and merged into it first, and
  // the real flags are written only after the whole input has passed, so one bad key changes
  // nothing.
  json::Object now = show_object(app);
  if (const json::Object* given = params.if_object())
    for (const auto& [key, value] : *given) {
      const auto at = now.find(key);
      // A known key whose value is not a bool is refused with the same text as an unknown key.
      if (at == now.end() || value.if_bool() == nullptr)
        return fail("unknown Show item `" + key + "` (" + show_keys() + ")");
      at->second = value;
    }
  // Neither `at` nor the dereference can fail: the object was built from this same table, and the
  // loop above lets only bools replace its values.
  for (const ShowItem& s : kShow) s.flag(app.ui.menu_facts) = *now.at(std::string(s.key)).if_bool();
  return json::Value(std::move(now));
}

CommandResult modifier_keys(BrevantoApp& app, const json::Value& params) {
  bool& visible = app.ui.menu_facts.modifier_keys_panel;
  canvas::Latched& latched = app.canvas.tools.latched;
  const ModifierKeysParams asked = read_workspace_params<ModifierKeysParams>(params);
  // An absent `show` toggles the window even when other keys are given: {"shift": true} with the
  // window closed latches shift and also opens it. A caller that wants to leave the window alone
  // has to pass its present state.
  visible = asked.show.value_or(!visible);
  latched.shift = asked.shift.value_or(latched.shift);
  latched.cmd = asked.command.value_or(latched.cmd);
  latched.alt = asked.alt.value_or(latched.alt);
  return json::Value(
      json::Object{{"visible", visible}, {"shift", latched.shift}, {"command", latched.cmd}, {"alt", latched.alt}});
}

CommandResult open(BrevantoApp& app, std::string_view kind, const json::Value& state) {
  const json::Object* o = state.if_object();
  // The state is copied into the slot, and one that is not an object becomes an empty one. The
  // kind is not checked here; confirm reports an unknown one.
  app.ui.shell.dialog = std::pair{std::string(kind), o != nullptr ? *o : json::Object{}};
  return json::Value(json::Object{{"dialog", std::string(kind)}});
}

std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view kind, const json::Object& state) {
  const auto get = [&](std::string_view key) {
    const auto it = state.find(key);
    // A key the state lacks is passed on as a default Value, leaving it to the command to judge
    // the parameter.
    return it != state.end() ? it->second : json::Value();
  };
  if (kind == "newWorkspace") return std::pair{std::string("window.workspace.newWorkspace"), json::Value(state)};
  if (kind == "deleteWorkspace")
    return std::pair{std::string("window.workspace.deleteWorkspace"), json::Value(json::Object{{"name", get("name")}})};
  // Picks out just the two entries, so a stray "delete" or "select" in the state cannot turn the
  // confirmation into another form of custom_par.
  if (kind == "customPar")
    return std::pair{std::string("view.pixelAspectRatio.custom"),
                     json::Value(json::Object{{"name", get("name")}, {"ratio", get("ratio")}})};
  if (kind == "preview32") return std::pair{std::string("view.thirtyTwoBitPreviewOptions"), json::Value(state)};
  if (kind == "extrasOptions") return std::pair{std::string("view.show.showExtrasOptions"), json::Value(state)};
  return std::nullopt;
}

CommandResult confirm(BrevantoApp& app, ui::Context& ctx) {
  if (!app.ui.shell.dialog) return fail("no dialog is open");
  // Copies the kind and state out of the slot, because the command run below gets the whole app
  // and may change the slot while these are still in use.
  const auto [kind, state] = *app.ui.shell.dialog;
  const auto command = dialog_command(kind, state);
  if (!command) return fail("unknown dialog `" + kind + "`");
  CommandResult r = menu_doors::invoke(app, ctx, command->first, command->second);
  // Emptied only on success, so after an error the user's entries are still there to correct.
  if (r) app.ui.shell.dialog.reset();
  return r;
}

namespace {

// The 32-bit preview settings of the active document as the dialog starts from them.
json::Value preview_state(const BrevantoApp& app) {
  // Needs an active document, since `st` is dereferenced unchecked; preview_row tests for one
  // before calling.
  const DocState* st = app.session->active_state();
  color_cmds::HdrPreview hp;
  // A document without stored settings keeps the defaults of HdrPreview.
  if (const auto it = app.session->color->hdr_previews.find(st->doc->id); it != app.session->color->hdr_previews.end())
    hp = it->second;
  // Any method other than "highlightCompression" is shown as "exposureGamma", so the dialog starts
  // with one of two known values.
  return json::Object{{"method", hp.method == "highlightCompression" ? "highlightCompression" : "exposureGamma"},
                      {"exposure", static_cast<double>(hp.exposure)},
                      {"gamma", static_cast<double>(hp.gamma)}};
}

Answer select_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) { return select(app, p); }
Answer new_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  // The same id serves both steps: the bare command opens the dialog, and the dialog's
  // confirmation comes back with the state as parameters and reaches new_workspace.
  if (ui_commands::no_params(p))
    return open(app, "newWorkspace",
                json::Object{{"name", ""}, {"keyboardShortcuts", false}, {"menus", false}, {"toolbar", false}});
  return new_workspace(app, p);
}
Answer delete_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  if (ui_commands::no_params(p)) {
    const auto& saved = app.session->prefs->workspaces;
    // Proposes the first saved workspace in map order, which may be the current one;
    // delete_workspace then refuses it.
    return open(app, "deleteWorkspace", json::Object{{"name", saved.empty() ? std::string() : saved.begin()->first}});
  }
  return delete_workspace(app, p);
}
// A saved workspace's row of Window › Workspace: selects it by the name after the prefix.
Answer saved_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) {
  if (!id.starts_with(kSavedPrefix)) return std::nullopt;
  // Everything after the prefix is the name, passed on unchanged, so select can still answer that
  // no such workspace exists.
  return select(app, json::Object{{"name", std::string(id.substr(kSavedPrefix.size()))}});
}
Answer lock_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) { return lock(app, p); }
Answer modifier_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  return modifier_keys(app, p);
}
Answer extras_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  if (ui_commands::no_params(p)) return open(app, "extrasOptions", json::Value(show_object(app)));
  return show_extras(app, p);
}
Answer par_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  if (ui_commands::no_params(p)) return open(app, "customPar", json::Object{{"name", ""}, {"ratio", std::uint64_t{1}}});
  return custom_par(app, p);
}
// Only the dialog: with parameters, or without a document, the engine's command runs.
Answer preview_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& p) {
  // The document test also guards preview_state, which relies on an active document.
  if (!ui_commands::no_params(p) || app.session->active_state() == nullptr) return std::nullopt;
  return open(app, "preview32", preview_state(app));
}

std::optional<bool> always_on(const BrevantoApp&, std::string_view) { return true; }
std::optional<bool> any_saved(const BrevantoApp& app, std::string_view) {
  return !app.session->prefs->workspaces.empty();
}
std::optional<bool> preview_enabled(const BrevantoApp& app, std::string_view id) {
  // Asks the session about the same id with empty parameters and enables the row when it gives no
  // reason against it.
  return !app.session->disabled_reason_with(id, json::Value()).has_value();
}
std::optional<bool> saved_enabled(const BrevantoApp& app, std::string_view id) {
  if (!id.starts_with(kSavedPrefix)) return std::nullopt;
  // Looks the name up at each call, so a row for a workspace deleted meanwhile comes out disabled.
  return app.session->prefs->workspaces.contains(id.substr(kSavedPrefix.size()));
}
std::optional<bool> saved_checked(const BrevantoApp& app, std::string_view id) {
  if (!id.starts_with(kSavedPrefix)) return std::nullopt;
  return app.ui.menu_facts.workspace == id.substr(kSavedPrefix.size());
}
std::optional<bool> locked_checked(const BrevantoApp& app, std::string_view) {
  return app.session->prefs->workspace_locked;
}
std::optional<bool> modifier_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.menu_facts.modifier_keys_panel;
}
std::optional<bool> custom_checked(const BrevantoApp& app, std::string_view) {
  // Relies on the "custom:" start of the texts that par_choice::custom builds, so the one menu row
  // is checked for whichever custom ratio is chosen.
  return app.ui.menu_facts.pixel_aspect.starts_with("custom:");
}

using ui_commands::kCheckedBeforePresets;
using ui_commands::kEnabledBeforeModules;
using ui_commands::kLive;
using ui_commands::kPanel;
constexpr ui_commands::Match kExact = ui_commands::Match::Exact;
constexpr ui_commands::Match kPrefix = ui_commands::Match::Prefix;

// Each row gives the id, the handler, the enabled test, the checked test or null, how the id is
// matched, and flags. The saved workspaces share a single prefix row, as their names are known
// only at run time; its handlers cut the name out of the id.
constexpr CommandRow kRows[] = {
    {"window.workspace.select", select_row, always_on, nullptr, kExact, kLive},
    {kSavedPrefix, saved_row, saved_enabled, saved_checked, kPrefix, kLive | kEnabledBeforeModules | kCheckedBeforePresets},
    {"window.workspace.newWorkspace", new_row, always_on, nullptr, kExact, kLive},
    {"window.workspace.deleteWorkspace", delete_row, any_saved, nullptr, kExact, kLive | kEnabledBeforeModules},
    {"window.workspace.lockWorkspace", lock_row, always_on, locked_checked, kExact, kLive | kCheckedBeforePresets},
    {"window.panel.modifierKeys", modifier_row, always_on, modifier_checked, kExact,
     kLive | kCheckedBeforePresets | kPanel},
    {"view.show.showExtrasOptions", extras_row, always_on, nullptr, kExact, kLive},
    {"view.pixelAspectRatio.custom", par_row, always_on, custom_checked, kExact, kLive | kCheckedBeforePresets},
    {"view.thirtyTwoBitPreviewOptions", preview_row, preview_enabled, nullptr, kExact, kEnabledBeforeModules},
};

}  // namespace

// The span points at a constant table with static lifetime, so callers may keep it.
std::span<const CommandRow> command_rows() { return kRows; }

std::optional<CommandResult> menu(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  for (const CommandRow& r : kRows)
    if (r.id == id) return r.invoke(app, ctx, id, params);
  return std::nullopt;
}

void install(Seams& seams) {
  // Appends, so a second call on the same Seams would draw the windows twice per frame; the
  // assignment below merely replaces the earlier function.
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { windows(app, ui); });
  seams.apply_custom_workspace = [](BrevantoApp& app) { return apply_custom(app); };
}

}  // namespace brevanto::interface::workspace_ui
