// The document's timeline: create it, delete it, move its current frame and change its
// settings. None of these commands records an undo step: each replaces the active
// document with a changed copy and counts its revision. Every one stores the video
// layers' visible pixels at the current frame before the change and shows the frame that
// is current after it (video_cmds::store_layers, sync_layers).
#pragma once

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
}

namespace brevanto::timeline_cmds {

// The seven rows in registration order.
std::vector<CommandSpec> specs();

// Enabled when the active document has a timeline: "no document" or
// "no timeline (create one first)" otherwise.
std::optional<std::string> has_timeline(const Session& s);

// "duration": none when absent or null; else an integer 1..1000000, or InvalidParams for
// `id` with "`duration` must be a whole number of frames from 1 to 1000000, got {json}".
std::expected<std::optional<std::uint64_t>, EngineError> duration_param(std::string_view id, const json::Value& params);
// "fps": none when absent or null; else a finite number above 0 and at most 1000, or
// InvalidParams with "`fps` must be a number above 0 and at most 1000, got {json}".
std::expected<std::optional<float>, EngineError> fps_param(std::string_view id, const json::Value& params);

// {"timeline": null} or {"timeline": {"current", "duration", "fps", "time", "workEnd",
// "workStart"}} of the active document; "fps" and "time" null when not finite.
std::expected<json::Value, EngineError> info(const Session& s);

// Next Frame (+1) and Previous Frame (-1): never wraps around.
std::expected<json::Value, EngineError> step(Session& s, int delta);

}  // namespace brevanto::timeline_cmds
