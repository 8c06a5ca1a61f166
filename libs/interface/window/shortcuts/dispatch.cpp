#include "interface/window/shortcuts/dispatch.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

#include "shell/logging/logging.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/pref_cmds/custom_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_nav.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/registry/commands.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::shortcut_dispatch {

namespace {

using shortcuts::Key;
using shortcuts::ParsedShortcut;

constexpr std::string_view kActionPrefix = "actions.play:";
constexpr std::string_view kLogTarget = "brevanto_ui::shortcuts";

bool text_key(Key k) {
  return k == Key::Backspace || k == Key::Insert || k == Key::Delete || k > Key::PageDown;
}
bool editing_letter(Key k) {
  return k == Key::A || k == Key::C || k == Key::V || k == Key::X || k == Key::Y || k == Key::Z;
}
bool low_function_key(Key k) { return k >= Key::F1 && k <= Key::F15; }

// Clipboard and selection commands the Type tool keeps while it is typing.
constexpr std::array<std::string_view, 6> kWithheldWhileTyping{
    "edit.cut", "edit.copy", "edit.paste", "select.all", "edit.copyMerged", "edit.pasteSpecial.pasteInPlace"};

struct Candidate {
  std::string id;
  std::optional<std::string> text;
  bool from_override = false;  // the text is exactly the override of its id
};

bool has_pixel_mask_target(const BrevantoApp& app, const DocState& st) {
  const Layer* layer = st.active_layer ? st.doc->layer(*st.active_layer) : nullptr;
  if (layer == nullptr || !layer->mask) return false;
  return st.channel_view.target == ChannelView::Target::LayerMask || app.layer_mask_targeted();
}

// What this frame's watched state looks like: a dispatch that changes it ends the frame's
// dispatching.
struct Watched {
  bool menu_open = false;
  std::size_t dialogs = 0;
  bool editing_text = false;
  bool operator==(const Watched&) const = default;
};
Watched watch(const BrevantoApp& app, ui::Context& ctx) {
  return {menu_nav::is_open(ctx), app.ui.dialogs.size(), app.ui.menu_facts.editing_text};
}

void show_status(BrevantoApp& app, std::string text) {
  logging::log(logging::Level::Info, kLogTarget, text);
  if (text == "cancelled") return;  // logged, but a cancelled pick is never shown
  app.ui.status = std::move(text);
  app.ui.status_is_error = true;
}

std::string label_of(std::string_view id) {
  for (const menus::MenuRow& row : menus::MENU_TABLE)
    if (row.id == id) return std::string(row.label);
  for (const menus::UiItemRow& row : menus::UI_ITEMS)
    if (row.id == id) return std::string(row.label);
  if (const CommandSpec* spec = find(id)) return std::string(spec->label);
  return std::string(id);
}

}  // namespace

ui::Id key_owner_id() { return ui::Id::from_salt("shortcut_dispatch.keyOwner"); }
ui::Id suppressed_id() { return ui::Id::from_salt("shortcut_dispatch.suppressed"); }

Focus focus_of(ui::Context& ctx) {
  if (ctx.text_field_focused()) return Focus::Text;
  const std::optional<ui::Id> focused = ctx.focused_id();
  if (!focused) return Focus::None;
  if (const ui::Id* owner = ctx.memory().get_temp<ui::Id>(key_owner_id()); owner != nullptr && *owner == *focused)
    return Focus::KeyOwner;
  return Focus::Widget;
}

std::vector<Binding> bindings(const BrevantoApp& app) {
  const prefs::TextMap& overrides = app.session->prefs->shortcuts;
  auto override_of = [&](std::string_view id) -> const std::string* {
    const auto it = overrides.find(id);
    return it == overrides.end() ? nullptr : &it->second;
  };
  std::vector<Candidate> candidates;
  auto add = [&](std::string_view id, std::optional<std::string_view> fallback) {
    Candidate c{std::string(id), std::nullopt, false};
    if (const std::string* o = override_of(id)) {
      if (!o->empty()) c.text = *o;
      c.from_override = !o->empty();
    } else if (fallback) {
      c.text = std::string(*fallback);
    }
    candidates.push_back(std::move(c));
  };
  // A. The action list: each action's id ("actions.play:" and its name) with the key the
  //    overrides give it.
  for (const actions_cmds::Action& a : actions_cmds::state_of(*app.session).actions)
    add(std::string(kActionPrefix) + a.name, std::nullopt);
  // B. The interface's own commands. A panel command twin (its menu row's id aliases to
  //    this row) with a user setting and the same default loses its default.
  for (const menus::UiItemRow& row : menus::UI_ITEMS) {
    if (override_of(row.id) == nullptr && row.shortcut) {
      bool twin_set = false;
      for (const auto& [key, value] : overrides) {
        if (menus::panel_alias(key) != row.id) continue;
        for (const menus::MenuRow& m : menus::MENU_TABLE)
          if (m.id == key) {
            twin_set = m.shortcut == row.shortcut;
            break;
          }
        if (twin_set) break;
      }
      if (twin_set) {
        candidates.push_back({std::string(row.id), std::nullopt, false});
        continue;
      }
    }
    add(row.id, row.shortcut);
  }
  // C. The command registry.
  std::set<std::string_view> taken;
  for (const menus::UiItemRow& row : menus::UI_ITEMS) taken.insert(row.id);
  for (const CommandSpec& spec : registry().specs) {
    add(spec.id, spec.shortcut);
    if (spec.shortcut || override_of(spec.id) != nullptr) taken.insert(spec.id);
  }
  // D. The menu table's remaining defaults.
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    if (!row.shortcut || taken.contains(row.id) || !menus::is_live(row.id)) continue;
    add(row.id, row.shortcut);
  }
  // E. The overrides no source above names.
  for (const auto& [key, value] : overrides) {
    if (value.empty() || key.starts_with(kActionPrefix) || find(key) != nullptr) continue;
    if (std::ranges::any_of(menus::UI_ITEMS, [&](const menus::UiItemRow& r) { return r.id == key; })) continue;
    if (std::ranges::any_of(prefs::hold_keys(), [&](const prefs::Bindable& b) { return b.id == key; })) continue;
    candidates.push_back({key, value, true});
  }
  // F. The extra defaults.
  for (const ExtraBinding& extra : EXTRA_BINDINGS)
    if (override_of(extra.id) == nullptr) candidates.push_back({std::string(extra.id), std::string(extra.shortcut), false});

  // 1-2. User settings first; the first binding of a shortcut wins.
  std::ranges::stable_partition(candidates, [](const Candidate& c) { return c.from_override; });
  std::vector<Binding> out;
  for (const Candidate& c : candidates) {
    if (!c.text) continue;
    const std::optional<ParsedShortcut> parsed = shortcuts::parse(*c.text);
    if (!parsed) continue;
    if (std::ranges::any_of(out, [&](const Binding& b) { return b.shortcut == *parsed; })) continue;
    out.push_back({c.id, *parsed});
  }
  // 3. More modifiers first.
  auto weight = [](const ParsedShortcut& s) { return int(s.alt) + int(s.shift) + int(s.command); };
  std::ranges::stable_sort(out, [&](const Binding& a, const Binding& b) { return weight(a.shortcut) > weight(b.shortcut); });
  return out;
}

bool kept_for_focus(const ParsedShortcut& s, Focus focus) {
  if (s.key == Key::Tab && s.ctrl) return true;
  switch (focus) {
    case Focus::None:
      return true;
    case Focus::Widget:
      return s.command || text_key(s.key);
    case Focus::KeyOwner:
      return s.command || (text_key(s.key) && s.key != Key::Backspace && s.key != Key::Delete);
    case Focus::Text:
      if (editing_letter(s.key) && !s.alt) return false;
      if (low_function_key(s.key)) return true;
      return s.command && text_key(s.key) && s.key != Key::Backspace && s.key != Key::Delete;
  }
  return false;
}

bool press_matches(const ParsedShortcut& s, const ui::event::KeyEv& press) {
  const shortcuts::PressModifiers mods = shortcuts::from_toolkit(press.modifiers);
  if (press.physical == ui::Key::Period || press.physical == ui::Key::Comma) {
    const Key physical = *press.physical == ui::Key::Period ? Key::Period : Key::Comma;
    if (s.key == physical && mods.alt == s.alt && mods.shift == s.shift) {
      // The command and Control rule of key_matches, asked with the binding's own key.
      ParsedShortcut plain = s;
      plain.shift = mods.shift;
      if (shortcuts::key_matches(plain, physical, mods)) return true;
    }
  }
  return shortcuts::key_matches(s, shortcuts::from_press(press), mods);
}

namespace {

// Clear by what the Delete key reaches: with a pixel mask targeted, the background fill
// over a selection or else the mask's deletion; without one and without a selection, the
// active layer's deletion while the composite is targeted.
std::string clear_by_target(const BrevantoApp& app, std::string_view id) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string(id);
  const bool mask = has_pixel_mask_target(app, *st);
  const bool selection = st->doc->selection.has_value();
  if (mask) return selection ? "edit.fillBackground" : "layer.layerMask.delete";
  if (!selection && st->channel_view.target == ChannelView::Target::Composite && !st->doc->quick_mask)
    return "layer.delete";
  return std::string(id);
}

// The commands the Delete key's binding turns into another by the target at hand, one row
// each.
struct DeleteRewrite {
  std::string_view id;
  std::string (*rewrite)(const BrevantoApp&, std::string_view id);
};
constexpr std::array<DeleteRewrite, 1> kDeleteRewrites{{{"edit.clear", clear_by_target}}};

}  // namespace

std::string delete_rewrite(const BrevantoApp& app, std::string_view id) {
  const auto row = std::ranges::find(kDeleteRewrites, id, &DeleteRewrite::id);
  return row != kDeleteRewrites.end() ? row->rewrite(app, id) : std::string(id);
}

bool dispatch_pressed(BrevantoApp& app, ui::Context& ctx, Focus focus, bool typing) {
  auto& events = ctx.input().events;
  auto is_press = [](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEv>(&e);
    return k != nullptr && k->pressed;
  };
  if (std::ranges::none_of(events, is_press)) return false;
  std::vector<Binding> list = bindings(app);
  std::erase_if(list, [&](const Binding& b) {
    if (!kept_for_focus(b.shortcut, focus)) return true;
    return typing && std::ranges::find(kWithheldWhileTyping, b.id) != kWithheldWhileTyping.end();
  });
  bool dispatched = false;
  for (;;) {
    const Binding* hit = nullptr;
    auto at = events.end();
    for (auto it = events.begin(); it != events.end() && hit == nullptr; ++it) {
      const auto* k = std::get_if<ui::event::KeyEv>(&*it);
      if (k == nullptr || !k->pressed) continue;
      for (const Binding& b : list)
        if (press_matches(b.shortcut, *k)) {
          hit = &b;
          at = it;
          break;
        }
    }
    if (hit == nullptr) break;
    events.erase(at);
    const std::string id = delete_rewrite(app, hit->id);
    const Watched before = watch(app, ctx);
    dispatch(app, ctx, id);
    dispatched = true;
    if (watch(app, ctx) != before) return true;
  }
  return dispatched;
}

void dispatch(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  const bool action = id.starts_with(kActionPrefix) && id.size() > kActionPrefix.size();
  // Undo and Redo act on the steps as the user made them: an edit still running as a job
  // on the document is finished first; another command waits a moment for it.
  jobs_ui::before_gesture(app, id);
  const std::string_view checked = action ? std::string_view("actions.play") : id;
  // A command held back while a job works on the document (Select and Mask before Select ›
  // Subject's selection is there) waits for the job as a refused one does, then is asked
  // again.
  if (!menus::is_enabled(app, checked) && jobs_ui::active_document_job_running(app))
    (void)jobs_ui::wait_for_active_document_jobs(app);
  if (!menus::is_enabled(app, checked)) {
    show_status(app, label_of(id) + " is not available: " + disabled_reason(app, id));
    return;
  }
  if (const bool* suppressed = ctx.memory().get_temp<bool>(suppressed_id()); suppressed != nullptr && *suppressed)
    return;
  logging::log(logging::Level::Info, kLogTarget, "shortcut runs " + std::string(id));
  if (action) {
    CommandResult r = menus::invoke(app, ctx, "actions.play",
                                    json::Object{{"action", std::string(id.substr(kActionPrefix.size()))}});
    if (!r) show_status(app, r.error());
    return;
  }
  // Adjustments that have an editor open it instead of running with defaults: the
  // adjustment editors are not built, so every adjustment runs.
  CommandResult r = menus::invoke(app, ctx, id, json::Value(json::Object{}));
  if (!r) show_status(app, r.error());
}

std::string disabled_reason(const BrevantoApp& app, std::string_view id) {
  if (find(id) != nullptr) {
    const json::Value params = app.with_mask_target(id, json::Value(json::Object{}));
    if (std::optional<std::string> reason = app.session->disabled_reason_with(id, params)) return *reason;
  }
  if (const ui_commands::CommandRow* row = ui_commands::find_row(id); row != nullptr && !row->off_reason.empty())
    return std::string(row->off_reason);
  if (app.session->active_state() != nullptr) return "not available in the current state";
  return "no document open";
}

}  // namespace brevanto::interface::shortcut_dispatch
