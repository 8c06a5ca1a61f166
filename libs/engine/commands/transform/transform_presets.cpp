/*
 * Turns a preset name into a call of "edit.transform". The command rows bind each name to its own
 * handler at compile time, and the handlers all lead to transform_preset. That function resolves
 * the target, finds the rectangle to turn, builds a matrix from its edges or centre and executes
 * the general command with it. No pixels are touched here, so the result and any later error come
 * from that command.
 */
#include "engine/commands/transform/transform_presets.hpp"

#include <array>
#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"

namespace brevanto::extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 2> kTransformMenu{"Edit", "Transform"};

// The presets' "target": what turns alone, read with the channel target dispatch hands on.
using PresetParams = channel_cmds::TargetParams;

constexpr std::string_view kPresetSummary =
    "{\"target\":\"pixels\"|\"mask\"|\"quickMask\"|{\"channel\":i}=Channels panel target (an unlinked mask, an alpha "
    "channel or the Quick Mask turns alone)}";

// Taking the name as a template argument gives each preset a handler with the same two parameters.
// The argument is a reference, so the names must be constants with static storage, as the ones
// below are.
template <const std::string_view& Name>
Result run_preset(Session& s, const PresetParams& p) {
  return transform_preset(s, p.target, Name);
}

constexpr std::string_view kRotate180 = "rotate180";
constexpr std::string_view kRotate90Cw = "rotate90Cw";
constexpr std::string_view kRotate90Ccw = "rotate90Ccw";
constexpr std::string_view kFlipHorizontal = "flipHorizontal";
// transform_preset never compares against this name: the vertical flip is the matrix it starts
// from, so an unknown name ends there too.
constexpr std::string_view kFlipVertical = "flipVertical";

}  // namespace

Result transform_preset(Session& s, const channel_cmds::TargetParam& target, std::string_view name) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const channel_cmds::Target t = channel_cmds::target_of(s, target);
  const json::Value target_json = channel_cmds::target_json(t);
  auto lone = transform_cmds::lone_target(doc, st->active_layer, json::Value(json::Object{{"target", target_json}}));
  if (!lone) return std::unexpected(std::move(lone.error()));
  Rect frame;
  json::Object forward;
  if (*lone != nullptr) {
    frame = (*lone)->content_bounds();
    // An empty lone surface turns about the whole canvas instead. This comes before the selection
    // is applied, so a selection narrows either frame: content from 0 to 100 with a selection from
    // 40 to 60 turns about 50.
    if (frame.is_empty()) frame = Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
    if (doc.selection) frame = Rect::intersect(frame, doc.selection->content_bounds());
    if (frame.is_empty()) frame = Rect{};
    forward.emplace("target", target_json);
  } else {
    if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
    const Layer* l = doc.layer(*st->active_layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*st->active_layer));
    frame = transform_cmds::transform_bounds(doc, *l);
    // Both branches name what they turn, as "target" or "layer", so "edit.transform" works on the
    // surface whose frame was measured and does not redirect the call to the Channels panel's
    // target.
    forward.emplace("layer", json::Value(st->active_layer->value));
  }
  if (frame.is_empty()) return std::unexpected(EngineError::failed("nothing to transform"));
  const double x0 = frame.x0, y0 = frame.y0, x1 = frame.x1, y1 = frame.y1;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // The order is x' = a*x + c*y + e, y' = b*x + d*y + f. For rows 10 to 30 the flip is y' = 40 -
  // y, which swaps the two edges. Quarter turns need rounding when width and height differ in
  // parity: a 3 by 2 frame at the origin has cx + cy = 2.5, which becomes 3, so pixels still land
  // on whole positions.
  std::array<double, 6> m{1, 0, 0, -1, 0, y0 + y1};
  if (name == kRotate180) m = {-1, 0, 0, -1, x0 + x1, y0 + y1};
  else if (name == kRotate90Cw) m = {0, 1, -1, 0, std::round(cx + cy), std::round(cy - cx)};
  else if (name == kRotate90Ccw) m = {0, -1, 1, 0, std::round(cx - cy), std::round(cx + cy)};
  else if (name == kFlipHorizontal) m = {-1, 0, 0, 1, x0 + x1, 0};
  json::Array matrix;
  for (double v : m) matrix.push_back(json::Value(v));
  forward.emplace("matrix", json::Value(std::move(matrix)));
  forward.emplace("interpolation", json::Value(std::string("nearest")));
  return s.execute("edit.transform", json::Value(std::move(forward)));
}

std::vector<CommandSpec> transform_preset_rows() {
  using commands::command;
  using commands::with_summary;
  // The rows share one enable test and one summary. transform_preset still checks for a document
  // and a layer itself, since it can also be called directly.
  constexpr auto has_layer = layer_style::has_layer;
  const auto row = [&](CommandSpec spec) { return with_summary(std::move(spec), kPresetSummary); };
  return {
      row(command<PresetParams, run_preset<kRotate180>>("edit.transform.rotate180", "Rotate 180°", kTransformMenu,
                                                        has_layer, std::nullopt, true, kFollowsChannelTarget)),
      row(command<PresetParams, run_preset<kRotate90Cw>>("edit.transform.rotate90Cw", "Rotate 90° Clockwise",
                                                         kTransformMenu, has_layer, std::nullopt, true,
                                                         kFollowsChannelTarget)),
      row(command<PresetParams, run_preset<kRotate90Ccw>>("edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise",
                                                          kTransformMenu, has_layer, std::nullopt, true,
                                                          kFollowsChannelTarget)),
      row(command<PresetParams, run_preset<kFlipHorizontal>>("edit.transform.flipHorizontal", "Flip Horizontal",
                                                             kTransformMenu, has_layer, std::nullopt, true,
                                                             kFollowsChannelTarget)),
      row(command<PresetParams, run_preset<kFlipVertical>>("edit.transform.flipVertical", "Flip Vertical",
                                                           kTransformMenu, has_layer, std::nullopt, true,
                                                           kFollowsChannelTarget)),
  };
}

}  // namespace brevanto::extra_cmds
