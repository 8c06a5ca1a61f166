/*
 * Applies one parsed warp setting to a set of type layers as a single edit. The parameters are
 * turned into a TextWarp and into the JSON reply before the session is touched, so a bad style is
 * refused before targets are looked up. Inside the edit each target has its warp replaced and is
 * refreshed, with its cached bounds read before and after. Those bounds are gathered into one
 * rectangle that becomes the document's damage once the edit has succeeded.
 */
#include "engine/commands/type/type_warp.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/warp/warp.hpp"

namespace brevanto::type_extra_cmds {

namespace {

struct WarpTextKeys {
  commands::SettingKey style, orientation, bend, horizontal, vertical;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("style", self.style).opt("orientation", self.orientation).opt("bend", self.bend);
    v.opt("horizontalDistortion", self.horizontal).opt("verticalDistortion", self.vertical);
  }
};

// A number member clamped to -100..100 as a float; `fallback` when it is not a number.
float percent(const commands::SettingKey& key, double fallback) {
  // A missing key and a non-numeric value both give the fallback, and numbers are limited after
  // that: 250 becomes 100, -130 becomes -100.
  const json::Number* n = key.value != nullptr ? key.value->if_number() : nullptr;
  const double v = n != nullptr ? n->as_f64() : fallback;
  return static_cast<float>(std::clamp(v, -100.0, 100.0));
}

// A removed warp is reported as null, so a caller can tell it from a warp with zero bend.
json::Value warp_json(const std::optional<text::TextWarp>& w) {
  if (!w) return json::Value();
  return json::Value(json::Object{
      {"style", json::Value(w->style)},
      {"value", json::Value(static_cast<double>(w->value))},
      {"horizontal_distortion", json::Value(static_cast<double>(w->horizontal_distortion))},
      {"vertical_distortion", json::Value(static_cast<double>(w->vertical_distortion))},
      {"horizontal", json::Value(w->horizontal)},
  });
}

// Empty while the layer has no cache, which the caller must treat as "extent unknown" and not as
// an empty area.
std::optional<Rect> stored_bounds(const TextLayer& t) {
  if (!t.cache) return std::nullopt;
  return t.cache->tile_bounds();
}

}  // namespace

std::expected<json::Value, EngineError> warp_text(Session& s, const json::Value& params) {
  const WarpTextKeys keys = commands::read_keys<WarpTextKeys>(params);
  const std::string* given = keys.style.value != nullptr ? keys.style.value->if_string() : nullptr;
  const std::string style = given != nullptr ? *given : std::string("arc");
  const std::optional<std::string_view> psd = text::warp::psd_style(style);
  if (!psd) return std::unexpected(EngineError::invalid_params("type.warpText", "unknown warp style \"" + style + "\""));
  std::optional<text::TextWarp> warp;
  if (*psd != "warpNone") {
    const std::string* o = keys.orientation.value != nullptr ? keys.orientation.value->if_string() : nullptr;
    // Orientation is horizontal unless the string is exactly "vertical"; a missing or mistyped
    // value does not fail the command.
    warp = text::TextWarp{std::string(*psd), percent(keys.bend, 50.0), percent(keys.horizontal, 0.0),
                          percent(keys.vertical, 0.0), !(o != nullptr && *o == "vertical")};
  }
  json::Value result(json::Object{{"warp", warp_json(warp)}});
  auto targets = type_cmds::format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit("Warp Text", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (LayerId id : *targets) {
      Layer* l = d.layer_mut(id);
      TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
      if (t == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      // Read before the refresh, since the old glyph extent has to be repainted as well as the new
      // one.
      const std::optional<Rect> before = stored_bounds(*t);
      t->warp = warp;
      type_cmds::refresh(d, *t);
      const std::optional<Rect> after = stored_bounds(*t);
      // One layer with unknown bounds is enough to give up the narrowed damage for the whole edit,
      // but the loop still goes on so that the remaining targets get their warp.
      if (!before || !after) {
        every = false;
        continue;
      }
      const Rect both = Rect::union_(*before, *after);
      region = region ? Rect::union_(*region, both) : both;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Set after the edit returns, and skipped when some extent was unknown, because a partial
  // rectangle would leave stale pixels outside it.
  if (every)
    if (DocState* st = s.active_state()) st->damage = Damage::area(region.value_or(Rect{}));
  return result;
}

}  // namespace brevanto::type_extra_cmds
