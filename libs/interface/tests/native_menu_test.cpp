// The native menu model: chords, the system menu bar's layout of the built-in menus with its clashes,
// its invariants, and the structure keys, whose property is checked over random edits:
// labels, enabled and checked states never change the structure key; an id, a shortcut
// or an order change always does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/native_menu.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace native_menu_test {

using namespace menus::native_menu;

TEST(NativeMenu, ChordsParseAndCompareInPortableForm) {
  struct Case {
    const char* text;
    std::optional<std::string> portable;
  };
  const Case cases[] = {
      {"Cmd+Cmd+K", "Cmd+K"}, {"Cmd+A+B", std::nullopt}, {"Shift", std::nullopt}, {"Cmd++", "Cmd++"},
      {"Cmd+", "Cmd++"},      {"+", "+"},                {"cmd+K", std::nullopt},  {"Alt+Cmd+H", "Cmd+Alt+H"},
      {"Cmd+Ctrl+M", "Ctrl+Cmd+M"}, {"Shift+Alt+Cmd+Ctrl+F12", "Ctrl+Cmd+Alt+Shift+F12"},
  };
  for (const Case& c : cases) {
    const std::optional<Chord> chord = Chord::parse(c.text);
    EXPECT_EQ(chord ? std::optional<std::string>(chord->portable()) : std::nullopt, c.portable) << c.text;
  }
}

const Item* find(const MenuBar& bar, std::string_view id) {
  for (const Item* i : bar.items())
    if (i->id == id) return i;
  return nullptr;
}

TEST(NativeMenu, TheBuiltInShortcutsGiveTheTabledLayoutAndClashes) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  const std::vector<menus::MenuItem> items = menus::menu_items(*app);
  const Layout l = brevanto_layout(items, "auto");
  EXPECT_EQ(l.clashes, (std::vector<Clash>{
                           {"layer.hideLayers", "Cmd+,", "Settings", "Settings has no shortcut"},
                           {"view.extras", "Cmd+H", "Hide", "Hide moves to \u2303\u2318H"},
                           {"file.close", "Cmd+W", "Close Window", "no system Close Window item"},
                           {"image.adjustments.curves", "Cmd+M", "Minimize", "Minimize moves to \u2303\u2318M"},
                       }));
  const MenuBar& bar = l.menus;
  ASSERT_FALSE(bar.menus.empty());
  EXPECT_EQ(bar.menus.front().role, MenuRole::App);
  EXPECT_EQ(bar.menus.front().title, "Brevanto");
  EXPECT_EQ(std::ranges::count_if(bar.menus, [](const Menu& m) { return m.role == MenuRole::App; }), 1);
  EXPECT_EQ(std::ranges::count_if(bar.menus, [](const Menu& m) { return m.role == MenuRole::Window; }), 1);
  ASSERT_NE(find(bar, "app.hide"), nullptr);
  EXPECT_EQ(find(bar, "app.hide")->shortcut, "Ctrl+Cmd+H");
  ASSERT_NE(find(bar, "file.exit"), nullptr);
  EXPECT_EQ(find(bar, "file.exit")->shortcut, "Cmd+Q");
  EXPECT_EQ(find(bar, "file.exit")->label, "Quit Brevanto");
  const Menu& window = *std::ranges::find_if(bar.menus, [](const Menu& m) { return m.role == MenuRole::Window; });
  ASSERT_FALSE(window.nodes.empty());
  const Item* first = std::get_if<Item>(&window.nodes.front().v);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, "window.minimize");
  EXPECT_EQ(first->shortcut, "Ctrl+Cmd+M");
  if (const Item* general = find(bar, "edit.preferences.general")) {
    EXPECT_EQ(general->shortcut, "Cmd+K") << "keeps its own shortcut and gets no Cmd+,";
  }
  // No node list starts or ends with a separator or holds two in a row; only Help may be empty.
  std::function<void(const std::vector<Node>&)> check = [&](const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const bool s = std::holds_alternative<Separator>(nodes[i].v);
      EXPECT_FALSE(s && (i == 0 || i + 1 == nodes.size() || std::holds_alternative<Separator>(nodes[i - 1].v)));
      if (const Submenu* sub = std::get_if<Submenu>(&nodes[i].v)) check(sub->children);
    }
  };
  for (const Menu& m : bar.menus) {
    check(m.nodes);
    EXPECT_TRUE(!m.nodes.empty() || m.role == MenuRole::Help) << m.title;
  }
}

TEST(NativeMenu, StructureKeyIgnoresLabelsAndStatesButNotIdsShortcutsOrOrder) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  const std::vector<menus::MenuItem> items = menus::menu_items(*app);
  const std::uint64_t base = structure_key(brevanto_layout(items, "auto").menus);
  const std::uint64_t window = window_key(brevanto_layout(items, "auto").menus);
  std::mt19937 rng(109);
  std::vector<std::size_t> commands;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].is_separator() && !items[i].path.empty() && items[i].path.front() != "Window") commands.push_back(i);
  ASSERT_GT(commands.size(), 100u);
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<menus::MenuItem> edited = items;
    menus::MenuItem& m = edited[commands[rng() % commands.size()]];
    switch (trial % 6) {
      case 0: m.label += " (edited)"; break;
      case 1: m.enabled = !m.enabled; break;
      case 2:
        if (m.checked) *m.checked = !*m.checked;
        else m.label = "Other";
        break;
      case 3: m.id += ".changed"; break;
      case 4: m.shortcut = m.shortcut ? std::nullopt : std::optional<std::string>("Ctrl+Alt+Shift+F11"); break;
      case 5: {
        // Swap with the next command of the same menu level.
        const std::size_t at = static_cast<std::size_t>(&m - edited.data());
        std::size_t next = at + 1;
        while (next < edited.size() && (edited[next].path != m.path || edited[next].is_separator())) ++next;
        if (next == edited.size() || edited[next].id == m.id) continue;
        std::swap(edited[at], edited[next]);
        break;
      }
    }
    const std::uint64_t key = structure_key(brevanto_layout(edited, "auto").menus);
    if (trial % 6 < 3)
      EXPECT_EQ(key, base) << "trial " << trial;
    else
      EXPECT_NE(key, base) << "trial " << trial;
  }
  // Only open-document entries changed: the structure key stays, the window key moves.
  std::vector<menus::MenuItem> docs = items;
  menus::MenuItem doc;
  doc.id = "window.document.0";
  doc.label = "sunrise.png";
  doc.path = {"Window"};
  doc.enabled = true;
  docs.push_back(doc);
  const Layout with_doc = brevanto_layout(docs, "auto");
  EXPECT_EQ(structure_key(with_doc.menus), base);
  EXPECT_NE(window_key(with_doc.menus), window);
  EXPECT_EQ(structure_key(brevanto_layout(items, "de").menus), base) << "the preference only moves a check mark";
}

}  // namespace native_menu_test
}  // namespace brevanto::interface

namespace brevanto::interface::native_menu_test {

// A backend that keeps what a platform's would do: full builds when the structure key
// changes, Window-menu rebuilds when only its key changes, in-place updates otherwise,
// and the activations a test scripts for the next drain.
struct RecordingBackend : Backend {
  std::optional<std::uint64_t> structure, window;
  int full_builds = 0, window_builds = 0, updates = 0;
  MenuBar shown;
  std::vector<Event> script;
  void sync(const MenuBar& bar) override {
    const std::uint64_t s = structure_key(bar), w = window_key(bar);
    if (!structure || *structure != s) {
      ++full_builds;
      structure = s;
      window = w;
    } else if (*window != w) {
      ++window_builds;
      window = w;
    }
    ++updates;
    shown = bar;
  }
  std::vector<Event> drain(const ui::RawInput&) override { return std::exchange(script, {}); }
};

struct Bridge {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  ui::Context ctx;
  NativeMenu menu;
  RecordingBackend* backend = nullptr;
  int minimized = 0;
  Bridge() {
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    menu.backend = std::move(b);
    menu.minimize = [this] { ++minimized; };
  }
  // One frame: raw input, the logic pass's run, the drawing pass's sync.
  std::vector<ui::Event> frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    menu.raw_input(raw);
    ++app->frame_count;
    run(menu, *app, ctx);
    sync(menu, *app, ctx, raw.events);
    return raw.events;
  }
};

TEST(NativeMenuSync, TheBackendRebuildsOnlyWhatChanged) {
  Bridge b;
  b.frame();
  EXPECT_EQ(b.backend->full_builds, 1);
  EXPECT_EQ(b.backend->updates, 1);
  EXPECT_TRUE(b.menu.logged) << "the clashes are written at the first layout";
  b.frame({ui::event::PointerMoved{{10, 10}}});
  b.frame();
  EXPECT_EQ(b.backend->updates, 1) << "no input and no change: nothing is laid out";
  b.frame({ui::event::KeyEv{ui::Key::K, true, false, {}}});
  EXPECT_EQ(b.backend->updates, 2) << "a key press lays out again";
  EXPECT_EQ(b.backend->full_builds, 1) << "the same structure is updated in place";
  // A dialog open: the list's items are disabled unless the dialog lets them through; the
  // entries the layout adds itself stay enabled.
  b.app->ui.open_dialog(DialogKind::About, json::Object{});
  b.frame();
  EXPECT_EQ(b.backend->updates, 3) << "the dialog stack is part of the state";
  EXPECT_EQ(b.backend->full_builds, 1);
  const Item* save = nullptr;
  const Item* hide = nullptr;
  for (const Item* i : b.backend->shown.items()) {
    if (i->id == "file.new") save = i;
    if (i->id == "app.hide") hide = i;
  }
  ASSERT_NE(save, nullptr);
  ASSERT_NE(hide, nullptr);
  EXPECT_FALSE(save->enabled);
  EXPECT_TRUE(hide->enabled);
}

TEST(NativeMenuSync, ActivationsQueueRunAndGiveKeysBackBeforeTheirRelease) {
  Bridge b;
  b.frame();
  // A key equivalent comes back as a press before the platform's release of that key;
  // two of them keep their order before the same release.
  Chord cmd_m{"M", true, false, false, false};
  Chord comma{",", true, false, false, true};
  b.backend->script = {KeyChord{cmd_m}, KeyChord{comma}, KeyChord{Chord{"Foo", true}}, KeyChord{cmd_m}};
  const ui::event::KeyEv release_m{ui::Key::M, false, false, {}};
  const std::vector<ui::Event> events = b.frame({ui::event::Text{"x"}, release_m});
  ASSERT_EQ(events.size(), 5u) << "the chord naming no key is lost";
  const ui::Modifiers ctrl{false, true, false, false};
  const ui::Modifiers ctrl_shift{false, true, true, false};
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[1]).key, ui::Key::M);
  EXPECT_TRUE(std::get<ui::event::KeyEv>(events[1]).pressed);
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[1]).modifiers, ctrl);
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[2]).key, ui::Key::M);
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[3]).key, ui::Key::M);
  EXPECT_FALSE(std::get<ui::event::KeyEv>(events[3]).pressed) << "the platform's release";
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[4]).key, ui::Key::Comma) << "no release of its key: at the end";
  EXPECT_EQ(std::get<ui::event::KeyEv>(events[4]).modifiers, ctrl_shift);
  // Chosen items run in the logic pass: the minimise item through the platform, the
  // others through the command road; each activation lays the menu out again.
  const int updates = b.backend->updates;
  b.backend->script = {Invoke{"window.minimize"}, Invoke{"no.such.command"}};
  b.frame();
  EXPECT_EQ(b.minimized, 1);
  EXPECT_TRUE(b.app->ui.status_is_error) << "a failing command says so on the status line";
  EXPECT_EQ(b.backend->updates, updates + 1);
  EXPECT_TRUE(b.menu.queue.empty());
  // With a dialog open, an id it refuses is dropped without a message; minimise still runs.
  b.app->ui.status.clear();
  b.app->ui.status_is_error = false;
  b.app->ui.open_dialog(DialogKind::About, json::Object{});
  b.backend->script = {Invoke{"no.such.command"}, Invoke{"window.minimize"}};
  b.frame();
  EXPECT_EQ(b.minimized, 2);
  EXPECT_TRUE(b.app->ui.status.empty()) << b.app->ui.status;
}

TEST(NativeMenuSync, HadInputCountsKeyPressesAndButtonReleasesOnly) {
  using namespace ui::event;
  EXPECT_FALSE(had_input({PointerMoved{{1, 1}}, KeyEv{ui::Key::A, false, false, {}}, Text{"a"}}));
  EXPECT_FALSE(had_input({PointerButtonEv{{1, 1}, ui::PointerButton::Primary, true, {}}}));
  EXPECT_TRUE(had_input({PointerButtonEv{{1, 1}, ui::PointerButton::Primary, false, {}}}));
  EXPECT_TRUE(had_input({KeyEv{ui::Key::A, true, true, {}}}));
}

}  // namespace brevanto::interface::native_menu_test
