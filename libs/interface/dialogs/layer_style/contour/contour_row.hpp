// The contour row of the Layer Style dialog's effect pages: an optional label, a 36 x 36
// thumbnail of the contour (a click opens the Contour Editor), a chevron that opens a popup
// of the twelve built-in contours as 40 x 40 thumbnails (four to a row), and, where the
// effect has one, the "Anti-aliased" box. The row keeps its state in the dialog's fields:
// "contourPicker" {"effect", "key"} names the one open picker (mirroring the toolkit's
// popup), "contourEditor" the contour being edited. The thumbnail painter is shared with
// the picker cells.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/effects/fx_contour.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
struct Tokens;
}

namespace brevanto::interface::layer_style::contour {

// The built-in contours in picker order.
inline constexpr std::array<std::string_view, 12> kPresetNames{
    "Linear",     "Cone", "Cone - Inverted", "Cove - Deep",                "Cove - Shallow", "Gaussian",
    "Half Round", "Ring", "Ring - Double",   "Rolling Slope - Descending", "Rounded Steps",  "Sawtooth 1"};

// The curve's polyline in `r` shrunk by 2: n + 1 points for n = the inner width truncated,
// within 8..512, each read from the contour's table (64 steps for Linear, the 4096-entry
// contour table otherwise) at the rounded index.
std::vector<ui::Vec2> polyline(ui::Rect r, const effects::Contour& c);
// Fills `r`, draws the polyline 1.2 wide in `curve` and a 1-point frame inside `r`.
void draw(ui::Painter& p, ui::Rect r, const effects::Contour& c, ui::Color32 curve, ui::Color32 fill, ui::Color32 frame);

// Whether "contourPicker" names this row.
bool picker_open(const json::Object& fields, std::string_view effect, std::string_view key);
// Names this row in "contourPicker", or removes it.
void set_picker(json::Object& fields, std::string_view effect, std::string_view key, bool open);

// One contour row in the caller's left-to-right layout; `params` is the instance's working
// copy, updated in place with every change also written through set_param. An empty
// `anti_alias` key draws no box.
void row(ui::Ui& ui, std::string_view label, const Tokens& tk, json::Object& params, std::string_view key,
         json::Object& fields, std::string_view effect, std::string_view anti_alias);

}  // namespace brevanto::interface::layer_style::contour
