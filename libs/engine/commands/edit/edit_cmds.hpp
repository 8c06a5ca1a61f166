// The Edit family: the clipboard commands (cut, copy, copy merged, paste, paste in place,
// a new document from the clipboard), Layer via Copy and Cut, Merge Visible, the automatic
// tone corrections, Toggle Last State, the Transform Again rows and the guide commands.
//
// The session holds one clipboard (Clip, edit/clip.hpp) for every document and caller. A
// copy replaces it whole and only on success; a paste never changes it. While the
// channel view targets one channel, copy and cut take that channel through the channel
// clipboard (channel/channel_clip.hpp) and a paste without "target" goes into the targeted
// colour channel.
//
// Refusal texts (EngineError::Failed unless named):
//   "no active layer", "the active layer has no pixels", "the clipboard is empty",
//   "Could not copy: the selected area is empty", "no colour channel is targeted",
//   "the clipboard image has no size", "nothing to paste",
//   "the pasted pixels would leave the image plane" (a centre far outside the canvas),
//   "Could not complete the command: the selected area is empty" (Layer via Copy/Cut),
//   "there are not enough visible layers to merge", "no such guide", "missing `position`",
//   "Transform Again is not available in this build (no transform commands)",
//   the lock refusal "Could not complete your request because the layer "{name}" is
//   locked", the memory refusals of the pixel utilities, NoActiveDocument, NoSuchLayer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct Clip;
struct Interrupt;
struct CommandSpec;
struct Document;
struct DocState;
namespace adjust {
struct Levels;
}

namespace edit_cmds {

// The nineteen rows of the family in registry order.
std::vector<CommandSpec> specs();

// ---- Enable tests ------------------------------------------------------------------------

// The active layer holds pixels of its own: a pixel layer. Reasons "no document open",
// "no active layer", "the smart object is not directly editable", "the active layer has
// no pixels".
std::optional<std::string> has_pixels(const Session& s);
// A targeted alpha channel, a layer with pixels (rendered ones count), or a layer that a
// copy takes whole.
std::optional<std::string> can_copy(const Session& s);
// The clipboard holds a clip, with or without a document ("the clipboard is empty").
std::optional<std::string> has_clip_only(const Session& s);
// As has_clip_only, with a document open ("no document open" first).
std::optional<std::string> has_clip(const Session& s);

// ---- Clipboard ----------------------------------------------------------------------------

// Whether a copy of `layer` carries the whole layer as a one-layer document: no selection,
// at most one selected layer, a Grayscale, RGB, CMYK or Lab document, and a group, text,
// shape or smart-object layer.
bool takes_whole(const DocState& st, LayerId layer);

// The active document's active layer, or "no active layer" (also without a document).
std::expected<LayerId, EngineError> active_id(const Session& s);

// The source's pixels inside `bounds` and inside the selection's content bounds (the
// source's without a selection), alpha weighted by the selection's first sample, in the
// source's mode and sample type with alpha, pruned; `bounds` of the clip is the result's
// content bounds (the zero rectangle when nothing is left). No document.
std::expected<Clip, EngineError> lift(const Surface& source, const Surface* selection,
                                      const Rect& bounds);
// The same, stopping with Cancelled between tiles once `interrupt` asks.
std::expected<Clip, EngineError> lift(const Surface& source, const Surface* selection,
                                      const Rect& bounds, const Interrupt& interrupt);

// Copy of the active layer (`merged` false) or Copy Merged: stores the clip unless it is
// empty; {"bounds": [x, y, w, h]}.
std::expected<json::Value, EngineError> copy(Session& s, bool merged);

// "edit.cut": the layer copy, then the copied area cleared, one step "Cut Pixels"; while a
// colour channel is targeted and no "target" was given (`target_given`), that channel is
// copied and cleared alone.
std::expected<json::Value, EngineError> cut(Session& s, bool target_given);

// Clears the selected area of `layer` (the whole canvas without a selection) through
// clear_area: erased, or filled with `background` on the Background layer.
std::expected<void, EngineError> clear_selected(Document& doc, LayerId layer,
                                                const std::array<float, 4>& background);

// ---- Paste ----------------------------------------------------------------------------------

// The parameters of "edit.paste": the placement centre (its presence, null included,
// turns centring on) and the plane; "target" given at all, whatever its value, turns the
// colour-channel paste off.
struct PasteParams {
  static constexpr std::string_view kNote = "(with no document open: a new document from the clipboard)";
  static constexpr std::string_view kTargets = R"("pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)";
  static constexpr std::string_view kTargetNote = "not pixels: the luminosity pasted into that mask or channel";
  std::optional<json::Value> center;
  commands::Given<json::Value> target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "center",
                          .shown = "[x,y]",
                          .note =
                              "view centre; default keeps the position when it overlaps the canvas",
                          .takes = record::json_type::sequence},
          self.center);
    v.opt(commands::Param{.key = "target", .shown = kTargets, .note = kTargetNote}, self.target);
  }
};
// "edit.pasteSpecial.pasteInPlace": the plane only.
struct PasteInPlaceParams {
  commands::Given<json::Value> target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "target", .shown = PasteParams::kTargets, .note = PasteParams::kTargetNote},
          self.target);
  }
};

// Composites the clipboard into the plane that "target" (or the channel view) names: the
// layer mask, the Quick Mask or an alpha channel, through `mask` (with `outside`, through
// outside_mask of `mask`, made where the paste's work runs); one edit labelled `label`,
// the selection removed. The parameters are read as PasteParams.
// {"target": the target, "offset": [dx, dy]}.
std::expected<json::Value, EngineError> paste_to_target(Session& s, const json::Value& params,
                                                        bool in_place, const Surface* mask,
                                                        std::string_view label, bool outside = false);

// "edit.paste" (`in_place` false) and "edit.pasteSpecial.pasteInPlace" (whose "center"
// is left out).
std::expected<json::Value, EngineError> paste(Session& s, const PasteParams& params, bool in_place);

// Whether a paste of `clip` onto the pixels of `doc` inserts the layers the clip carries (a
// whole-layer copy pasted into a Grayscale, RGB, CMYK or Lab document) rather than one new
// layer made of its pixels.
bool pastes_layers(const Clip& clip, const Document& doc);

// Paste Into (`outside` false) and Paste Outside of pixels: the clipboard's pixels placed as
// "edit.paste" with `params` places them (not for a clip that pastes_layers), as a new layer
// above the active one whose unlinked mask is `selection` (with `outside`, outside_mask of it
// over the canvas, made where the paste's work runs), the selection removed; one edit
// labelled `label`, computed as an edit job. What the paste refuses (an empty clipboard, a
// placement off the image plane, a job on the document) is answered before its job starts.
// `after(Session&, LayerId)` runs on the session thread once the step is committed, given
// the new layer. {"layer": id, "offset": [dx, dy]}, as the paste answers.
std::expected<json::Value, EngineError> paste_masked(Session& s, const json::Value& params, const Surface& selection,
                                                     std::string_view label, bool outside,
                                                     std::function<void(Session&, LayerId)> after);

// "file.newFromClipboard": a new active document the size of the clip, holding it as one
// layer; {"document": index, "width": w, "height": h}.
std::expected<json::Value, EngineError> new_from_clipboard(Session& s);

// ---- Layers and guides --------------------------------------------------------------------

// Layer via Copy (`cut` false) and Layer via Cut; {"layer": id}.
std::expected<json::Value, EngineError> layer_via(Session& s, bool cut);

// Merge Visible: the visible top-level layers composited into one pixel layer in the
// lowest one's place; null.
std::expected<json::Value, EngineError> merge_visible(Session& s);

enum class GuideKind : std::uint8_t { New, Move, Delete, Clear };

// The guide parameters as read: "orientation" (vertical only when exactly "vertical"),
// "index" (a non-negative integer) and "position" (any number).
struct GuideArgs {
  bool vertical = false;
  std::optional<std::uint64_t> index;
  std::optional<double> position;
};
std::expected<json::Value, EngineError> guide_cmd(Session& s, const GuideArgs& args, GuideKind kind);

// ---- Automatic corrections ------------------------------------------------------------------

// Red, green and blue histograms of 8-bit levels.
using Histograms = std::array<std::array<std::uint64_t, 256>, 3>;

// The Levels settings that Auto Tone ("tone"), Auto Contrast ("contrast") or Auto Color
// ("color") derive from the histograms.
adjust::Levels auto_levels(const Histograms& h, std::string_view kind);

// The histograms of `source` over `region` as the corrections sample them: every s-th row
// and column from the region's corner, s = floor(sqrt(max(w h / 4000000, 1))), pixels of
// 8-bit alpha 0 skipped.
Histograms sample_histograms(const Surface& source, const Rect& region);
// The same, reading the cancel and reporting the share of rows done every 64 sampled rows;
// nothing once cancelled.
std::optional<Histograms> sample_histograms(const Surface& source, const Rect& region, const Interrupt& interrupt);

// Measures the active layer and applies auto_levels to it (through the selection); null.
std::expected<json::Value, EngineError> auto_adjust(Session& s, std::string_view kind);

// ---- History ------------------------------------------------------------------------------

// Toggle Last State: redo when there is something to redo, else undo; whether a step moved.
std::expected<json::Value, EngineError> toggle_last_state(Session& s);

// ---- Transform Again ----------------------------------------------------------------------

// The parameters of "edit.transform" that repeat the journal's last Free Transform on the
// active layer: the previous call's rectangle-to-quad mapping applied to the layer's
// transform bounds now ("rect" and "quad"), or its "matrix" unchanged when it had no
// rect and quad; "interpolation" as it was given. Failed "there is no transform to
// repeat", "the last transform can't be repeated", "no active layer", "nothing to
// transform".
std::expected<json::Value, EngineError> transform_again_params(const Session& s);
// "edit.transform.again": the rebuilt parameters run through dispatch.
std::expected<json::Value, EngineError> transform_again(Session& s);
// "edit.transform.againCopy": the active layer duplicated and the transform repeated on
// the copy, one undo step "Transform Again"; a failed transform removes the copy.
std::expected<json::Value, EngineError> transform_again_copy(Session& s);

}  // namespace edit_cmds
}  // namespace brevanto
