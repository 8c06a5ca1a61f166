/*
 * Carries tool options across restarts as a difference from the defaults, and puts all tools back
 * to those defaults. restore and changed_value share app.tool_options_snapshot: restore sets it
 * once the stored entries are merged, and changed_value compares the live options with it and
 * moves it forward. A reset goes from request through the dialog to confirm, which ends in
 * reset_all. reset_all leaves the snapshot alone, so the next changed_value call sees a reset as
 * an ordinary change and answers null for it.
 */
#include "interface/tools/memory/tool_memory.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/ui_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace tool_memory {

// Nulls count at any depth, in arrays and as object values: a lone null gives 1, {"a": null, "b":
// [null, 1]} gives 2.
std::uint64_t nulls(const json::Value& v) {
  // Iterative, so that a deeply nested stored value cannot exhaust the stack.
  std::uint64_t n = 0;
  std::vector<const json::Value*> todo{&v};
  while (!todo.empty()) {
    const json::Value* x = todo.back();
    todo.pop_back();
    if (x->is_null()) {
      ++n;
    } else if (const json::Array* a = x->if_array()) {
      for (const json::Value& e : *a) todo.push_back(&e);
    } else if (const json::Object* o = x->if_object()) {
      for (const auto& [k, e] : *o) todo.push_back(&e);
    }
  }
  return n;
}

// Compares top-level keys only, so a nested option that differs in one member is kept whole. With
// current {a: 1, b: 2} and defaults {a: 1, b: 3} the result is {b: 2}; a key found only in
// `defaults` is not reported.
json::Object changed(const json::Object& current, const json::Object& defaults) {
  json::Object out;
  for (const auto& [key, value] : current) {
    const auto it = defaults.find(key);
    if (it == defaults.end() || !(it->second == value)) out.emplace(key, value);
  }
  return out;
}

void restore(BrevantoApp& app) {
  const json::Value stored = app.session->prefs->tool_options;
  if (!stored.is_null()) {
    if (const json::Object* remembered = stored.if_object()) {
      json::Value working = app.ui.tool_options.to_json();
      // A reference into `working`, so each exchange below edits the very document that is
      // deserialized next.
      json::Object& w = *working.if_object();
      for (const auto& [key, value] : *remembered) {
        auto slot = w.find(key);
        if (slot == w.end()) continue;  // an option that no longer exists
        // One entry is tried at a time on top of those already accepted, so a failed read can be
        // blamed on this key alone.
        json::Value old = std::exchange(slot->second, value);
        bool accepted = false;
        if (auto read = ToolOptions::deserialize(working)) {
          // The value is written out again and its nulls compared with the stored ones. A stored
          // number that comes back as null gives 0 >= 1 and is refused; a stored null that comes
          // back as null gives 1 >= 1 and passes.
          const json::Value back = read->to_json();
          const json::Value* again = back.find(key);
          accepted = again != nullptr && nulls(value) >= nulls(*again);
        }
        if (!accepted) {
          logging::log(logging::Level::Warn, kLogTarget,
                       "Preferences: ignoring the remembered tool option `" + key +
                           "`: " + json::write_compact(value));
          // Putting the old value back keeps `working` readable; otherwise one bad entry would
          // make every later key fail as well.
          slot->second = std::move(old);
        }
      }
      // The live options are replaced in one step after the loop, and stay as they were if this
      // last read fails.
      if (auto read = ToolOptions::deserialize(working)) app.ui.tool_options = std::move(*read);
    } else {
      logging::log(logging::Level::Warn, kLogTarget,
                   "Preferences: the remembered tool options are not an object; using the "
                   "defaults");
    }
  }
  // Taken on every path, also when nothing was stored or the stored value was no object, so
  // start-up itself does not count as a change. Refused entries therefore stay in the preference
  // until some option changes.
  app.tool_options_snapshot = app.ui.tool_options;
}

std::optional<json::Value> changed_value(BrevantoApp& app) {
  // A missing snapshot counts as a change. No value here means "nothing to store", unlike the null
  // value below, which means "store that nothing differs".
  if (app.tool_options_snapshot && *app.tool_options_snapshot == app.ui.tool_options)
    return std::nullopt;
  // Moved forward before the difference is worked out, so each change is handed out once; the
  // caller has to keep the answer, as the next call returns nothing.
  app.tool_options_snapshot = app.ui.tool_options;
  const json::Value live = app.ui.tool_options.to_json();
  const json::Value defaults = ToolOptions{}.to_json();
  const json::Object* l = live.if_object();
  const json::Object* d = defaults.if_object();
  if (l == nullptr || d == nullptr) return json::Value();
  json::Object diff = changed(*l, *d);
  if (diff.empty()) return json::Value();
  return json::Value(std::move(diff));
}

}  // namespace tool_memory

namespace tool_reset {

// Only the presence of the key counts, not its value.
bool owns(const json::Object& fields) { return fields.contains(kOwnerKey); }

json::Value confirm(BrevantoApp& app) {
  reset_all(app);
  return json::Object{{"reset", "all"}};
}

json::Value request(BrevantoApp& app, bool confirmed) {
  if (confirmed) return confirm(app);
  UiState& ui = app.ui;
  for (const Dialog& d : ui.dialogs)
    if (owns(d.fields)) return json::Object{{"dialog", d.id}};
  // The marker key is what lets owns recognise this dialog later among the others in ui.dialogs.
  const std::uint64_t id = ui.open_dialog(
      DialogKind::Command, json::Object{{std::string(kOwnerKey), true},
                                        {"__label", "Reset All Tools"},
                                        {"message", std::string(kMessage)}});
  return json::Object{{"dialog", id}};
}

void body(ui::Ui& ui) { ui.label(i18n::t(kMessage)); }

json::Value answer(BrevantoApp& app, std::uint64_t dialog, bool ok) {
  UiState& ui = app.ui;
  const auto it = std::find_if(ui.dialogs.begin(), ui.dialogs.end(),
                               [&](const Dialog& d) { return d.id == dialog; });
  if (it == ui.dialogs.end() || !owns(it->fields)) return json::Value();
  // Erased before confirm runs, so the dialog is gone whatever becomes of the brush command; `it`
  // must not be used after this.
  ui.dialogs.erase(it);
  return ok ? confirm(app) : json::Value();
}

void reset_all(BrevantoApp& app) {
  UiState& ui = app.ui;
  ui.tool_options = ToolOptions{};
  ui.selection_mode = 0;
  ui.tool_brushes.clear();
  reset_session_brush(app);
}

void reset_session_brush(BrevantoApp& app) {
  // The kept members are copied into `fresh` before the command runs, since `now` refers to the
  // session's own brush, which that command changes.
  const brush::BrushSettings& now = brush_state(*app.session).brush;
  brush::BrushSettings fresh = BrushToolState::initial().brush;
  fresh.color = now.color;
  fresh.background = now.background;
  fresh.seed = now.seed;
  fresh.erase = now.erase;
  // "reset" starts from the engine's plain brush and forgets the preset and the coalesced
  // edit; the patch on it gives a new session's brush with the kept members.
  const CommandResult r = app.run(
      "tools.setBrush",
      json::Object{{"reset", true}, {"brush", brush_cmds::brush_patch(brush::BrushSettings{}, fresh)}});
  (void)canvas_popup::report(app, r);
}

}  // namespace tool_reset

}  // namespace brevanto::interface
