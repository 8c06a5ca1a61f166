// The Gradient Tool on the canvas while its classic option is off: a drag creates a
// Gradient Fill layer ("gradient.fill.create"), or re-defines the line of the active one;
// the active gradient fill layer gets an on-canvas editor (line, start and end handles,
// colour stops, midpoints) whose drags, clicks and double clicks each become one command at
// the gesture's end. While a gesture lasts the canvas shows a preview document with the
// pending command applied (display_doc), rebuilt only when its key changes. Every location
// sent, tested or remembered is one of the stored, unreversed gradient. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer.hpp"
#include "geom/geom.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto {
struct Fill;
}

namespace brevanto::interface {
struct ToolOptions;
}

namespace brevanto::interface::gradient_ui {

using Pt = std::array<float, 2>;

// t = ((p - a) . (b - a)) / |b - a|^2 clamped to 0..1 and the distance from p to the point
// at t; a line shorter than 1e-9 squared projects everything to 0 at |p - a|.
std::pair<float, float> project(Pt a, Pt b, Pt p);
// `v` turned to the nearest multiple of 45 degrees (halves away from zero) and replaced by
// its projection onto that direction, in double precision; unchanged when not finite or
// shorter than 1e-9.
Pt snap45(Pt v);

// The Gradient Tool is current (a held tool first), its classic option off, and the paint
// target is the pixels, or the mask of a gradient fill layer.
bool live_mode(BrevantoApp& app);
// The active layer of the active document when it is visible and holds a gradient fill: a
// copy, its fill frame and the document rectangle.
std::optional<std::tuple<Layer, Rect, Rect>> active_gradient(const BrevantoApp& app);
// The parameters of "gradient.fill.create" from the tool options.
json::Value create_params(const BrevantoApp& app, Pt from, Pt to);
// The layer's fill with a "gradient.fill.stop" or "gradient.fill.set" applied without
// running it, in the document's colour mode; none for another command or an error.
std::optional<Fill> edited_fill(const BrevantoApp& app, const Layer& layer, const Rect& doc_rect,
                                std::string_view command, const json::Value& params);

// The gradient tools' pointer hook: whether it took the event (= live_mode).
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// One drag step to document point p.
void drag_to(BrevantoApp& app, Pt p, const canvas::Mods& m);
// The preview key: revision x 0x9E3779B97F4A7C15, then h = h x 31 + b over the bytes of the
// layer id in decimal, the command id and the compact JSON parameters; the low 58 bits
// with bit 58 set.
std::uint64_t preview_key(std::uint64_t revision, std::uint64_t layer, std::string_view command,
                          const json::Value& params);
// The preview slot (Preview::Gradient): the active document with the pending change.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);
// The editor drawn over the canvas view of the active document.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// Applies changed tool options (blend mode, style, reverse, dither) to the active gradient
// fill layer.
void options_changed(BrevantoApp& app, const ToolOptions& previous);

// The reserved id of the layer a creating drag previews.
inline constexpr std::uint64_t kPreviewLayer = ~std::uint64_t{0} - 78;

// Fills the canvas's gradient slots: the handler and the preview.
void install(canvas::CanvasState& cs);

}  // namespace brevanto::interface::gradient_ui
