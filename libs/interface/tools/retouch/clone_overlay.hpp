// The Clone Stamp's source overlay: with the tool's overlay option on, a translucent
// preview under the brush of the pixels a stroke at the pointer would copy, through the
// clone source's offset, scale, rotation and flips. The pixels come from the retouching
// commands' clone preview (a slot of the overlay's record, which tests fill); the texture
// "clone-preview" is rebuilt only when its text key changes, and drawn as a disc under the
// brush or as the whole square. The record lives in the canvas's ToolStates.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

struct ImDrawList;

namespace brevanto {
class Session;
struct Buffer;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// One clone source slot.
struct CloneSource {
  std::array<double, 2> point{};
  std::optional<std::array<double, 2>> anchor;  // a fixed destination anchor
  double scale_w = 100.0, scale_h = 100.0;      // percent
  double rotation = 0.0;                        // degrees
  bool flip_h = false, flip_v = false;
};

// The Clone Stamp options the overlay reads, with the five source slots.
struct CloneOptions {
  bool overlay = false, clipped = true, auto_hide = false, inverted = false;
  float opacity = 100.0f;  // percent
  std::string sample = "current";
  float brush_size = 0.0f;  // pixels
  bool aligned = true;
  std::array<std::optional<CloneSource>, 5> sources;
  std::size_t active = 0;  // above 4: slot 4
};

// Destination point p maps to source + (a b; c d) (p - anchor).
struct CloneMapping {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  std::array<double, 2> source{}, anchor{};
};

using ClonePreviewFn = std::function<std::expected<Buffer, std::string>(
    Session&, const Rect& region, const CloneMapping& mapping, std::string_view sample)>;

// Kept by the canvas's tool input: the options and sources (filled by the retouching
// tools), the engine's clone preview (engine_clone_preview unless a test fills another),
// and the overlay texture with the key it was made for.
struct CloneOverlay {
  std::optional<CloneOptions> options;
  ClonePreviewFn preview;
  std::optional<std::uint64_t> texture;
  std::string key;
  std::uint64_t builds = 0;
};

// The overlay's record in the canvas's tool input (kept in its ToolStates).
inline CloneOverlay& clone_overlay_of(ToolInput& tools) { return tools.states.get<CloneOverlay>(); }

// The mapping of a source: scales at least 0.1 %, negated by the flips; the rotation turns
// the other way; the anchor is the fixed one when aligned, else the gesture's press point,
// else the pointer.
CloneMapping clone_mapping(const CloneSource& source, bool aligned,
                           std::optional<std::array<double, 2>> gesture_start, std::array<double, 2> pointer);

// The overlay's options as the session holds them now: the clone sources' overlay settings
// (shown, opacity, clipped, auto-hide, inverted), their five slots and the active one, the
// Clone Stamp's Sample and Aligned options and the live brush size.
CloneOptions session_clone_options(const BrevantoApp& app);
// The engine's clone preview: what a clone through `mapping` would paint over `region`, as
// RGBA; the engine's refusal as its message.
std::expected<Buffer, std::string> engine_clone_preview(Session& s, const Rect& region, const CloneMapping& mapping,
                                                        std::string_view sample);

// The document point that the active clone source samples for a pointer at `pointer`: none
// when the active slot (above 4: slot 4) has no source; the source itself without a pointer,
// or when neither an aligned slot's anchor nor a Clone Stamp or Healing Brush stroke in
// progress gives an anchor; otherwise the source plus the pointer's offset from the anchor,
// turned back by the slot's rotation and divided by its scales (at least 0.1 %, negated by
// the flips).
std::optional<std::array<double, 2>> clone_sample_point(const BrevantoApp& app,
                                                        std::optional<std::array<double, 2>> pointer);

// Draws the overlay for the pointer at document point (px, py); nothing when the Clone
// Stamp, its overlay option, a set source, a sane brush (radius above 0, at most 500) or a
// finite pointer is missing, or while a gesture runs with auto-hide on.
void draw_clone_preview(BrevantoApp& app, ui::Context& ctx, ImDrawList& painter, const ViewXform& x, double px,
                        double py);
// The canvas view's overlay slot: the overlay at the pointer over the active document's
// view, with the options the session holds this frame.
void clone_overlay_slot(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::canvas
