// The Paths panel: the active document's saved paths, its Work Path and the active layer's
// shape path or vector mask as rows with a thumbnail; a click selects a row (the selected
// path name of the interface state, which path commands elsewhere also follow), a double
// click on the Work Path saves it, a secondary click opens the row's menu, and the footer's
// seven buttons fill, stroke, load, make, mask, create and delete. Every choice is one
// command through BrevantoApp::run, at most one a frame; a refusal is the status error.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::paths_panel {

enum class PathEntryKind : std::uint8_t { SavedPath, WorkPath, LayerPath };

struct PathEntry {
  std::string name;  // as shown ("Work Path" is translated when drawn)
  vector::Path path;
  PathEntryKind kind = PathEntryKind::SavedPath;
  bool operator==(const PathEntry&) const = default;
};

// The rows in display order: the saved paths, the Work Path, then the active layer's shape
// path ("{} Shape Path") or, for another layer, its vector mask ("{} Vector Mask").
std::vector<PathEntry> path_rows(const Document& doc, std::optional<LayerId> active);

// The key a row gives path commands: the saved path's name, "work" or "layer".
std::string row_key(const PathEntry& e);

// The footer's target: the selected name, "work" when it is empty or names the layer row
// while there is none.
std::string target_key(const std::string& selected, bool has_layer_row);

// "Path N" for a new or saved path: N from the number of saved paths plus 1, up while a
// saved path has that name.
std::string new_path_name(const Document& doc);
// "{name} copy N": N from 1, up while a saved path has that name.
std::string duplicate_name(const Document& doc, std::string_view name);

// A colour as "#rrggbb" (each channel clamped to 0..1, times 255, rounded half away from
// zero), lower-case.
std::string hex_colour(const std::array<float, 4>& c);

// One footer button: its icon, tooltip, command and parameters.
struct FooterButton {
  std::string_view icon, tip, command;
  json::Value params;
};
// The seven buttons left to right for the target key; the trash deletes the vector mask when
// the target is the layer row and that row is no shape path.
std::vector<FooterButton> footer_buttons(const Document& doc, const std::vector<PathEntry>& rows,
                                         const std::string& target, const std::array<float, 4>& foreground);

// One item of a row's menu: label, command, parameters and whether it can be chosen.
struct MenuItem {
  std::string_view label, command;
  json::Value params;
  bool enabled = true;
};
// The row's menu items; Fill and Stroke Path only while the active layer holds pixels.
std::vector<MenuItem> menu_items(const Document& doc, const PathEntry& row, bool layer_holds_pixels);

// The path that path commands act on: the selected path name when a row has that key, else
// "work" with a Work Path row, else "layer" with a layer row; none without any (or without
// an active document).
std::optional<std::string> active_path_name(const BrevantoApp& app);

// A new fill or adjustment layer (a command whose row makes a masked layer) run without a
// "path" gets the selected saved path or the Work Path as its vector mask; every
// other command's parameters come back unchanged (a selected layer row is never added).
json::Value with_active_path(BrevantoApp& app, std::string_view id, json::Value params);

// Draws the panel (the dock calls it for the "paths" tab).
void show(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

}  // namespace brevanto::interface::paths_panel
