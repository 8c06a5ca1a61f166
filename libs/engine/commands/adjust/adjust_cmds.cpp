#include "engine/commands/adjust/adjust_cmds.hpp"

#include <map>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::adjust_cmds {

namespace {
// Keys no caller's adjustment value has.
constexpr std::string_view kPrivatePrefix = "__";
}  // namespace

std::optional<std::string> has_adjustable(const Session& s) {
  auto reason = commands::has_pixel_or_channel(s);
  if (!reason) return std::nullopt;
  // A smart object takes the adjustment as a smart filter, applied to what it rendered.
  if (auto l = active_layer_of(s))
    if (const SmartObject* smart = (*l)->content.get_if<LayerContent::Smart>(); smart && smart->cache)
      return std::nullopt;
  return reason;
}

std::expected<bool, EngineError> adjust_as_smart_filter(Session& s, std::string_view kind,
                                                        std::string_view label,
                                                        const json::Value& params,
                                                        const channel_cmds::Target& plane,
                                                        const smart_cmds::SmartRender& render) {
  const channel_cmds::Target::Kind target = plane.kind;
  if (target == channel_cmds::Target::Kind::Mask) return false;
  if (target == channel_cmds::Target::Kind::QuickMask || target == channel_cmds::Target::Kind::Alpha)
    return false;
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return false;
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr || l->content.kind() != LayerContent::Kind::Smart) return false;

  SmartFilter filter;
  filter.command = "image.adjustments." + std::string(kind);
  // The caller's own adjustment values, an empty object when it gave none.
  filter.params = params.is_object() ? params : json::Value(json::Object{});
  // Only the caller's own adjustment values are kept (a private key a caller passed,
  // named "__…", is not one).
  if (json::Object* o = filter.params.if_object())
    std::erase_if(*o, [](const auto& member) { return member.first.starts_with(kPrivatePrefix); });
  // What the smart filter keeps is judged as Edit Smart Filter judges it: a key the
  // adjustment does not read is refused, never stored with the filter.
  if (auto refused = smart_cmds::settings_refusal(filter.command, filter.command, json::Value(), filter.params))
    return std::unexpected(std::move(*refused));
  const std::optional<Surface> mask = st->doc->selection;
  const LayerId layer = *st->active_layer;
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    auto added = smart_cmds::add_smart_filter(d, layer, std::move(filter), mask, render);
    if (!added) return std::unexpected(std::move(added.error()));
    return true;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return true;
}

}  // namespace brevanto::adjust_cmds
