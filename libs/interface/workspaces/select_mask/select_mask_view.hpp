// The Select and Mask workspace: the parameter dialog of "select.refineEdge", drawn inside
// the generic filter dialog, whose whole state lives in the dialog's parameter map. Keys
// that begin with "__" are the workspace's own; the others are the command's parameters.
//
//   "__view"          the view mode's id (missing, not a string or unknown: onionSkin)
//   "__opacity"       {mode id: percent}; a mode without a finite number takes its default
//   "__showEdge"      Show Edge (true only for the boolean true), also "__showOriginal"
//   "__hideView"      X is held: the canvas shows the plain document
//   "__brush"         the Refine Edge Brush is on: pointer input on the canvas paints
//   "__brushMode"     "subtract" restores the original edge; anything else adds
//   "__brushSize"     brush diameter in document pixels (not a finite number: 30; 1..1000)
//   "refineStrokes"   the strokes painted so far, oldest first, each
//                     {"points": [[x, y], ...], "size": px, "mode": "add" | "subtract"}
//                     in full-resolution document pixels rounded to one decimal
//
// Malformed values are read as their defaults, never refused: the map is the user's
// editing state, and the command refuses what it cannot run when OK is pressed.
//
// The preview (preview_document) is the refine command run on a reduced copy of the
// document in a scratch session with every pixel length divided by the reduction factor,
// made visible in the current view mode. It reads only its arguments, so it runs on the
// filter-preview worker thread as well as on the interface thread; a cancelled job handle
// gives no preview rather than a stale one.
//
// Interface thread only (the preview: select_mask_preview.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::filter_dialog {
struct FilterPreview;
}

namespace brevanto::interface::select_mask_view {

inline constexpr std::string_view kCommand = "select.refineEdge";

// ---- View modes ----------------------------------------------------------------------------

enum class Mode : std::uint8_t { OnionSkin, MarchingAnts, Overlay, OnBlack, OnWhite, BlackWhite, OnLayers };

struct ModeRow {
  Mode mode;
  std::string_view id;     // stored under "__view" and as a key of "__opacity"
  std::string_view label;  // English; shown through the catalogue
  ui::Key key;             // the workspace's key for the mode
  float default_opacity;   // percent
  bool opacity_slider;     // whether the Opacity slider is shown in the mode
};
// In Mode order; F steps down the table, from the last row back to the first.
inline constexpr std::array<ModeRow, 7> kModes{{
    {Mode::OnionSkin, "onionSkin", "Onion Skin", ui::Key::O, 50.0f, true},
    {Mode::MarchingAnts, "marchingAnts", "Marching Ants", ui::Key::M, 100.0f, false},
    {Mode::Overlay, "overlay", "Overlay", ui::Key::V, 50.0f, true},
    {Mode::OnBlack, "onBlack", "On Black", ui::Key::A, 100.0f, true},
    {Mode::OnWhite, "onWhite", "On White", ui::Key::T, 100.0f, true},
    {Mode::BlackWhite, "blackWhite", "Black & White", ui::Key::K, 100.0f, false},
    {Mode::OnLayers, "onLayers", "On Layers", ui::Key::Y, 100.0f, false},
}};
inline constexpr const ModeRow& row_of(Mode m) { return kModes[static_cast<std::size_t>(m)]; }
// The mode whose id is exactly `id` (case-sensitive); none for any other text.
std::optional<Mode> from_id(std::string_view id);
// The mode after `m` in table order, the last wrapping to the first.
Mode next(Mode m);

// ---- Queries on the parameter map ------------------------------------------------------------

// Whether "__command" is the text "select.refineEdge": the map is the workspace's.
bool owns(const json::Object& params);
// The current mode ("__view"; onionSkin when missing, not a string or unknown).
Mode mode(const json::Object& params);
// Whether "__hideView" is the boolean true.
bool hides_view(const json::Object& params);
// The mode's opacity in percent: "__opacity"[id] when a finite number, else the mode's
// default; clamped to 0..100.
float opacity(const json::Object& params, Mode m);
// The request with "__view" set to {"mode", "opacity" (0..1, null when not finite),
// "showEdge", "showOriginal"} when the request is an object; otherwise unchanged.
json::Value request_params(const json::Object& params, json::Value request);
// "__brushSize": a finite number clamped to 1..1000, else 30.
float brush_size(const json::Object& params);
// A stroke point: an array whose first two of at least two elements are numbers.
std::optional<std::array<double, 2>> stroke_point(const json::Value& v);

// The preview, when there is one, if it is the workspace's ("select.refineEdge") and
// belongs to document `doc`; else null. The canvas draws the marching ants of its
// selection in the marchingAnts view.
const filter_dialog::FilterPreview* ants(const filter_dialog::FilterPreview* preview, std::uint64_t doc);

// ---- Keys and the brush ----------------------------------------------------------------------

// The workspace's key: a view letter (see kModes), F the next view, J Show Edge, P Show
// Original, R the brush, [ and ] the brush size (by a tenth, at least 1, in 32-bit float,
// rounded halves away from zero, within 1..1000). False, changing nothing, for any other.
bool apply_key(json::Object& params, ui::Key key);

// Records one point of a brush drag into "refineStrokes": a non-finite point does
// nothing; the point rounded to one decimal continues the last stroke (unless
// `new_stroke`), dropped when closer than max(size / 8, 1) to its last point, or starts a
// stroke {"points", "size" (the brush size now), "mode"}. At most 4,096 strokes and no
// point once all strokes hold 100,000; the caps stop recording silently.
void paint(json::Object& params, std::array<double, 2> point, bool new_stroke, bool subtract);

// The workspace's controls, once per frame inside the dialog body: it reads the keys (while
// no text field has the keyboard and no popup is open; nothing with Alt, Ctrl or Command
// held), draws the View row, the Opacity slider of the modes that have one, Show Edge and
// Show Original, the brush's switch, mode and size, and Clear Brush Strokes, and writes
// them all back into the map.
void controls(ui::Ui& ui, json::Object& params);

// The Refine Edge Brush on the canvas, when the top dialog is the workspace with its brush
// on: draws the brush cursor (two rings of radius max(scale * size / 2, 1.5) and a plus or a
// minus) at screen (x, y), hides the system pointer and, with a document point (given only
// while the primary button is held there), records it with paint(). True when the brush was
// active.
bool canvas_brush(BrevantoApp& app, ui::Ui& ui, std::optional<std::array<double, 2>> point, float x, float y,
                  float scale);

// When the workspace `params` opens with its panel at `panel` (screen points) over part of
// the image it refines: the main window's view of that document (its "__doc", while it is
// the active one) fits beside the panel, so that the whole image shows; the view is the
// user's again to zoom and pan. True when the view changed.
bool fit_view_beside_panel(BrevantoApp& app, const json::Object& params, ui::Rect panel);

}  // namespace brevanto::interface::select_mask_view
