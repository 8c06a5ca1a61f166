// The handlers of the retouch rows (retouch_rows.cpp registers them).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds {

// "paint.cloneStamp" (clone_stamp.cpp).
std::expected<json::Value, EngineError> clone_stamp(Session& s, const json::Value& params);
// "paint.healingBrush" (healing.cpp).
std::expected<json::Value, EngineError> healing_brush(Session& s, const json::Value& params);
// "paint.spotHealing" (spot_healing.cpp).
std::expected<json::Value, EngineError> spot_healing(Session& s, const json::Value& params);
// "paint.historyBrush" (history_brush.cpp).
std::expected<json::Value, EngineError> history_brush(Session& s, const json::Value& params);
// The six dab tools (dab_tools.cpp); `id` selects the tool.
std::expected<json::Value, EngineError> dab_cmd(Session& s, const json::Value& params, std::string_view id);
// "paint.patternStamp" and its enable test.
std::expected<json::Value, EngineError> pattern_stamp_run(Session& s, const json::Value& params);
std::optional<std::string> pattern_stamp_enabled(const Session& s);

}  // namespace retouch_cmds
}  // namespace brevanto
