/*
 * Builds the JSON report of a document's channels from two places: the document gives names,
 * colours and opacities, while the channel view gives visibility and the edit target.
 * channels_json assembles the object section by section, and describe_channels puts it under one
 * key of a larger report. The view's visibility lists may be shorter than the document's channel
 * lists, so an index is checked before a flag is read.
 */
#include "engine/commands/channel/channel_report.hpp"

#include <array>
#include <span>
#include <string_view>

#include "doc/model/document.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/inspect/inspect.hpp"
#include "engine/session/doc_state.hpp"

namespace brevanto {

namespace {

using channel_cmds::color_channel_names;
using channel_cmds::composite_name;

// Colours in RGB whatever their model.
json::Value rgb_of(const Color& c) {
  const std::array<float, 3> rgb = c.to_rgb();
  return json::Array{inspect::f32(rgb[0]), inspect::f32(rgb[1]), inspect::f32(rgb[2])};
}

std::string_view indicates_name(ColorIndicates i) {
  return i == ColorIndicates::SelectedAreas ? "selectedAreas" : "maskedAreas";
}

// "index" is written for a colour or alpha target alone, so a reader of the report has to look at
// "kind" before asking for it.
json::Value channel_target_json(const ChannelView& v) {
  json::Object o;
  switch (v.target) {
    case ChannelView::Target::Composite:
      o["kind"] = "composite";
      break;
    case ChannelView::Target::Color:
      o["kind"] = "color";
      o["index"] = v.index;
      break;
    case ChannelView::Target::Alpha:
      o["kind"] = "alpha";
      o["index"] = v.index;
      break;
    case ChannelView::Target::LayerMask:
      o["kind"] = "layerMask";
      break;
    case ChannelView::Target::VectorMask:
      o["kind"] = "vectorMask";
      break;
  }
  return o;
}

}  // namespace

namespace channel_cmds {

json::Value channels_json(const DocState& state) {
  const Document& doc = *state.doc;
  const ChannelView& view = state.channel_view;
  json::Object out;
  out["composite"] = composite_name(doc.mode);

  json::Array color;
  bool all_visible = true;
  const auto names = color_channel_names(doc.mode);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With the flags {false} and three colour channels, the first is hidden and the other two fall
    // back to visible; all_visible then ends up false, because a single hidden channel is enough
    // to clear it.
    const bool visible = i < view.color_visible.size() ? view.color_visible[i] : true;
    all_visible = all_visible && visible;
    color.push_back(json::Object{{"name", names[i]}, {"visible", visible}});
  }
  out["colors"] = std::move(color);
  out["compositeVisible"] = all_visible;

  json::Array alpha;
  for (std::size_t i = 0; i < doc.channels.size(); ++i) {
    const AlphaChannel& ch = doc.channels[i];
    // Left at its default for an ordinary alpha channel, so the "spot" key is present either way
    // and its value tells the two sorts apart.
    json::Value spot;
    if (ch.spot) spot = json::Object{{"color", rgb_of(ch.spot->first)}, {"solidity", inspect::f32(ch.spot->second)}};
    alpha.push_back(json::Object{
        {"index", i},
        {"name", ch.name},
        {"visible", i < view.alpha_visible.size() ? view.alpha_visible[i] : false},
        {"spot", std::move(spot)},
        {"color", rgb_of(ch.color)},
        {"opacity", inspect::f32(ch.opacity)},
        {"indicates", indicates_name(ch.indicates)},
    });
  }
  out["alpha"] = std::move(alpha);

  json::Value quick;
  if (doc.quick_mask)
    quick = json::Object{{"visible", !view.quick_mask_hidden},
                         {"color", rgb_of(doc.quick_mask->color)},
                         {"opacity", inspect::f32(doc.quick_mask->opacity)},
                         {"indicates", indicates_name(doc.quick_mask->indicates)}};
  out["quickMask"] = std::move(quick);
  out["target"] = channel_target_json(view);
  out["layerMaskView"] = mask_view_cmds::view_json(state);
  return out;
}

void describe_channels(const DocState& state, json::Object& report) {
  report["channels"] = channels_json(state);
}

}  // namespace channel_cmds
}  // namespace brevanto
