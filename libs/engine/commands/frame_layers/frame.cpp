/*
 * Makes frames, which are ordinary group layers whose mask shows only a rectangle or an ellipse.
 * One command builds an empty group with such a mask and can move an existing pixel layer into it,
 * all in a single edit. The other runs the registered grouping command on the selected layers and
 * then masks the resulting group in a second edit. That second edit is folded into the grouping's
 * history step, and a failure after the grouping undoes it, so the order of grouping, counting
 * steps, masking and purging matters.
 */
#include "engine/commands/frame_layers/frame.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::frame_cmds {

namespace frame_impl {

constexpr std::string_view kFrameId = "layer.new.frame";
constexpr std::string_view kFromLayersId = "layer.new.frameFromLayers";
constexpr std::string_view kGroupFromLayersId = "layer.new.groupFromLayers";
constexpr std::array<std::string_view, 2> kNewMenu{"Layer", "New"};
// Longest frame side in pixels. The refusal text in `new_frame` spells the number out, so both
// must change together.
constexpr std::int64_t kMaxSide = 300000;

// The Background is known by its name together with its transparency and position locks; a pixel
// layer that merely has the name can still be framed.
bool is_frameable(const Layer& l) {
  if (l.content.kind() != LayerContent::Kind::Raster) return false;
  return !(l.name == "Background" && l.locks.transparency && l.locks.position);
}

json::Value rect_json(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return json::Value(json::Array{json::Value(x), json::Value(y), json::Value(w), json::Value(h)});
}

// Drops the grouping step the command made and anything that could redo it.
void take_back_grouping(Session& s) {
  // This undoes whichever step is newest, so it may be called only while the grouping is still the
  // last one.
  s.undo();
  if (DocState* st = s.active_state()) st->history.clear_redo();
}

}  // namespace frame_impl

// Starts from a mask that hides everything and opens `r`; an empty `r` therefore hides the whole
// group. The rectangle is used as it comes, so clipping to the canvas is up to the caller.
LayerMask clip_mask(const Rect& r) {
  LayerMask m = LayerMask::hide_all();
  if (!r.is_empty()) m.surface.fill_rect(r, std::vector<float>{1.0f});
  return m;
}

// `r` is the whole frame, while the canvas size only limits which pixels are computed. Each
// pixel's value is the share of its 16 sample points that fall inside the ellipse, which gives
// soft edges.
LayerMask ellipse_mask(const Rect& r, std::uint32_t width, std::uint32_t height) {
  LayerMask m = LayerMask::hide_all();
  const Rect canvas = image_cmds::canvas_rect(width, height);
  const Rect area{std::max(r.x0, canvas.x0), std::max(r.y0, canvas.y0), std::min(r.x1, canvas.x1),
                  std::min(r.y1, canvas.y1)};
  if (area.is_empty() || r.is_empty()) return m;
  // Centre and radii come from the unclipped frame, so an ellipse that runs off the canvas is cut
  // off rather than squeezed into it. Converting to double first keeps the sums from overflowing
  // 32 bits.
  const double cx = (static_cast<double>(r.x0) + r.x1) / 2, cy = (static_cast<double>(r.y0) + r.y1) / 2;
  const double rx = (static_cast<double>(r.x1) - r.x0) / 2, ry = (static_cast<double>(r.y1) - r.y0) / 2;
  // Midpoints of four equal parts of a pixel, used in both directions. A 1 by 1 frame has its four
  // corner samples outside (0.75² + 0.75² = 1.125) and the other 12 inside, so its pixel gets 12 *
  // 0.0625 = 0.75.
  constexpr std::array<double, 4> kAt{0.125, 0.375, 0.625, 0.875};
  std::vector<float> row(static_cast<std::size_t>(area.x1 - area.x0));
  for (std::int32_t py = area.y0; py < area.y1; ++py) {
    bool any = false;
    for (std::int32_t px = area.x0; px < area.x1; ++px) {
      int inside = 0;
      for (double b : kAt)
        for (double a : kAt) {
          // Distance from the centre in units of the radii; neither radius is 0, since an empty
          // `r` has already returned.
          const double dx = (px + a - cx) / rx, dy = (py + b - cy) / ry;
          if (dx * dx + dy * dy <= 1.0) ++inside;
        }
      row[static_cast<std::size_t>(px - area.x0)] = static_cast<float>(inside) * 0.0625f;
      any = any || inside > 0;
    }
    // Pixels with no sample inside stay at the default 0; whole rows of them are skipped.
    if (any) m.surface.write_region(Rect{area.x0, py, area.x1, py + 1}, row);
  }
  m.surface.prune();
  return m;
}

// Returns the reason the command is unavailable, or nothing when it can run. Either selected
// layers or an active layer is enough.
std::optional<std::string> has_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->selected_layers().empty() && !st->active_layer) return std::string("select a layer");
  return std::nullopt;
}

namespace {

// The parameters of the Frame tool's command. The four coordinates are needed (the sizes
// read as 32-bit integers, checked against 1..=300000 by the handler); the layer is taken
// as given so that a value that is no layer id can be shown in the refusal.
struct FrameParams {
  static constexpr std::string_view kNote =
      "→ {layer, frame:[x,y,w,h], shape}: Frame tool; a group clipped to the shape, holding "
      "pixel layer `layer` if given";
  std::optional<std::int32_t> x, y, width, height;
  // `new_frame` tells three cases apart by this: not given means a rectangle, given but not taken
  // is refused, and a taken word must be one of the two shapes.
  commands::Given<std::string> shape{false, "rectangle", {}, false};
  std::optional<json::Value> layer;
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
    v(commands::Param{.key = "width", .shown = "u32"}, self.width);
    v(commands::Param{.key = "height", .shown = "u32"}, self.height);
    v.opt(commands::Param{.key = "shape", .words = "rectangle|ellipse"}, self.shape);
    v.opt(commands::Param{.key = "layer",
                          .shown = "id",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.layer);
    v.opt("name", self.name);
  }
};

// The parameters of Frame from Layers: the group's name, handed to Group from Layers.
struct FromLayersParams {
  static constexpr std::string_view kNote =
      "→ {layer, frame:[x,y,w,h]}: groups the selected layers and clips them to a frame rect";
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
  }
};

}  // namespace

// Parameter values are checked before the edit starts; only the checks that need the document,
// such as whether the layer exists, run inside it. The answer repeats the requested rectangle,
// even where the mask was clipped to the canvas.
std::expected<json::Value, EngineError> new_frame(Session& s, const FrameParams& params) {
  using namespace frame_impl;
  // Read without a test, which relies on `fields` listing these four as required.
  const std::int32_t x = *params.x, y = *params.y, w = *params.width, h = *params.height;
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide)
    return std::unexpected(bad(kFrameId, "`width` and `height` must be 1..=300000"));
  constexpr std::int64_t kTop = std::numeric_limits<std::int32_t>::max();
  // Adding in 64 bits catches edges that would overflow: x 2147483000 with width 1000 gives
  // 2147484000, above 2147483647. The 32-bit sums for `r` below depend on this check.
  if (std::int64_t{x} + w > kTop || std::int64_t{y} + h > kTop)
    return std::unexpected(bad(kFrameId, "the frame is outside the 32-bit coordinate range"));
  bool ellipse = false;
  if (params.shape.given) {
    const std::string* text = params.shape.taken ? &params.shape.value : nullptr;
    if (text != nullptr && *text == "ellipse")
      ellipse = true;
    else if (text == nullptr || *text != "rectangle")
      return std::unexpected(bad(kFrameId, "`shape` must be \"rectangle\" or \"ellipse\""));
  }
  std::optional<LayerId> content;
  // A JSON null counts as no layer. Anything else must be a non-negative integer, so -1 or a
  // string is refused with its value shown.
  if (const json::Value* l = params.layer ? &*params.layer : nullptr; l != nullptr && !l->is_null()) {
    const json::Number* n = l->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
      return std::unexpected(bad(kFrameId, "`layer` = " + json::write_compact(*l) + " is not a layer id"));
    content = LayerId{*n->as_u64()};
  }
  const std::optional<std::string>& name = params.name;

  const Rect r{x, y, x + w, y + h};
  LayerId frame_id;
  auto done = s.edit("New Frame", [&](Document& d, std::optional<LayerId>& active)
                                      -> std::expected<bool, EngineError> {
    LayerMask mask;
    if (ellipse) {
      mask = ellipse_mask(r, d.width, d.height);
    } else {
      const Rect canvas = image_cmds::canvas_rect(d);
      // A frame wholly off the canvas leaves no area here, and its mask then hides everything.
      mask = clip_mask(Rect{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, canvas.x1),
                            std::min(r.y1, canvas.y1)});
    }
    Layer frame = layer_multi_cmds::new_group(name ? *name : d.next_layer_name("Frame"));
    if (!content) {
      frame_id = d.insert_above(active, std::move(frame));
    } else {
      const Layer* inner = d.layer(*content);
      if (inner == nullptr) return std::unexpected(EngineError::no_such_layer(*content));
      // Tested before the tree changes. From here on layers are looked up by id again, because
      // inserting and removing can move them in memory.
      if (!is_frameable(*inner))
        return std::unexpected(
            bad(kFrameId, "only a pixel layer (not the Background) can go in a frame"));
      // The group goes in first, while the layer still marks its place in the stack; removing the
      // layer first would leave nothing to insert above.
      frame_id = d.insert_above(*content, std::move(frame));
      std::optional<Layer> taken = d.remove(*content);
      if (!taken) return std::unexpected(EngineError::no_such_layer(*content));
      d.layer_mut(frame_id)->content.get<LayerContent::Group>().children.push_back(std::move(*taken));
      // Moving the layer into the group puts it one level deeper, so the depth can be judged only
      // after the move. An empty frame skips this test.
      if (auto depth = layer_multi_cmds::check_group_depth(d, "New Frame"); !depth)
        return std::unexpected(std::move(depth.error()));
    }
    d.layer_mut(frame_id)->mask = std::move(mask);
    active = frame_id;
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Runs after the edit has succeeded, so a refused frame leaves the selection alone.
  layer_multi_cmds::reselect(s, {frame_id}, frame_id);
  return json::Value(json::Object{{"layer", json::Value(frame_id.value)},
                                  {"frame", rect_json(x, y, w, h)},
                                  {"shape", json::Value(ellipse ? "ellipse" : "rectangle")}});
}

std::expected<json::Value, EngineError> frame_from_layers(Session& s,
                                                         const FromLayersParams& params) {
  using namespace frame_impl;
  // The grouping runs as its registry entry (enable test, then handler) rather than
  // through a nested dispatch, which would journal it a second time beside this command.
  const CommandSpec* grouping = find(kGroupFromLayersId);
  if (grouping == nullptr) return std::unexpected(EngineError::unknown_command(kGroupFromLayersId));
  json::Object forwarded;
  if (params.name) forwarded["name"] = *params.name;
  // The handler is called directly, so its enable test has to be made here by hand.
  if (auto reason = grouping->enabled(s))
    return std::unexpected(EngineError::not_available(kGroupFromLayersId, *reason));
  auto grouped = grouping->run(s, json::Value(std::move(forwarded)));
  if (!grouped) return std::unexpected(std::move(grouped.error()));

  // Wrapped in a lambda so that every error after the grouping leaves through one point, where the
  // grouping is taken back. The errors above return directly, as no grouping has succeeded yet.
  auto framed = [&]() -> std::expected<json::Value, EngineError> {
    // The grouping's answer {"layer": id}, read as the layer record reads its field.
    const auto answer = commands::read_params<commands::LayerParams>(*grouped, kGroupFromLayersId);
    if (!answer || !answer->layer)
      return std::unexpected(EngineError::failed("grouping did not return a layer"));
    const LayerId group_id = *answer->layer;
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    const Layer* group = st->doc->layer(group_id);
    if (group == nullptr) return std::unexpected(EngineError::no_such_layer(group_id));
    std::optional<Rect> bounds = layer_multi_cmds::layer_bounds(*group);
    // A group with no content bounds, such as one of empty layers, gets a frame the size of the
    // canvas.
    const Rect r = bounds && !bounds->is_empty()
                       ? *bounds
                       : image_cmds::canvas_rect(*st->doc);
    // Counted after the grouping and before the mask edit, so that the step added by the mask can
    // be recognised.
    const std::size_t steps = st->history.undo_.size();
    auto done = s.edit("Frame from Layers", [&](Document& d, std::optional<LayerId>&)
                                                -> std::expected<bool, EngineError> {
      Layer* g = d.layer_mut(group_id);
      if (g == nullptr) return std::unexpected(EngineError::no_such_layer(group_id));
      g->mask = clip_mask(r);
      return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // One step: the grouping's, which now undoes the frame mask with it.
    DocState& state = *s.active_state();
    // Purges only if the mask edit really added a step: 5 before and 6 after drops one. Without
    // the test, an edit that recorded nothing would cost the grouping's own step.
    if (state.history.undo_.size() > steps) state.history.purge_last();
    // The label left showing is the grouping's, not the "Frame from Layers" of the purged step.
    state.history.set_current_label("Group Layers");
    const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{r.x1} - r.x0);
    const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{r.y1} - r.y0);
    return json::Value(json::Object{{"layer", json::Value(group_id.value)},
                                    {"frame", rect_json(r.x0, r.y0, w, h)}});
  }();
  if (!framed) take_back_grouping(s);
  return framed;
}

// New Frame has no menu path and needs only an open document; Frame from Layers sits in the Layer
// › New menu and needs a layer.
std::vector<CommandSpec> specs() {
  using namespace frame_impl;
  return {
      commands::command<FrameParams, new_frame>(kFrameId, "New Frame", {}, color_cmds::has_doc),
      commands::command<FromLayersParams, frame_from_layers>(kFromLayersId, "Frame from Layers",
                                                             kNewMenu, has_layer),
  };
}

}  // namespace brevanto::frame_cmds
