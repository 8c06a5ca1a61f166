// Copying and pasting one channel. While a single channel is targeted in the channel view,
// copy puts the targeted alpha, spot or colour channel, inside the selection, into the
// session clipboard as a grayscale surface with the selection's coverage as its alpha; paste
// blends the clipboard's luminance into one colour channel of the active layer, weighted
// by the clipboard's alpha (and a mask for Paste Into and Paste Outside), and leaves every
// other sample of the layer as it was.
//
// copy changes the clipboard only (no undo step); a failing copy leaves it as it was.
// paste is one undo step labelled by the caller; it removes the selection. A failing
// paste changes nothing.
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

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Surface;

namespace channel_clip {

// Nothing when there is no active document or the view targets neither a colour channel
// nor an alpha or spot channel (the caller then copies as usual); else
// {"bounds": [x, y, width, height], "channel": the sample index copied}.
std::expected<std::optional<json::Value>, EngineError> copy(Session& s);

// Blends the clipboard into colour channel `channel` of the active layer, placed by
// edit_cmds::paste_offset (params' "center": [x, y]); `mask`'s first sample weights the
// paste. Answers {"layer": id, "channel": channel, "offset": [dx, dy]}.
std::expected<json::Value, EngineError> paste(Session& s, const json::Value& params,
                                              std::uint32_t channel, bool in_place,
                                              const Surface* mask, std::string_view label);

}  // namespace channel_clip
}  // namespace brevanto
