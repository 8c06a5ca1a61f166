/*
 * Carries choices from a platform menu bar into the application, and the application's state back
 * out to it. raw_input drains the backend, queuing chosen ids and returning key presses to the
 * frame's events; run empties that queue through choose; sync lays the menus out and hands them to
 * the backend. A hash of the state lets sync skip frames where nothing moved, and the force flag
 * raised by raw_input overrides a match until the next layout.
 */
#include <algorithm>
#include <string>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/siphash.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "engine/prefs/preferences.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/native_menu.hpp"
#include "interface/core/registry/menu_display.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/keys.hpp"

namespace brevanto::interface::menus::native_menu {

namespace {

constexpr std::string_view kLogTarget = "brevanto_ui::native_menu";

bool same_key(const ui::Event& e, ui::Key k) {
  const auto* ev = std::get_if<ui::event::KeyEv>(&e);
  return ev != nullptr && !ev->pressed && ev->key == k;
}

}  // namespace

bool had_input(const std::vector<ui::Event>& events) {
  for (const ui::Event& e : events) {
    if (const auto* k = std::get_if<ui::event::KeyEv>(&e); k != nullptr && k->pressed) return true;
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b != nullptr && !b->pressed) return true;
  }
  return false;
}

// The toolkit has no Plus key: "+" is the Equals key it is typed on, as the shortcuts read
// it.
std::optional<ui::Event> key_event(const Chord& chord, bool pressed) {
  static constexpr std::pair<std::string_view, ui::Key> kPunctuation[] = {
      {"'", ui::Key::Quote},     {"+", ui::Key::Equals},       {",", ui::Key::Comma},         {"-", ui::Key::Minus},
      {".", ui::Key::Period},    {"/", ui::Key::Slash},      {";", ui::Key::Semicolon},     {"=", ui::Key::Equals},
      {"[", ui::Key::OpenBracket}, {"\\", ui::Key::Backslash}, {"]", ui::Key::CloseBracket}};
  std::optional<ui::Key> key;
  for (const auto& [text, k] : kPunctuation)
    if (chord.key == text) key = k;
  if (!key) key = ui::key_from_name(chord.key);
  if (!key) return std::nullopt;
  ui::Modifiers mods;
  mods.alt = chord.alt;
  mods.shift = chord.shift;
  // As this platform reads portable shortcuts: Command is Ctrl, Control is Super.
  mods.ctrl = chord.cmd;
  mods.super_ = chord.ctrl;
  return ui::Event{ui::event::KeyEv{*key, pressed, false, mods}};
}

void NativeMenu::raw_input(ui::RawInput& raw) {
  if (!backend) return;
  for (Event& e : backend->drain(raw)) {
    // Raised for either kind of event, even a chord that names no key, so the next sync lays out
    // again although the hash may match.
    force = true;
    if (Invoke* inv = std::get_if<Invoke>(&e)) {
      queue.push_back(std::move(inv->id));
      continue;
    }
    const std::optional<ui::Event> press = key_event(std::get<KeyChord>(e).chord, true);
    if (!press) continue;
    const ui::Key k = std::get<ui::event::KeyEv>(*press).key;
    // With no release in the frame the search gives the end and the press is appended. Events
    // [release S] with the chord Cmd+S become [press S, release S]; the other order would show the
    // key going down after it had come up.
    const auto release = std::ranges::find_if(raw.events, [&](const ui::Event& ev) { return same_key(ev, k); });
    raw.events.insert(release, *press);
  }
}

std::uint64_t state_hash(const BrevantoApp& app, bool input, std::uint64_t frame) {
  siphash::Hasher13 h;
  h.write_u64(input ? 1 : 0);
  if (input) h.write_u64(frame);
  const Session& s = *app.session;
  // Adding the dropped count keeps the value moving when an old entry leaves as a new one arrives:
  // 100 + 0 becomes 100 + 1, while the size stays 100.
  h.write_u64(s.journal.size() + s.journal_dropped);
  // The flag keeps no active document (0) apart from document 0 being active (1, then 0).
  h.write_u64(s.active ? 1 : 0);
  if (s.active) h.write_u64(*s.active);
  for (const DocState& d : s.docs) {
    h.write_u64(d.revision);
    h.write_text(d.path.value_or(""));
  }
  if (s.active && *s.active < s.docs.size()) {
    const DocState& d = s.docs[*s.active];
    h.write_u64(d.active_layer ? 1 : 0);
    h.write_u64(d.selected.size());
  }
  const auto& recent = s.prefs->file_handling.recent_files;
  h.write_u64(recent.size());
  for (const std::string& r : recent) h.write_text(r);
  h.write_text(app.ui.menu_facts.workspace);
  // The interface records the items' checked and enabled states read.
  const UiState& u = app.ui;
  h.write_text(record::to_text(u.panels));
  if (s.active && *s.active < u.views.size()) h.write_text(record::to_text(u.views[*s.active]));
  h.write_text(u.screen_mode);
  h.write_u8(u.theme);
  const MenuFacts& f = u.menu_facts;
  for (const bool b : {f.snap, f.rulers, f.grid, f.guides, f.lock_guides, f.lock_slices, f.modifier_keys_panel,
                       f.glyphs_panel, f.editing_text, f.text_selected, u.timeline_open})
    h.write_u8(b ? 1 : 0);
  const ViewSettings& v = f.view;
  for (const bool b : {f.pixel_grid, f.smart_guides, v.extras, v.layer_edges, v.selection_edges, v.target_path,
                       v.brush_preview, v.slices, v.notes, v.mesh, v.edit_pins, v.count, v.canvas_guides,
                       v.artboard_guides, v.middle_eastern_composer, app.canvas.options.flip_horizontal,
                       app.canvas.options.pixel_aspect_correction})
    h.write_u8(b ? 1 : 0);
  h.write_text(v.font_preview_size);
  h.write_text(v.language_features);
  h.write_text(app.canvas.options.arrangement);
  h.write_text(f.type_styles_tab.value_or(""));
  h.write_text(f.pixel_aspect);
  h.write_u8(web_cmds::assets_on(s) ? 1 : 0);
  h.write_u8(slice_cmds::slices_locked(s) ? 1 : 0);
  h.write_u64(f.pen_points);
  h.write_u8(app.ui.palette_open ? 1 : 0);
  // sync disables the items an open modal dialog refuses, so opening or closing a dialog has to
  // change the hash.
  h.write_u64(app.ui.dialogs.size());
  h.write_u8(static_cast<std::uint8_t>(app.ui.tool));
  h.write_text(s.prefs->interface.language);
  return h.finish();
}

void run(NativeMenu& menu, BrevantoApp& app, ui::Context& ctx) {
  // Taken out before any id runs, so an id queued by a command waits for the next run and can't
  // disturb this loop. A moved-from vector has no promised content, hence the clear.
  std::vector<std::string> queue = std::move(menu.queue);
  menu.queue.clear();
  for (const std::string& id : queue) {
    // Handled ahead of the modal check, so minimising works while a dialog is open.
    if (shows_as(id, MenuDisplay::MinimizesWindow)) {
      if (menu.minimize) menu.minimize();
      continue;
    }
    // Asked for each id just before it runs: if the first id opens a modal dialog, the second is
    // judged against that dialog.
    if (!modal_allows(app, id)) continue;
    (void)choose(app, ctx, id, json::Object{});
  }
}

void sync(NativeMenu& menu, BrevantoApp& app, ui::Context&, const std::vector<ui::Event>& events) {
  if (!menu.backend) return;
  const std::uint64_t hash = state_hash(app, had_input(events), app.frame_count);
  // An empty last_hash equals no hash, so the first call lays out. Input on frame 10 hashes (1,
  // 10, ...) and lays out; quiet frame 11 hashes (0, ...), differs and lays out once more; quiet
  // frame 12 matches and stops here.
  if (menu.last_hash == hash && !menu.force) return;
  std::vector<MenuItem> items = menu_items(app);
  for (MenuItem& m : items)
    if (m.enabled && !modal_allows(app, m.id)) m.enabled = false;
  const Layout layout = brevanto_layout(items, app.session->prefs->interface.language);
  // The flag is set even when there are no clashes, so only the first layout's clashes are ever
  // logged.
  if (!menu.logged) {
    for (const Clash& c : layout.clashes)
      logging::log(logging::Level::Info, kLogTarget,
                   "menu: " + c.chord + " is " + c.item + " on macOS and " + c.owner + " in Brevanto; " + c.note);
    menu.logged = true;
  }
  menu.backend->sync(layout.menus);
  // Recorded after the backend has taken the layout; an exception before this leaves both fields
  // alone, and the next call tries again.
  menu.last_hash = hash;
  menu.force = false;
}

}  // namespace brevanto::interface::menus::native_menu
