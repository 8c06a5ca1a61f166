/*
 * Turns the flat menu item list into a tree of menus and reshapes it into a macOS menu bar.
 * brevanto_layout runs the whole path: from_items builds the tree, tags mark the entries with a
 * special role, mac_layout moves those and settles shortcut conflicts, and translation comes last
 * because the earlier steps find menus by their English names. structure_key and window_key hash
 * the result, so a caller can tell a change in the open documents from a change in the rest.
 */
#include "interface/window/menus/native_menu.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "base/siphash.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/lang.hpp"

namespace brevanto::interface::menus::native_menu {

namespace {

// The order here is the order of the bar. from_items compares the first path segment with these
// exactly, so an item under another title appears in no menu.
constexpr std::string_view kTitles[] = {"File", "Edit", "Image", "Layer", "Type", "Select", "Filter", "View", "Window", "Help"};
constexpr std::string_view kApp = "Brevanto";
// Items with this id prefix keep their label untranslated, go to the end of the Window menu and
// are left out of structure_key.
constexpr std::string_view kDocPrefix = "window.document.";

Node sep() { return Node{Separator{}}; }
Node sys(SystemItem k) { return Node{System{k}}; }
bool is_sep(const Node& n) { return std::holds_alternative<Separator>(n.v); }

std::string tr(std::string_view english) { return std::string(i18n::t(english)); }
// The pattern is looked up with its {app} placeholder still in it; the name is filled in
// afterwards.
std::string with_app(std::string_view pattern) { return i18n::fmt(i18n::t(pattern), {{"app", kApp}}); }

// Depth first, in display order. mac_layout depends on this order when several items claim one
// chord. The pointers hold only while the tree is unchanged.
void collect(const std::vector<Node>& nodes, std::vector<const Item*>& out) {
  for (const Node& n : nodes) {
    if (const Item* i = std::get_if<Item>(&n.v)) out.push_back(i);
    if (const Submenu* s = std::get_if<Submenu>(&n.v)) collect(s->children, out);
  }
}

// Marks every item with the id at any depth, not just the first.
void tag(std::vector<Node>& nodes, std::string_view id, Special special) {
  for (Node& n : nodes) {
    if (Item* i = std::get_if<Item>(&n.v); i != nullptr && i->id == id) i->special = special;
    if (Submenu* s = std::get_if<Submenu>(&n.v)) tag(s->children, id, special);
  }
}

// Removes and answers the first node passing the test: the list's own nodes first, then
// its submenus in order with the same rule.
std::optional<Node> take(std::vector<Node>& nodes, const std::function<bool(const Node&)>& test) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (test(nodes[i])) {
      Node n = std::move(nodes[i]);
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
      return n;
    }
  for (Node& n : nodes)
    if (Submenu* s = std::get_if<Submenu>(&n.v))
      if (std::optional<Node> hit = take(s->children, test)) return hit;
  return std::nullopt;
}

std::optional<Node> take(std::vector<Menu>& menus, const std::function<bool(const Node&)>& test) {
  for (Menu& m : menus)
    if (std::optional<Node> hit = take(m.nodes, test)) return hit;
  return std::nullopt;
}

// Separators and system items carry no special and give none.
std::optional<Special> special_of(const Node& n) {
  if (const Item* i = std::get_if<Item>(&n.v)) return i->special;
  if (const Submenu* s = std::get_if<Submenu>(&n.v)) return s->special;
  return std::nullopt;
}

// Special entries are skipped because the layout functions have already given them their final
// label. The children of a special submenu are still visited.
void translate(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    if (Submenu* s = std::get_if<Submenu>(&n.v)) {
      if (!s->special) s->label = tr(s->label);
      translate(s->children);
    } else if (Item* i = std::get_if<Item>(&n.v)) {
      if (!i->special && !i->id.starts_with(kDocPrefix)) i->label = std::string(i18n::tr_id(i18n::CURRENT, i->id, i->label));
    }
  }
}

void hash_special(siphash::Hasher13& h, const std::optional<Special>& s) {
  // The flag keeps "no special" apart from a special whose value is 0.
  h.write_u64(s ? 1 : 0);
  if (s) h.write_u64(static_cast<std::uint64_t>(*s));
}

// Each node starts with a mark for its kind, and the brackets show where a submenu ends, so moving
// an item out of a submenu changes the hash. An item's label and enabled state are left out: a
// change in those alone gives the same key.
void hash_nodes(const std::vector<Node>& nodes, siphash::Hasher13& h) {
  for (const Node& n : nodes) {
    if (const Submenu* s = std::get_if<Submenu>(&n.v)) {
      h.write_u32('[');
      h.write_text(s->label);
      hash_special(h, s->special);
      hash_nodes(s->children, h);
      h.write_u32(']');
    } else if (const System* y = std::get_if<System>(&n.v)) {
      h.write_u32('s');
      h.write_u64(static_cast<std::uint64_t>(y->kind));
    } else if (is_sep(n)) {
      h.write_u32('-');
    } else {
      const Item& i = std::get<Item>(n.v);
      h.write_u32('i');
      h.write_text(i.id);
      // checked is an optional, so this records whether the item has a check state at all, not
      // whether it is on.
      h.write_u8(i.checked ? 1 : 0);
      h.write_u64(i.shortcut ? 1 : 0);
      if (i.shortcut) h.write_text(*i.shortcut);
      hash_special(h, i.special);
    }
  }
}

}  // namespace

std::vector<const Item*> MenuBar::items() const {
  std::vector<const Item*> out;
  for (const Menu& m : menus) collect(m.nodes, out);
  return out;
}

void MenuBar::tag_item(std::string_view id, Special special) {
  for (Menu& m : menus) tag(m.nodes, id, special);
}

// Splits at each plus sign and takes an empty piece as the plus key itself: "Cmd++" gives the
// pieces "Cmd", "" and "", hence Cmd with "+". Modifiers may come in any order. Two keys, as in
// "A+B", or modifiers alone, as in "Cmd+Shift", give none.
std::optional<Chord> Chord::parse(std::string_view text) {
  Chord c;
  bool has_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    if (piece == "Cmd") c.cmd = true;
    else if (piece == "Ctrl") c.ctrl = true;
    else if (piece == "Alt") c.alt = true;
    else if (piece == "Shift") c.shift = true;
    else if (piece.empty()) c.key = "+", has_key = true;
    else if (has_key) return std::nullopt;
    else c.key = std::string(piece), has_key = true;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!has_key) return std::nullopt;
  return c;
}

// The fixed modifier order makes equal chords equal strings: "Shift+Cmd+S" and "Cmd+Shift+S" both
// become "Cmd+Shift+S". The chords looked up in mac_layout have to be spelled in this order, or
// they would never be found.
std::string Chord::portable() const {
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (cmd) out += "Cmd+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  return out + key;
}

// Drops separators at the start, at the end and after another separator, in submenus too: -, A, -,
// -, B, - becomes A, -, B. Callers can therefore add separators freely. A submenu left without
// children stays.
std::vector<Node> tidy(std::vector<Node> nodes) {
  std::vector<Node> out;
  for (Node& n : nodes) {
    if (Submenu* s = std::get_if<Submenu>(&n.v)) s->children = tidy(std::move(s->children));
    if (is_sep(n) && (out.empty() || is_sep(out.back()))) continue;
    out.push_back(std::move(n));
  }
  while (!out.empty() && is_sep(out.back())) out.pop_back();
  return out;
}

// depth is the number of path segments already used up. An item whose path ends here becomes a
// leaf; a longer path opens a submenu named by its next segment. At depth 1 the path File, Export
// yields the submenu Export, whose items become leaves at depth 2.
std::vector<Node> level(std::span<const MenuItem* const> items, std::size_t depth) {
  std::vector<Node> out;
  std::vector<std::string> made;
  for (const MenuItem* m : items) {
    if (m->path.size() < depth) continue;
    if (m->path.size() == depth) {
      if (m->label == "---")
        out.push_back(sep());
      else
        out.push_back(Node{Item{m->id, m->label, m->shortcut, m->enabled, m->checked, std::nullopt}});
      continue;
    }
    const std::string& name = m->path[depth];
    // The submenu stands where its first item stood and already holds all items of that name, even
    // those further down the list.
    if (std::ranges::find(made, name) != made.end()) continue;
    made.push_back(name);
    std::vector<const MenuItem*> group;
    for (const MenuItem* g : items)
      if (g->path.size() > depth && g->path[depth] == name) group.push_back(g);
    out.push_back(Node{Submenu{name, level(group, depth + 1), std::nullopt}});
  }
  return tidy(std::move(out));
}

std::vector<Menu> from_items(std::span<const MenuItem> items) {
  std::vector<Menu> menus;
  for (std::string_view title : kTitles) {
    std::vector<const MenuItem*> mine;
    for (const MenuItem& m : items)
      if (!m.path.empty() && m.path.front() == title) mine.push_back(&m);
    // A title without items still gets a menu, which mac_layout removes later if it stays empty.
    // Roles are all Plain until brevanto_layout sets them.
    menus.push_back(Menu{std::string(title), level(mine, 1), MenuRole::Plain});
  }
  return menus;
}

// The ids of the item itself or of all items below the submenu, used to tell whether a chord's
// holder belongs to Settings.
std::vector<std::string> node_ids(const Node& node) {
  std::vector<std::string> out;
  if (const Item* i = std::get_if<Item>(&node.v)) out.push_back(i->id);
  if (const Submenu* s = std::get_if<Submenu>(&node.v))
    for (const Node& c : s->children)
      for (std::string& id : node_ids(c)) out.push_back(std::move(id));
  return out;
}

// Needs the specials and roles set beforehand and the titles still in English. The steps depend on
// their order: owners are recorded before anything moves, and cleaning comes last to remove the
// separators that turned out superfluous. Each conflict over a system chord is settled in favour
// of the application's item and reported in clashes.
Layout mac_layout(std::vector<Menu> menus) {
  Layout out;
  // 1. Who holds each chord: the last item in walk order.
  std::map<std::string, std::string> owners;
  const MenuBar before{menus};
  // A later item overwrites an earlier one with the same chord. Shortcuts that do not parse claim
  // nothing. The map holds copies of the ids, so it outlives the moves below.
  for (const Item* i : before.items())
    if (i->shortcut)
      if (const std::optional<Chord> c = Chord::parse(*i->shortcut)) owners[c->portable()] = i->id;
  auto owner = [&](std::string_view chord) -> std::optional<std::string> {
    const auto it = owners.find(std::string(chord));
    return it == owners.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  auto is_item_special = [](Special s) {
    return [s](const Node& n) {
      const Item* i = std::get_if<Item>(&n.v);
      return i != nullptr && i->special == s;
    };
  };
  // 2. The special entries come out of their menus.
  std::optional<Node> about = take(menus, is_item_special(Special::About));
  // Settings may be a single item or a whole submenu, so both kinds are accepted.
  std::optional<Node> settings = take(menus, [](const Node& n) { return special_of(n) == Special::Settings && !is_sep(n); });
  std::optional<Node> quit = take(menus, is_item_special(Special::Quit));
  std::optional<Node> appearance = take(menus, [](const Node& n) {
    const Submenu* s = std::get_if<Submenu>(&n.v);
    return s != nullptr && s->special == Special::Appearance;
  });
  std::optional<Node> appearance_item;
  // The toggle item is fetched only when there is a submenu to put it in; otherwise it stays in
  // its own menu.
  if (appearance) appearance_item = take(menus, is_item_special(Special::Appearance));
  // 3. The application menu.
  std::vector<Node> app;
  if (about) {
    std::get<Item>(about->v).label = with_app("About {app}");
    app.push_back(std::move(*about));
    app.push_back(sep());
  }
  if (settings) {
    const std::optional<std::string> comma = owner("Cmd+,");
    const std::vector<std::string> own = node_ids(*settings);
    // An entry inside Settings that already holds the chord is no conflict.
    const bool clash = comma && std::ranges::find(own, *comma) == own.end();
    if (clash) out.clashes.push_back({*comma, "Cmd+,", "Settings", "Settings has no shortcut"});
    if (Submenu* s = std::get_if<Submenu>(&settings->v)) {
      s->label = tr("Settings");
      if (!clash)
        for (Node& c : s->children)
          if (Item* i = std::get_if<Item>(&c.v); i != nullptr && i->enabled) {
            // Only the first enabled item directly in the submenu is considered. If it has a
            // shortcut of its own, that one stays and no other item gets the chord.
            if (!i->shortcut) i->shortcut = "Cmd+,";
            break;
          }
    } else if (Item* i = std::get_if<Item>(&settings->v)) {
      i->label = tr("Settings\u2026");
      if (!clash && !i->shortcut) i->shortcut = "Cmd+,";
    }
    app.push_back(std::move(*settings));
  }
  if (appearance) {
    Submenu node{tr("Appearance"), std::get<Submenu>(appearance->v).children, Special::Appearance};
    if (appearance_item) {
      node.children.push_back(sep());
      Item moved = std::get<Item>(appearance_item->v);
      // Without its special the item is translated like an ordinary one; with it, translate would
      // leave the English label.
      moved.special.reset();
      node.children.push_back(Node{std::move(moved)});
    }
    app.push_back(Node{std::move(node)});
  }
  if (!app.empty() && !is_sep(app.back())) app.push_back(sep());
  app.push_back(sys(SystemItem::Services));
  app.push_back(sep());
  Item hide{"app.hide", with_app("Hide {app}"), std::nullopt, true, std::nullopt, Special::Hide};
  // Cmd+H if it is free, else Ctrl+Cmd+H, else no shortcut. The id recorded in the clash is that
  // of the item which keeps the chord.
  if (const auto h = owner("Cmd+H")) {
    if (!owner("Ctrl+Cmd+H")) {
      hide.shortcut = "Ctrl+Cmd+H";
      out.clashes.push_back({*h, "Cmd+H", "Hide", "Hide moves to \u2303\u2318H"});
    } else {
      out.clashes.push_back({*h, "Cmd+H", "Hide", "Hide has no shortcut"});
    }
  } else {
    hide.shortcut = "Cmd+H";
  }
  app.push_back(Node{std::move(hide)});
  // Hide Others is a system item without a shortcut field here, so the conflict can only be
  // reported.
  if (const auto o = owner("Cmd+Alt+H")) out.clashes.push_back({*o, "Cmd+Alt+H", "Hide Others", "AppKit's Hide Others keeps \u2325\u2318H"});
  app.push_back(sys(SystemItem::HideOthers));
  app.push_back(sys(SystemItem::ShowAll));
  app.push_back(sep());
  if (quit) {
    Item& q = std::get<Item>(quit->v);
    q.label = with_app("Quit {app}");
    const auto o = owner("Cmd+Q");
    // The chord may already be Quit's own, which is no conflict. Either way a different shortcut
    // that Quit had before is replaced or cleared.
    if (!o || *o == q.id) {
      q.shortcut = "Cmd+Q";
    } else {
      q.shortcut.reset();
      out.clashes.push_back({*o, "Cmd+Q", "Quit", "Quit has no shortcut"});
    }
    app.push_back(std::move(*quit));
  }
  menus.insert(menus.begin(), Menu{std::string(kApp), std::move(app), MenuRole::App});
  // 4. Close Window.
  if (const auto w = owner("Cmd+W")) {
    out.clashes.push_back({*w, "Cmd+W", "Close Window", "no system Close Window item"});
  } else {
    const auto file = std::ranges::find_if(menus, [](const Menu& m) { return m.title == "File"; });
    if (file != menus.end()) {
      // If File has no other entries, this separator ends up first and tidy removes it.
      file->nodes.push_back(sep());
      file->nodes.push_back(sys(SystemItem::CloseWindow));
    }
  }
  // 5. The Window menu.
  if (std::ranges::none_of(menus, [](const Menu& m) { return m.role == MenuRole::Window; })) {
    // Without a Help menu the search gives the end, so Window becomes the last menu.
    const auto help = std::ranges::find_if(menus, [](const Menu& m) { return m.role == MenuRole::Help; });
    menus.insert(help, Menu{"Window", {}, MenuRole::Window});
  }
  Node minimize = sys(SystemItem::Minimize);
  if (const auto m = owner("Cmd+M")) {
    // The system item cannot take another chord here, so an item of our own stands in for it when
    // Cmd+M is taken.
    Item item{"window.minimize", tr("Minimize"), std::nullopt, true, std::nullopt, Special::Minimize};
    if (!owner("Ctrl+Cmd+M")) {
      item.shortcut = "Ctrl+Cmd+M";
      out.clashes.push_back({*m, "Cmd+M", "Minimize", "Minimize moves to \u2303\u2318M"});
    } else {
      out.clashes.push_back({*m, "Cmd+M", "Minimize", "Minimize has no shortcut"});
    }
    minimize = Node{std::move(item)};
  }
  // The step above inserted a Window menu if there was none, so the search always finds one.
  Menu& window = *std::ranges::find_if(menus, [](const Menu& m) { return m.role == MenuRole::Window; });
  std::vector<Node> rebuilt{std::move(minimize), sys(SystemItem::Zoom), sep()};
  std::vector<Node> documents;
  for (Node& n : window.nodes) {
    const Item* i = std::get_if<Item>(&n.v);
    // Documents are set aside so that they follow the system entries in one block at the very end,
    // in their old order.
    if (i != nullptr && i->id.starts_with(kDocPrefix))
      documents.push_back(std::move(n));
    else
      rebuilt.push_back(std::move(n));
  }
  rebuilt.push_back(sep());
  rebuilt.push_back(sys(SystemItem::BringAllToFront));
  rebuilt.push_back(sep());
  for (Node& d : documents) rebuilt.push_back(std::move(d));
  window.nodes = std::move(rebuilt);
  // 6. Cleaning.
  for (Menu& m : menus) m.nodes = tidy(std::move(m.nodes));
  // Help stays even when empty; other menus without entries go.
  std::erase_if(menus, [](const Menu& m) { return m.nodes.empty() && m.role != MenuRole::Help; });
  out.menus.menus = std::move(menus);
  return out;
}

// Tags and roles come before mac_layout, which picks entries by them, and translation comes after
// it.
Layout brevanto_layout(std::span<const MenuItem> items, std::string_view language) {
  MenuBar bar{from_items(items)};
  bar.tag_item("help.about", Special::About);
  bar.tag_item("file.exit", Special::Quit);
  bar.tag_item("window.theme.toggle", Special::Appearance);
  auto first = [&](std::string_view title) {
    return std::ranges::find_if(bar.menus, [&](const Menu& m) { return m.title == title; });
  };
  auto mark = [&](std::string_view title, std::string_view label, Special s) {
    const auto m = first(title);
    if (m == bar.menus.end()) return;
    // Looks only at submenus directly in the menu, by their English label.
    for (Node& n : m->nodes)
      if (Submenu* sub = std::get_if<Submenu>(&n.v); sub != nullptr && sub->label == label) sub->special = s;
  };
  mark("Edit", "Preferences", Special::Settings);
  mark("Window", "Theme", Special::Appearance);
  // Without this role mac_layout would add a second Window menu.
  if (const auto w = first("Window"); w != bar.menus.end()) w->role = MenuRole::Window;
  if (const auto h = first("Help"); h != bar.menus.end()) h->role = MenuRole::Help;
  Layout out = mac_layout(std::move(bar.menus));
  // The Language submenu, after Settings in the application menu.
  Submenu lang{tr("Language"), {}, Special::Language};
  lang.children.push_back(Node{Item{"app.language.auto", tr("Auto"), std::nullopt, true, language == "auto", Special::Language}});
  lang.children.push_back(sep());
  for (const i18n::LangInfo& l : i18n::LANGUAGES)
    lang.children.push_back(Node{Item{"app.language." + std::string(l.code), std::string(l.native_name), std::nullopt,
                                      true, language == l.code, Special::Language}});
  for (Menu& m : out.menus.menus) {
    if (m.role != MenuRole::App) continue;
    const auto at = std::ranges::find_if(m.nodes, [](const Node& n) { return special_of(n) == Special::Settings; });
    // Without a Settings entry the submenu goes to the top of the menu.
    m.nodes.insert(at == m.nodes.end() ? m.nodes.begin() : at + 1, Node{std::move(lang)});
    break;
  }
  for (Menu& m : out.menus.menus) {
    // The application menu's title is the program's name and is not translated.
    if (m.role != MenuRole::App) m.title = tr(m.title);
    translate(m.nodes);
  }
  return out;
}

// Covers the whole bar except the documents in the Window menu, so opening or closing one leaves
// this key alone and changes only window_key.
std::uint64_t structure_key(const MenuBar& bar) {
  siphash::Hasher13 h;
  for (const Menu& m : bar.menus) {
    h.write_text(m.title);
    h.write_u64(static_cast<std::uint64_t>(m.role));
    if (m.role != MenuRole::Window) {
      hash_nodes(m.nodes, h);
      continue;
    }
    std::vector<Node> kept;
    for (const Node& n : m.nodes) {
      const Item* i = std::get_if<Item>(&n.v);
      if (i == nullptr || !i->id.starts_with(kDocPrefix)) kept.push_back(n);
    }
    while (!kept.empty() && is_sep(kept.back())) kept.pop_back();
    hash_nodes(kept, h);
  }
  return h.finish();
}

// Hashes the Window menu with its documents. Document labels are not part of it, so a new label
// under the same id gives the same key. Without a Window menu the result is the hash of no input.
std::uint64_t window_key(const MenuBar& bar) {
  siphash::Hasher13 h;
  for (const Menu& m : bar.menus)
    if (m.role == MenuRole::Window) {
      hash_nodes(m.nodes, h);
      break;
    }
  return h.finish();
}

}  // namespace brevanto::interface::menus::native_menu
