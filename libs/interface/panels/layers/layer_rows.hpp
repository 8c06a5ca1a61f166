// The rows of the Layers panel's layer list: which layers show as rows and how deep
// (layer_tree_ui), the per-frame record of drawn rows, the right-hand indicators, renaming
// in place and name truncation (layer_row_ui), and one row with its clicks and drops
// (panels::layer_row).
//
// Nothing here edits a document: every action appends a pending command (an id and its
// JSON parameters) to the panel's list, which the panel runs after it has drawn, so one
// frame is always drawn from one unchanged document. State that lives from frame to frame
// (the row records, the rename in progress, the eye sweep, the layer drag) is kept in the
// toolkit's temporary memory and never saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "ui/geometry.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {

class BrevantoApp;

// A command queued while the panel draws: its id and its parameters (an object runs
// through BrevantoApp::run, null through the menu road, a boolean for the "ui." entries).
using PendingCommand = std::pair<std::string, json::Value>;
using Pending = std::vector<PendingCommand>;

namespace layer_tree_ui {

// A displayed row: the nesting depth (0 at the top level) and the layer, valid for the frame.
struct DisplayRow {
  std::size_t depth = 0;
  const Layer* layer = nullptr;
};

// The rows top first, each group followed by its children one level deeper when it is
// expanded or `show_all` is set (a kind filter is active).
std::vector<DisplayRow> display_rows(const Document& doc, bool show_all);

// A group's disclosure triangle at `x` (advanced by 14 for a group, unchanged otherwise);
// a click queues "layer.setExpanded" and answers true.
bool disclosure(ui::Ui& ui, ui::Rect row, float& x, const Layer& layer, Pending& pending);

}  // namespace layer_tree_ui

namespace layer_row_ui {

enum class IndicatorKind : std::uint8_t { Lock, EffectsDisclosure, EffectsLabel, Link, BlendCaption };
using Placed = std::vector<std::pair<IndicatorKind, ui::Rect>>;

// One drawn row of this frame.
struct RowRects {
  Placed indicators;  // in placing order, rightmost first
  LayerId layer;
  ui::Rect row;
  std::optional<ui::Rect> name;  // none when the name was too narrow to draw
};

// Resets the frame's records; record appends one (creating the list when none is stored);
// recorded copies them, top row first (empty before any record).
void begin(ui::Context& ctx);
void record(ui::Context& ctx, RowRects row);
std::vector<RowRects> recorded(ui::Context& ctx);

struct Layout {
  Placed placed;
  float name_limit = 0.0f;
};
// Packs the items (first rightmost) from the row's right edge - 10 towards the left; a
// blend caption that would leave the name fewer than 64 points is left out.
Layout layout(ui::Rect row, std::span<const std::pair<IndicatorKind, float>> items, float name_left);

struct Indicators {
  Placed placed;
  float name_limit = 0.0f;
  bool disclosure_clicked = false;
};
// Chooses, measures, packs and draws the layer's indicators; a click on the effects
// disclosure queues "layer.setEffectsExpanded".
Indicators indicators(ui::Ui& ui, ui::Painter& painter, ui::Rect row, const Layer& layer,
                      bool expanded, Pending& pending, float name_left);

// The English caption of a blend mode by its value ("Multiply").
std::string_view blend_caption(std::uint8_t mode);

// The one rename in progress of the application.
struct Rename {
  std::string old_name;
  std::string text;
  LayerId layer;
  std::uint64_t pass = 0;
  bool focused = false;
  // ("layer.setProps", {"layer", "name": the trimmed text}) unless the trimmed text is
  // empty or equals the old name.
  std::optional<PendingCommand> commit_action() const;
};
std::optional<Rename> rename(ui::Context& ctx);
void store(ui::Context& ctx, std::optional<Rename> r);
// Starts renaming `layer`; a rename of another layer running is committed (its command
// returned), one of the same layer is left as it is.
std::optional<PendingCommand> start_rename(ui::Context& ctx, LayerId layer, std::string_view name);
// The rename field of `layer` in `rect`, while that layer is being renamed: Escape cancels,
// Return, Tab or a click elsewhere commits.
std::optional<PendingCommand> rename_field(ui::Ui& ui, LayerId layer, ui::Rect rect);
std::optional<PendingCommand> end_rename(ui::Context& ctx, bool commit);
// Whether a rename field was shown in this pass or the one before.
bool rename_active(ui::Context& ctx);

// The text cut to `max_width` points at `size` with a trailing "…"; none under 8 points.
std::optional<std::string> truncated(std::string_view text, float size, float max_width);

// A document's thumbnail image inside a square slot: fitted to the document's aspect ratio
// (each side at least 1 point), centred, with the texture's centred sub-rectangle to sample.
struct Fit {
  ui::Rect rect;
  ui::Vec2 uv0, uv1;
};
Fit fitted(ui::Rect slot, std::uint32_t doc_width, std::uint32_t doc_height);

}  // namespace layer_row_ui

namespace panels {

// The eye sweep in progress: the layers passed, the sweep's number, the visibility given.
struct EyeSweep {
  std::vector<LayerId> visited;
  std::uint64_t id = 0;
  bool visible = false;
};

struct RowFlags {
  bool selected = false;
  bool active = false;
  bool multiple = false;  // two or more layers are selected
};

// One row of the list at the area's cursor: draws it, queues its commands, returns its
// rectangle (32 points high in the Pro look, 46 otherwise, the area's full width).
ui::Rect layer_row(BrevantoApp& app, ui::Ui& ui, const Document& doc, const Layer& layer,
                   std::size_t depth, RowFlags flags, Pending& pending);

// {"layers": selected, ...} when several are selected and the dragged one among them, else
// {"layer": dragged, ...}; with "target" and "position".
json::Value layer_drop_payload(LayerId dragged, LayerId target, std::string_view position,
                               std::span<const LayerId> selected);
// Whether a drop must not be offered: the Background layer moved without copying, or
// anything dropped below it.
bool background_drop_refused(const LayerList& layers, const json::Value& params,
                             LayerId target, std::string_view position, bool copy);
// ("layer.setProps", {"layer", "visible", "coalesce": "layer-eye-sweep:<sweep>"}).
PendingCommand eye_sweep(LayerId layer, bool visible, std::uint64_t sweep);

// The layer being dragged ("layer-drag"), if any; forget_drag removes it and the effects
// drag.
std::optional<LayerId> dragged_layer(ui::Context& ctx);
void forget_drag(ui::Context& ctx);

// The effects drag ("fx-drag"): the source layer and one effect's position, or none for
// the whole set.
struct FxDrag {
  LayerId layer;
  std::optional<std::size_t> effect;
};
void start_fx_drag(ui::Context& ctx, LayerId layer, std::optional<std::size_t> effect);
std::optional<FxDrag> fx_drag(ui::Context& ctx);
void forget_fx_drag(ui::Context& ctx);
// ("layer.layerStyle.transferEffects", {"from", "to", "copy"} and "effect" for one effect).
PendingCommand fx_drop_action(LayerId from, std::optional<std::size_t> effect, LayerId to, bool copy);

// Whether the layer is its document's Background: named "Background", pixel content, the
// transparency lock on, and the bottom layer of the root list.
bool is_background(const Document& doc, const Layer& layer);

}  // namespace panels

}  // namespace brevanto::interface

namespace brevanto::interface::clip_line_ui {

// The hot zone on the border between two sibling rows, while Alt is held: a click clips
// the upper layer to the lower one, or releases it (with the clipped layers above it).
struct ClipLine {
  LayerId layer;  // the upper row's layer
  ui::Rect zone;
  bool clipped = false;
  // The commands of a click; `key` merges several releases into one undo step.
  Pending commands(const Document& doc, std::string_view key) const;
};

// The first zone from the top that holds the pointer, among the recorded rows.
std::optional<ClipLine> at(const Document& doc, std::span<const layer_row_ui::RowRects> rows, ui::Vec2 pointer);
// After the rows: the clipping cursor over a zone and, on a click, its commands.
void show(ui::Ui& ui, const Document& doc, Pending& pending);

}  // namespace brevanto::interface::clip_line_ui

namespace brevanto::interface::layer_menu_ui {

// An entry of a layer or effects context menu: a label (English) and a command id; an
// empty id is a separator.
struct Entry {
  std::string_view label;
  std::string_view id;
  bool operator==(const Entry&) const = default;
};

// The layer menu's entries for the clicked layer, built anew every frame: single mode
// applies to the clicked layer, plural mode to the whole selection.
std::vector<Entry> entries(const Layer& layer, bool plural, bool has_selection);
// The effects menu's fixed entries.
std::vector<Entry> effects_entries();
// Whether the command only makes sense for one layer (disabled in plural mode).
bool single_layer_only(std::string_view id);

// Draws the entries into the open menu: unknown ids are left out, runs of separators
// collapse; a choice queues ("layer.select", {"layer"}) first in single mode, then (id,
// null), and closes the menu.
void items(BrevantoApp& app, ui::Ui& ui, LayerId layer, bool plural, std::span<const Entry> list, Pending& pending);
// The "Color" submenu's body: one row per label colour, the current one checked.
void color_menu(BrevantoApp& app, ui::Ui& ui, const Layer& layer, bool plural, Pending& pending);
// The whole layer menu body; true when "Rename Layer…" was chosen.
bool show(BrevantoApp& app, ui::Ui& ui, const Layer& layer, bool plural, Pending& pending);
void show_effects(BrevantoApp& app, ui::Ui& ui, const Layer& layer, Pending& pending);

// Opens the context menu of a layer row (effects: of its effect rows) at the pointer.
void open(ui::Context& ctx, LayerId layer, bool plural, bool effects);
// After the list's rows, in the list's window: the open context menu, drawn; its rename
// choice starts the rename of the layer.
void frame(BrevantoApp& app, ui::Ui& ui, const Document& doc, Pending& pending);

}  // namespace brevanto::interface::layer_menu_ui

namespace brevanto::interface::layer_row_ui {

// The Layers panel's entry of its group menu: "Collapse All Groups".
void panel_menu(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::layer_row_ui
