/*
 * Moves a layer step by step through the stack, sets or clears clipping, shifts a layer's content
 * by whole pixels and makes copies ready to be inserted. arrange and set_clipped resolve their
 * layers first and then change the document inside one s.edit call. The other two make no edit of
 * their own: translate_layer changes the layer it is given and recurses through groups, while
 * layer_copy leaves the document alone and returns a layer that the caller must insert.
 */
#include "engine/commands/layer/restack.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "compose/core/bounds.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/command_seams.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart/smart_place.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::commands {

namespace {

// The bound for a move "as far as it goes", not a limit on ordinary step counts.
constexpr std::int64_t kMaxArrangeSteps = 10000;

// The bottom top-level layer when it is the Background for restacking: named
// "Background", transparency and position locks on, pixel content.
std::optional<LayerId> arrange_background(const Document& d) {
  if (d.layers.empty()) return std::nullopt;
  const Layer& l = d.layers.front();
  if (l.name == "Background" && l.locks.transparency && l.locks.position &&
      l.content.kind() == LayerContent::Kind::Raster)
    return l.id;
  return std::nullopt;
}

// Adds in 64 bits and then clamps, so INT32_MAX plus 5 stays INT32_MAX instead of overflowing.
std::int32_t add_clamped(std::int32_t v, std::int32_t d) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
}

Surface moved(const Surface& s, std::int32_t dx, std::int32_t dy) {
  return s.translated(dx, dy, bounds::content_bounds(s));
}

}  // namespace

std::expected<json::Value, EngineError> arrange(Session& s, const json::Value& params,
                                                std::int32_t steps) {
  auto layer = layer_param(s, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id = *layer;
  auto r = s.edit("Arrange", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const auto further = [] { return std::unexpected(EngineError::failed("layer can't move further")); };
    const std::optional<LayerId> background = arrange_background(d);
    if (background && *background == id)
      return std::unexpected(EngineError::failed("the Background layer can't be moved"));
    if (steps == 0) return further();
    const std::int32_t dir = steps > 0 ? 1 : -1;
    // Either extreme of the type asks for as far as possible; the loop then normally ends when
    // shift refuses. Other counts are taken as given, widened before the sign is turned.
    const std::int64_t count = (steps == INT32_MAX || steps == INT32_MIN)
                                   ? kMaxArrangeSteps
                                   : (steps > 0 ? std::int64_t{steps} : -std::int64_t{steps});
    for (std::int64_t done = 0; done < count; ++done) {
      if (!d.shift(id, dir)) {
        // Only a first step that fails is a refusal. Five steps asked with two possible move the
        // layer by two and succeed.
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

std::expected<json::Value, EngineError> set_clipped(Session& s, const json::Value& params,
                                                    bool clipped) {
  std::vector<LayerId> targets;
  // A "layer" key takes precedence over the selection, and that one layer is changed even when
  // several are selected.
  if (params.is_object() && params.find("layer") != nullptr) {
    auto id = layer_param(s, params);
    if (!id) return std::unexpected(std::move(id.error()));
    targets.push_back(*id);
  } else {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    targets = st->selected_layers();
    if (targets.empty()) {
      // With nothing selected, layer_param decides which layer is meant, or supplies the error.
      auto id = layer_param(s, params);
      if (!id) return std::unexpected(std::move(id.error()));
      targets.push_back(*id);
    } else if (targets.size() > 1 && clipped) {
      // Creating a mask from layers 3, 4 and 5 clips 4 and 5, and the answer lists just those two.
      // Releasing skips this and clears the flag on the whole selection.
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
  json::Array ids;
  for (const LayerId id : targets) ids.emplace_back(id.value);
  return json::Value(json::Object{{"layers", json::Value(std::move(ids))}});
}

void translate_layer(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  // Read through as_const, so that mutable access to the effects is taken only when there is a
  // reference point to move.
  if (const auto& ref = std::as_const(layer).effects->reference)
    layer.effects->reference = std::pair<double, double>{ref->first + dx, ref->second + dy};
  // An unlinked mask stays where it is while the content moves beneath it.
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
        r = Rect{add_clamped(r.x0, dx), add_clamped(r.y0, dy), add_clamped(r.x1, dx),
                 add_clamped(r.y1, dy)};
      }
      // Children are shifted by the same offset as the group, each with its own masks and effects
      // handled by this same method.
      for (Layer& child : g.children) translate_layer(doc, child, dx, dy);
      break;
    }
    case LayerContent::Kind::Text: {
      TextLayer& t = layer.content.get<TextLayer>();
      t.transform.m[4] += dx;
      t.transform.m[5] += dy;
      // The transform is updated first because the refresh hook receives the layer as it now
      // stands. Without a hook, an existing cache is shifted by the same offset to stay in step
      // with the transform.
      if (const auto refresh = command_seams().refresh_text) {
        refresh(doc, layer);
      } else if (t.cache) {
        t.cache = moved(*t.cache, dx, dy);
      }
      break;
    }
    case LayerContent::Kind::Smart:
      smart_cmds::shift_smart(layer.content.get<SmartObject>(), dx, dy);
      break;
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill:
    case LayerContent::Kind::Shape:
      break;
  }
}

std::expected<Layer, EngineError> layer_copy(const Document& doc, LayerId id) {
  const Layer* src = doc.layer(id);
  if (src == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  // front() is valid here because a layer was found, so the root list is not empty.
  const bool background = doc.layers.front().id == id && src->name == "Background" &&
                          src->locks.transparency;
  Layer copy = *src;  // shares every tile
  // The copy needs ids of its own, since it will stand in the same document as its source.
  copy.reassign_ids();
  copy.name = doc.copy_name(src->name);
  // A copy of the Background becomes an ordinary layer with default locks; copies of other layers
  // keep theirs.
  if (background) copy.locks = Locks{};
  return copy;
}

}  // namespace brevanto::commands
