#include "engine/commands/params/targets.hpp"

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

std::optional<EngineError> layer_refusal(const Session& s, std::string_view id, const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  const json::Number* n = value.if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return EngineError::invalid_params(id, "no such layer");
  const LayerId layer{*n->as_u64()};
  const DocState* st = s.active_state();
  if (st != nullptr && st->doc->layer(layer) == nullptr) return EngineError::no_such_layer(layer);
  return std::nullopt;
}

std::expected<std::optional<LayerId>, EngineError> layer_target(const Session& s, std::string_view id,
                                                                const SettingKey& key) {
  if (key.value == nullptr) return std::nullopt;
  if (std::optional<EngineError> refused = layer_refusal(s, id, *key.value)) return std::unexpected(std::move(*refused));
  return LayerId{*key.value->if_number()->as_u64()};
}

std::optional<EngineError> plane_refusal(const Session& s, std::string_view id, const channel_cmds::TargetParam& target) {
  (void)s;
  if (target.malformed) return EngineError::invalid_params(id, channel_cmds::kTargetRefusal);
  return std::nullopt;
}

std::expected<channel_cmds::TargetParam, EngineError> plane_target(const Session& s, std::string_view id,
                                                                   const SettingKey& key) {
  channel_cmds::TargetParam out;
  out.given = key.given;
  if (key.value == nullptr) return out;
  const std::optional<channel_cmds::Target> named = channel_cmds::target_form(*key.value);
  out.value = named.value_or(channel_cmds::Target{});
  out.malformed = !named;
  if (std::optional<EngineError> refused = plane_refusal(s, id, out)) return std::unexpected(std::move(*refused));
  return out;
}

EngineError names_nothing(std::string_view id, std::string_view key, TargetKind what, const json::Value& value) {
  const std::string_view noun = what == TargetKind::Channel ? "channel" : what == TargetKind::Path ? "path" : "layer";
  return EngineError::invalid_params(
      id, "`" + std::string(key) + "`: no such " + std::string(noun) + " " + json::write_compact(value));
}

}  // namespace brevanto::commands
