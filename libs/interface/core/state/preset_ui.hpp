// The preset panels' shared interface record: thumbnail sizes, groups whose open state was
// toggled, the one selected item of each panel, the rename in progress (at most one for all
// panels together), the floating preset windows' flags and the Tool Presets filter. Panels
// are identified by a kind key ("gradients", "patterns", "shapes", "styles", "swatches",
// "toolPresets"). Kept while the program runs, never stored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace brevanto::interface {

struct RenameEdit {
  std::string kind;
  // The item's id, or "group:" followed by the group's name.
  std::string target;
  std::string text;  // the edit buffer
  bool operator==(const RenameEdit&) const = default;
};

struct PresetUi {
  std::string custom_shape;
  std::optional<RenameEdit> rename;
  std::map<std::string, float, std::less<>> sizes;  // kind → thumbnail size; absent: 40
  std::set<std::string, std::less<>> toggled;       // "kind/group" of groups not in their default state
  std::map<std::string, std::string, std::less<>> selected;  // kind → item id
  struct Windows {
    bool styles = false, shapes = false, tool_presets = false, clone_source = false;
  } windows;
  bool current_tool_only = false;
};

}  // namespace brevanto::interface
