// The canvas's slots for the modules of other subsystems, fixed here in one place and in
// their order: the live previews that display_doc asks in turn, the damage logs those
// previews keep for damage_since, the overlays a canvas view paints after the document and
// what it paints below it. An empty slot means the module is not there: a preview yields
// nothing, a log is absent (damage_since then answers "refresh everything"), an overlay or
// underlay paints nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto {
struct Document;
struct Guides;
}

namespace brevanto::ui {
class Context;
class Ui;
struct Color32;
enum class CursorIcon : std::uint8_t;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::filter_dialog {
struct FilterPreview;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The document to show for a slot and the preview key naming it (0: the document itself).
struct Shown {
  std::shared_ptr<const Document> doc;
  std::uint64_t key = 0;
};

// ---- Preview keys ------------------------------------------------------------------------
// Every preview kind has tag bits of its own, so that a key can never be read as another
// kind's, and 0 stays reserved for the document itself.
namespace keys {
inline constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
inline constexpr std::uint64_t low(std::uint64_t v, int n) { return v & (bit(n) - 1); }
inline constexpr std::uint64_t text_style_color(std::uint64_t hash) { return low(hash, 60) | bit(60); }
inline constexpr std::uint64_t solid_fill(std::uint64_t hash) { return low(hash, 36) | bit(36); }
inline constexpr std::uint64_t pattern_fill(std::uint64_t hash) { return low(hash, 36) | bit(47); }
inline constexpr std::uint64_t shape_fill(std::uint64_t hash) { return low(hash, 40) | bit(46); }
// Blend-mode hover keys fill the range 2^37 .. 2^38 - 1.
inline constexpr std::uint64_t blend_hover(std::uint64_t hash) { return low(hash, 37) | bit(37); }
inline constexpr bool is_blend_hover(std::uint64_t k) { return (k >> 37) == 1; }
// Text-box transform keys carry bit 57 alone above their 37 counter bits: never in the
// blend-hover range (which they shared before, so that a transform key missing from the
// transform log read as a blend hover and answered a stale preview's bounds).
inline constexpr std::uint64_t type_transform(std::uint64_t counter) { return low(counter, 37) | bit(57); }
inline constexpr std::uint64_t free_transform(std::uint64_t key) { return key + bit(40); }
inline constexpr std::uint64_t mode_rendering = bit(41);
inline constexpr std::uint64_t warp(std::uint64_t key) { return key + bit(42); }
inline constexpr std::uint64_t layer_style(std::uint64_t hash) { return hash | bit(63); }
// The live adjustment edit: the 36 low bits of the parameter text's hash under bit 56;
// never 0 (the old "hash + 1" wrapped to 0 and named the document itself).
inline constexpr std::uint64_t live_adjustment(std::uint64_t hash) { return low(hash, 36) | bit(56); }
// Adjustment previews: bit 59 and the generation modulo 2^19 in bits 40 to 58.
inline constexpr std::uint64_t adjust_prefix(std::uint64_t generation) {
  return bit(59) | (low(generation, 19) << 40);
}
inline constexpr bool same_prefix(std::uint64_t a, std::uint64_t b) { return (a >> 40) == (b >> 40); }
inline constexpr std::uint64_t move_base = bit(39) + 1;   // + index into the offsets
inline constexpr std::uint64_t patch_base = bit(38) + 1;  // + index into the rectangles
}  // namespace keys

// ---- Damage logs -------------------------------------------------------------------------
// Filled by the modules that own the previews; read by damage_since.
struct CommittedStrokeLog {
  std::uint64_t doc = 0, revision = 0, base_key = 0;
  std::vector<Rect> rects;
};
// The text-box transform and the font hover: (key, rectangle) pairs, at most 128, and the
// layer's bounds before the change (what key 0 shows).
struct KeyedLog {
  std::uint64_t doc = 0, revision = 0;
  std::vector<std::pair<std::uint64_t, Rect>> entries;
  Rect before;
  std::optional<Rect> find(std::uint64_t key) const;
};
struct AdjustLog {
  std::uint64_t doc = 0, revision = 0, generation = 0;
  Rect region;
  double stamp_ms = 0.0;  // when the preview last changed (gpu_canvas::now_ms, monotonic)
};
struct MoveLog {
  std::uint64_t doc = 0, revision = 0;
  std::vector<std::array<std::int32_t, 2>> offsets;
  std::optional<Rect> bounds;
  Rect clip;
};
struct PatchLog {
  std::uint64_t doc = 0, revision = 0;
  std::vector<Rect> rects;
};
struct BlendLog {
  std::uint64_t doc = 0, revision = 0;
  std::optional<Rect> bounds;
  std::uint64_t key = 0;  // the key of the preview it cached (0: none)
};
struct LiveStrokeLog {
  std::uint64_t doc = 0, revision = 0, base_key = 0;
  std::vector<Rect> rects;
  std::int32_t reach = 0;  // effect reach of the stroke's current document
};
// The adjustment dialog's reduced preview of a large document seen zoomed out, as the GPU
// canvas shows it (dialogs/adjust/adjust_preview.hpp makes it): the reduced adjusted
// document, the parameter key, whether the canvas showed it, the region the adjustment
// changes in proxy pixels, the factor, and whether the canvas must refresh its texture
// (false only when that result was shown).
struct AdjustProxy {
  std::shared_ptr<const Document> doc;
  std::uint64_t key = 0;
  bool shown = false;
  Rect region;
  std::uint32_t factor = 0;
  bool refresh = true;
  bool first = true;  // no result of this reduced base was shown yet (the texture is stale)
};

struct DamageLogs {
  std::optional<CommittedStrokeLog> committed_stroke;
  std::optional<KeyedLog> type_transform;
  std::optional<AdjustLog> adjust;
  std::optional<MoveLog> move;
  std::optional<PatchLog> patch;
  std::optional<BlendLog> blend;
  std::optional<KeyedLog> font_hover;
  std::optional<LiveStrokeLog> live_stroke;
};

// ---- The slot tables ---------------------------------------------------------------------
using PreviewFn = std::function<std::optional<Shown>(BrevantoApp&, std::size_t slot)>;
// The live previews in the order display_doc tries them; the first that yields wins, and
// without any the document is shown as itself (or its mode rendering).
enum class Preview : std::uint8_t {
  TextStyleColor,
  SolidFill,
  PatternFill,
  ShapeFill,
  TypeTransform,
  FontHover,
  Warp,
  AdjustPreview,
  Gradient,
  Move,
  Patch,
  BlendHover,
  LiveStroke,
  FreeTransform,
  LayerStyle,
  LiveAdjustment,
  ModeRendering,
  SmartFilterBlending,
  Count
};
inline constexpr std::array<std::string_view, std::size_t(Preview::Count)> kPreviewNames{
    "text-style colour", "solid colour fill", "pattern fill", "shape fill", "text-box transform",
    "font hover", "puppet or perspective warp", "adjustment preview", "gradient", "move",
    "patch", "blend-mode hover", "live stroke", "free transform", "Layer Style",
    "live adjustment edit", "mode rendering", "smart filter blending"};

using OverlayFn = std::function<void(BrevantoApp&, ui::Ui&, const ViewXform&, std::size_t slot)>;
// The overlays of a canvas view, painted in this order over the document.
enum class Overlay : std::uint8_t {
  GridAndGuides,
  DragPreview,
  PendingAnts,
  ZoomAndBrushResize,
  TransformControls,
  MoveHover,
  CanvasMenus,
  SnapGuides,
  ToolOverlays,
  CloneAndEyedropper,
  SelectMaskBrush,
  Cursor,
  LayerEdges,
  Count
};

// What a view paints below its document: the crop preview beyond the canvas. True when it
// painted outside the canvas (the canvas then casts no shadow).
using UnderlayFn = std::function<bool(BrevantoApp&, ui::Ui&, const ViewXform&, std::size_t slot)>;

struct Slots {
  std::array<PreviewFn, std::size_t(Preview::Count)> previews{};
  std::array<OverlayFn, std::size_t(Overlay::Count)> overlays{};
  UnderlayFn beyond_canvas;
  // Drops what a tool keeps for documents that `closed` answers for, handing each texture it
  // held to `drop`; asked when the canvas lets go of closed documents' records.
  std::function<void(BrevantoApp&, const std::function<bool(std::uint64_t doc)>& closed,
                     const std::function<void(std::uint64_t texture)>& drop)>
      drop_closed;
  // Drops a tool's gesture bound to a document or a tool that is no longer current (the
  // lasso's); asked whenever the views are brought in line with the documents.
  std::function<void(BrevantoApp&)> drop_stale_gesture;
  // Resets a tool's pending frame bound to a document that is no longer the active one (the
  // Crop tool's); asked at the same time.
  std::function<void(BrevantoApp&)> reset_stale_frame;
  // Paints the rotate cursor a tool's cursor asked for (CursorChoice::Drawn::Turn) at the
  // screen point of the view (the Crop tool's, pointing towards its frame).
  std::function<void(const BrevantoApp&, ImDrawList&, const ViewXform&, ui::Vec2)> turn_cursor;
  // The cursor of a running Free Transform over a document point (`quick`: Alt or Command
  // held); none where its box chooses none.
  std::function<std::optional<ui::CursorIcon>(const BrevantoApp&, std::array<double, 2>, bool quick)> transform_cursor;
  // Draws the colour sampling ring at the screen point while a colour is sampled
  // (`pressed`: the primary button is held); the Eyedropper's.
  std::function<void(BrevantoApp&, ui::Context&, ImDrawList&, const ViewXform&, bool pressed, ui::Vec2)> sampling_ring;
  // The filter preview whose refined selection an open dialog shows as marching ants in
  // place of document `doc`'s own (Select and Mask's Marching Ants view); null for none.
  std::function<const filter_dialog::FilterPreview*(BrevantoApp&, std::uint64_t doc)> refined_outline;
  // The guides a dialog previews for a document, drawn in its colour in place of the
  // document's own (the New Guide Layout dialog); none: the document's guides.
  std::function<std::optional<std::pair<Guides, ui::Color32>>(const BrevantoApp&, const Document&)> guide_preview;
  DamageLogs logs;
  // The tools' parts of the canvas's context menus (tool_menu.cpp): the owning tool modules'
  // install hooks fill them; an empty hook opens nothing and answers none.
  struct MenuHooks {
    // A secondary press at a screen point over document point (x, y) opens the layer pick
    // menu when layers lie there: true when it opened (the Move tool's); its drawing once a
    // frame.
    std::function<bool(BrevantoApp&, ui::Context&, std::array<float, 2> pos, double x, double y)> open_layer_pick;
    std::function<void(BrevantoApp&, ui::Ui&)> show_layer_pick;
    // Commits the pen path being drawn, open (the Pen's Enter).
    std::function<void(BrevantoApp&)> commit_pen_path;
    // The type session's target layer; the faux bold and faux italic in force at the start
    // of its range; the routing keys of a formatting command (the type tools').
    std::function<std::optional<LayerId>(const BrevantoApp&)> type_target;
    std::function<std::optional<std::array<bool, 2>>(const BrevantoApp&)> type_faux_styles;
    std::function<std::optional<json::Value>(const BrevantoApp&)> type_formatting_params;
  };
  MenuHooks menus;
};

}  // namespace brevanto::interface::canvas
