// Blending Options: blend mode, opacities, Blend If ranges, the colour channels that
// blend, knockout and the advanced-blending switches of one layer, in one undo step.
// Every parameter is read and checked before anything changes.
#include <array>
#include <cctype>
#include <cmath>
#include <tuple>
#include <utility>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace blending_impl {

constexpr std::string_view kId = "layer.layerStyle.blendingOptions";

// Indexed by the numeric value of ColorMode in mode_name, so the order must match that enum and a
// new mode needs an entry here.
constexpr std::array<std::string_view, 8> kModeNames{
    "Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};

// What one colour mode allows: it decides which channel names and numbers blendIf accepts and how
// long the `channels` list may be.
struct ModeChannels {
  std::size_t gray;                            // the channel "gray" names
  std::array<std::string_view, 4> named;       // channels 1.. by name; empty: none
  std::size_t highest;                         // highest Blend If channel, colour channel count
};

ModeChannels mode_channels(ColorMode m) {
  switch (m) {
    case ColorMode::Indexed:
    case ColorMode::Rgb:
      return {0, {"red", "green", "blue", ""}, 3};
    case ColorMode::Cmyk:
      return {0, {"cyan", "magenta", "yellow", "black"}, 4};
    case ColorMode::Lab:
      return {0, {"lightness", "a", "b", ""}, 3};
    case ColorMode::Multichannel:
      return {0, {"", "", "", ""}, 3};
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      break;
  }
  // In the one-channel modes "gray" names channel 1, while in the others it names channel 0. A
  // mode not listed above would get this answer too.
  return {1, {"", "", "", ""}, 1};
}

std::string_view mode_name(ColorMode m) { return kModeNames[static_cast<std::size_t>(m)]; }

std::string json_text(const json::Value& v) { return json::write_compact(v); }

// Turns a number or a name into a Blend If channel of this mode. In an Rgb document "Green" gives
// 2 and the number 4 is refused; in a Cmyk one 4 is accepted and is the same as "black".
std::expected<std::size_t, EngineError> channel_of(const json::Value* v, ColorMode mode) {
  const ModeChannels mc = mode_channels(mode);
  auto unknown = [&](const json::Value& given) {
    return std::unexpected(bad(kId, "blendIf: unknown channel " + json_text(given) + " for a " +
                                        std::string(mode_name(mode)) + " document"));
  };
  if (v != nullptr) {
    if (const json::Number* n = v->if_number(); n && n->kind() == json::Number::Kind::PosInt) {
      const std::uint64_t c = *n->as_u64();
      if (c > mc.highest) return unknown(*v);
      return static_cast<std::size_t>(c);
    }
    if (const std::string* t = v->if_string()) {
      std::string lower = *t;
      // Lowers only the letters A to Z, so the result does not depend on the locale.
      for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (lower == "gray" || lower == "grey") return mc.gray;
      // The empty names are fillers and must not match, or an empty string would pass as a
      // channel. Names start at channel 1, hence i + 1.
      for (std::size_t i = 0; i < mc.named.size(); ++i)
        if (!mc.named[i].empty() && mc.named[i] == lower) return i + 1;
      return unknown(*v);
    }
  }
  // Reached when no channel was given, or a value that is neither a string nor a number of the
  // kind tested above.
  return mc.gray;
}

// One checked blendIf entry, kept until the edit. A range left empty means that side of the
// layer's pair stays as it is.
struct EntryChange {
  std::size_t channel;
  std::optional<blend_if::BlendRange> this_layer, underlying;
};

// A switch read from its value into `out` (left alone when absent).
std::expected<void, EngineError> read_switch(const std::optional<json::Value>& value,
                                             std::string_view key, std::optional<bool>& out) {
  auto v = advanced_params(value, key);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

}  // namespace blending_impl

// Left out gives an empty optional, which later means no change. A JSON null was given, so it is
// refused here, unlike in advanced_params.
std::expected<std::optional<blend_if::BlendRange>, EngineError> blend_if_entries(
    const std::optional<json::Value>& value, std::string_view key) {
  using namespace blending_impl;
  const json::Value* v = value ? &*value : nullptr;
  if (v == nullptr) return std::nullopt;
  auto refuse = [&] {
    return std::unexpected(bad(kId, "blendIf." + std::string(key) +
                                        ": expected [black, white] or [blackLow, blackHigh, "
                                        "whiteLow, whiteHigh], 0..255, in increasing order (got " +
                                        json_text(*v) + ")"));
  };
  const json::Array* a = v->if_array();
  if (a == nullptr || (a->size() != 2 && a->size() != 4)) return refuse();
  std::array<std::uint8_t, 4> p{};
  for (std::size_t i = 0; i < a->size(); ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return refuse();
    const double x = n->as_f64();
    // Written as a negated range test so that NaN, which fails any comparison, is refused too. It
    // also keeps the rounded value within 0 to 255 for the cast.
    if (!(x >= 0.0 && x <= 255.0)) return refuse();
    p[i] = static_cast<std::uint8_t>(std::round(x));
  }
  // The short form sets both halves of each end alike: [20, 230] becomes 20, 20, 230, 230.
  if (a->size() == 2) p = {p[0], p[0], p[1], p[1]};
  // Order is tested on the rounded values, and equal neighbours are allowed. [10.4, 10] passes,
  // since both become 10.
  if (!(p[0] <= p[1] && p[1] <= p[2] && p[2] <= p[3])) return refuse();
  blend_if::BlendRange r;
  r.black = {p[0], p[1]};
  r.white = {p[2], p[3]};
  return r;
}

std::expected<std::optional<bool>, EngineError> advanced_params(
    const std::optional<json::Value>& value, std::string_view key) {
  const json::Value* v = value ? &*value : nullptr;
  // Null counts as left out, so a switch sent as null does not change the layer.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (const bool* b = v->if_bool()) return *b;
  return std::unexpected(bad(blending_impl::kId, std::string(key) + ": expected true or false (got " +
                                                     blending_impl::json_text(*v) + ")"));
}

// Works in two stages: everything is first read into optionals and lists, then a single edit
// applies those that are set. An empty optional means the layer's own value is kept, so a call may
// carry any subset of the options.
Result blending_options(Session& s, const BlendingParams& params) {
  using namespace blending_impl;
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  // Takes the optional by reference and returns a pointer into it, so the pointers live as long as
  // `params`. Null means the parameter was left out.
  auto member = [](const std::optional<json::Value>& v) { return v ? &*v : nullptr; };

  std::optional<BlendMode> blend;
  if (params.blend) {
    blend = commands::blend_from_str(*params.blend);
    if (!blend) return std::unexpected(bad(kId, "unknown blend mode `" + *params.blend + "`"));
  }
  auto percent = [](const std::optional<float>& v) -> std::optional<float> {
    if (!v) return std::nullopt;
    // 40 becomes 0.4, while 250 becomes 1 and -5 becomes 0: values out of range are clamped, not
    // refused.
    return std::clamp(*v / 100.0f, 0.0f, 1.0f);  // a number too large for a float clamps to 1
  };
  const std::optional<float> opacity = percent(params.opacity);
  const std::optional<float> fill_opacity = percent(params.fill_opacity);

  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Needed before blendIf and channels are read, because the names and counts they accept depend
  // on the mode.
  const ColorMode mode = st->doc->mode;
  const ModeChannels mc = mode_channels(mode);

  // Kept apart from `entries` because null asks for all ranges to be cleared, whereas an empty
  // list changes nothing.
  bool reset_blend_if = false;
  std::vector<EntryChange> entries;
  if (const json::Value* v = member(params.blend_if)) {
    // A single object and a list of them go through the same loop. The pointers refer to values
    // inside `params`, so nothing is copied.
    std::vector<const json::Value*> list;
    if (v->is_null())
      reset_blend_if = true;
    else if (v->is_object())
      list.push_back(v);
    else if (const json::Array* a = v->if_array())
      for (const json::Value& e : *a) list.push_back(&e);
    else
      return std::unexpected(bad(kId, "blendIf: expected an object, a list of objects or null"));
    for (const json::Value* e : list) {
      const auto entry = commands::read_params<BlendIfEntry>(*e, kId);  // never refuses
      if (!entry) return std::unexpected(entry.error());
      auto channel = channel_of(member(entry->channel), mode);
      if (!channel) return std::unexpected(std::move(channel.error()));
      auto mine = blend_if_entries(entry->this_layer, "thisLayer");
      if (!mine) return std::unexpected(std::move(mine.error()));
      auto under = blend_if_entries(entry->underlying, "underlying");
      if (!under) return std::unexpected(std::move(under.error()));
      entries.push_back({*channel, *mine, *under});
    }
  }

  std::optional<advanced::Knockout> knockout;
  // Null is taken as left out here and for `channels` below, unlike for blendIf, where it resets
  // the ranges.
  if (const json::Value* v = member(params.knockout); v && !v->is_null()) {
    if (const std::string* t = v->if_string()) {
      knockout = advanced::knockout_from_name(*t);
      if (!knockout)
        return std::unexpected(
            bad(kId, "knockout: expected none, shallow or deep (got `" + *t + "`)"));
    } else {
      return std::unexpected(bad(
          kId, "knockout: expected \"none\", \"shallow\" or \"deep\" (got " + json_text(*v) + ")"));
    }
  }

  std::optional<std::uint32_t> excluded;
  if (const json::Value* v = member(params.channels); v && !v->is_null()) {
    const json::Array* a = v->if_array();
    if (a == nullptr)
      return std::unexpected(bad(
          kId, "channels: expected a list of true/false per colour channel (got " + json_text(*v) + ")"));
    // A shorter list is accepted, and the channels it does not reach will blend. The limit, at
    // most 4, also keeps the shift below within the mask.
    if (a->size() > mc.highest)
      return std::unexpected(bad(kId, "channels: a " + std::string(mode_name(mode)) + " document has " +
                                          std::to_string(mc.highest) + " colour channel(s), got " +
                                          std::to_string(a->size())));
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < a->size(); ++i) {
      const bool* b = (*a)[i].if_bool();
      if (b == nullptr)
        return std::unexpected(bad(kId, "channels[" + std::to_string(i) + "]: expected true or false (got " +
                                            json_text((*a)[i]) + ")"));
      // A set bit shuts a channel out, the reverse of the list's true. [true, false] in an Rgb
      // document gives the mask 2: green is excluded, while red and blue blend.
      if (!*b) mask |= 1u << i;
    }
    // Set even when the mask is 0, so an empty list or one of only true brings all channels back.
    excluded = mask;
  }

  std::optional<bool> interior, clipped, shapes, mask_hides, vector_hides;
  // The switches are read in this order, and the first bad one is the one reported.
  for (auto [value, key, out] :
       {std::tuple{&params.interior, "blendInteriorEffectsAsGroup", &interior},
        std::tuple{&params.clipped, "blendClippedLayersAsGroup", &clipped},
        std::tuple{&params.shapes, "transparencyShapesLayer", &shapes},
        std::tuple{&params.mask_hides, "layerMaskHidesEffects", &mask_hides},
        std::tuple{&params.vector_hides, "vectorMaskHidesEffects", &vector_hides}})
    if (auto ok = read_switch(*value, key, *out); !ok) return std::unexpected(std::move(ok.error()));

  auto r = s.edit("Blending Options", [&](Document& d, std::optional<LayerId>&)
                                          -> std::expected<int, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    if (blend) {
      // This test waits until now because it needs the layer's kind. It comes before the first
      // assignment, so a refusal leaves the layer as it was.
      if (*blend == BlendMode::PassThrough && l->content.kind() != LayerContent::Kind::Group)
        return std::unexpected(bad(kId, "Pass Through is for groups"));
      l->blend = *blend;
    }
    if (opacity) l->opacity = *opacity;
    if (fill_opacity) l->fill_opacity = *fill_opacity;
    // Has to come before the entries are applied, since they start from the ranges the layer
    // holds.
    if (reset_blend_if) l->blend_if.ranges.clear();
    for (const EntryChange& e : entries) {
      blend_if::RangePair pair{};
      // Starts from the stored pair, so an entry with only one side keeps the other. A channel
      // past the end of the list starts from the default pair. The pair is read again for each
      // entry, so a second one for the same channel builds on the first.
      if (e.channel < l->blend_if.ranges.size()) pair = l->blend_if.ranges[e.channel];
      if (e.this_layer) pair[0] = *e.this_layer;
      if (e.underlying) pair[1] = *e.underlying;
      l->blend_if.set(e.channel, pair);
    }
    if (knockout) l->advanced.knockout = *knockout;
    if (interior) l->advanced.blendInterior = *interior;
    if (clipped) l->advanced.blendClipped = *clipped;
    if (shapes) l->advanced.transparencyShapes = *shapes;
    if (mask_hides) l->advanced.layerMaskHidesEffects = *mask_hides;
    if (vector_hides) l->advanced.vectorMaskHidesEffects = *vector_hides;
    // Replaces the whole mask and does not merge with the old one, so channels excluded earlier
    // blend again unless the new list says false for them.
    if (excluded) l->excluded_channels = *excluded;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::layer_menu_cmds
