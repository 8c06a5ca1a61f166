// The fill family: Edit > Fill ("edit.fill", a row of the registry's own table at 4), its
// four keyboard shortcuts (fill_key_cmds), and the settings of Solid Color and Pattern
// Fill layers (solid_fill_cmds, pattern_fill_cmds). The pixel work is
// fill_cmds::blend_into (editing/fill_blend.hpp).
//
// Refusal texts of "edit.fill" (InvalidParams of "edit.fill" unless Failed is said):
//   "unknown contents `{text}` (foreground|background|color|contentAware|pattern|history|black|gray|white)"
//   "`contents` must be a string, not {value}"
//   "unknown blend mode `{text}`", "`mode` must be a blend mode name, not {value}"
//   "`opacity` must be a number 0..100, not {value}"
//   "`{key}` must be true or false, not {value}" (preserveTransparency, colorAdaptation)
//   "`state` must be a history state index, not {value}"
//   "no history state {index} (0..={number of undo states})"
//   "the pattern is empty"
//   Failed "the target did not exist (as pixels, a mask or a channel) in that history state"
//   Failed "Content-Aware fill needs a selection", "Content-Aware fill works on layer
//   pixels only", "Content-Aware fill needs a pixel layer", "the selection is outside the
//   canvas", "the selection is too large for Content-Aware fill", kNoContentAware
//   the memory texts of fill_cmds::blend_into; NoActiveDocument; the errors of the layer,
//   pattern and target readers unchanged.
// The fill runs as an edit job: its refusals answer before the job starts, and the job
// makes the content-aware synthesis (which reads the cancel as it goes) and the blend.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "base/stand_in.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;

namespace fill_cmds {

// The handler of "edit.fill": {"contents": canonical name} (and "pattern": id for a
// pattern fill), the fill laid down as one undo step "Fill"; nothing changes when the
// fill bounds miss the canvas.
std::expected<json::Value, EngineError> fill(Session& s, const json::Value& params);

// params[key]: missing or null gives `fallback`, a boolean its value; anything else is
// refused with "`{key}` must be true or false, not {value}".
std::expected<bool, EngineError> flag(const json::Value& params, std::string_view key, bool fallback);

// Width and height of a content-aware window (0 x 0 for an empty one); Failed "the
// selection is too large for Content-Aware fill" beyond 400,000,000 pixels.
std::expected<std::pair<std::uint64_t, std::uint64_t>, EngineError> window_size(const Rect& r);

// The default sampling window around a hole within the canvas ({0, 0, 0, 0} when the hole
// misses the canvas): a square of side round(4 sqrt(max(w, 50) max(h, 50))), at least the
// hole, centred on it and shifted to stay inside the canvas.
Rect sampling_window(const Rect& hole, const Rect& canvas);

// The content-aware synthesis: the fill source over `window` for the hole the selection
// marks in the layer's pixels (content_aware::fill_with). The build's value is that
// synthesis; a test may stand in for it, and an empty stand-in makes contents
// "contentAware" refuse with kNoContentAware after its own checks.
// `stop` is read by the synthesis as it goes and told the share done; once it asks to
// stop the synthesis answers EngineError::cancelled.
struct ContentAwareRequest {
  const Surface& pixels;
  const Surface& selection;
  Rect window;
  bool color_adaptation = true;
  std::uint64_t seed = 1;
  const Interrupt& stop = interrupt::never();
};
using ContentAwareFill = std::expected<FillSource, EngineError> (*)(const ContentAwareRequest& request);
struct ContentAwareTag;
using ContentAwareScope = StandIn<ContentAwareFill, ContentAwareTag>::Scope;
inline constexpr std::string_view kNoContentAware = "Content-Aware fill is not available in this build";

// The registry's own row of the family: "edit.fill" at 4.
std::vector<commands::CoreEntry> core_rows();

}  // namespace fill_cmds

namespace fill_key_cmds {

// "edit.fillForeground", "edit.fillBackground", "edit.fillForegroundPreserve",
// "edit.fillBackgroundPreserve", in registry order.
std::vector<CommandSpec> specs();

// The enable test: that of "edit.fill"; "Fill is unavailable" without it.
std::optional<std::string> enabled(const Session& s);

// The parameters rewritten for "edit.fill" (the foreground or background colour at alpha
// 1, the preserve flag, every other key but contents, pattern and opacity kept) and its
// handler's answer. InvalidParams of `id` "expected an object"; Failed "Fill is
// unavailable".
std::expected<json::Value, EngineError> fill(Session& s, const json::Value& params, std::string_view id,
                                             bool background, bool preserve);

}  // namespace fill_key_cmds
}  // namespace brevanto
