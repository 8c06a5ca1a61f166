// Layers copied into another open document by dragging them there: a drag of a layer row
// arms a transfer (the layers, a label that follows the pointer, the source document); the
// pointer over another document's tab makes that document the active one, and a release
// over the tab copies the layers with one "layer.copyToDocument" (in place when both
// canvases are the same size, else centred), a release over that document's canvas puts
// them at the pointer. At most one transfer is armed, in the toolkit's temporary memory; a
// release anywhere else, or the button found up, disarms it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}  // namespace brevanto::interface

namespace brevanto::interface::layer_transfer {

struct Transfer {
  std::optional<std::array<double, 2>> origin;  // document pixels; none for a row drag
  std::vector<LayerId> layers;                  // in layer-tree order
  std::string label;
  DocId source;
};

// The key under which the Layers panel marks the row being dragged inside the panel (a
// LayerId's value); a transfer that switches documents forgets it, so that the drag is not
// taken for a reordering in the document now shown.
ui::Id row_drag_key();

// Arms a transfer of `layer` (with the selection when the layer is the active one or both
// it and the active layer are selected) from the active document; false without one.
bool begin(BrevantoApp& app, ui::Context& ctx, LayerId layer, std::optional<std::array<double, 2>> origin);
std::optional<Transfer> get(ui::Context& ctx);
void clear(ui::Context& ctx);
// Whether the canvas gesture in progress is a Move-tool drag of layers that may become a
// transfer: layers moved (not selected pixels) in an active document without a selection,
// a floating piece, a Free Transform or a guide drag.
bool move_drag_transferable(const BrevantoApp& app);
// The pointer's latest position while a transfer is armed or such a Move drag is live,
// else none.
std::optional<ui::Vec2> pointer_if_armed(const BrevantoApp& app, ui::Context& ctx);
// The pointer over an open document's tab during a transfer: that document becomes the
// active one, and a release in this frame drops the layers on it. A transferable Move drag
// reaching another document's tab first becomes a transfer from its start point (an Alt
// duplicate it made is taken back).
void over_tab(BrevantoApp& app, ui::Context& ctx, std::size_t tab);
// Copies the armed transfer's layers into open document `target` (`at` in its pixels, or
// none for a drop on its tab) and disarms; nothing onto the source itself or when the
// source was closed. A refusal becomes the status message.
void drop(BrevantoApp& app, ui::Context& ctx, std::size_t target, std::optional<std::array<double, 2>> at);
// The parameters of that copy (for the sources at `source` and `target`).
std::optional<json::Value> drop_params(const BrevantoApp& app, const Transfer& t, std::size_t target,
                                       std::optional<std::array<double, 2>> at, bool shift);
// The label next to the pointer, over everything.
void ghost(ui::Context& ctx, std::string_view label, ui::Vec2 pointer);
// Once a frame after the tabs had their turn: a release over another document's canvas
// drops the layers at the pointer (in that document's pixels); any other release, or the
// button found up, disarms; while held over another document the label follows the pointer.
void settle(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::layer_transfer
