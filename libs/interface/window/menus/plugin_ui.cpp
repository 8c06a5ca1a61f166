/*
 * Turns the installed filter plug-ins into menu items and answers for those items when they are
 * queried or chosen. An item's id is kFilterPrefix plus the plug-in's id; insert_menu_items builds
 * it, and is_enabled and menu take it apart again to find the plug-in. The list is fetched from
 * the seams on each call and not kept, so a plug-in can be gone by the time its item is chosen.
 */
#include "interface/window/menus/plugin_ui.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/files/file_dialog.hpp"

namespace brevanto::interface::plugin_ui {

namespace {

// The sort is stable, so plug-ins sharing an id keep the registry's order and find_plugin returns
// the first of them.
std::vector<InstalledPlugin> installed(const BrevantoApp& app) {
  std::vector<InstalledPlugin> out = app.seams.plugins ? app.seams.plugins() : std::vector<InstalledPlugin>{};
  std::ranges::stable_sort(out, {}, &InstalledPlugin::id);
  return out;
}

std::optional<InstalledPlugin> find_plugin(const BrevantoApp& app, std::string_view plugin_id) {
  for (InstalledPlugin& p : installed(app))
    if (p.id == plugin_id) return std::move(p);
  return std::nullopt;
}

bool can_run(const BrevantoApp& app) {
  return !app.session->disabled_reason_with("plugin.run", json::Value()).has_value();
}

// "plugin.filter.blur" gives "blur"; the bare prefix gives an empty id, not none. The result is a
// view into the argument and must not outlive it.
std::optional<std::string_view> plugin_id_of(std::string_view id) {
  if (id.size() < kFilterPrefix.size() || !id.starts_with(kFilterPrefix)) return std::nullopt;
  return id.substr(kFilterPrefix.size());
}

}  // namespace

void insert_menu_items(const BrevantoApp& app, std::vector<menus::MenuItem>& items) {
  auto install = std::ranges::find(items, std::string_view("plugin.install"), &menus::MenuItem::id);
  if (install == items.end()) return;
  const std::vector<InstalledPlugin> plugins = installed(app);
  if (plugins.empty()) return;
  const bool enabled = can_run(app);
  std::vector<menus::MenuItem> added;
  for (const InstalledPlugin& p : plugins) {
    menus::MenuItem item;
    item.id = std::string(kFilterPrefix) + p.id;
    item.label = p.name;
    // A plug-in "Blur" with two parameters shows as "Blur…"; a name that already ends in the
    // ellipsis is left as it is.
    if (p.param_count > 0 && !item.label.ends_with("\u2026")) item.label += "\u2026";
    item.path = install->path;
    item.enabled = enabled;
    added.push_back(std::move(item));
  }
  menus::MenuItem separator;
  separator.id = separator.label = "---";
  separator.path = install->path;
  added.push_back(std::move(separator));
  // One insertion at the end, because it invalidates install, whose path the loop and the
  // separator read. Plug-ins b and a before the install item give a, b, separator, install.
  items.insert(install, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id) {
  const std::optional<std::string_view> plugin = plugin_id_of(id);
  if (!plugin) return std::nullopt;
  if (!find_plugin(app, *plugin)) return false;
  return can_run(app);
}

std::optional<CommandResult> install_menu(BrevantoApp& app, const json::Value& params) {
  const json::Object* given = params.if_object();
  // Parameters that are not an object, null among them, count as none given and go on to the file
  // dialog.
  if (given != nullptr && !given->empty()) return std::nullopt;
  // The module is picked in the file dialog (.wasm files); the status line says which
  // plug-in was installed, or why not.
  return file_dialog::pick_open_path(
      app,
      [](BrevantoApp& a, const std::string& path) -> CommandResult {
        CommandResult r = a.run("plugin.install", json::Value(json::Object{{"path", json::Value(path)}}));
        // A failed install returns before the status line is touched here; the error travels back
        // as the callback's result.
        if (!r) return r;
        const json::Value* name = r->find("name");
        const std::string* text = name != nullptr ? name->if_string() : nullptr;
        a.ui.status = "Installed the plug-in \u201c" + (text != nullptr ? *text : path) + "\u201d";
        a.ui.status_is_error = false;
        return r;
      },
      std::vector<std::string>{"wasm"}, std::string("Install Plug-in"));
}

std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const json::Object* given = params.if_object();
  const bool has_params = given != nullptr && !given->empty();
  const std::optional<std::string_view> plugin_id = plugin_id_of(id);
  if (!plugin_id) return std::nullopt;
  const std::optional<InstalledPlugin> plugin = find_plugin(app, *plugin_id);
  if (!plugin) {
    return std::unexpected("no plug-in " + json::write_compact(json::Value(std::string(*plugin_id))) +
                           " is installed");
  }
  // A plug-in with parameters asks for them in the generic filter dialog built from its
  // manifest's notation; OK runs "plugin.run" with the form's values and the id.
  if (!has_params && plugin->param_count > 0) {
    // Nothing has run at this point: the caller gets the dialog's number, and the plug-in's id
    // travels with the form.
    const std::uint64_t dialog = command_forms::open_with_spec(app, "plugin.run", plugin->name, plugin->params,
                                                               json::Object{{"id", json::Value(plugin->id)}});
    return json::Value(json::Object{{"dialog", json::Value(dialog)}});
  }
  json::Object run_params = has_params ? *given : json::Object{};
  // Set last, so it replaces an id among the given parameters: {"radius": 3, "id": "x"} chosen
  // through "plugin.filter.blur" runs with the id "blur".
  run_params["id"] = json::Value(plugin->id);
  return app.run("plugin.run", json::Value(std::move(run_params)));
}

}  // namespace brevanto::interface::plugin_ui
