// The nine smart-filter commands (smart_filter_cmds.hpp): each copies the target's smart
// object, changes the copy, and puts it back through an edit job that re-renders the layer,
// so that the change is one undo step and a cancelled or failed render changes nothing.
#include "engine/commands/smart_objects/smart_filter_cmds.hpp"

#include <algorithm>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/session.hpp"

namespace brevanto::smart_cmds {

namespace {

constexpr std::string_view kUnsupported = "psd.unsupportedFilter";

using Change = std::function<std::optional<EngineError>(SmartObject&)>;

// A given key of another JSON type, refused with the record reader's text before anything
// is edited: a switch of another type never toggles, a blend of another type never passes.
std::optional<EngineError> wrong_type(std::string_view id, std::string_view key, const std::optional<json::Value>& given,
                                      commands::ParamField::Kind kind) {
  if (!given) return std::nullopt;
  auto why = commands::type_refusal(kind, key, *given);
  if (!why) return std::nullopt;
  return EngineError::invalid_params(id, *why);
}
using Kind = commands::ParamField::Kind;

// A boolean value sets the flag; absent or null, it toggles (other types were refused).
void switch_flag(bool& flag, const std::optional<json::Value>& given) {
  const bool* b = given ? given->if_bool() : nullptr;
  flag = b != nullptr ? *b : !flag;
}

// The common edit: target, copy, change, and the re-render as an edit job.
Result edit_filters(Session& s, std::optional<LayerId> layer, std::string_view label, const Change& change) {
  auto target = commands::layer_or_active(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id = *target;
  const Layer* l = st->doc->layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  SmartObject copy = *smart;
  if (auto refused = change(copy)) return std::unexpected(std::move(*refused));
  return jobs::edit_job(
      s, label,
      [id, copy = std::move(copy)](Document& d, JobCtx& ctx) mutable -> std::expected<int, EngineError> {
        Layer* at = d.layer_mut(id);
        if (at == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        SmartObject* held = at->content.get_if<LayerContent::Smart>();
        if (held == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
        *held = std::move(copy);
        auto done = refresh_in(d, id, ctx);
        if (!done) return std::unexpected(std::move(done.error()));
        if (!*done) return std::unexpected(EngineError::failed(std::string(kContentsUnavailable)));
        return 0;
      },
      [id](int) { return json::Value(json::Object{{"layer", json::Value(id.value)}}); });
}

}  // namespace

std::expected<std::size_t, EngineError> filter_index(std::string_view id, const std::optional<json::Value>& index,
                                                     std::size_t count) {
  if (count == 0) return std::unexpected(EngineError::failed("the smart object has no smart filters"));
  if (!index) return count - 1;
  if (const json::Number* n = index->if_number(); n && n->kind() == json::Number::Kind::PosInt)
    if (const auto v = n->as_u64(); v && *v < count) return static_cast<std::size_t>(*v);
  return std::unexpected(EngineError::invalid_params(
      id, "`index` must be 0.." + std::to_string(count) + " (0 = bottom filter)"));
}

// The refusal of settings given to a smart filter of command `command`, as that command
// refuses them on its own road: its record's rules (the filters' validation), a value of
// another type than its field's, and a key its record does not read unless the filter
// already holds it (a key a PSD file brought, the colours a filter run stored); the
// routing keys every filter takes ("layer", "target", "coalesce") pass. Only the given
// members are judged: what the filter holds stays. A filter whose command the registry
// does not know is not judged. The texts name `command` when it is not the command `id`
// that gives the settings (Edit Smart Filter names the filter it edits).
std::optional<EngineError> settings_refusal(std::string_view id, std::string_view command, const json::Value& stored,
                                            const json::Value& given) {
  const CommandSpec* spec = find(command);
  if (spec == nullptr || spec->schema == nullptr) return std::nullopt;
  const std::string prefix = id == command ? std::string() : std::string(command) + ": ";
  const json::Object* members = given.if_object();
  if (members == nullptr) return EngineError::invalid_params(id, prefix + "params must be a JSON object");
  const auto listed = [&](std::string_view key) { return commands::declares(*spec->schema, key); };
  // The members judged: every given one but those the record does not list that the filter
  // already holds.
  json::Object judged;
  for (const auto& [key, value] : *members) {
    const bool held = stored.find(key) != nullptr;
    if (!listed(key) && held) continue;
    if (!listed(key) && key != "target" && key != "layer" && key != "coalesce")
      return EngineError::invalid_params(id, prefix + "unknown parameter `" + key + "`");
    judged.insert_or_assign(key, value);
  }
  const json::Value checked(std::move(judged));
  if (spec->has(kStrictParams) || spec->has(kChoiceParams))
    if (auto invalid = filters::validation::validate_params(command, checked))
      return EngineError::invalid_params(id, prefix + invalid->text);
  if (auto why = commands::schema_type_refusal(*spec->schema, checked))
    return EngineError::invalid_params(id, prefix + *why);
  return std::nullopt;
}

json::Value merged_params(const json::Value& stored, const json::Value& given) {
  const json::Object* from = given.if_object();
  if (stored.if_object() == nullptr || from == nullptr) return given;
  json::Object out = *stored.if_object();
  for (const auto& [key, value] : *from) out[key] = value;
  return json::Value(std::move(out));
}

std::optional<float> filter_opacity(const json::Value& value) {
  const json::Number* n = value.if_number();
  if (n == nullptr) return std::nullopt;
  double v = n->as_f64();
  if (v > 1.0) v /= 100.0;
  return std::clamp(static_cast<float>(v), 0.0f, 1.0f);
}

Result move_filter(Session& s, const MoveParams& p) {
  const std::string id(commands::running_id(s));
  return edit_filters(s, p.layer, "Move Smart Filter", [&](SmartObject& o) -> std::optional<EngineError> {
    auto from = filter_index(id, p.index, o.smart_filters.size());
    if (!from) return from.error();
    const std::size_t n = o.smart_filters.size();
    const json::Number* t = p.to ? p.to->if_number() : nullptr;
    const std::optional<std::uint64_t> to =
        t != nullptr && t->kind() == json::Number::Kind::PosInt ? t->as_u64() : std::nullopt;
    if (!to || *to >= n) return EngineError::invalid_params(id, "`to` must be 0.." + std::to_string(n));
    SmartFilter moved = std::move(o.smart_filters[*from]);
    o.smart_filters.erase(o.smart_filters.begin() + static_cast<std::ptrdiff_t>(*from));
    o.smart_filters.insert(o.smart_filters.begin() + static_cast<std::ptrdiff_t>(*to), std::move(moved));
    return std::nullopt;
  });
}

Result delete_filter(Session& s, const IndexParams& p) {
  const std::string id(commands::running_id(s));
  return edit_filters(s, p.layer, "Delete Smart Filter", [&](SmartObject& o) -> std::optional<EngineError> {
    auto at = filter_index(id, p.index, o.smart_filters.size());
    if (!at) return at.error();
    o.smart_filters.erase(o.smart_filters.begin() + static_cast<std::ptrdiff_t>(*at));
    return std::nullopt;
  });
}

Result set_filter_visible(Session& s, const VisibleParams& p) {
  const std::string id(commands::running_id(s));
  if (auto refused = wrong_type(id, "visible", p.visible, Kind::Bool)) return std::unexpected(std::move(*refused));
  return edit_filters(s, p.layer, "Smart Filter Visibility", [&](SmartObject& o) -> std::optional<EngineError> {
    auto at = filter_index(id, p.index, o.smart_filters.size());
    if (!at) return at.error();
    switch_flag(o.smart_filters[*at].visible, p.visible);
    return std::nullopt;
  });
}

Result set_filter_params(Session& s, const FilterParamsParams& p) {
  const std::string id(commands::running_id(s));
  if (!p.params) return std::unexpected(EngineError::invalid_params(id, "pass `params` (merged into the filter's parameters)"));
  return edit_filters(s, p.layer, "Edit Smart Filter", [&](SmartObject& o) -> std::optional<EngineError> {
    auto at = filter_index(id, p.index, o.smart_filters.size());
    if (!at) return at.error();
    SmartFilter& f = o.smart_filters[*at];
    if (f.command == kUnsupported)
      return EngineError::invalid_params(id,
                                         "this smart filter isn't implemented in Brevanto: it is kept as is (it can "
                                         "be hidden, moved or deleted)");
    if (auto refused = settings_refusal(id, f.command, f.params, *p.params)) return refused;
    f.params = merged_params(f.params, *p.params);
    return std::nullopt;
  });
}

Result blending_options(Session& s, const BlendingParams& p) {
  const std::string id(commands::running_id(s));
  if (auto refused = wrong_type(id, "blend", p.blend, Kind::Text)) return std::unexpected(std::move(*refused));
  if (auto refused = wrong_type(id, "opacity", p.opacity, Kind::Number)) return std::unexpected(std::move(*refused));
  std::optional<BlendMode> blend;
  if (const std::string* name = p.blend ? p.blend->if_string() : nullptr) {
    blend = commands::blend_from_str(*name);
    if (!blend || *blend == BlendMode::PassThrough)
      return std::unexpected(EngineError::invalid_params(id, "unknown blend mode `" + *name + "`"));
  }
  const std::optional<float> opacity = p.opacity ? filter_opacity(*p.opacity) : std::nullopt;
  return edit_filters(s, p.layer, "Smart Filter Blending Options", [&](SmartObject& o) -> std::optional<EngineError> {
    auto at = filter_index(id, p.index, o.smart_filters.size());
    if (!at) return at.error();
    if (blend) o.smart_filters[*at].blend = *blend;
    if (opacity) o.smart_filters[*at].opacity = *opacity;
    return std::nullopt;
  });
}

Result disable_smart_filters(Session& s, const SwitchParams& p) {
  if (auto refused = wrong_type(commands::running_id(s), "enabled", p.enabled, Kind::Bool))
    return std::unexpected(std::move(*refused));
  return edit_filters(s, p.layer, "Disable Smart Filters", [&](SmartObject& o) -> std::optional<EngineError> {
    switch_flag(o.filters_enabled, p.enabled);
    return std::nullopt;
  });
}

Result delete_filter_mask(Session& s, const commands::LayerParams& p) {
  return edit_filters(s, p.layer, "Delete Filter Mask", [](SmartObject& o) -> std::optional<EngineError> {
    o.filter_mask.reset();
    return std::nullopt;
  });
}

Result disable_filter_mask(Session& s, const SwitchParams& p) {
  if (auto refused = wrong_type(commands::running_id(s), "enabled", p.enabled, Kind::Bool))
    return std::unexpected(std::move(*refused));
  return edit_filters(s, p.layer, "Disable Filter Mask", [&](SmartObject& o) -> std::optional<EngineError> {
    if (!o.filter_mask) return EngineError::failed("the smart object has no filter mask");
    switch_flag(o.filter_mask->enabled, p.enabled);
    return std::nullopt;
  });
}

Result clear_smart_filters(Session& s, const commands::LayerParams& p) {
  return edit_filters(s, p.layer, "Clear Smart Filters", [](SmartObject& o) -> std::optional<EngineError> {
    o.smart_filters.clear();
    o.filter_mask.reset();
    return std::nullopt;
  });
}

}  // namespace brevanto::smart_cmds
