// The on-canvas brush picker's host and the brush each brush tool remembers.
//
// sync_tool_brush: when the current tool is a brush tool other than the one the live brush
// belongs to (UiState::brush_tool), the live brush is parked under that tool in
// UiState::tool_brushes and the new tool's own brush comes back, keeping the live brush's
// colour, background, erase switch and seed; a tool without a remembered brush keeps the
// live brush with the default smoothing. The picked preset name is cleared. A switch to a
// tool outside the brush tools changes nothing.
//
// open_picker: a secondary click on the canvas with a brush tool (Command not held) opens
// the picker at the pointer. show_picker draws it while it is open: the brush's size and
// hardness, a search field, the presets as cards and their scale; a double click on a card
// sets the brush and closes it, as do Escape, Enter and a press outside it. While a preset's
// name is being typed the keys belong to the name: Escape cancels the typing, Enter
// confirms it, and the picker stays open.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"

#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::paint_mouse {

// The picker's size in points, as its resize grip left it: a persisted entry of the
// toolkit's memory (picker_size_id), so that it survives restarts. Without one the picker
// opens at 300 x 420.
struct BrushPickerSize {
  float width = 0.0f;
  float height = 0.0f;
  static constexpr std::string_view memory_name = "BrushPickerSize";
  bool operator==(const BrushPickerSize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("width", self.width);
    v("height", self.height);
  }
  void serialize(Sink& s) const;
  static record::Result<BrushPickerSize> deserialize(const json::Value& v, const record::ReadOptions& o = {});
};
// The salt of the persisted size's id.
inline constexpr std::string_view kPickerSizeSalt = "brush-picker-size";

void sync_tool_brush(BrevantoApp& app);

// True when the press opened the picker (the tool is a brush tool and the point is known).
bool open_picker(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos);

void show_picker(BrevantoApp& app, ui::Ui& root);

// Automation's secondary-button event (`pressed` for a press) at screen point `pos` with the
// current tool: true when it goes on to the canvas's tool input. With a brush tool, Alt (or
// a secondary brush resize under way) asks the press to start the on-canvas brush resize;
// else the Brush and the Eraser with "tools.rightClickWithPaintingTools" set to erase make
// the press an erasing stroke unless `command` is held; else a press opens the picker there
// and the event ends. Any other tool: false, nothing done.
bool pointer_secondary(BrevantoApp& app, ui::Context& ctx, bool pressed, bool alt, bool command,
                       std::array<float, 2> pos);

}  // namespace brevanto::interface::paint_mouse
