/*
 * Gathers the commands that can carry a shortcut into one ordered row list, draws that list and
 * the tool checkboxes on three tabs, and stores the result on OK. The dialog's JSON object is the
 * only state kept between frames: open_shortcuts fills it from the preferences, shortcuts_body
 * reads it into locals, edits those and writes them back, and confirm_shortcuts turns it into two
 * commands. A key press passes from the input queue through capture_key and shortcut_text into the
 * overrides map. In that map a missing id means "use the default" and an empty text means "no
 * shortcut", so the two must not be confused. Conflicts are only announced during capture and
 * resolved on OK.
 */
#include "interface/dialogs/prefs/shortcuts_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "base/unicode_case.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/shortcut.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/shortcut_import/kys_import.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/kit/labels/menu_item.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

namespace shortcuts_editor {

using Overrides = std::map<std::string, std::string, std::less<>>;

// The choices of the Menus tab's colour dropdown. "none" stands for no entry in the colours map:
// choosing it erases the item's entry, and the word itself is not stored.
constexpr std::array<std::string_view, 8> kColorWords{"none",  "red",  "orange", "yellow",
                                                      "green", "blue", "violet", "gray"};
constexpr std::string_view kSep = " \xE2\x80\xBA ";  // " › "

// A tool that works only while its keys are held. shortcut_items turns these into ordinary rows,
// so the shortcut is in portable form like the other defaults.
struct TempTool {
  std::string_view id, label, shortcut;
};
constexpr std::array<TempTool, 3> kTemporary{{
    {"tools.temporary.hand", "Hand Tool (hold)", "Space"},
    {"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", "Cmd+Space"},
    {"tools.temporary.zoomOut", "Zoom Out (hold)", "Alt+Space"},
}};

// The groups of the Keyboard Shortcuts list that take the commands without a menu path, by
// id or id prefix, the first row that matches deciding: the tools and the fills the tools'
// keys run, then the layer commands.
enum class ShortcutGroup : std::uint8_t { Tools, Layer };
struct GroupRow {
  std::string_view id;  // an id, or a prefix ending in "."
  ShortcutGroup group;
};
// Ids without a trailing "." are compared whole, so "edit.fillForeground" does not cover
// "edit.fillForegroundPreserve" and the latter needs its own row.
constexpr std::array<GroupRow, 6> kGroupRows{{
    {"tools.", ShortcutGroup::Tools},
    {"edit.fillForeground", ShortcutGroup::Tools},
    {"edit.fillBackground", ShortcutGroup::Tools},
    {"edit.fillForegroundPreserve", ShortcutGroup::Tools},
    {"edit.fillBackgroundPreserve", ShortcutGroup::Tools},
    {"layer.", ShortcutGroup::Layer},
}};

std::optional<ShortcutGroup> group_of(std::string_view id) {
  // The trailing "." picks the kind of match: "tools.temporary.hand" falls under the "tools." row
  // by prefix, while the fill commands must equal their row's id.
  for (const GroupRow& row : kGroupRows)
    if (row.id.ends_with('.') ? id.starts_with(row.id) : id == row.id) return row.group;
  return std::nullopt;
}

bool is_tools_row(std::string_view id) { return group_of(id) == ShortcutGroup::Tools; }

// ---- Reading the values --------------------------------------------------------------

std::string text_field(const json::Object& f, std::string_view key) {
  // A missing member and one that is not a string both read as empty text, which for "selected"
  // means that no row is chosen.
  const auto it = f.find(key);
  return it != f.end() && it->second.if_string() != nullptr ? *it->second.if_string()
                                                            : std::string();
}
bool bool_field(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it != f.end() && it->second == json::Value(true);
}
// Missing, non-numeric and unrepresentable values read as tab 0. The cap at 1000 comes before the
// narrowing cast: without it 4294967296 would wrap to 0 in a 32-bit unsigned and pass for the
// first tab.
unsigned tab_field(const json::Object& f) {
  const auto it = f.find("tab");
  const json::Number* n = it != f.end() ? it->second.if_number() : nullptr;
  const std::optional<std::uint64_t> v = n != nullptr ? n->as_u64() : std::nullopt;
  return v ? static_cast<unsigned>(std::min<std::uint64_t>(*v, 1000)) : 0u;
}
std::vector<std::string> list_field(const json::Object& f, std::string_view key) {
  std::vector<std::string> out;
  const auto it = f.find(key);
  if (it == f.end() || it->second.if_array() == nullptr) return out;
  for (const json::Value& v : *it->second.if_array()) {
    // One element that is not a string discards the whole list, not just that element. As
    // shortcuts_body writes its lists back, such a value becomes an empty list.
    if (v.if_string() == nullptr) return {};
    out.push_back(*v.if_string());
  }
  return out;
}
// A map of strings; none when the member is there but is not one.
std::optional<Overrides> map_field(const json::Object& f, std::string_view key) {
  // Three outcomes matter to the callers: a missing member gives an empty map, an object of
  // strings gives its copy, and everything else gives none. shortcuts_body uses the last case to
  // leave the member untouched, and confirm_shortcuts to refuse.
  Overrides out;
  const auto it = f.find(key);
  if (it == f.end()) return out;
  const json::Object* o = it->second.if_object();
  if (o == nullptr) return std::nullopt;
  for (const auto& [k, v] : *o) {
    if (v.if_string() == nullptr) return std::nullopt;
    out.emplace(k, *v.if_string());
  }
  return out;
}
json::Value list_value(const std::vector<std::string>& l) {
  json::Array a;
  for (const std::string& s : l) a.emplace_back(s);
  return json::Value(std::move(a));
}
json::Value map_value(const Overrides& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.insert_or_assign(k, json::Value(v));
  return json::Value(std::move(o));
}

// The row's shortcut after the dialog's overrides: the override (none for the empty text),
// else the default.
std::optional<std::string> effective(const Overrides& overrides, const ShortcutItem& item) {
  // Finding an entry settles the answer even when its text is empty; falling through to the
  // default there would bring a removed shortcut back.
  if (const auto it = overrides.find(item.id); it != overrides.end())
    return it->second.empty() ? std::nullopt : std::optional(it->second);
  return item.default_shortcut;
}

// Changes only the letters A to Z; the bytes of multi-byte UTF-8 characters lie outside that range
// and pass through as they are.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// A row as drawn: its translated path and label.
struct ShownRow {
  // Borrowed from the caller's item list, which must outlive the row and must not reallocate while
  // rows point into it.
  const ShortcutItem* item;
  std::vector<std::string> path;
  std::string label;
};

// Keeps the address of `item`, so it must be given an element of a lasting vector and not a
// temporary. The path is translated segment by segment, while the label is looked up by the
// command's id.
ShownRow shown_row(const ShortcutItem& item) {
  ShownRow r{&item, {}, std::string(i18n::tr_id(i18n::CURRENT, item.id, item.label))};
  for (const std::string& seg : item.path) r.path.emplace_back(i18n::t(seg));
  return r;
}

// The name a conflict notice gives a row: path and label joined by " › ", the label
// without trailing "…".
std::string conflict_name(const ShownRow& r) {
  // Works on a copy, since the row itself is still drawn with its ellipsis. The loop cuts the
  // ellipsis as a whole three-byte sequence, so no partial UTF-8 character is left behind.
  std::string label = r.label;
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  while (std::string_view(label).ends_with(kEllipsis))
    label.resize(label.size() - kEllipsis.size());
  return joined(r.path, kSep) + std::string(kSep) + label;
}

// For the screen only. The overrides and the conflict checks keep the portable text, so this form
// must not be written back into them.
std::string display_form(std::string_view portable) {
  return shortcuts::platform_text(portable);
}

// ---- The rows' widgets ---------------------------------------------------------------

// A flat button that reports itself; `min` is its least size.
ui::Response flat_button(ui::Ui& ui, std::string_view text, ui::Vec2 min, float size,
                         ui::Color32 colour, bool framed) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 ts = ui::Painter::text_size(text, size);
  // The button grows with its text but does not go below `min`: with a minimum width of 120, a
  // text 40 wide gives 120 and one 130 wide gives 142. The 12 extra units are the 6 on either side
  // of the text.
  ui::Response r = ui.allocate({std::max(min.x, ts.x + 12.0f), std::max(min.y, ts.y + 2.0f)},
                               ui::Sense::click_only());
  ui::Painter paint = ui.paint();
  // Without `framed` the background appears only under the pointer, which lets a selected row's
  // name stand out from the others.
  if (framed || r.hovered)
    paint.rect_filled(r.rect, 3.0f, r.hovered ? tk.control_hover : tk.control);
  paint.text({r.rect.min.x + 6.0f, r.rect.center().y - ts.y / 2.0f}, text, size, colour);
  ui.report(r, ui::Role::Button, text);
  return r;
}

// The text goes through TextUnformatted, so a "%" in a label or an error message is printed and
// not read as a format.
void coloured_text(ui::Color32 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// Key capture: the first key press of the frame, taken out of the input so that nothing
// else acts on it.
void capture_key(ui::Context& ctx, const std::vector<ShownRow>& rows, json::Object& f,
                 Overrides& overrides, bool overrides_ok) {
  // A reference to the context's own queue, so that the erase below really takes the press away
  // from whatever reads the events later in the frame.
  std::vector<ui::Event>& events = ctx.input().events;
  const auto press = std::find_if(events.begin(), events.end(), [](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEv>(&e);
    return k != nullptr && k->pressed;
  });
  // Without a press the capture stays on and waits for a later frame. Key releases do not count,
  // so letting go of a key ends nothing.
  if (press == events.end()) return;
  // Copied out before the erase, which invalidates `press`.
  const ui::event::KeyEv key = std::get<ui::event::KeyEv>(*press);
  events.erase(press);
  const std::string selected = text_field(f, "selected");
  // Escape leaves capture with the overrides and the notice as they were. It therefore cannot be
  // assigned as a shortcut here.
  if (key.key == ui::Key::Escape) {
    f.insert_or_assign("capture", json::Value(false));
    return;
  }
  // Only the bare keys remove the shortcut; with a modifier held, Backspace or Delete goes on
  // below and is assigned like another key.
  if ((key.key == ui::Key::Backspace || key.key == ui::Key::Delete) && !key.modifiers.any()) {
    if (overrides_ok) overrides[selected] = "";
    f.insert_or_assign("capture", json::Value(false));
    f.insert_or_assign("message", json::Value(i18n::t("Shortcut removed.")));
    return;
  }
  const std::optional<std::string> text = shortcut_text(key.key, key.modifiers);
  // A press the normaliser refuses has already been taken from the queue, but capture stays on so
  // that the user can try another.
  if (!text) return;
  std::vector<std::string> conflicts;
  // The conflicts are looked up before the new text is stored, with the overrides made so far
  // counted in. Both sides are normalised, so two spellings of one shortcut still meet.
  for (const ShownRow& r : rows) {
    if (r.item->id == selected) continue;
    const std::optional<std::string> e = effective(overrides, *r.item);
    if (e && prefs::normalize_shortcut(*e) == text) conflicts.push_back(conflict_name(r));
  }
  // Only the selected row changes. The rows named in the notice keep their shortcuts until
  // confirm_shortcuts clears them, so assigning another key before OK spares them.
  if (overrides_ok) overrides[selected] = *text;
  const std::string shown = display_form(*text);
  f.insert_or_assign(
      "message",
      json::Value(conflicts.empty() ? shown + " assigned."
                                    : shown + " is already in use by " + joined(conflicts, ", ") +
                                          " and will be removed from it when you click OK."));
  f.insert_or_assign("capture", json::Value(false));
}

// The Toolbar tab: one checkbox per tool and its letter, then "Restore Defaults".
void toolbar_tab(ui::Ui& ui, std::vector<std::string>& hidden) {
  // `hidden` holds the names of the tools that are not shown, so the checkbox state is the reverse
  // of membership in it. The caller writes the changed list back.
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginChild("##shortcuts-toolbar", ImVec2(0.0f, 380.0f), false);
  // The widgets lay themselves out in the scrolling list's own window.
  ui::Ui list(ui.ctx(), ImGui::GetCurrentWindow());
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 2.0f));
  if (ImGui::BeginTable("##shortcuts-toolbar-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    for (const Tool t : all_tools()) {
      const std::string name(name_of(t));
      ImGui::PushID(name.c_str());
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      bool shown = std::find(hidden.begin(), hidden.end(), name) == hidden.end();
      if (widgets::checkbox(list, shown, label(t)).changed) {
        // The second search keeps a name from entering the list twice; std::erase below drops
        // every copy, should the stored list hold duplicates.
        if (!shown && std::find(hidden.begin(), hidden.end(), name) == hidden.end())
          hidden.push_back(name);
        if (shown) std::erase(hidden, name);
      }
      ImGui::TableSetColumnIndex(1);
      if (const char letter = key(t); letter != 0)
        coloured_text(tk.text_secondary, std::string(1, letter));
      ImGui::PopID();
    }
    // ImGui wants EndTable only when BeginTable returned true, whereas PopStyleVar and EndChild
    // below must run either way.
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  // Drawn after EndChild with the outer `ui`, so the button stays in view while the tool list
  // scrolls.
  if (widgets::secondary_button(ui, i18n::t("Restore Defaults")).clicked) hidden.clear();
}

}  // namespace shortcuts_editor

using namespace shortcuts_editor;

std::vector<ShortcutItem> shortcut_items(const BrevantoApp& app) {
  // Shared by the three sources below. The first source to name an id provides its row, so a menu
  // item wins over the registry's command, and that over a temporary tool.
  std::set<std::string, std::less<>> listed;
  std::vector<ShortcutItem> main, layer, tools;
  const prefs::Preferences& p = *app.session->prefs;
  for (const menus::MenuItem& m : menu_doors::menu_items(app)) {
    // Separators are passed over before the insert, so their ids do not enter `listed`.
    if (m.label == "---" || !listed.insert(m.id).second) continue;
    std::optional<std::string> d = shortcuts::default_shortcut(m.id);
    // The menu item's own text serves as the default only while the preferences hold no override
    // for the id. With an override and no known default, the row has none to go back to.
    if (!d && p.shortcuts.find(m.id) == p.shortcuts.end()) d = m.shortcut;
    main.push_back({m.id, m.label, m.path, std::move(d)});
  }
  for (const CommandSpec& spec : ::brevanto::registry().specs) {
    // The id is recorded even when the command has no shortcut and gets no row, so a temporary
    // tool under the same id would be left out as well.
    const bool fresh = listed.insert(std::string(spec.id)).second;
    if (!fresh || !spec.shortcut) continue;
    ShortcutItem item{
        std::string(spec.id), std::string(spec.label), {}, std::string(*spec.shortcut)};
    for (std::string_view seg : spec.menu) item.path.emplace_back(seg);
    // Only commands without a menu path are sorted into groups; one with a path stays under its
    // own menu even if its id starts with "tools." or "layer.".
    if (item.path.empty() && spec.id.size() > 5) {
      if (is_tools_row(spec.id)) {
        item.path = {"Tools"};
        tools.push_back(std::move(item));
        continue;
      }
      if (group_of(spec.id) == ShortcutGroup::Layer) {
        item.path = {"Layer"};
        layer.push_back(std::move(item));
        continue;
      }
    }
    main.push_back(std::move(item));
  }
  // Searches from the back for the last row of the Layer menu. The paths are still English at this
  // stage, so the comparison does not depend on the interface language.
  const auto last_layer = std::find_if(main.rbegin(), main.rend(), [](const ShortcutItem& i) {
    return !i.path.empty() && i.path.front() == "Layer";
  });
  // base() of a reverse iterator points one past the element found. With rows File, Layer, Layer,
  // View it gives index 3, so the layer commands land before View; without a Layer row they go to
  // the end.
  const auto at = last_layer == main.rend() ? main.end() : last_layer.base();
  // The insertion invalidates `at`, which is why the tools below ask for main.end() again. Keeping
  // a group's rows together matters because shortcuts_body draws a heading whenever the group
  // changes.
  main.insert(at, std::make_move_iterator(layer.begin()), std::make_move_iterator(layer.end()));
  main.insert(main.end(), std::make_move_iterator(tools.begin()),
              std::make_move_iterator(tools.end()));
  // Added last, so that with "Tools" as first segment they continue the Tools group placed just
  // before them.
  for (const TempTool& t : kTemporary)
    if (listed.insert(std::string(t.id)).second)
      main.push_back({std::string(t.id),
                      std::string(t.label),
                      {"Tools", "Temporary"},
                      std::string(t.shortcut)});
  return main;
}

std::optional<std::string> shortcut_text(ui::Key key, ui::Modifiers mods) {
  std::string text;
  const auto add = [&](std::string_view word) { (text += i18n::t(word)) += '+'; };
  // On this platform the command modifier is Ctrl and the portable "Ctrl" is Super.
  if (mods.command()) add("Cmd");
  if (mods.super_) add("Ctrl");
  if (mods.alt) add("Alt");
  if (mods.shift) add("Shift");
  // These six keys are written as their character; the remaining ones take the name that
  // shortcuts::key_name gives.
  switch (key) {
    case ui::Key::OpenBracket:
      text += "[";
      break;
    case ui::Key::CloseBracket:
      text += "]";
      break;
    case ui::Key::Minus:
      text += "-";
      break;
    case ui::Key::Equals:
      text += "=";
      break;
    case ui::Key::Semicolon:
      text += ";";
      break;
    case ui::Key::Quote:
      text += "'";
      break;
    default:
      text += shortcuts::key_name(shortcuts::from_toolkit(key));
  }
  // Returns the normalised form because capture_key compares it directly with the other rows'
  // normalised shortcuts.
  return prefs::normalize_shortcut(text);
}

std::uint64_t open_shortcuts(BrevantoApp& app, unsigned tab) {
  const prefs::Preferences& p = *app.session->prefs;
  // Copies, so that edits in the dialog leave the preferences alone until confirm_shortcuts runs.
  Overrides overrides(p.shortcuts.begin(), p.shortcuts.end());
  Overrides colors(p.menus.colors.begin(), p.menus.colors.end());
  return open_kind(app, "shortcuts", i18n::t("Keyboard Shortcuts and Menus"),
                   json::Value(json::Object{{"tab", json::Value(tab)},
                                            {"filter", json::Value("")},
                                            {"overrides", map_value(overrides)},
                                            {"hidden", list_value(p.menus.hidden)},
                                            {"colors", map_value(colors)},
                                            {"toolbarHidden", list_value(p.toolbar.hidden)},
                                            {"selected", json::Value("")},
                                            {"capture", json::Value(false)},
                                            {"message", json::Value("")}}));
}

void shortcuts_body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  // From here the locals are the working state. A change made directly in `f` for one of them
  // would be overwritten by the block that ends the function.
  const Tokens tk = Tokens::get(ui.ctx());
  unsigned tab = tab_field(f);
  std::string filter = text_field(f, "filter");
  std::string selected = text_field(f, "selected");
  bool capture = bool_field(f, "capture");
  std::string message = text_field(f, "message");
  std::vector<std::string> hidden = list_field(f, "hidden");
  std::vector<std::string> toolbar_hidden = list_field(f, "toolbarHidden");
  Overrides colors = map_field(f, "colors").value_or(Overrides{});
  // Kept beside the working copy to tell an unreadable map from an empty one; the last line of the
  // function depends on it.
  const std::optional<Overrides> read_overrides = map_field(f, "overrides");
  Overrides overrides = read_overrides.value_or(Overrides{});
  // 1. The tabs.
  constexpr std::array<std::string_view, 3> kTabs{"Keyboard Shortcuts", "Menus", "Toolbar"};
  for (unsigned i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (widgets::pill_tab(ui, kTabs[i], tab == i).clicked) {
      // A click on a tab, the current one included, also ends a running capture.
      tab = i;
      capture = false;
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (tab == 2) {
    toolbar_tab(ui, toolbar_hidden);
    // The Toolbar tab returns early and writes only these two values. A "capture" still on in the
    // fields has no effect meanwhile, as capturing_key asks for tab 0, and the click that leaves
    // this tab clears it.
    f.insert_or_assign("tab", json::Value(tab));
    f.insert_or_assign("toolbarHidden", list_value(toolbar_hidden));
    return;
  }
  // 3. Search.
  coloured_text(tk.text_secondary, i18n::t("Search"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260.0f);
  ImGui::InputTextWithHint("##shortcuts-filter",
                           std::string(i18n::t("command or shortcut")).c_str(), &filter);
  // The rows this frame, with their translations.
  const std::vector<ShortcutItem> items = shortcut_items(app);
  std::vector<ShownRow> rows;
  rows.reserve(items.size());
  for (const ShortcutItem& item : items) rows.push_back(shown_row(item));
  // 4. Capture, before the list is drawn.
  if (tab == 0 && capture && !selected.empty()) {
    // capture_key works on a small object of its own, and its results are taken back into the
    // locals. Writing to `f` would be lost when the locals are stored at the end. Running it
    // before the list lets the new shortcut show in the same frame.
    json::Object state{{"selected", json::Value(selected)},
                       {"capture", json::Value(true)},
                       {"message", json::Value(message)}};
    capture_key(ui.ctx(), rows, state, overrides, read_overrides.has_value());
    capture = bool_field(state, "capture");
    message = text_field(state, "message");
  }
  // 5. The list.
  const std::string query = lower_ascii(filter);
  // Collects the entries for the list's widgets and the import button, handed over together by
  // log_drawn_rows once the buttons are drawn.
  std::string logged;
  ImGui::BeginChild("##shortcuts-list", ImVec2(0.0f, 420.0f), false);
  {
    // The rows lay themselves out in the scrolling list's own window.
    ui::Ui list(ui.ctx(), ImGui::GetCurrentWindow());
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 1.5f));
    if (ImGui::BeginTable("##shortcuts-grid", 3,
                          ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
      // The names take what the two right-hand columns leave, so that a long menu path is
      // cut rather than pushing the shortcuts out of the list.
      ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("##keys", ImGuiTableColumnFlags_WidthFixed, tab == 0 ? 124.0f : 84.0f);
      ImGui::TableSetupColumn("##mark", ImGuiTableColumnFlags_WidthFixed, tab == 0 ? 54.0f : 94.0f);
      // Starts without a value, so the first row shown always differs from it and gets a heading.
      std::optional<std::string> group;
      for (const ShownRow& r : rows) {
        const ShortcutItem& item = *r.item;
        const std::optional<std::string> eff = effective(overrides, item);
        if (!query.empty()) {
          // The text searched holds both the translated and the English path and label, so English
          // names are found in a translated interface too. The shortcut in effect is searched in
          // its portable form, and the id separately.
          const std::string text =
              unicode::to_lower(joined(r.path, " ") + " " + r.label + " " + joined(item.path, " ") +
                                " " + item.label + " " + eff.value_or(""));
          if (text.find(query) == std::string::npos &&
              lower_ascii(item.id).find(query) == std::string::npos)
            continue;
        }
        // Drops commands that have neither a menu path nor a shortcut to show. A row whose default
        // was removed stays, since it still has a default to restore.
        if (tab == 0 && item.path.empty() && !eff && !item.default_shortcut) continue;
        const std::string row_group =
            r.path.empty() ? std::string(i18n::t("Other")) : r.path.front();
        // A heading is drawn when the group differs from the last row shown. Filtered rows were
        // skipped above, so a group without matches leaves no heading.
        if (group != row_group) {
          group = row_group;
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          // The group name in the "semibold" family.
          const FamilyFont semibold(ui.ctx(), "semibold");
          ui.ctx().fonts().note_text(row_group);
          list.paint().text(ui::Vec2{ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y},
                            row_group, 12.5f, tk.text);
          // The heading was painted directly at the cursor position; this Dummy claims the space
          // it takes in the table.
          ImGui::Dummy(ImVec2(ui::Painter::text_size(row_group, 12.5f).x, 16.0f));
        }
        // Rows repeat the same widget texts, such as "Visible", so the command id on the ID stack
        // is what keeps them apart.
        ImGui::PushID(item.id.c_str());
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // The first segment is already the heading and is left out: {"Tools", "Temporary"} with
        // "Zoom Out (hold)" reads "Temporary › Zoom Out (hold)".
        std::string name = r.path.size() > 1 ? joined({r.path.begin() + 1, r.path.end()}, kSep) +
                                                   std::string(kSep) + r.label
                                             : r.label;
        // A click on the name selects the row and does not touch `capture`. If a capture is
        // running, it goes on for the newly selected row.
        if (flat_button(list, "   " + name, {0.0f, 18.0f}, ImGui::GetFontSize(), tk.text_secondary,
                        selected == item.id)
                .clicked)
          selected = item.id;
        ImGui::TableSetColumnIndex(1);
        // An empty override counts as modified too, so a removed shortcut is marked like a changed
        // one.
        const bool modified = overrides.find(item.id) != overrides.end();
        if (tab == 0) {
          const std::string text = selected == item.id && capture
                                       ? std::string(i18n::t("Press keys…"))
                                       : (eff ? display_form(*eff) : std::string());
          const ui::Response b = flat_button(list, text, {120.0f, 18.0f}, 12.0f,
                                             modified ? tk.on_accent : tk.text, true);
          logged += drawn_row("shortcut." + item.id, b.rect);
          // capture_key has already had its turn this frame, so the first press it can take for
          // this row is one in a later frame.
          if (b.clicked) {
            selected = item.id;
            capture = true;
            message.clear();
          }
          ImGui::TableSetColumnIndex(2);
          if (modified)
            list.paint().text(
                ui::Vec2{ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 3.0f},
                i18n::t("modified"), 10.5f, tk.text_faint);
          ImGui::Dummy(ImVec2(50.0f, 1.0f));
        } else {
          // As on the Toolbar tab, the list names what is hidden and the checkbox shows the
          // reverse.
          bool visible = std::find(hidden.begin(), hidden.end(), item.id) == hidden.end();
          const ui::Response box = widgets::checkbox(list, visible, "Visible");
          logged += drawn_row("visible." + item.id, box.rect);
          if (box.changed) {
            if (!visible && std::find(hidden.begin(), hidden.end(), item.id) == hidden.end())
              hidden.push_back(item.id);
            if (visible) std::erase(hidden, item.id);
          }
          ImGui::TableSetColumnIndex(2);
          std::string colour = colors.contains(item.id) ? colors.at(item.id) : std::string("none");
          std::vector<std::pair<std::string, std::string>> words;
          for (std::string_view w : kColorWords) words.emplace_back(w, w);
          // Taken before the dropdown is drawn, because drawing it moves the cursor; the width of
          // 90 must match the one passed to the dropdown.
          const ImVec2 at = ImGui::GetCursorScreenPos();
          logged += drawn_row("menuColor." + item.id,
                              ui::Rect::from_min_size({at.x, at.y}, {90.0f, ImGui::GetFrameHeight()}));
          (void)widgets::dropdown(list, "menu-color-" + item.id, colour, words, 90.0f);
          // Runs whether or not the choice changed. Erasing "none" keeps the map down to the items
          // that really have a colour.
          if (colour == "none")
            colors.erase(item.id);
          else
            colors.insert_or_assign(item.id, colour);
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // 7. The buttons.
  if (tab == 1) {
    if (widgets::secondary_button(ui, i18n::t("Show All Menu Items")).clicked) {
      // Clears the lists as a whole, including items the search filter is hiding at the moment.
      hidden.clear();
      colors.clear();
    }
  } else if (tab == 0) {
    // A tab past the last one (automation can set it) shows the Menus columns and neither
    // tab's buttons.
    ImGui::BeginDisabled(selected.empty());
    if (widgets::secondary_button(ui, i18n::t("Use Default")).clicked && !selected.empty()) {
      // Erasing the entry lets the default apply again, while "Delete Shortcut" below stores an
      // empty text that suppresses the default.
      overrides.erase(selected);
      message = i18n::t("Default restored.");
    }
    ImGui::SameLine();
    if (widgets::secondary_button(ui, i18n::t("Delete Shortcut")).clicked && !selected.empty()) {
      overrides[selected] = "";
      message = i18n::t("Shortcut removed.");
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (widgets::secondary_button(ui, i18n::t("Reset All to Defaults")).clicked) {
      overrides.clear();
      message = i18n::t("All shortcuts reset to Brevanto defaults.");
    }
    ImGui::SameLine();
    // The chosen file's set arrives in a later frame, written into this dialog's values.
    const ui::Response import = widgets::secondary_button(ui, i18n::t("Import Shortcuts…"));
    logged += drawn_row("importShortcuts", import.rect);
    if (import.hovered)
      ImGui::SetTooltip("%s", std::string(i18n::t("Load a keyboard shortcut set saved as .kys")).c_str());
    // A failure to start the import becomes the notice; on success the current message stays.
    if (import.clicked)
      if (const CommandResult r = kys_import::import_dialog(app); !r) message = r.error();
  }
  log_drawn_rows(ui.ctx(), logged);
  // 8. The notice, wrapped at the dialog's width (a long conflict notice would widen it).
  if (!message.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + ImGui::GetContentRegionAvail().x);
    // The colour is chosen by looking for words of capture_key's conflict notice, so rewording
    // that notice means changing this search as well.
    coloured_text(
        message.find("already in use") != std::string::npos ? tk.warning : tk.text_secondary,
        message);
    ImGui::PopTextWrapPos();
  }
  f.insert_or_assign("tab", json::Value(tab));
  f.insert_or_assign("filter", json::Value(filter));
  f.insert_or_assign("selected", json::Value(selected));
  f.insert_or_assign("capture", json::Value(capture));
  f.insert_or_assign("message", json::Value(message));
  f.insert_or_assign("hidden", list_value(hidden));
  f.insert_or_assign("colors", map_value(colors));
  f.insert_or_assign("toolbarHidden", list_value(toolbar_hidden));
  // Skipped for an unreadable map: the local copy started out empty, and writing it would replace
  // the original value, which confirm_shortcuts still has to refuse.
  if (read_overrides) f.insert_or_assign("overrides", map_value(overrides));
}

bool capturing_key(const BrevantoApp& app) {
  // Only the last dialog in the list is asked, so an editor with another dialog above it does not
  // claim the keys.
  if (app.ui.dialogs.empty()) return false;
  const json::Object& f = app.ui.dialogs.back().fields;
  // Mirrors the condition under which shortcuts_body calls capture_key, and the two must stay in
  // step. A missing "tab" reads as 0 and therefore counts as the shortcuts tab.
  return text_field(f, "__prefsui") == "shortcuts" && tab_field(f) == 0 && bool_field(f, "capture") &&
         !text_field(f, "selected").empty();
}

CommandResult confirm_shortcuts(BrevantoApp& app, const json::Object& f) {
  std::optional<Overrides> read = map_field(f, "overrides");
  if (!read)
    return std::unexpected(std::string(
        "overrides must map command IDs to shortcut strings: expected an object of strings"));
  Overrides overrides = std::move(*read);
  const std::vector<ShortcutItem> items = shortcut_items(app);
  const prefs::Preferences& p = *app.session->prefs;
  // An override that sets a shortcut. `changed` says that it differs from the stored preferences,
  // which gives it precedence over overrides that were there before.
  struct Assignment {
    std::string id, text;
    bool changed;
  };
  std::vector<Assignment> list;
  for (const auto& [id, text] : overrides) {
    // Removed shortcuts occupy no key and so cannot push another row aside.
    if (text.empty()) continue;
    const auto stored = p.shortcuts.find(id);
    list.push_back({id, text, stored == p.shortcuts.end() || stored->second != text});
  }
  // Puts the unchanged assignments first. The sort is stable and the map iterates by id, so within
  // both halves the order is that of the ids.
  std::stable_sort(list.begin(), list.end(),
                   [](const Assignment& a, const Assignment& b) { return a.changed < b.changed; });
  for (const Assignment& a : list) {
    // An earlier assignment may have cleared this one. If "a" and "b" are both newly set to Cmd+K,
    // "a" comes first and empties "b", which is then skipped here.
    if (const auto it = overrides.find(a.id); it != overrides.end() && it->second.empty()) continue;
    const std::optional<std::string> key = prefs::normalize_shortcut(a.text);
    if (!key) continue;
    for (const ShortcutItem& item : items) {
      if (item.id == a.id) continue;
      std::optional<std::string> competing;
      // An unchanged assignment displaces only defaults, whereas a changed one also takes the key
      // from other overrides. If X was stored with Cmd+K and Y is newly given it, X leaves Y alone
      // and Y then clears X.
      if (const auto it = overrides.find(item.id); it != overrides.end()) {
        if (a.changed) competing = it->second;
      } else {
        competing = item.default_shortcut;
      }
      // The loser gets an empty override and is not erased, because erasing would bring its
      // default, possibly the same key, back.
      if (competing && prefs::normalize_shortcut(*competing) == key) overrides[item.id] = "";
    }
  }
  // Sends the complete map, with "reset" on so that it replaces the old set and "removeConflicts"
  // off because the loop above has settled them.
  CommandResult stored = app.run(
      "edit.keyboardShortcuts", json::Value(json::Object{{"reset", json::Value(true)},
                                                         {"set", map_value(overrides)},
                                                         {"allowUnknown", json::Value(true)},
                                                         {"removeConflicts", json::Value(false)}}));
  // A refusal here ends the confirmation before the menus and the toolbar are stored.
  if (!stored) return stored;
  // Hands the dialog's value on as it stands and uses the fallback only when the member is
  // missing.
  const auto member = [&](std::string_view key, json::Value fallback) {
    const auto it = f.find(key);
    return it != f.end() ? it->second : fallback;
  };
  return app.run(
      "prefs.set",
      json::Value(json::Object{
          {"values", json::Value(json::Object{
                         {"menus", json::Value(json::Object{
                                       {"hidden", member("hidden", json::Value(json::Array{}))},
                                       {"colors", member("colors", json::Value(json::Object{}))}})},
                         {"toolbar", json::Value(json::Object{
                                         {"hidden", member("toolbarHidden",
                                                           json::Value(json::Array{}))}})}})}}));
}

}  // namespace brevanto::interface::prefs_ui
