/*
 * Turns already parsed command keys into either a usable target or the EngineError that refuses
 * it. The list, index and plane checks look at the flags left by a lenient reader before they look
 * at the value, because a malformed value can leave the key looking merely absent. Layer ids are
 * looked up in the active document and indexes are compared with the session's open documents.
 * Where a Param is passed, its own texts take precedence over the default wording.
 */
#include "engine/commands/params/targets.hpp"

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

std::optional<EngineError> layer_refusal(const Session& s, std::string_view id, const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  const json::Number* n = value.if_number();
  // The form is judged before the session is consulted, so a string or a negative number is
  // refused even with no document open. The dereference of as_u64 below relies on this test.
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

namespace {

// `text` with each "{name}" replaced by `value`.
std::string filled(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  const std::string mark = "{" + std::string(name) + "}";
  // The search resumes after the inserted text, so a value that itself contained the mark would
  // not be expanded again.
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
    out.replace(at, mark.size(), value);
  return out;
}

}  // namespace

std::optional<EngineError> layers_refusal(const Session& s, std::string_view id, const record::Param& key,
                                          const LayersKey& layers) {
  const std::string form = "`" + std::string(key.key) + "` must be an array of layer ids";
  // Must come before the `!layers` test: a malformed list leaves the key unset and would otherwise
  // pass as left out.
  if (layers.not_a_list) return EngineError::invalid_params(id, key.refusal.empty() ? form : key.refusal);
  // A bad element prefers the key's `unknown` text, then its `refusal`, then the default form.
  if (layers.bad_element)
    return EngineError::invalid_params(
        id, !key.unknown.empty() ? key.unknown : key.refusal.empty() ? form : key.refusal);
  const DocState* st = s.active_state();
  if (!layers || st == nullptr) return std::nullopt;
  // Stops at the first id that names no layer; an empty list passes.
  for (const LayerId layer : *layers)
    if (st->doc->layer(layer) == nullptr) return EngineError::no_such_layer(layer);
  return std::nullopt;
}

std::optional<EngineError> document_refusal(const Session& s, std::string_view id, const record::Param& key,
                                            const DocumentKey& document) {
  if (document.names_nothing)
    return EngineError::invalid_params(
        id, key.refusal.empty() ? "`" + std::string(key.key) + "` must be an index" : std::string(key.refusal));
  // With three documents open, index 2 passes and index 3 goes on to a refusal.
  if (!document || *document < s.docs.size()) return std::nullopt;
  if (document.past_end_no_active) return EngineError::no_active_document();
  const std::string index = std::to_string(*document);
  if (key.unknown.empty()) return EngineError::failed(filled("no document at index {index}", "index", index));
  // The index goes in first; being digits only, it cannot introduce a "{count}" for the outer call
  // to replace.
  return EngineError::invalid_params(id, filled(filled(key.unknown, "index", index), "count", std::to_string(s.docs.size())));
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
  // The placeholder target never reaches the caller, since `malformed` is set with it and
  // plane_refusal then refuses.
  out.value = named.value_or(channel_cmds::Target{});
  out.malformed = !named;
  if (std::optional<EngineError> refused = plane_refusal(s, id, out)) return std::unexpected(std::move(*refused));
  return out;
}

EngineError names_nothing(std::string_view id, std::string_view key, TargetKind what, const json::Value& value) {
  // Kinds other than the three tested here read as "layer". A Channel key `channel` with value 9
  // gives "`channel`: no such channel 9".
  const std::string_view noun = what == TargetKind::Channel    ? "channel"
                                : what == TargetKind::Path     ? "path"
                                : what == TargetKind::Document ? "document"
                                                               : "layer";
  return EngineError::invalid_params(
      id, "`" + std::string(key) + "`: no such " + std::string(noun) + " " + json::write_compact(value));
}

}  // namespace brevanto::commands
