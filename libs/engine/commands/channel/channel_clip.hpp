// Copying and pasting one channel. While a single channel is targeted in the channel view,
// copy puts the targeted alpha, spot or colour channel, inside the selection, into the
// session clipboard as a grayscale surface with the selection's coverage as its alpha; paste
// blends the clipboard's luminance into one colour channel of the active layer, weighted
// by the clipboard's alpha (and a mask for Paste Into and Paste Outside), and leaves every
// other sample of the layer as it was.
//
// copy changes the clipboard only (no undo step); a failing copy leaves it as it was. A copy
// of kClipJobPixels pixels or more reads the channel on a job, and the clipboard takes it
// when the job ends. paste is one undo step labelled by the caller, computed as an edit
// job; it removes the selection. A failing paste changes nothing.
//
// Refusals (EngineError::Failed unless named):
//   "no alpha channel {i} (document has {count})"   the targeted channel is missing
//   "no active layer", "the active layer has no pixels"
//   "no colour channel {index} in this layer"
//   "Could not copy: the selected area is empty"
//   "the clipboard is empty"; NoActiveDocument (paste)
//   the paint-surface refusals (paste into a locked or non-pixel layer)
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;

namespace channel_clip {

// A channel copy as decided on the active document before a pixel is read: the plane (an
// alpha channel by index, or colour sample `index` of layer `layer`) and the rectangle read
// (the selection's bounds on the canvas, or the canvas).
struct CopyPlan {
  bool alpha = false;
  std::uint32_t index = 0;
  std::optional<LayerId> layer;
  Rect rect;
};

// Nothing when there is no active document or the view targets neither a colour channel
// nor an alpha or spot channel; else the plan, or the refusal copy gives.
std::expected<std::optional<CopyPlan>, EngineError> plan_copy(const Session& s);
// Whether the copy reads so few pixels that it runs at once (fewer than kClipJobPixels).
bool runs_at_once(const CopyPlan& plan);
// The clip the plan copies from `doc` (the document the plan was made on, or a copy of
// it), read in bands of tile rows between which the interrupt is read; an empty clip is
// refused.
std::expected<Clip, EngineError> lift(const Document& doc, const CopyPlan& plan, const Interrupt& interrupt);
// Puts the clip in the session clipboard and gives copy's answer.
json::Value store(Session& s, Clip clip, const CopyPlan& plan);

// Nothing when there is no active document or the view targets neither a colour channel
// nor an alpha or spot channel (the caller then copies as usual); else
// {"bounds": [x, y, width, height], "channel": the sample index copied}.
std::expected<std::optional<json::Value>, EngineError> copy(Session& s);

// Blends the clipboard into colour channel `channel` of the active layer, placed by
// edit_cmds::paste_offset (params' "center": [x, y]); `mask`'s first sample weights the
// paste (with `outside`, that of edit_cmds::outside_mask of `mask`, made where the paste's
// work runs). Answers {"layer": id, "channel": channel, "offset": [dx, dy]}.
std::expected<json::Value, EngineError> paste(Session& s, const json::Value& params,
                                              std::uint32_t channel, bool in_place,
                                              const Surface* mask, std::string_view label,
                                              bool outside = false);

}  // namespace channel_clip
}  // namespace brevanto
