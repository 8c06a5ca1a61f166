// Red Eye ("paint.redEye"): the Red Eye tool's click as a command. It takes one click
// ("x", "y") or up to 64 ("points"), corrects a square window of the target's pixels around
// each with redeye::apply, writes back only the pixels that changed, and commits one undo
// step labelled "Red Eye". The target is the layer's pixels, its mask, the Quick Mask or an
// alpha channel ("target", else the Channels panel's target); the selection, when there is
// one, weighs the correction, and a layer with locked transparency keeps its transparent
// pixels. Clicks run one after another, so overlapping windows see earlier corrections.
//
// Refusals, all before the document is touched (invalid parameters unless said):
//   "`points` is empty", "at most 64 points", "bad point {value} (want [x, y])",
//   "`x` and `y` must be finite numbers", "missing `x`,`y` or `points`",
//   "`{key}` must be a finite number (got {value})", "pupil window is larger than 512² px",
//   "no active document", the target's refusals, and Failed "no red-eye pixels near the
//   click" when nothing changed (no step recorded).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace redeye_cmds {

// The most clicks one call takes, and the largest window around a click (512 x 512 pixels).
inline constexpr std::size_t kMaxClicks = 64;
inline constexpr std::int64_t kMaxWindowPixels = 262'144;

// A click in document pixels: the floor of each given number, saturated to 32 bits.
using Click = std::array<std::int32_t, 2>;

// Enable test: has_paintable's refusal, "no document open", a targeted Quick Mask or alpha
// channel passes, "the layer "{name}" is locked" (pixels or all lock, own or a group's),
// "no active layer".
std::optional<std::string> enabled(const Session& s);

// The handler.
std::expected<json::Value, EngineError> red_eye(Session& s, const json::Value& params);

// The number given under `key` (nothing: the key is missing): 50 when missing, a finite
// JSON number as a 32-bit float (beyond that range an infinity), anything else refused.
std::expected<float, EngineError> num(const std::optional<json::Value>& value, std::string_view key);

// The clicks of a "points" array, refusing at the first bad element.
std::expected<std::vector<Click>, EngineError> clicks(const json::Array& points);

// The window half-size for a pupil size already held to 1..100: ceil(radius) + 5, so 13
// for 1, 69 for 50 and 129 for 100.
std::int32_t half_size(float pupil_size);

// The "paint.redEye" row.
std::vector<CommandSpec> specs();

}  // namespace redeye_cmds
}  // namespace brevanto
