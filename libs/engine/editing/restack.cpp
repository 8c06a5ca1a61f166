/*
 * Edits where layers stand in the stack, whether they are clipped, and where their content lies,
 * and makes detached copies of them. arrange and set_clipped are session commands: they settle
 * their target layers first and then change the document inside a labelled edit. translate_layer
 * and layer_copy work directly on the document or layer handed to them, and open no edit of their
 * own.
 */
#include "engine/editing/restack.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "base/numeric.hpp"
#include "compose/core/bounds.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/smart_place.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::commands {

namespace {

// Stands in for the step count when arrange is given either extreme 32-bit value; other counts are
// used as they are.
constexpr std::int64_t kMaxArrangeSteps = 10000;

Surface moved(const Surface& s, std::int32_t dx, std::int32_t dy) {
  return s.translated(dx, dy, bounds::content_bounds(s));
}

}  // namespace

std::expected<json::Value, EngineError> arrange(Session& s, std::optional<LayerId> layer,
                                                std::int32_t steps) {
  auto chosen = layer_or_active(s, layer);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id = *chosen;
  // A request for more steps than there is room for still succeeds if at least one step was made:
  // 5 steps with two places left moves the layer by two. Only a request that moves nothing is
  // refused.
  auto r = s.edit("Arrange", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const auto further = [] { return std::unexpected(EngineError::failed("layer can't move further")); };
    const std::optional<LayerId> background = background_layer(d.layers);
    if (background && *background == id)
      return std::unexpected(EngineError::failed("the Background layer can't be moved"));
    if (steps == 0) return further();
    const std::int32_t dir = steps > 0 ? 1 : -1;
    // The count is widened to 64 bits before it is negated. In practice the loop ends at the first
    // shift that fails, so a large count costs no more than the room available.
    const std::int64_t count = (steps == INT32_MAX || steps == INT32_MIN)
                                   ? kMaxArrangeSteps
                                   : (steps > 0 ? std::int64_t{steps} : -std::int64_t{steps});
    for (std::int64_t done = 0; done < count; ++done) {
      if (!d.shift(id, dir)) {
        if (done == 0) return further();
        break;
      }
      // Below the Background: one step back, and stop.
      if (background && d.layers.front().id != *background) {
        d.shift(id, -dir);
        if (done == 0) return further();
        break;
      }
    }
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

std::expected<json::Value, EngineError> set_clipped(Session& s, const GivenLayerParams& params,
                                                    bool clipped) {
  std::vector<LayerId> targets;
  // An explicitly given layer replaces the selection. Without one the selected layers are used,
  // and with nothing selected the active layer.
  if (params.layer.given) {
    auto id = layer_or_active(s, params.layer.value);
    if (!id) return std::unexpected(std::move(id.error()));
    targets.push_back(*id);
  } else {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    targets = st->selected_layers();
    if (targets.empty()) {
      auto id = layer_or_active(s, std::nullopt);
      if (!id) return std::unexpected(std::move(id.error()));
      // Only creating a mask drops the first layer, and only when several are selected: of layers
      // 4, 7 and 9, clipping changes 7 and 9, while releasing changes all three. A single selected
      // layer is clipped itself.
      targets.push_back(*id);
    } else if (targets.size() > 1 && clipped) {
      targets.erase(targets.begin());  // the lowest is the base the others clip to
    }
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string_view label = clipped ? "Create Clipping Mask" : "Release Clipping Mask";
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    for (const LayerId id : targets) {
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      l->clipped = clipped;
    }
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The answer lists the layers that were targeted, including those already in the requested
  // state; a base dropped above is not among them.
  json::Array ids;
  for (const LayerId id : targets) ids.emplace_back(id.value);
  return json::Value(json::Object{{"layers", json::Value(std::move(ids))}});
}

namespace {

// One layer moved; a group's children are left to the caller's walk.
void translate_own(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  if (const auto& ref = std::as_const(layer).effects->reference)
    layer.effects->reference = std::pair<double, double>{ref->first + dx, ref->second + dy};
  // An unlinked mask keeps its place on the canvas while the layer's content moves under it.
  if (layer.mask && std::as_const(layer).mask->linked)
    layer.mask->surface = moved(std::as_const(layer).mask->surface, dx, dy);
  switch (layer.content.kind()) {
    case LayerContent::Kind::Raster: {
      Surface& px = layer.content.get<Surface>();
      px = moved(px, dx, dy);
      break;
    }
    case LayerContent::Kind::Group: {
      auto& g = layer.content.get<LayerContent::Group>();
      if (g.artboard) {
        Rect& r = g.artboard->rect;
        // The edges are added in 64 bits and clamped one by one, so a board pushed against the
        // 32-bit limit gets narrower instead of wrapping round.
        r = Rect{clamp_i32(std::int64_t{r.x0} + dx), clamp_i32(std::int64_t{r.y0} + dy),
                 clamp_i32(std::int64_t{r.x1} + dx), clamp_i32(std::int64_t{r.y1} + dy)};
      }
      break;
    }
    case LayerContent::Kind::Text: {
      TextLayer& t = layer.content.get<TextLayer>();
      t.transform.m[4] += dx;
      t.transform.m[5] += dy;
      // The transform has to be changed before this, since the refresh is given the layer to
      // render at its new place. Without a refresh service the cached pixels are shifted by the
      // same amount instead.
      if (const auto refresh = family_services().refresh_text) {
        refresh(doc, layer);
      } else if (t.cache) {
        t.cache = moved(*t.cache, dx, dy);
      }
      break;
    }
    case LayerContent::Kind::Smart:
      smart_cmds::shift_smart(layer.content.get<SmartObject>(), dx, dy);
      break;
    // Nothing is moved for these kinds here. Shape paths and vector masks are left as they are, so
    // a caller that needs them moved must do so itself, as place_copy does with translate_vectors.
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill:
    case LayerContent::Kind::Shape:
      break;
  }
}

}  // namespace

// Moves the layer and everything nested in it by the same offset. The pointers on the work list
// stay valid because no list of children is changed during the walk. doc is only handed to the
// text refresh.
void translate_layer(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  // The tree is walked from an explicit work list, so its depth is not limited by the
  // call stack.
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer* l = work.back();
    work.pop_back();
    translate_own(doc, *l, dx, dy);
    if (l->content.kind() == LayerContent::Kind::Group)
      for (Layer& child : l->content.get<LayerContent::Group>().children) work.push_back(&child);
  }
}

std::expected<Layer, EngineError> layer_copy(const Document& doc, LayerId id) {
  const Layer* src = doc.layer(id);
  if (src == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  // The Background is recognised by three signs together: lowest place, name and transparency
  // lock. Reading the front layer is sound because a layer was found, so the list can't be empty.
  const bool background = doc.layers.front().id == id && src->name == "Background" &&
                          src->locks.transparency;
  Layer copy = *src;  // shares every tile
  // The copy needs ids of its own before it is inserted beside its source, or a lookup by id could
  // not tell the two apart. Inserting it is left to the caller.
  copy.reassign_ids();
  copy.name = doc.copy_name(src->name);
  // A copy of the Background becomes an ordinary layer with default locks; copies of other layers
  // keep the locks of their source.
  if (background) copy.locks = Locks{};
  return copy;
}

}  // namespace brevanto::commands
