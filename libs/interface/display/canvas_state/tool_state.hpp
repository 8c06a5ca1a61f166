// What the canvas's tool input keeps in the application object between frames: the drag
// of the gesture in progress (Drag), the guide drag, the last stroke end for Shift lines,
// the flags a refused or pending press leaves, the modifiers latched in the Modifier Keys
// window, the temporary tool of this frame, the hooks of the cross-tool gestures and the
// tool modules' parts the canvas asks, and the store of the records the tool modules keep
// for themselves (ToolStates: no tool's record is named here). Records only; the tool input
// (drag.cpp, tool_event.cpp, gestures.cpp, pointer.cpp) reads and writes them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/commands/vector/snap.hpp"
#include "geom/geom.hpp"
#include "interface/display/canvas_state/stroke_constraint.hpp"
#include "interface/display/canvas_state/tool_states.hpp"
#include "interface/core/state/tool.hpp"
#include "paint/symmetry/symmetry.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The five modifier flags of a canvas event: Alt, Ctrl, Shift, the platform Cmd key and
// the command bit that stands for Cmd on this platform.
struct Mods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool cmd = false;
  bool command = false;
  bool operator==(const Mods&) const = default;
};

// The Shift, Cmd and Alt toggles of the Modifier Keys window: a latched key counts as held.
struct Latched {
  bool shift = false;
  bool cmd = false;
  bool alt = false;
};

// The effective modifiers of an event: Alt and Shift the event's or latched; Ctrl the
// event's; Cmd and the command bit both set when Cmd is latched, else the event's.
Mods effective(Mods event, const Latched& latched);

enum class DragKind : std::uint8_t { Outline = 0, Pixels = 1, ToolDrag = 2 };

// The temporary tools of the hold keys.
enum class Temporary : std::uint8_t { Hand = 0, ZoomIn = 1, ZoomOut = 2, Move = 3 };

// One canvas pointer event in document pixels.
struct ToolEvent {
  enum class Kind : std::uint8_t { Press, Drag, Release };
  Kind kind = Kind::Press;
  double x = 0.0, y = 0.0;
  float pressure = 1.0f;
};

// The gesture in progress, from its press to its release.
struct Drag {
  // The Shift-line lock of the stroke constraint.
  StrokeLock lock;
  std::vector<std::array<double, 3>> points;  // x, y in document pixels, pressure 0..1
  std::array<double, 2> start{0.0, 0.0};
  Mods press;
  bool erase = false;
  Mods current;
  // [0] Alt seen released, [2] Shift seen released, [5] reposition (follow the pointer).
  std::array<std::uint8_t, 6> released{};
  DragKind kind = DragKind::ToolDrag;
  Tool tool{};  // set at the press (the first tool, Move, until then)
  // The pointer end of the Lasso Tool's straight segment being drawn, when there is one.
  std::optional<std::array<double, 2>> lasso_pointer;

  // The last recorded point, or the start with pressure 1 when there is none.
  std::array<double, 3> last() const;
  // Translates the gesture so that its last point (or the start) lands on `p`; nothing for
  // a non-finite delta; an empty point list gets `p` with pressure 1.
  void shift_to(std::array<double, 2> p);
};

// The end of the last painting stroke, tied to its document.
struct StrokeEnd {
  std::uint64_t doc = 0;
  double x = 0.0, y = 0.0, pressure = 1.0;
};

struct GuideDrag {
  // 0: a new guide dragged out of a ruler; 1: an existing guide is dragged; 2: idle
  std::uint8_t state = 2;
  std::uint32_t index = 0;
  double position = 0.0;
  std::uint8_t orientation = 0;  // 0 horizontal (position is a y), 1 vertical (an x)
};

// A handler of the cross-tool gestures (Handler): answers whether it took the event.
using ToolHandler = std::function<bool(BrevantoApp&, const ToolEvent&, const Mods&)>;

// The gestures that cut across the tools and get a canvas event before the current tool's
// module (tool_event.cpp asks them in this order; then the Move Tool's event filter, the
// Command guide drag, the current tool's module and the canvas's own drags). Each slot is
// filled by the floor that owns the gesture when the canvas is made; an empty slot takes
// nothing. A tool's own events are its module's pointer hook, never a slot here.
enum class Handler : std::uint8_t {
  // The painting symmetry's transform while open (tools/paint).
  Symmetry,
  // The free transform's box and the warp's mesh (tools/transform).
  TransformBox,
  // An open Liquify, Puppet Warp or Perspective Warp workspace (workspaces/).
  WarpWorkspace,
  // The quick layer pick of Alt, Ctrl and Cmd held with any tool (tools/move).
  QuickPick,
  // The on-canvas brush resize of the painting tools (tools/paint).
  BrushResize,
  // The Alt-click colour sampling of the painting and fill tools (tools/eyedropper).
  AltEyedropper,
  Count
};

// What the tool modules that finish or edit their work with a double click hand the
// canvas (pointer routing calls them; an empty hook does nothing). Points are document
// pixels.
struct ClickHooks {
  std::function<void(BrevantoApp&)> magnetic_close;  // closes the magnetic lasso
  std::function<void(BrevantoApp&, std::array<double, 2>)> curvature_toggle;  // smooth <-> corner
  std::function<void(BrevantoApp&, std::array<double, 2>)> type_edit_at;      // edits the text there
  std::function<void(BrevantoApp&, std::array<double, 2>)> type_select_word;
  std::function<bool(const BrevantoApp&)> type_transform_holds;  // a text-box transform takes the click
  std::function<void(BrevantoApp&)> transform_commit;  // commits the free transform
};

// The Move Tool's parts that the canvas's presses, drags and releases ask with any tool
// (tools/move fills them when the canvas is made); an empty hook answers no and does
// nothing.
struct MoveHooks {
  // Whether a press with `tool` at a document point would move locked content, and the
  // notice that says why the gesture does nothing.
  std::function<bool(const BrevantoApp&, Tool, std::array<double, 2>, const Mods&)> blocked;
  std::function<void(BrevantoApp&)> prompt;
  // Whether a drag of `tool` moves the selected pixels rather than layers.
  std::function<bool(const BrevantoApp&, Tool)> moves_selected_pixels_with;
  // Floats the selected pixels (a copy of them with `copy`) by a delta; false on a failure.
  std::function<bool(BrevantoApp&, bool copy, double dx, double dy)> float_selected;
  // A layer-moving press before it moves anything (the layer picked under it, the rubber
  // band that selects layers); true when the press ends there.
  std::function<bool(BrevantoApp&, const ToolEvent&, const Mods&)> pick_press;
  // The rubber band that selects layers while one runs: true when it took the event (a drag
  // stretches it, a release selects the layers in it); a press ends it and goes on.
  std::function<bool(BrevantoApp&, const ToolEvent&)> box_event;
  // Duplicates what an Alt drag moves at its press, noting the copies and the history step
  // before them for the gesture's end to fold with the move; false when it made none.
  std::function<bool(BrevantoApp&)> duplicate;
  // Every pointer event passes here before the tool handlers (a layer move's constraint).
  std::function<void(BrevantoApp&, ToolEvent&, const Mods&)> filter_event;
  // The end of a gesture, and the end of a layer-moving click (its preview dropped, its
  // drag modifiers reset).
  std::function<void(BrevantoApp&)> end_gesture;
  std::function<void(BrevantoApp&)> end_click;
};

// What the floors above put into the canvas's pointer input of a view (the tool modules'
// install hooks and program/canvas_rows.cpp fill them); an empty hook takes nothing.
struct PointerHooks {
  // A dialog on top that samples the active view (an armed eyedropper, the Color Picker):
  // true when it took the frame's pointer, and no tool event is sent.
  std::function<bool(BrevantoApp&, ui::Context&, const ViewXform&)> dialog_sampler;
  // A dialog on top that owns the canvas's pointer (the Select and Mask workspace's brush):
  // no tool acts meanwhile.
  std::function<bool(const BrevantoApp&)> dialog_owns_pointer;
  // Whether the on-canvas brush resize (the secondary button's Alt drag) works for a tool.
  std::function<bool(Tool)> brush_resize_for;
};



// The snapping of one gesture (snap_ui): the targets taken at the press, the smart targets
// (layer and canvas-centre lines shown even with snapping off), what moves and from where.
enum class SnapKind : std::uint8_t { Point, Bounds, TransformBox, SelectionBounds, Guide };
struct ActiveSnap {
  snap::SnapTargets targets;
  snap::SnapTargets smart;
  SnapKind kind = SnapKind::Point;
  std::optional<std::array<double, 4>> moving;  // x0, y0, x1, y1 in document pixels
  std::array<double, 2> start{};
  bool suspended = false;  // Ctrl without Cmd at the last event: no snapping
};
// A tool module's answer to how a press of one of its tools snaps: nothing, or as `kind`
// with the box `moving` (when given) moving with the drag.
struct SnapPress {
  bool nothing = false;
  SnapKind kind = SnapKind::Point;
  std::optional<std::array<double, 4>> moving;
};

struct SnapState {
  std::optional<ActiveSnap> active;
  std::vector<snap::SnapLine> lines;  // of the last snapped event
  // The targets of new guides dragged from the rulers, per document id and revision.
  std::optional<std::pair<std::array<std::uint64_t, 2>, snap::SnapTargets>> guide_cache;
};


// The opacity digit waiting for a second one (display/canvas/opacity_keys.hpp).
struct OpacityDigit {
  bool shift = false;
  std::uint8_t digit = 0;
  double time_ms = 0.0;
};

// The painting-symmetry transform while open (tools/paint/symmetry_ui.hpp): a private copy of the
// document's preset symmetry edited on the canvas until Enter commits it.
struct SymmetryTransform {
  enum class Drag : std::uint8_t { Idle, Move, Rotate };
  Drag drag = Drag::Idle;
  std::array<double, 2> press{0.0, 0.0};      // Move: the press; Rotate: (press angle, start rotation)
  std::array<double, 2> press_centre{0.0, 0.0};
  paint::symmetry::PresetSymmetry initial;
  paint::symmetry::PresetSymmetry current;
  std::shared_ptr<const Document> document;   // the document value when it began
  std::size_t document_index = 0;
  Tool tool{};  // the tool it was opened with
};

// The on-canvas brush resize in progress (tools/paint/brush_resize.hpp).
struct ResizeGesture {
  std::array<double, 2> start{0.0, 0.0};  // the press, in document pixels
  float start_size = 0.0f;                 // the brush's size at the press
  float start_value = 0.0f;                // its hardness (or opacity) at the press
  std::uint64_t key = 0;                   // the gesture's number
  bool secondary = false;                  // started by the secondary-button route
  std::optional<std::array<double, 2>> last;  // the pointer's latest position
};

struct ToolInput {
  std::optional<Drag> drag;
  // The press that made a quick layer pick is still down (tools/move/quick_pick.hpp).
  bool quick_pick = false;
  bool gesture_blocked = false;
  // The blocked gesture's refusal was already shown (the rasterize prompt): its first
  // movement says nothing more.
  bool gesture_explained = false;
  bool pending_erase = false;
  bool pending_brush_resize = false;
  // The secondary-route flag as the current event found it (read and cleared before each
  // event), and the brush resize in progress.
  bool brush_resize_secondary = false;
  std::optional<ResizeGesture> brush_resize;
  std::optional<OpacityDigit> opacity_digit;
  std::optional<SymmetryTransform> symmetry;
  GuideDrag guide;
  // The rulers' unit menu while open: where it opened, in screen points.
  std::optional<std::array<float, 2>> unit_menu;
  SnapState snap;
  std::optional<StrokeEnd> last_stroke_end;
  Latched latched;
  // The temporary tool of this frame's primary view (hold keys), none without one.
  std::optional<Temporary> temporary;
  std::array<ToolHandler, std::size_t(Handler::Count)> handlers{};
  ClickHooks clicks;
  // The records the tool modules keep here and the canvas does not read (tool_states.hpp).
  ToolStates states;
  MoveHooks moves;
  PointerHooks pointer;
};

}  // namespace brevanto::interface::canvas
