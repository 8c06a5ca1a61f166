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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "geom/warp.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tools/transform/box.hpp"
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

namespace brevanto::interface::transform_tex {
class PreviewTextures;
}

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

// A drag of the warp mesh: of one control point (its index) or of a point of the warped
// surface (its mesh parameters), with the press point and the points as they were when the
// drag began (every move starts over from them, so moves do not accumulate error).
struct WarpDrag {
  std::size_t index = 0;
  Pt start{};
  std::vector<Point> base;
  std::optional<std::pair<double, double>> surface;  // set for a surface drag
};

// How a click on the warp mesh splits it.
enum class SplitKind : std::uint8_t { Off, Crosswise, Vertical, Horizontal };

class Above_;

struct TransformPreview {
  std::optional<BoxDrag> drag;
  std::optional<WarpDrag> warp_drag;
  // The split chosen with the options bar's split buttons, and the split click in progress:
  // its point, and whether it was started by Alt or Command with no split chosen (its
  // direction then comes from where it ends).
  SplitKind split_mode = SplitKind::Off;
  bool split_pressed = false;
  bool quick_split = false;
  std::optional<Pt> split_press;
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
  // The path a path session transforms, drawn through the box or the warp.
  std::optional<vector::Path> path;
  // The layer's content as textures, made at the first drag the textures can preview
  // (content_preview.hpp), and the document shown meanwhile: the live one with the layer
  // hidden, at its revision.
  std::shared_ptr<transform_tex::PreviewTextures> textures;
  std::shared_ptr<const Document> hidden;
  std::uint64_t hidden_revision = 0;
  // The layers over the layer, hidden in `hidden` and drawn over the content from their
  // own texture; built again whenever `hidden` is (the document was edited).
  std::shared_ptr<Above_> above;
  std::uint64_t above_revision = 0;
  bool showing_hidden = false;
};

// The handle radius: 12 interface points in document pixels of the active view.
double handle_radius(const BrevantoApp& app);

// The warp of a session in warp mode (nothing otherwise, or when its stored form does not
// read).
std::optional<Warp> session_warp(const TransformSession& t);
// The control point of the warp mesh nearest `p` strictly closer than `r` (ties to the
// lower index); only the points on the grid lines are candidates, never a patch's four
// inner points.
std::optional<std::size_t> warp_hit(const BezierMesh& mesh, Pt p, double r);
// The split a click at `p` makes on mesh `m` over the warp box `bounds`: near an inner
// upright split line (or a third, on a one-patch mesh) horizontal, near a level one
// vertical, near both or neither crosswise; 8 document pixels, within 0.02 … 0.12 of the
// mesh's parameters.
SplitKind quick_split_kind(const BezierMesh& m, const std::array<double, 4>& bounds, Pt p);
// The quick split at `p` of the warp seen as one patch over its bounds.
SplitKind split_gesture(const Warp& w, Pt p);
// The mesh parameters of `p` when it lies on the warped surface (within one pixel).
std::optional<std::pair<double, double>> surface_at(const BezierMesh& m, Pt p);
// Whether the session transforms a type layer of the active document.
bool moves_type(const BrevantoApp& app, const TransformSession& t);
// Switches the open session into warp mode (a type layer's own warp taken over to be
// edited, a warped smart object's warp, else the box as a one-patch custom mesh); nothing
// without a session or in warp mode already. A failure text (the type layer's session
// could not begin again).
std::optional<std::string> enter_warp(BrevantoApp& app);
// Leaves warp mode: the warp goes, the box keeps its quad, the split state is reset.
void leave_warp(BrevantoApp& app);
// Puts the session's warp back to its plain form (the one-patch mesh of the box; no warp
// style on type) and resets the split state.
void reset_warp(BrevantoApp& app);
// Runs a warp command ("edit.transform.warpGrid", a split) on the session's warp and
// takes the warp it returns; a failure text, the session's warp unchanged.
std::optional<std::string> edit_session_warp(BrevantoApp& app, std::string_view id, const json::Value& params);
// The split of `kind` at document point `at` (nothing: the middle of the patch) through
// `edit_session_warp`.
std::optional<std::string> split(BrevantoApp& app, SplitKind kind, std::optional<Pt> at);
// Transform Selection: a session on the selection outline (its content bounds the box),
// which commits as one "select.transformSelection"; "no document", "no selection" or "no
// layer" when it cannot start.
std::optional<std::string> begin_selection(BrevantoApp& app);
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
// the rotation cursor), or nothing without a session; `quick` is Alt or Command held.
std::optional<ui::CursorIcon> cursor(const BrevantoApp& app, Pt p, bool quick = false);
// The menus' enable test while a session runs: enabled, disabled, or no opinion.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id);
// The preview document of the session's canvas, or nothing.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);
// The box, its handles and pivot, the rotation cursor and the value readout.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// The readout rows of the drag in progress (empty when nothing is shown).
std::vector<std::pair<std::string, std::string>> readout(const TransformSession& t, const BoxDrag& d);

// The warp grid list's key for a warp: "default", "3", "4", "5" for n × n even patches
// (1, 3, 4, 5), else "custom"; a warp without a mesh is seen as one patch.
std::string_view warp_grid_key(const Warp& w);
// The session's warp when the style list reports `chosen` over the box `rect`: None is a
// plain one-patch mesh (no warp on type), Custom the warp as a mesh, a named style keeps
// a named style's bend (50 after None or Custom); distortions and orientation start over.
Warp chosen_style_warp(const Warp& previous, WarpStyle chosen, const std::array<double, 4>& rect, bool type);

// The options row of a running session inside `free` (the options bar's place after its
// leading group), centred on its height; the height it took (0 without a session).
float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);

// Fills the placing seams (the command road calls `intercept` and the logic pass
// `end_if_left` and `track_steps` themselves).
void install(Seams& seams);

}  // namespace brevanto::interface::transform_tool
