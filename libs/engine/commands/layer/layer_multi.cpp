// Placeholder definitions until the selected-layer operations are in: each refuses, so a
// caller never sees a half-done result.
#include "engine/commands/layer/layer_multi.hpp"

#include "engine/commands/registry.hpp"

namespace brevanto {

namespace layer_multi_cmds {

std::expected<json::Value, EngineError> delete_selected(Session&) {
  return std::unexpected(EngineError::failed("deleting several layers is not available"));
}
std::expected<json::Value, EngineError> duplicate_selected(Session&, bool, std::string_view) {
  return std::unexpected(EngineError::failed("duplicating several layers is not available"));
}
std::vector<LayerId> deletion_neighbours(const std::vector<Layer>&, LayerId) { return {}; }
std::expected<json::Value, EngineError> select(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("layer selection is not available"));
}
std::expected<json::Value, EngineError> group_layers(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("grouping layers is not available"));
}

}  // namespace layer_multi_cmds

namespace commands {
std::vector<CoreEntry> layer_multi_core_entries() { return {}; }
}  // namespace commands

}  // namespace brevanto
