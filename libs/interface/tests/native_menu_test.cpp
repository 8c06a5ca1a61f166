// The native menu model: chords, the macOS layout of the built-in menus with its clashes,
// its invariants, and the structure keys, whose property is checked over random edits:
// labels, enabled and checked states never change the structure key; an id, a shortcut
// or an order change always does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/menus/menu_items.hpp"
#include "interface/menus/native_menu.hpp"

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
