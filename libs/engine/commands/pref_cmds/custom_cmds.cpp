// The keyboard-shortcut, menu and toolbar customisation commands.
#include "engine/commands/pref_cmds/custom_cmds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/unicode_case.hpp"
#include "engine/commands/shortcut_sets/kys.hpp"
#include "engine/commands/pref_cmds/custom_records.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/shortcut.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {

namespace {

// The ids under which the failures below are reported; toolbar() has none here because it returns
// no error.
constexpr std::string_view kShortcutsId = "edit.keyboardShortcuts";
constexpr std::string_view kMenusId = "edit.menus";

// A named array because Bindable::menu is a span: the entries below point at these texts and do
// not hold them, so the array must live as long as they do.
constexpr std::array<std::string_view, 2> kTemporaryMenu{"Tools", "Temporary"};
constexpr std::array<Bindable, 3> kTemporaryTools{{
    {"tools.temporary.hand", "Hand Tool (hold)", kTemporaryMenu, "Space", true},
    {"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", kTemporaryMenu, "Cmd+Space", true},
    {"tools.temporary.zoomOut", "Zoom Out (hold)", kTemporaryMenu, "Alt+Space", true},
}};

// The order here is also the order of the names in the error text of menus(). "none" is accepted
// as input but never stored: it removes a colour.
constexpr std::array<std::string_view, 8> kMenuColors{"none",  "red",  "orange", "yellow",
                                                      "green", "blue", "violet", "gray"};

// Compares whole ids: "tools.temporary.hand" matches, "hand" alone does not.
bool is_temporary_tool(std::string_view id) {
  return std::ranges::any_of(kTemporaryTools, [&](const Bindable& b) { return b.id == id; });
}

json::Value optional_text(const std::optional<std::string_view>& text) {
  return text ? json::Value(*text) : json::Value();
}

// The text elements of a list parameter, or none when the parameter is not a list.
std::optional<std::vector<std::string>> text_list(const std::optional<json::Value>& given) {
  const json::Array* list = given ? given->if_array() : nullptr;
  // "Not a list" stays distinct from an empty list: toolbar() keeps the stored list for the first
  // and empties it for the second.
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const json::Value& v : *list)
    if (const std::string* s = v.if_string()) out.push_back(*s);
  return out;
}

// The parameters as an object; anything else (null included) reads as one without keys.
// The import of a .kys set: the "set" entries it makes and its report.
struct ImportPlan {
  // A null value clears the override of that id, while the report still shows the shortcut's text.
  json::Object set;
  json::Value report;
};

ImportPlan plan_import(const kys::KysSet& kys_set) {
  const std::vector<kys::Candidate> candidates = kys::command_candidates();
  kys::Plan matched = kys::plan(kys_set, candidates);
  // A reference into `matched`, so only its other members may be moved from before the loop below
  // is done.
  const std::map<std::string, std::string, std::less<>>& chosen = matched.set;
  json::Array unknown(std::make_move_iterator(matched.unknown.begin()), std::make_move_iterator(matched.unknown.end()));
  json::Array unreadable(std::make_move_iterator(matched.unreadable.begin()),
                         std::make_move_iterator(matched.unreadable.end()));
  const std::uint64_t alternates = matched.alternates;

  ImportPlan plan;
  json::Object report_set;
  for (const auto& [id, shortcut] : chosen) {
    report_set[id] = json::Value(shortcut);
    const CommandSpec* spec = find(id);
    // The default is normalised before the comparison, so its spelling does not matter. If it
    // normalises to "Cmd+K", an imported "Cmd+K" becomes null and "Cmd+J" is stored. Without a
    // spec or a default the optional is empty, equals no text, and the shortcut is stored.
    const std::optional<std::string> default_text =
        spec != nullptr && spec->shortcut ? normalize_shortcut(*spec->shortcut) : std::nullopt;
    // The default again: clear any override instead of storing it.
    plan.set[id] = default_text == shortcut ? json::Value() : json::Value(shortcut);
  }
  json::Object report;
  report["name"] = kys_set.name ? json::Value(*kys_set.name) : json::Value();
  report["imported"] = json::Value(static_cast<std::uint64_t>(chosen.size()));
  report["set"] = json::Value(std::move(report_set));
  report["unknown"] = json::Value(std::move(unknown));
  report["unreadable"] = json::Value(std::move(unreadable));
  report["alternates"] = json::Value(alternates);
  report["toolKeys"] = json::Value(kys_set.tool_count);
  plan.report = json::Value(std::move(report));
  return plan;
}

// Unbinds, in `work`, every other bindable command whose effective shortcut equals one
// that `set` binds; commands bound by `set` itself keep theirs.
void remove_conflicts(Preferences& work, const json::Object& set,
                      const std::vector<Bindable>& commands) {
  for (const auto& [id, value] : set) {
    const std::string* text = value.if_string();
    // A null entry carries no text to compare, so it unbinds nothing.
    if (text == nullptr) continue;
    const std::optional<std::string> bound = normalize_shortcut(*text);
    if (!bound) continue;
    for (const Bindable& other : commands) {
      // Two commands that `set` binds to one shortcut both keep it; shortcut_report then lists
      // them as a conflict.
      if (other.id == id || set.contains(other.id)) continue;
      // Read from `work`, which must already hold the new bindings: a command moved off the
      // shortcut by an override no longer counts as using it.
      const std::optional<std::string> current = work.shortcut(other.id, other.shortcut);
      // The override becomes an empty text and is not erased, since erasing it would bring the
      // command's default, and perhaps the conflict, back.
      if (current && normalize_shortcut(*current) == bound)
        work.shortcuts[std::string(other.id)] = std::string();
    }
  }
}

json::Value command_entry(const Preferences& p, const Bindable& b) {
  json::Object out;
  out["id"] = json::Value(b.id);
  out["label"] = json::Value(b.label);
  json::Array menu;
  for (std::string_view level : b.menu) menu.emplace_back(level);
  out["menu"] = json::Value(std::move(menu));
  out["default"] = optional_text(b.shortcut);
  const std::optional<std::string> effective = p.shortcut(b.id, b.shortcut);
  out["shortcut"] = effective ? json::Value(*effective) : json::Value();
  // The key is left out for ordinary commands, so a reader must take its absence as false.
  if (b.hold) out["hold"] = json::Value(true);
  return json::Value(std::move(out));
}

// One pass does two jobs: the filter narrows only the listed commands, while every command with a
// shortcut that normalises is grouped, so conflicts outside the filter are reported too.
json::Value shortcut_report(const Preferences& p, const ShortcutsParams& params,
                            const std::vector<Bindable>& commands) {
  std::optional<std::string> filter;
  if (params.filter) filter = unicode::ascii_lower(*params.filter);
  const bool list_all = params.list;

  json::Array listed;
  // Keyed by the normalised shortcut, so two spellings of the same keys fall into one group.
  std::map<std::string, std::vector<std::string_view>> groups;
  for (const Bindable& b : commands) {
    const bool matches = !filter || unicode::ascii_lower(b.id).find(*filter) != std::string::npos ||
                         unicode::ascii_lower(b.label).find(*filter) != std::string::npos;
    // With neither `list` nor a filter, only overridden commands are listed. A filter of "zoom"
    // lists both zoom tools even at their defaults, and narrows the result when `list` is given as
    // well.
    if (matches && (list_all || filter || p.shortcuts.contains(b.id)))
      listed.push_back(command_entry(p, b));
    if (const std::optional<std::string> effective = p.shortcut(b.id, b.shortcut))
      if (std::optional<std::string> canonical = normalize_shortcut(*effective))
        groups[std::move(*canonical)].push_back(b.id);
  }
  json::Array conflicts;
  for (const auto& [shortcut, ids] : groups) {
    if (ids.size() < 2) continue;
    json::Array members;
    for (std::string_view id : ids) members.emplace_back(id);
    conflicts.push_back(json::Value(json::Object{{"shortcut", json::Value(shortcut)},
                                                 {"commands", json::Value(std::move(members))}}));
  }
  json::Object overrides;
  // Copied straight from the record, so overrides stored under ids that no command has appear here
  // too.
  for (const auto& [id, text] : p.shortcuts) overrides[id] = json::Value(text);
  json::Object out;
  out["overrides"] = json::Value(std::move(overrides));
  out["commands"] = json::Value(std::move(listed));
  out["conflicts"] = json::Value(std::move(conflicts));
  return json::Value(std::move(out));
}

json::Value member_json(const Session& s, std::string_view member) {
  std::optional<json::Value> v = s.prefs->get(member);
  return v ? std::move(*v) : json::Value();
}

}  // namespace

std::span<const Bindable> hold_keys() { return kTemporaryTools; }

// The entries hold views of the registry's texts, not copies, so the result is cheap to build but
// must not outlive them.
std::vector<Bindable> bindable() {
  std::vector<Bindable> out;
  const auto& specs = registry().specs;
  out.reserve(specs.size() + kTemporaryTools.size());
  for (const CommandSpec& spec : specs)
    out.push_back(Bindable{spec.id, spec.label, spec.menu, spec.shortcut, false});
  out.insert(out.end(), kTemporaryTools.begin(), kTemporaryTools.end());
  return out;
}

std::expected<json::Value, EngineError> keyboard_shortcuts(Session& s, const ShortcutsParams& p) {
  const std::vector<Bindable> commands = bindable();
  std::optional<json::Value> import_report;
  if (!p.keys.names.empty()) {
    Preferences work = s.prefs->clone();
    // Stays false when the call only filters or lists; the copy is then dropped, with no new
    // revision and no apply_prefs().
    bool changed = false;
    // 1. Reset, in the copy: a later failure leaves every override in place.
    if (p.reset) {
      // Only a JSON true clears everything; false is no list either, so it falls through and
      // changes nothing.
      if (*p.reset == json::Value(true)) {
        work.shortcuts.clear();
        changed = true;
      } else if (const json::Array* ids = p.reset->if_array()) {
        // Elements that are not texts are skipped, and an id without an override is simply not
        // there to erase.
        for (const json::Value& id : *ids)
          if (const std::string* text = id.if_string()) work.shortcuts.erase(*text);
        changed = true;
      }
    }
    // 2. Import: its assignments become "set" entries, the call's own entries winning.
    std::optional<json::Object> set;
    if (p.import_kys) {
      const std::string* text = p.import_kys->if_string();
      if (text == nullptr)
        return std::unexpected(bad(kShortcutsId, "`importKys` is the text of a .kys file"));
      auto parsed = kys::parse(*text);
      if (!parsed) return std::unexpected(bad(kShortcutsId, parsed.error()));
      ImportPlan plan = plan_import(*parsed);
      set = std::move(plan.set);
      import_report = std::move(plan.report);
    }
    if (p.set)
      if (const json::Object* given = p.set->if_object()) {
        // Created even for an empty object, so `set: {}` still counts as a change.
        if (!set) set.emplace();
        // Assignment overwrites: if the import gave an id "Cmd+J" and the call gives it null, null
        // is what gets applied.
        for (const auto& [id, value] : *given) (*set)[id] = value;
      }
    // 3. Set, then the conflicts the new bindings make.
    if (set) {
      const bool allow_unknown = p.allow_unknown;
      for (const auto& [id, value] : *set) {
        // Imported entries pass through this check as well as the call's own.
        if (!allow_unknown && find(id) == nullptr && !is_temporary_tool(id))
          return std::unexpected(bad(kShortcutsId, "unknown command `" + id + "`"));
        if (auto st = work.set("shortcuts." + id, value); !st)
          return std::unexpected(bad(kShortcutsId, st.error()));
      }
      // Must follow the whole loop above, because it compares against the effective shortcuts in
      // `work` after all the new bindings.
      if (p.remove_conflicts) remove_conflicts(work, *set, commands);
      changed = true;
    }
    if (changed) {
      *s.prefs = std::move(work);
      ++s.prefs_revision;
      s.apply_prefs();
    }
  }
  // Taken after the copy is installed, so an edit reports the shortcuts now in force.
  json::Value result = shortcut_report(*s.prefs, p, commands);
  // shortcut_report always returns an object, so the pointer is not null here.
  if (import_report) (*result.if_object())["import"] = std::move(*import_report);
  return result;
}

std::expected<json::Value, EngineError> menus(Session& s, const MenusParams& p) {
  const json::Object* colors = p.color ? p.color->if_object() : nullptr;
  // All colours are checked before anything is touched: the edits below go straight into the
  // session's record, with no copy to fall back on. Values that are not texts pass, and later
  // remove the colour.
  if (colors != nullptr)
    for (const auto& [id, value] : *colors) {
      const std::string* text = value.if_string();
      if (text == nullptr || std::ranges::find(kMenuColors, *text) != kMenuColors.end()) continue;
      std::string ids;
      for (std::string_view c : kMenuColors) ids += (ids.empty() ? "" : "|") + std::string(c);
      return std::unexpected(bad(kMenusId, "unknown colour `" + *text + "` (" + ids + ")"));
    }
  const std::vector<std::string> hide = text_list(p.hide).value_or(std::vector<std::string>{});
  const std::vector<std::string> show = text_list(p.show).value_or(std::vector<std::string>{});
  // Counts up on every call that gets past the colour check, even one that changes nothing.
  ++s.prefs_revision;
  MenuCustomization& m = s.prefs->menus;
  // Comes first, so the lists and colours of the same call apply to an empty customisation.
  if (p.reset) m = MenuCustomization{};
  // Sets of the ids, so that long lists cost n log n rather than n². The views point
  // into "hidden", which is reserved first so that appending never moves its texts.
  m.hidden.reserve(m.hidden.size() + hide.size());
  std::set<std::string_view> present(m.hidden.begin(), m.hidden.end());
  // insert() reports whether the id was new, so ["a","a"] appends "a" once, and not at all if it
  // was already hidden.
  for (const std::string& id : hide)
    if (present.insert(id).second) m.hidden.push_back(id);
  const std::set<std::string_view> shown(show.begin(), show.end());
  // Runs after hiding, so an id in both lists ends up shown. Erasing shifts the texts that
  // `present` views, so that set must not be used from here on.
  std::erase_if(m.hidden, [&](const std::string& id) { return shown.contains(id); });
  if (colors != nullptr)
    for (const auto& [id, value] : *colors) {
      const std::string* text = value.if_string();
      if (text != nullptr && *text != "none")
        m.colors[id] = *text;
      else
        m.colors.erase(id);
    }
  s.apply_prefs();
  return member_json(s, "menus");
}

std::expected<json::Value, EngineError> toolbar(Session& s, const ToolbarParams& p) {
  ++s.prefs_revision;
  ToolbarCustomization& t = s.prefs->toolbar;
  if (p.reset) t = ToolbarCustomization{};
  // A given list replaces the stored one whole, unlike menus(), which merges ids into it. After a
  // reset, a list left out stays at its default.
  if (auto hidden = text_list(p.hidden)) t.hidden = std::move(*hidden);
  if (auto order = text_list(p.order)) t.order = std::move(*order);
  s.apply_prefs();
  return member_json(s, "toolbar");
}

}  // namespace brevanto::prefs
