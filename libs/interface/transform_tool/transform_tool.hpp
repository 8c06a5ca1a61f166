// Free Transform on the canvas: a session over the active layer whose box the pointer
// reshapes (box.hpp) while the canvas shows a preview document with the layer already
// mapped through the box, and which ends in one "edit.transform" through the command
// road (commit) or in nothing at all (cancel). While a session runs, every command first
// passes `intercept`, which answers undo and redo inside the session, applies the rotate
// and flip presets to the box and refuses commands that conflict with it.
//
// The session record is UiState::transform; what the interface keeps beside it lives in
// TransformPreview, held by the application object for exactly as long as the session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "geom/warp.hpp"
#include "interface/command_result.hpp"
#include "interface/state/tool.hpp"
#include "interface/transform_tool/box.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Context;
class Ui;
enum class CursorIcon : std::uint8_t;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
namespace canvas {
struct ToolEvent;
struct Mods;
struct ViewXform;
struct Shown;
}  // namespace canvas
}  // namespace brevanto::interface

namespace brevanto::interface::transform_tool {

// One state of the box for the undo steps inside a session.
struct Step {
  std::optional<json::Value> warp;
  std::array<double, 4> rect{};
  Quad quad{};
  Pt pivot{};
  // The 14 numbers compared as floats (a NaN is unequal), the warps as stored.
  bool operator==(const Step&) const = default;
};
struct Steps {
  std::vector<Step> undo, redo;  // newest last
  std::optional<Step> last;      // the state most recently recorded
  void settle(const Step& s);
};

// A control point of the warp mesh being dragged: its index and the points as they were
// when the drag began (BezierMesh::drag_point starts over from them on every move).
struct WarpDrag {
  std::size_t index = 0;
  Pt start{};
  std::vector<Point> base;
};

struct TransformPreview {
  std::optional<BoxDrag> drag;
  std::optional<WarpDrag> warp_drag;
  Steps steps;
  std::uint64_t doc_id = 0;    // the document the session belongs to
  std::uint64_t revision = 0;  // its revision the preview was last built from
  // The document as it was when the session began: the layer's content the box maps.
  std::shared_ptr<const Document> start;
  std::uint64_t session_number = 0;
  Tool tool = Tool::Move;  // the tool current when the session began
  // The preview shown: the live document with the layer mapped through `shown_quad`.
  std::shared_ptr<const Document> shown;
  Quad shown_quad{};
  std::optional<json::Value> shown_warp;
  std::uint64_t shown_revision = 0;
  std::uint64_t generation = 0;
};

// The handle radius: 12 interface points in document pixels of the active view.
double handle_radius(const BrevantoApp& app);

// The warp of a session in warp mode (nothing otherwise, or when its stored form does not
// read).
std::optional<Warp> session_warp(const TransformSession& t);
// The control point of the warp mesh nearest `p` closer than `r` (ties to the lower index).
std::optional<std::size_t> warp_hit(const BezierMesh& mesh, Pt p, double r);
// Turns a running session into a warp (the mesh over the box as it stands: a custom mesh at
// the box's thirds, or Arc 50 on type), or starts one in warp mode; a failure text.
std::optional<std::string> begin_warp(BrevantoApp& app);

// Starts a session on the active layer; a failure text, or nothing. A running session is
// replaced without committing it.
std::optional<std::string> begin(BrevantoApp& app);
// Free Transform a Copy: the selected pixels copied to a new layer (or the layer
// duplicated in place), then a session on it; the copy is taken back when the session
// cannot start.
std::optional<std::string> begin_copy(BrevantoApp& app);
// Ends the session with its one command (nothing for an untouched box); a failure text
// goes to the status line.
void commit(BrevantoApp& app);
// Ends the session without a command, taking back a layer the session made.
void cancel(BrevantoApp& app);
// Undoes the latest step of document `doc` when that step created layer `layer`, and
// drops the redo state it leaves.
void take_back_made(BrevantoApp& app, std::uint64_t doc, std::uint64_t layer);
// The command intercept of a running session (nothing: the command goes on).
std::optional<CommandResult> intercept(BrevantoApp& app, std::string_view id);
// The answers of the menu ids that start a session (nothing: not one of them).
std::optional<CommandResult> menu_answer(BrevantoApp& app, std::string_view id, const json::Value& params);
// Commits, cancels or keeps the session when the user has left it (another tool, layer or
// document).
void end_if_left(BrevantoApp& app);
// Records the box as one in-session step once no drag or button is held.
void track_steps(BrevantoApp& app, ui::Context& ctx);
// In-session undo (redo = false) or redo: {"transform": the session}, or null.
json::Value step(BrevantoApp& app, bool redo);
// Enter commits, Escape cancels; true when a key was taken.
bool keys(BrevantoApp& app, ui::Context& ctx);

// The canvas's pointer handler: true when the session took the event.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The cursor over document point `p` while a session runs (None where the overlay draws
// the rotation cursor), or nothing without a session.
std::optional<ui::CursorIcon> cursor(const BrevantoApp& app, Pt p);
// The menus' enable test while a session runs: enabled, disabled, or no opinion.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id);
// The preview document of the session's canvas, or nothing.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);
// The box, its handles and pivot, the rotation cursor and the value readout.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// The readout rows of the drag in progress (empty when nothing is shown).
std::vector<std::pair<std::string, std::string>> readout(const TransformSession& t, const BoxDrag& d);

// The options row of a running session inside `free` (the options bar's place after its
// leading group), centred on its height; the height it took (0 without a session).
float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);

// Fills the placing seams (the command road calls `intercept` and the logic pass
// `end_if_left` and `track_steps` themselves).
void install(Seams& seams);

}  // namespace brevanto::interface::transform_tool
