// The Channels panel body: one row per channel of the active document (the composite, the
// colour channels of its mode, the active layer's layer mask, the alpha and spot channels
// and the Quick Mask), each with its eye, thumbnail, name and targeting shortcut; the
// button bar under the list; and each row's context menu. Like the Layers panel it never
// edits the document while it draws: rows, menus and buttons queue (id, parameters) pairs,
// run through BrevantoApp::run after the bar, their results ignored. The only state it
// changes itself is the layer-mask target flag and the rename text of an alpha row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
struct Layer;
struct ChannelView;
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::channels_panel {

// One line of the list.
struct Row {
  enum class Kind : std::uint8_t { Composite, Color, Alpha, QuickMask, LayerMask };
  Kind kind = Kind::Composite;
  std::uint32_t index = 0;  // the colour or alpha channel of Color and Alpha
  // "composite", {"color": i}, the bare alpha index, "quickMask" or "mask".
  json::Value reference() const;
  bool operator==(const Row&) const = default;
};

// A row as the panel shows it this frame.
struct Shown {
  Row row;
  std::string name;
  std::optional<int> shortcut;  // the number after Cmd+
  bool eye = false;
  bool selected = false;
  std::optional<std::size_t> thumb;  // index into channel_thumbs; none for the layer mask
  bool spot = false;
  bool italic = false;
};

// The rows of `doc` in list order. `active` is the active layer (none: no layer-mask row),
// `mask_flag` the interface's layer-mask target flag.
std::vector<Shown> shown_rows(const Document& doc, const ChannelView& view, const Layer* active, bool mask_flag);
// The document's channel target as a channel reference ("mask" and "vectorMask" for the
// layer's masks).
json::Value target_reference(const ChannelView& view);

// Draws the panel for the active document into `area`, then runs the queued commands.
void show(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// Context menu pieces: a plain item that queues (id, params) and closes the menu; the two
// colour-indicates items (the current one marked "✓ "); the overlay colour and opacity
// submenus. Each answers whether it queued.
bool item(ui::Ui& ui, Pending& pending, std::string_view label, std::string_view id, json::Value params);
bool indicates_items(ui::Ui& ui, Pending& pending, const json::Value& reference, bool selected_areas);
bool overlay_colors(ui::Ui& ui, Pending& pending, const json::Value& reference);

}  // namespace brevanto::interface::channels_panel
