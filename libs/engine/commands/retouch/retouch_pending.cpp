// The retouch strokes still to come answer that they are not built.
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"

namespace brevanto::retouch_cmds {

namespace {
std::expected<json::Value, EngineError> not_built(std::string_view what) {
  return std::unexpected(EngineError::failed(std::string(what) + " is not available in this build"));
}
}  // namespace

std::expected<json::Value, EngineError> pattern_stamp_run(Session&, const json::Value&) {
  return not_built("Pattern Stamp");
}
std::optional<std::string> pattern_stamp_enabled(const Session& s) { return has_pixel_layer(s); }

}  // namespace brevanto::retouch_cmds
