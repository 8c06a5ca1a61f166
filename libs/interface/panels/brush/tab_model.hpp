// The Brushes tab's and the brush picker's vocabulary, without drawing: the requests a
// preset list makes in a frame (Action), the list's remembered state, the preset tree of
// one group (level), the collapse keys, where a dropped preset lands (drop_target), the
// grid and card layouts, and the commands the requests become (commands_for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "paint/brush/preset.hpp"

namespace brevanto::interface::brushes_tab {

enum class BrushesView : std::uint8_t { List = 0, Grid = 1 };

// A pending rename: the preset's name, or a group's name with the folder path that gets the
// new name (empty for the whole group); the edit text; whether it names a group or folder.
struct RenameState {
  std::string name;
  std::vector<std::string> folder;
  std::string text;
  bool is_group = false;
  bool operator==(const RenameState&) const = default;
};

// The remembered state of one preset list (the tab's and the picker's).
struct BrushesPanelState {
  std::vector<std::string> collapsed;  // folder_view_key of the closed groups and folders
  std::string search;
  std::optional<RenameState> rename;
  float picker_scale = 1.0f;  // 0.15 to 2
  BrushesView view = BrushesView::List;
  bool show_name = true;
  bool show_stroke = true;
  bool show_tip = true;
  bool operator==(const BrushesPanelState&) const = default;
};

struct Select { std::string name; };
struct SelectIfChanged { std::string name; };
struct ToggleFolder { std::string key; };
struct Move {
  std::string name;
  std::string group;
  std::optional<std::vector<std::string>> folder;
  std::optional<std::size_t> index;
};
struct MoveGroup {
  std::string group;
  std::vector<std::string> folder;
  std::optional<std::string> before;
};
struct StartRename { RenameState rename; };
struct Rename {
  std::string name;
  std::vector<std::string> folder;
  std::string new_name;
  bool is_group = false;
};
struct Delete { std::string name; };
struct DeleteGroup {
  std::string group;
  std::vector<std::string> folder;
};
using Action = std::variant<Select, SelectIfChanged, ToggleFolder, Move, MoveGroup, StartRename, Rename, Delete,
                            DeleteGroup>;

// Applies ToggleFolder (the key removed when present, else appended) and StartRename (it
// replaces the pending rename) to the state; returns every other action in order.
std::vector<Action> view_actions(BrushesPanelState& state, std::vector<Action> actions);

// The commands the actions send, in order, given the current preset name: "tools.setBrush"
// {"preset"}, "brush.presets.move", "…moveGroup", "…rename", "…renameGroup", "…delete",
// "…deleteGroup". A rename whose text, trimmed of Unicode white space, is empty or equals
// the old name (the folder's last name, or the preset's) sends nothing; so does a
// SelectIfChanged of the current preset (compared exactly).
std::vector<std::pair<std::string, json::Value>> commands_for(const std::vector<Action>& actions,
                                                             const std::optional<std::string>& current);

// A node of a group's preset tree: a folder (its whole path inside the group, its children,
// the number of presets below it) or a preset.
struct Node {
  std::vector<std::string> path;
  std::vector<Node> children;
  std::size_t count = 0;
  const brush::BrushPreset* preset = nullptr;  // set for a preset node

  bool is_folder() const { return preset == nullptr; }
};

// An entry of level: the part of a preset's folder path still to place, and the preset.
struct Entry {
  std::vector<std::string> rest;
  const brush::BrushPreset* preset = nullptr;
};

// One level of the tree under `prefix`: presets and folders in the order of first
// appearance, each folder where its first preset would be, with every level below.
std::vector<Node> level(std::vector<Entry> entries, const std::vector<std::string>& prefix);

// The collapse key of a group (empty path: the label) or folder (label/segment/...).
std::string folder_view_key(std::string_view label, const std::vector<std::string>& path);

// Where a preset dropped on the target preset lands: the target's group and folder, and
// the index in the group's order (the dragged preset counted out when it sits before the
// insertion point). None when no preset carries the target name.
struct Destination {
  std::string group;
  std::vector<std::string> folder;
  std::size_t index = 0;
  bool operator==(const Destination&) const = default;
};
std::optional<Destination> drop_target(const std::vector<brush::BrushPreset>& presets, std::string_view dragged,
                                       std::string_view target, bool after);

// The tab's grid: columns of `cell` with 3 between them in the width left after the margin
// and indent, rows centred; `start` is the row's offset from the left.
struct GridLayout {
  std::size_t columns = 1;
  float start = 0.0f;
  float width = 0.0f;  // a card's width (picker layouts)
  bool operator==(const GridLayout&) const = default;
};
GridLayout grid_layout(float available, float indent, float margin, float cell);
// The picker's cards for the switches and scale: tip-only cards 60·s wide (rows centred),
// tip and name 150·s, otherwise columns of at least 300·s filling the width.
GridLayout picker_layout(float available, float indent, float scale, bool show_name, bool show_stroke, bool show_tip);

// The group label of a preset ("My Brushes" for the presets without a group), and the
// group name commands use for a label.
std::string group_label(const brush::BrushPreset& p);
std::string group_name(std::string_view label, const std::vector<brush::BrushPreset>& presets);

}  // namespace brevanto::interface::brushes_tab
