// The platform-neutral description of a native menu bar (the desktop platforms whose menu
// bar is the system's) built from the menu item list: the tree of menus, submenus and items,
// the system menu bar's reshaping (application menu, Window menu, system-supplied entries,
// and shortcuts that clash with the standard
// key equivalents moved or dropped, each clash recorded), the chord form shortcuts are
// compared in, and the structure keys that tell a backend what it must rebuild. Pure:
// nothing here touches a platform. This platform draws its menus in the window; the model
// serves the backends that mirror it natively.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "interface/kit/labels/menu_item.hpp"
#include "ui/events.hpp"

namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus::native_menu {

enum class MenuRole : std::uint8_t { Plain = 0, App = 1, Window = 2, Help = 3 };
enum class Special : std::uint8_t { About = 0, Settings = 1, Quit = 2, Hide = 3, Minimize = 4, Appearance = 5, Language = 6 };
enum class SystemItem : std::uint8_t { Services = 0, HideOthers = 1, ShowAll = 2, Minimize = 3, Zoom = 4, BringAllToFront = 5, CloseWindow = 6 };

struct Item {
  std::string id;
  std::string label;
  std::optional<std::string> shortcut;  // portable form
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<Special> special;
  bool operator==(const Item&) const = default;
};
struct Node;
struct Separator {
  bool operator==(const Separator&) const = default;
};
struct Submenu {
  std::string label;
  std::vector<Node> children;
  std::optional<Special> special;
  bool operator==(const Submenu&) const;
};
struct System {
  SystemItem kind = SystemItem::Services;
  bool operator==(const System&) const = default;
};
struct Node {
  std::variant<Item, Separator, Submenu, System> v;
  bool operator==(const Node&) const = default;
};
inline bool Submenu::operator==(const Submenu& o) const {
  return label == o.label && children == o.children && special == o.special;
}

struct Menu {
  std::string title;
  std::vector<Node> nodes;
  MenuRole role = MenuRole::Plain;
  bool operator==(const Menu&) const = default;
};

struct MenuBar {
  std::vector<Menu> menus;
  // Every item in walk order: menus in order, nodes in order, a submenu's items in place.
  std::vector<const Item*> items() const;
  // Sets `special` on every item with the id, at any depth.
  void tag_item(std::string_view id, Special special);
  bool operator==(const MenuBar&) const = default;
};

struct Clash {
  std::string owner;  // the command holding the chord
  std::string chord;  // portable form, "Cmd+H"
  std::string item;   // the system menu bar's item that wanted it
  std::string note;   // what the layout did
  bool operator==(const Clash&) const = default;
};

struct Layout {
  MenuBar menus;
  std::vector<Clash> clashes;
};

struct Chord {
  std::string key;
  bool cmd = false, ctrl = false, alt = false, shift = false;
  // "Cmd+Shift+S" → the chord; a text with two keys or none is no chord; an empty piece
  // is the "+" key.
  static std::optional<Chord> parse(std::string_view text);
  // Modifiers in the order Ctrl, Cmd, Alt, Shift, then the key, joined by "+".
  std::string portable() const;
  bool operator==(const Chord&) const = default;
};

// The ten top menus from the items, each a Plain menu; the nodes of one level.
std::vector<Menu> from_items(std::span<const MenuItem> items);
std::vector<Node> level(std::span<const MenuItem* const> items, std::size_t depth);
// Drops leading, doubled and trailing separators, recursively; empty submenus stay.
std::vector<Node> tidy(std::vector<Node> nodes);
// The ids of an item, or of every item under a submenu.
std::vector<std::string> node_ids(const Node& node);

// The system menu bar's reshaping of the menus.
Layout mac_layout(std::vector<Menu> menus);
// The whole layout: the tree, the specials, the system menu bar's reshaping, the Language submenu and
// the translations; `language` is the interface-language preference ("auto" or a code).
Layout brevanto_layout(std::span<const MenuItem> items, std::string_view language);

// Keys of the structure: unchanged by labels, enabled and checked states (and, for the
// structure key, by the open-document entries); changed by any id, shortcut, order or
// title change.
std::uint64_t structure_key(const MenuBar& bar);
std::uint64_t window_key(const MenuBar& bar);

// ---- Synchronisation -------------------------------------------------------------

// What the platform's menu bar reports since the last drain: an item chosen, or a key
// press the platform took as an item's key equivalent, handed back as its chord.
struct Invoke {
  std::string id;
  bool operator==(const Invoke&) const = default;
};
struct KeyChord {
  Chord chord;
  bool operator==(const KeyChord&) const = default;
};
using Event = std::variant<Invoke, KeyChord>;

// The platform's menu bar. sync shows a bar: a full build when the structure key changed
// (or nothing was built), else a rebuild of the Window menu when its key changed, then the
// labels and states of the items updated in place.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void sync(const MenuBar& bar) = 0;
  virtual std::vector<Event> drain(const ui::RawInput& raw) = 0;
};

// The application's bridge to a native menu bar.
struct NativeMenu {
  std::optional<std::uint64_t> last_hash;
  std::vector<std::string> queue;
  std::unique_ptr<Backend> backend;
  bool force = false;
  bool logged = false;
  // Minimises the window (the platform's part).
  std::function<void()> minimize;

  // From the raw-input hook: chosen items are queued; key equivalents go back into the
  // frame's events as presses, each before the first release of its key.
  void raw_input(ui::RawInput& raw);
};

// Whether the frame's events hold a key press or a pointer-button release.
bool had_input(const std::vector<ui::Event>& events);
// The toolkit key event of a chord; none when its key names no key.
std::optional<ui::Event> key_event(const Chord& chord, bool pressed);
// A hash of the application state the menu item list depends on; a frame with input
// (with its frame counter) never matches an earlier one.
std::uint64_t state_hash(const BrevantoApp& app, bool had_input, std::uint64_t frame);

// The logic-pass step: runs the queued ids ("window.minimize" minimises the window; ids
// the open modal dialog refuses are dropped) through menus::choose.
void run(NativeMenu& menu, BrevantoApp& app, ui::Context& ctx);
// The drawing-pass step: lays the menu out again when the state hash changed (or after an
// activation) and hands it to the backend; the clashes go to the log once.
void sync(NativeMenu& menu, BrevantoApp& app, ui::Context& ctx, const std::vector<ui::Event>& events);

}  // namespace brevanto::interface::menus::native_menu
