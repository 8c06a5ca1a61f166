// The parts of the brush tools' rows of the options bar, shared by the painting, erasing,
// retouching and fill tools' folders: the brush chip with the Brush Settings toggle, the
// scrubbing percent controls, the size, smoothing and blend mode controls, the brush lead-in
// that the retouching brushes' rows begin with and the Brush and Eraser tools' common row.
// Each edits a working copy of the brush (or the tool options) in place; the tool's row
// sends the brush's difference through commit_brush (brush_commit.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/value_field.hpp"

namespace brevanto {
enum class BlendMode : std::uint8_t;
}

namespace brevanto::brush {
struct BrushSettings;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::paint_tool {

// A percent control over a 0..1 value: the scrubbing label and a percent field.
void percent(ui::Ui& ui, const panels::BarRow& row, std::string_view label, float& unit, widgets::Range range,
             float width);
// An icon button that flips `value`.
void toggle_icon(ui::Ui& ui, const panels::BarRow& row, std::string_view icon, bool& value, std::string_view tip);
// The brush chip, which opens the brush picker, and the Brush Settings panel's toggle.
void chip(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, const brush::BrushSettings& b);
// "Smoothing" and its percent field, `width` wide.
void smoothing(ui::Ui& ui, const panels::BarRow& row, brush::BrushSettings& b, float width);
// "Size" and the brush size in pixels, 1 to `max`.
void size_field(ui::Ui& ui, const panels::BarRow& row, brush::BrushSettings& b, float max);
// "Mode" and the blend mode dropdown named `id`.
void mode_dropdown(ui::Ui& ui, const panels::BarRow& row, std::string_view id, BlendMode& mode);
// "Opacity" and the fill opacity field (1 to 100 percent).
void fill_opacity(ui::Ui& ui, const panels::BarRow& row, float& value);

// The lead-in of a retouching brush's row: the chip (and, for the Clone Stamp, its Opacity
// and Flow), committed at once.
void brush_lead_in(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, bool opacity_and_flow);

// The Eraser's part of the common row: its mode ("brush", "pencil", "block") and the
// control that draws the mode's dropdown on the row.
struct EraserMode {
  std::string& mode;
  void (*dropdown)(ui::Ui& ui, float mid, float spacing, std::string& mode);
};
// The Brush tool's row over the working copy `b`, or the Eraser's with `eraser` given: the
// mode dropdown in place of the blend mode, the controls a Block eraser does not use
// disabled (and Hardness and Flow for a Pencil eraser).
void brush_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, brush::BrushSettings& b,
               const EraserMode* eraser);

}  // namespace brevanto::interface::paint_tool
