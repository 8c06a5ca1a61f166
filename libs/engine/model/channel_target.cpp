#include "engine/model/channel_target.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/parallel.hpp"
#include "raster/tile.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/shown_mask.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace {

// The object form of a target: {"channel": n}, an alpha channel.
struct AlphaTargetForm {
  commands::forms::Member channel = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("channel", self.channel, commands::forms::member);
  }
};

}  // namespace

std::optional<Target> target_form(const json::Value& value) {
  if (const auto* s = value.if_string()) {
    if (*s == "mask") return Target{Target::Kind::Mask, 0};
    if (*s == "quickMask") return Target{Target::Kind::QuickMask, 0};
    if (*s == "pixels") return Target{};
    return std::nullopt;
  }
  if (value.is_object()) {
    const json::Value* c = commands::forms::read<AlphaTargetForm>(value, "target").channel;
    if (c == nullptr) return std::nullopt;
    if (const auto* n = c->if_number()) {
      if (n->kind() == json::Number::Kind::PosInt) return Target{Target::Kind::Alpha, *n->as_u64()};
      if (const std::int64_t i = commands::number_as_i64(*n); i >= 0)
        return Target{Target::Kind::Alpha, static_cast<std::uint64_t>(i)};
    }
  }
  return std::nullopt;
}

Target target_value(const json::Value& value) { return target_form(value).value_or(Target{}); }

TargetParam target_param(const json::Value& params) {
  // The record reader never refuses a TargetParam; a refusal leaves it not given.
  auto read = commands::read_params<TargetParams>(params, {});
  return read ? read->target : TargetParam{};
}

Target target_of(const json::Value& params) { return target_param(params).value; }

namespace {

// The layer mask the canvas shows is in force (the active layer's, which still has one).
bool active_mask_shown(const DocState& st) {
  return mask_view_cmds::current(st).mode != mask_view_cmds::MaskMode::None;
}

}  // namespace

bool routed(std::string_view id) {
  const CommandSpec* spec = find(id);
  return spec != nullptr && spec->has(kFollowsChannelTarget);
}

std::optional<Target> injected_target(const Session& s, std::string_view id,
                                      const json::Value& params) {
  if (!routed(id) || target_param(params).given) return std::nullopt;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  const ChannelView& v = st->channel_view;
  // An alpha channel or the Quick Mask first, as Clear finds them; else the layer mask
  // the view targets or the canvas shows.
  if (auto plane = targeted_plane(s)) return plane;
  if (v.target == ChannelView::Target::LayerMask ||
      (v.target == ChannelView::Target::Composite && active_mask_shown(*st)))
    return Target{Target::Kind::Mask, 0};
  return std::nullopt;
}

json::Value target_json(const Target& t) {
  switch (t.kind) {
    case Target::Kind::Mask:
      return json::Value("mask");
    case Target::Kind::QuickMask:
      return json::Value("quickMask");
    case Target::Kind::Alpha:
      return json::Value(json::Object{{"channel", json::Value(t.index)}});
    case Target::Kind::Pixels:
      break;
  }
  return json::Value();
}

json::Value inject_target(const Session& s, std::string_view id, json::Value params) {
  const std::optional<Target> target = injected_target(s, id, params);
  if (!target) return params;
  if (!params.is_object()) params = json::Value(json::Object{});
  (*params.if_object())["target"] = target_json(*target);
  return params;
}

Target target_of(const Session& s, const TargetParam& target) {
  if (target.given) return target.value;
  return s.call.channel_target.value_or(Target{});
}


std::optional<Target> targeted_plane(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  const ChannelView& v = st->channel_view;
  if (v.target == ChannelView::Target::Alpha && v.index < st->doc->channels.size())
    return Target{Target::Kind::Alpha, v.index};
  if (v.target == ChannelView::Target::Composite && st->doc->quick_mask)
    return Target{Target::Kind::QuickMask, 0};
  return std::nullopt;
}

std::optional<json::Value> targeted_channel(const Session& s) {
  const std::optional<Target> plane = targeted_plane(s);
  if (!plane) return std::nullopt;
  return json::Value(json::Object{{"target", target_json(*plane)}});
}

std::optional<std::uint32_t> color_restriction(const Session& s, std::string_view id,
                                               const json::Value& params) {
  if (!routed(id) || target_of(params).kind != Target::Kind::Pixels) return std::nullopt;
  const DocState* st = s.active_state();
  if (st == nullptr || st->channel_view.target != ChannelView::Target::Color)
    return std::nullopt;
  return st->channel_view.index;
}

std::uint32_t color_channel_count(const Document& doc) {
  switch (doc.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return 1;
    case ColorMode::Cmyk:
      return 4;
    default:
      return 3;
  }
}

void fix_view(DocState& state) {
  ChannelView& v = state.channel_view;
  const Document& doc = *state.doc;
  const std::uint32_t colors = color_channel_count(doc);
  const std::size_t alphas = doc.channels.size();
  if (v.color_visible.size() > colors) v.color_visible.resize(colors);
  if (v.alpha_visible.size() > alphas) v.alpha_visible.resize(alphas);
  // The active layer is looked up only where it is needed: this runs after every edit, and
  // the lookup walks the tree.
  const auto active = [&]() -> const Layer* {
    return state.active_layer ? doc.layer(*state.active_layer) : nullptr;
  };
  switch (v.target) {
    case ChannelView::Target::Color:
      if (v.index >= colors || colors == 1) v.target = ChannelView::Target::Composite;
      break;
    case ChannelView::Target::Alpha:
      if (v.index >= alphas) v.target = ChannelView::Target::Composite;
      break;
    case ChannelView::Target::LayerMask:
      if (const Layer* l = active(); l == nullptr || !l->mask) v.target = ChannelView::Target::Composite;
      break;
    case ChannelView::Target::VectorMask:
      if (const Layer* l = active(); l == nullptr || !l->vector_mask) v.target = ChannelView::Target::Composite;
      break;
    case ChannelView::Target::Composite:
      break;
  }
  if (v.target == ChannelView::Target::Composite) v.index = 0;
  // The shown layer mask is left as stored: it is out of force while its layer is not the
  // active one or has no mask (mask_view_cmds::current) and comes back with it.
  // Something must stay shown: a visible alpha channel or the shown Quick Mask will do;
  // otherwise, with no colour channel visible, all colour channels are shown again,
  // unless the layer concerned (the one whose mask is viewed, else the active layer) has
  // a layer mask (the mask is then what is shown).
  for (std::size_t k = 0; k < alphas && k < v.alpha_visible.size(); ++k)
    if (v.alpha_visible[k]) return;
  if (doc.quick_mask && !v.quick_mask_hidden) return;
  std::uint32_t visible = 0;
  for (std::uint32_t k = 0; k < colors; ++k)
    if (k >= v.color_visible.size() || v.color_visible[k]) ++visible;
  if (visible != 0) return;
  const Layer* concerned = v.shown_mask && state.active_layer ? doc.layer(*v.shown_mask) : active();
  if (concerned != nullptr && concerned->mask) return;
  v.color_visible.clear();
}

void restrict_to_color(const Document& previous, Document& edited, LayerId layer,
                       std::uint32_t channel) {
  const Layer* before = previous.layer(layer);
  Layer* after = edited.layer_mut(layer);
  if (before == nullptr || after == nullptr || before->surface() == nullptr) return;
  auto* surface = after->content.get_if<LayerContent::Raster>();
  const Surface* old = before->surface();
  if (surface == nullptr || surface->format != old->format) return;
  const std::size_t n = surface->channels();
  // Every tile the edit changed, added or removed.
  std::vector<TileCoord> touched;
  for (const auto& [c, t] : surface->tiles) {
    const TileRef* was = old->tiles.find(c);
    if (was == nullptr || was->identity() != t.identity()) touched.push_back(c);
  }
  for (const auto& entry : old->tiles)
    if (!surface->tiles.contains(entry.first)) touched.push_back(entry.first);
  // Tile by tile on the pool: both versions of the tile read, every channel but the
  // targeted one taken back (alpha included: a restricted edit never changes
  // transparency), and the result encoded into a block of the tile's own, which gives the
  // bytes write_region gives; the blocks are stored in order afterwards. A tile whose block
  // cannot be had is written in place after them.
  std::vector<std::optional<TileRef>> made(touched.size());
  std::vector<std::vector<float>> unmade(touched.size());
  const Surface& edited_pixels = *surface;
  const std::size_t tile_bytes = edited_pixels.tiles.tile_bytes();
  parallel::for_ranges(touched.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Rect r = touched[i].rect();
      std::vector<float> now = edited_pixels.read_region(r);
      const std::vector<float> was = old->read_region(r);
      for (std::size_t p = 0; p + n <= now.size() && p + n <= was.size(); p += n)
        for (std::size_t ch = 0; ch < n; ++ch)
          if (ch != channel) now[p + ch] = was[p + ch];
      auto block = TileRef::try_uninitialized(tile_bytes);
      if (!block) {
        unmade[i] = std::move(now);
        continue;
      }
      edited_pixels.encode_into_tile(r, now, touched[i], r, block->make_mut());
      made[i] = std::move(*block);
    }
  });
  for (std::size_t i = 0; i < touched.size(); ++i) {
    if (made[i]) surface->put_tile(touched[i], std::move(*made[i]));
    else surface->write_region(touched[i].rect(), unmade[i]);
  }
  surface->prune();
}

}  // namespace brevanto::channel_cmds
