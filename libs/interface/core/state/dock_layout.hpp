// The fixed right-hand dock's model: six panel groups in a column, each with a strip of
// tabs, and the user's changes to them (group order, tab order, hidden tabs, collapsed
// groups, heights given by splitter drags). Plain data; dock_show.cpp draws it and
// dock_persist.cpp stores it. Stored lists may be partial or damaged: every query completes
// them with the defaults and tolerates unknown titles and duplicates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"

namespace brevanto::interface::dock {

// The six groups; the order is the default column order and the sort order of every map.
enum class Group : std::uint8_t { Color, Properties, Character, Navigator, History, Layers };
inline constexpr std::size_t kGroupCount = 6;
inline constexpr std::array<Group, kGroupCount> kGroups{Group::Color,     Group::Properties,
                                                        Group::Character, Group::Navigator,
                                                        Group::History,   Group::Layers};

// "color", "properties", "character", "navigator", "history", "layers".
std::string_view key(Group g);
// The group whose key equals the text exactly; none for anything else.
std::optional<Group> from_key(std::string_view key);
// The group's default tab titles in default-index order (the color group's first two
// change places outside the pro look).
std::vector<std::string_view> default_tabs(Group g, bool pro);
float default_height(Group g);
float soft_floor(Group g);
float hard_minimum(Group g);

// One dock panel of the registry: key, title and group, in registry order.
struct PanelEntry {
  std::string_view key, title;
  Group group;
};
std::span<const PanelEntry> panel_registry();
// The registry key whose key or title equals the text trimmed of surrounding white space,
// ignoring ASCII case.
std::optional<std::string_view> normalize(std::string_view text);

struct Tab {
  std::uint32_t index = 0;  // the default index
  std::string title;
  bool operator==(const Tab&) const = default;
};

struct DockLayout {
  std::vector<Group> order;
  std::vector<Group> collapsed;
  std::map<Group, float> heights;
  std::map<Group, std::vector<std::string>> hidden_tabs;
  std::map<Group, std::vector<std::string>> tab_order;

  bool operator==(const DockLayout&) const = default;

  // The complete order: six distinct groups.
  std::vector<Group> complete_order() const;
  void move_group(Group g, std::optional<Group> before);
  std::vector<Tab> ordered_tabs(Group g, bool pro) const;
  std::vector<Tab> visible_tabs(Group g, bool pro) const;
  void hide_tab(Group g, std::uint32_t index, bool pro);
  void show_tab(Group g, std::uint32_t index, bool pro);
  void move_tab(Group g, std::uint32_t index, std::optional<std::uint32_t> before, bool pro);
  void set_collapsed(Group g, bool on);
  bool is_collapsed(Group g) const;
  // One height per shown group, in the order given.
  std::vector<std::pair<Group, float>> heights_for(std::span<const Group> shown, float available,
                                                    float collapsed_height) const;

  // {"order", "heights", "collapsed", "hidden_tabs" (only when not empty), "tabOrder"}.
  void serialize(Sink& s) const;
  // The object form (every member optional, "tab_order" accepted for "tabOrder") or an
  // array of up to five values in that order; an unknown group key or a wrong type fails.
  static record::Result<DockLayout> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
};

// The tab order read leniently: what is not an object reads as empty; members that are not
// group keys or not arrays are skipped, as are elements that are not strings; at most 16
// titles per group.
std::map<Group, std::vector<std::string>> lenient_tab_order(const json::Value& v);

// One frame of a splitter drag: the shown groups with their drawn heights, the position of
// the group above the splitter and the vertical distance dragged. Changes `heights` only.
void resize(DockLayout& layout, std::span<const std::pair<Group, float>> shown, std::size_t above,
            float distance);

}  // namespace brevanto::interface::dock
