#include "interface/window/menus/menu_items.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <unordered_set>

#include "base/record.hpp"
#include "base/sink.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/plugin_ui.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/registry/menu_display.hpp"

namespace brevanto::interface::menus {

namespace {

using Items = std::vector<MenuItem>;

// An item with its own copies of a table row's or a command's texts, disabled and
// without check mark or colour.
MenuItem make_item(std::string_view id, std::string_view label, std::span<const std::string_view> path,
                   std::optional<std::string_view> shortcut) {
  MenuItem item;
  item.id = std::string(id);
  item.label = std::string(label);
  item.path.assign(path.begin(), path.end());
  if (shortcut) item.shortcut = std::string(*shortcut);
  return item;
}

MenuItem separator(std::vector<std::string> path) {
  MenuItem item;
  item.id = item.label = std::string(kSeparator);
  item.path = std::move(path);
  return item;
}

std::string_view without_ellipses(std::string_view label) {
  constexpr std::string_view kEllipsis = "\u2026";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return label;
}

// The last item that `pred` accepts, or the end.
template <class Pred>
Items::iterator last_where(Items& items, Pred pred) {
  for (auto it = items.end(); it != items.begin();) {
    --it;
    if (pred(*it)) return it;
  }
  return items.end();
}

Items::iterator first_with_id(Items& items, std::string_view id) {
  return std::ranges::find(items, id, &MenuItem::id);
}

// Where a merged candidate goes: after its INSERT_AFTER anchor (taking its path), after the
// last item of its top menu, after the last path-less item, or at the end.
Items::iterator placement(Items& items, MenuItem& candidate) {
  for (const auto& [command, anchor] : INSERT_AFTER)
    if (command == candidate.id)
      if (auto it = first_with_id(items, anchor); it != items.end()) {
        candidate.path = it->path;
        return std::next(it);
      }
  const auto last = last_where(items, [&](const MenuItem& item) {
    if (candidate.path.empty()) return item.path.empty();
    return !item.path.empty() && item.path.front() == candidate.path.front();
  });
  return last == items.end() ? items.end() : std::next(last);
}

// The ids of the items and their paths with their labels (without ellipses), so that a
// merge finds an item that takes the candidate's place without a search of every item:
// the menus list their items again on every frame with input while a menu is open.
class Merged {
 public:
  explicit Merged(const Items& items) {
    for (const MenuItem& item : items) note(item);
  }
  // Adds `candidate` where `placement` puts it unless an item has its id, or its path and
  // its label.
  void merge(Items& items, MenuItem candidate) {
    if (ids_.contains(candidate.id) || places_.contains(place(candidate))) return;
    const auto at = placement(items, candidate);
    note(*items.insert(at, std::move(candidate)));
  }

 private:
  // The path and the label, each part preceded by its length, so that no two differ only
  // in where one part ends.
  static std::string place(const MenuItem& item) {
    std::string out;
    auto part = [&](std::string_view text) {
      out += std::to_string(text.size());
      out += ':';
      out += text;
    };
    for (const std::string& p : item.path) part(p);
    out += '|';
    part(without_ellipses(item.label));
    return out;
  }
  void note(const MenuItem& item) {
    ids_.insert(item.id);
    places_.insert(place(item));
  }
  std::unordered_set<std::string> ids_;
  std::unordered_set<std::string> places_;
};

// The last component of a recent file's path (trailing separators aside), or the whole
// path text when it has none ("/").
std::string recent_label(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string name = std::filesystem::path(trimmed).filename().string();
  return utf8::decode_lossy(name.empty() ? path : name);
}

void open_recent(const BrevantoApp& app, Items& items) {
  const auto open_as = first_with_id(items, "file.openAs");
  if (open_as == items.end()) return;
  const std::vector<std::string>& recent = app.session->prefs->file_handling.recent_files;
  const std::vector<std::string> path{"File", "Open Recent"};
  Items added;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    MenuItem item;
    item.id = "file.openRecent." + std::to_string(i);
    item.label = recent_label(recent[i]);
    item.path = path;
    item.enabled = true;
    added.push_back(std::move(item));
  }
  if (!recent.empty()) added.push_back(separator(path));
  MenuItem clear;
  clear.id = "file.clearRecent";
  clear.label = "Clear Recent Files";
  clear.path = path;
  clear.enabled = !recent.empty();
  if (recent.empty()) clear.reason = "there are no recent files";
  added.push_back(std::move(clear));
  items.insert(std::next(open_as), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
}

void open_documents(const BrevantoApp& app, Items& items) {
  const Session& s = *app.session;
  if (s.docs.empty()) return;
  const auto last = last_where(
      items, [](const MenuItem& item) { return !item.path.empty() && item.path.front() == "Window"; });
  if (last == items.end()) return;
  Items added;
  added.push_back(separator({"Window"}));
  for (std::size_t i = 0; i < s.docs.size(); ++i) {
    MenuItem item;
    item.id = "window.document." + std::to_string(i);
    item.label = s.docs[i].doc->name;
    item.path = {"Window"};
    item.enabled = true;
    item.checked = s.active == i;
    added.push_back(std::move(item));
  }
  items.insert(std::next(last), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
}

// The saved workspaces under Window › Workspace, by name, after the built-in ones and a
// separator; the current one checked.
void saved_workspaces(const BrevantoApp& app, Items& items) {
  const auto& saved = app.session->prefs->workspaces;
  if (saved.empty()) return;
  const auto last = first_with_id(items, workspace_ui::kBuiltIn.back().id);
  if (last == items.end()) return;
  const std::vector<std::string> path = last->path;
  Items added;
  added.push_back(separator(path));
  for (const auto& [name, ws] : saved) {
    MenuItem item;
    item.id = std::string(workspace_ui::kSavedPrefix) + name;
    item.label = name;
    item.path = path;
    item.enabled = true;
    item.checked = app.ui.menu_facts.workspace == name;
    added.push_back(std::move(item));
  }
  items.insert(std::next(last), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void layer_mask_label(const BrevantoApp& app, Items& items) {
  const DocState* d = app.session->active_state();
  if (d == nullptr || !d->active_layer) return;
  const Layer* layer = d->doc->layer(*d->active_layer);
  if (layer == nullptr || !layer->mask) return;
  if (auto it = first_with_id(items, "layer.layerMask.enabled"); it != items.end())
    it->label = layer->mask->enabled ? "Disable Layer Mask" : "Enable Layer Mask";
  if (auto it = first_with_id(items, "layer.layerMask.linked"); it != items.end())
    it->label = layer->mask->linked ? "Unlink Layer Mask" : "Link Layer Mask";
}

std::string_view quick_export_name(prefs::QuickExportFormat f) {
  switch (f) {
    case prefs::QuickExportFormat::Png:
      return "PNG";
    case prefs::QuickExportFormat::Jpg:
      return "JPG";
    case prefs::QuickExportFormat::Gif:
      return "GIF";
    case prefs::QuickExportFormat::Webp:
      return "WebP";
  }
  return "PNG";
}

}  // namespace

std::vector<MenuItem> menu_items(const BrevantoApp& app) {
  const prefs::Preferences& prefs = *app.session->prefs;
  Items items;
  items.reserve(MENU_TABLE.size() + UI_ITEMS.size() + 64);
  // 1. The table rows.
  for (const MenuRow& row : MENU_TABLE) {
    MenuItem item = make_item(row.id, row.label, row.path, row.shortcut);
    const bool live = is_live(row.id);
    if (live) item.shortcut = shortcuts::default_shortcut(row.id);
    item.enabled = live && is_enabled(app, row.id);
    item.checked = checked(app, row.id);
    items.push_back(std::move(item));
  }
  // 2 and 3. The interface's own commands, then the registry's commands with a menu path.
  Merged merged(items);
  for (const UiItemRow& row : UI_ITEMS) {
    MenuItem item = make_item(row.id, row.label, row.path, row.shortcut);
    item.enabled = is_enabled(app, row.id);
    item.checked = checked(app, row.id);
    merged.merge(items, std::move(item));
  }
  for (const CommandSpec& spec : registry().specs) {
    if (spec.menu.empty()) continue;
    MenuItem item = make_item(spec.id, spec.label, spec.menu, spec.shortcut);
    item.enabled = is_enabled(app, spec.id);
    merged.merge(items, std::move(item));
  }
  // 4. Plug-in filters.
  plugin_ui::insert_menu_items(app, items);
  // 5 to 7. Relabelled entries.
  layer_mask_label(app, items);
  if (auto it = first_with_id(items, "file.export.quickExportAsPng"); it != items.end())
    it->label = "Quick Export as " + std::string(quick_export_name(prefs.export_.quick_export_format));
  if (auto it = first_with_id(items, "layer.smartObjects.revealInFinder"); it != items.end())
    it->label = "Reveal in Finder";
  // 8. Open Recent.
  open_recent(app, items);
  // The saved workspaces.
  saved_workspaces(app, items);
  // 9. The separator above the Help menu's information items.
  if (auto it = std::ranges::find_if(
          items, [](const MenuItem& i) { return shows_as(i.id, MenuDisplay::StartsInfoGroup); });
      it != items.end())
    items.insert(it, separator({"Help"}));
  // 10. Open documents.
  open_documents(app, items);
  // 11. User shortcuts.
  for (MenuItem& item : items)
    if (prefs.shortcuts.contains(item.id)) item.shortcut = prefs.shortcut(item.id, std::nullopt);
  // 12. Hidden entries.
  const std::vector<std::string>& hidden = prefs.menus.hidden;
  std::erase_if(items, [&](const MenuItem& item) { return std::ranges::find(hidden, item.id) != hidden.end(); });
  // The reasons of the greyed rows.
  for (MenuItem& item : items)
    if (!item.enabled && !item.is_separator() && item.reason.empty()) item.reason = disabled_reason(app, item.id, item.label);
  // 13. Menu colours.
  if (prefs.interface.show_menu_colors)
    for (MenuItem& item : items)
      if (auto it = prefs.menus.colors.find(item.id); it != prefs.menus.colors.end()) item.color = it->second;
  return items;
}

json::Value menu_list_json(const std::vector<MenuItem>& items) {
  ValueSink sink;
  record::write(sink, items);
  return sink.take();
}

std::vector<std::string> top_menus(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& item : items)
    if (!item.path.empty() && std::ranges::find(out, item.path.front()) == out.end())
      out.push_back(item.path.front());
  return out;
}

}  // namespace brevanto::interface::menus
