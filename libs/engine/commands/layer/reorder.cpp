// Reordering layers: "layer.moveTo" takes layers (or copies of them) above, below or into
// a target layer, "layer.arrange.reverse" makes the selected layers trade places. Both
// refuse a result in which the Background layer left the bottom of the stack.
#include <algorithm>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace reorder_impl {

// Both commands work out what they need from the current document and then change it inside a
// single s.edit call, whose function returns an error to refuse the result. move_to takes its
// layers out, or copies them, looks up the target again and inserts them beside or inside it;
// reverse keeps the places fixed and exchanges the layers standing in them. Lists run from bottom
// to top, so "above" means a higher index and the Background is the front of the root list. Its id
// is read before the edit and compared after the changes, which is why the check comes last in
// both.
constexpr std::string_view kMoveId = "layer.moveTo";

// Above and Below insert into the list that holds the target; Into appends to the target's own
// children, which puts the layers on top there.
enum class Place : std::uint8_t { Above, Below, Into };

json::Value ids_json(const std::vector<LayerId>& ids) {
  json::Array out;
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// Whether `inner` is `outer` or lies inside it.
bool within(const Document& d, LayerId inner, LayerId outer) {
  // A path holds the indexes from the root down, so containment is a prefix test: [2, 1, 0] lies
  // within [2, 1], and [2, 3] does not. The size check comes first because std::equal would
  // otherwise read past the shorter path. A layer that is not found gives false.
  const auto a = d.path_of(inner);
  const auto b = d.path_of(outer);
  return a && b && a->size() >= b->size() && std::equal(b->begin(), b->end(), a->begin());
}

// The list holding the layer at `path` (the root list for a one-element path), or null.
LayerList* parent_list(Document& d, const Document::IndexPath& path) {
  if (path.size() == 1) return &d.layers;
  // Dropping the last index leads to the parent: [2, 1, 0] becomes [2, 1]. The path must hold at
  // least one index.
  Document::IndexPath up(path.begin(), path.end() - 1);
  Layer* parent = d.layer_at_mut(up);
  if (parent == nullptr) return nullptr;
  auto* g = parent->content.get_if<LayerContent::Group>();
  return g ? &g->children : nullptr;
}

std::expected<void, EngineError> background_kept(const Document& d,
                                                 std::optional<LayerId> background) {
  // A document that had no Background beforehand has nothing to keep, so any order passes.
  if (!background) return {};
  if (d.layers.empty() || d.layers.front().id != *background)
    return std::unexpected(EngineError::failed(std::string(kBackgroundStays)));
  return {};
}

}  // namespace reorder_impl

std::expected<json::Value, EngineError> move_to(Session& s, const MoveToParams& params) {
  using namespace reorder_impl;
  const std::optional<LayerId> target = params.target;  // read at the door: "missing `target`"
  Place place = Place::Above;
  {
    const std::string& t = params.position;
    if (t == "above")
      place = Place::Above;
    else if (t == "below")
      place = Place::Below;
    else if (t == "into")
      place = Place::Into;
    else
      return std::unexpected(bad(kMoveId, "position must be above, below, or into"));
  }
  const bool copy = params.copy;

  // Null both when `layers` was left out and when it was given as null; `given` tells the two
  // apart below. After those checks a non-null `list` marks the list form, which decides the
  // active layer, the selection and the shape of the answer.
  const std::vector<LayerId>* list = params.layers ? &*params.layers : nullptr;
  std::vector<LayerId> named;
  if (params.layers.given) {
    if (params.layer.given)
      return std::unexpected(bad(kMoveId, "give either `layer` or `layers`, not both"));
    // A "layers" of null is there all the same, and is no list.
    if (list == nullptr || list->empty())
      return std::unexpected(bad(kMoveId, "`layers` must be a nonempty array of ids"));
    // `named` keeps the order of the request, and its last id may become the active layer.
    for (const LayerId id : *list) {
      if (std::find(named.begin(), named.end(), id) != named.end())
        return std::unexpected(bad(kMoveId, "duplicate layer id"));
      named.push_back(id);
    }
  } else {
    const auto id = commands::layer_or_active(s, params.layer.value);
    if (!id) return std::unexpected(id.error());
    named.push_back(*id);
  }

  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  if (doc.layer(*target) == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  for (LayerId id : named)
    if (doc.layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const std::vector<LayerId> roots = top_level(doc, named);
  // Moving a single layer relative to itself succeeds without an edit. The same request in list
  // form reaches the loop below and is refused.
  if (roots.size() == 1 && list == nullptr && !copy && roots[0] == *target) return json::Value();
  for (LayerId root : roots) {
    if (!within(doc, *target, root)) continue;
    // A copy may be placed beside its own source, because the source stays where it is. Placing it
    // into itself is refused, and so is a target deeper inside it: group 5 can be copied above 5,
    // but not above its child 8.
    if (copy && place != Place::Into && root == *target) continue;
    return std::unexpected(
        bad(kMoveId, "target cannot be one of the moved layers or its descendant"));
  }
  const auto* target_group = doc.layer(*target)->content.get_if<LayerContent::Group>();
  if (place == Place::Into && target_group == nullptr)
    return std::unexpected(bad(kMoveId, "target is not a group"));

  const std::optional<LayerId> background = commands::background_layer(doc.layers);
  const std::optional<LayerId> active_before = st->active_layer;
  // Declared outside the edit because the selection and the answer need the new ids afterwards.
  std::vector<LayerId> copies;
  auto r = s.edit(copy ? "Duplicate Layer" : "Reorder Layers",
                  [&](Document& d, std::optional<LayerId>& active)
                      -> std::expected<int, EngineError> {
                    copies.clear();
                    LayerList kept;
                    if (copy) {
                      // Every copy is named against the document before any is inserted.
                      const Document names = d;
                      for (LayerId root : roots) {
                        auto c = commands::layer_copy(names, root);
                        if (!c) return std::unexpected(std::move(c.error()));
                        // The id is noted before the copy is moved into `kept`.
                        copies.push_back(c->id);
                        kept.push_back(std::move(*c));
                      }
                    } else {
                      for (LayerId root : roots) {
                        auto l = d.remove(root);
                        if (!l) return std::unexpected(EngineError::no_such_layer(root));
                        kept.push_back(std::move(*l));
                      }
                    }
                    // Looked up only after the removals, which shift indexes. Moving A above C in
                    // A, B, C, D leaves B, C, D with C at 1, so A goes in at 2 and gives B, C, A,
                    // D; the old index 2 would have put it above D.
                    const auto path = d.path_of(*target);
                    if (!path) return std::unexpected(EngineError::no_such_layer(*target));
                    if (place == Place::Into) {
                      auto* g = d.layer_at_mut(*path)->content.get_if<LayerContent::Group>();
                      if (g == nullptr) return std::unexpected(bad(kMoveId, "target is not a group"));
                      for (Layer& l : kept) g->children.push_back(std::move(l));
                    } else {
                      LayerList* lst = parent_list(d, *path);
                      if (lst == nullptr)
                        return std::unexpected(bad(kMoveId, "target's parent is not a group"));
                      auto at = static_cast<std::ptrdiff_t>(path->back()) +
                                (place == Place::Above ? 1 : 0);
                      // Advancing the index after each insertion keeps the layers in order: two
                      // layers placed above index 1 go to 2 and 3. For Below, they start at the
                      // target's own index and push it upward.
                      for (Layer& l : kept) lst->insert(lst->begin() + at++, std::move(l));
                    }
                    // Checked after the insertion, since only the finished tree shows how deep the
                    // moved groups now reach.
                    if (auto depth = check_group_depth(d, "Reorder Layer"); !depth)
                      return std::unexpected(std::move(depth.error()));
                    if (auto b = background_kept(d, background); !b)
                      return std::unexpected(std::move(b.error()));
                    // A copy activates the last new layer. A moved list keeps the former active
                    // layer if it was named, and otherwise takes the last one named; a single move
                    // activates the moved layer.
                    if (copy)
                      active = copies.back();
                    else if (list != nullptr)
                      active = active_before &&
                                       std::find(named.begin(), named.end(), *active_before) !=
                                           named.end()
                                   ? *active_before
                                   : named.back();
                    else
                      active = named.front();
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  const std::size_t n = roots.size();
  if (list != nullptr) {
    // Read again because the edit has just set a new active layer; `st` dates from before it.
    const DocState* now = s.active_state();
    reselect(s, copy ? copies : named, now->active_layer);
    // Counts the roots that were moved or copied, which can differ from the number of ids given.
    json::Object out{{"moved", json::Value(n)}};
    if (copy) out.emplace("layers", ids_json(copies));
    return json::Value(std::move(out));
  }
  if (copy) return json::Value(json::Object{{"layer", json::Value(copies.back().value)}});
  return json::Value();
}

std::expected<json::Value, EngineError> reverse(Session& s, const commands::NoParams&) {
  using namespace reorder_impl;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::optional<LayerId> background = commands::background_layer(st->doc->layers);
  // A copy of the selection, so it does not depend on the session state while the edit runs.
  const std::vector<LayerId> chosen = st->selected_layers();
  auto r = s.edit("Reverse", [&](Document& d, std::optional<LayerId>&)
                                 -> std::expected<int, EngineError> {
    const std::vector<LayerId> roots = top_level(d, chosen);
    // Counted on the roots, not on the raw selection, because the roots are what trade places.
    if (roots.size() < 2)
      return std::unexpected(EngineError::failed("select two or more layers to reverse"));
    std::vector<Document::IndexPath> places;
    for (LayerId root : roots) {
      auto p = d.path_of(root);
      if (!p) return std::unexpected(EngineError::no_such_layer(root));
      places.push_back(std::move(*p));
    }
    // Take the layers out of their places (moving each, so the places stay valid), then
    // put them back in reverse order.
    LayerList taken;
    // None of these places may lie inside another, since a path through a group already moved out
    // could not be relied on.
    for (const auto& p : places) {
      Layer* l = d.layer_at_mut(p);
      if (l == nullptr) return std::unexpected(EngineError::failed("layer tree changed"));
      taken.push_back(std::move(*l));
    }
    // Layers A, B and C at three places come back as C, B and A. The middle one of an odd number
    // returns to its own place, and layers with different parents trade across groups.
    for (std::size_t i = 0; i < places.size(); ++i) {
      Layer* slot = d.layer_at_mut(places[i]);
      if (slot == nullptr) return std::unexpected(EngineError::failed("layer tree changed"));
      *slot = std::move(taken[taken.size() - 1 - i]);
    }
    if (auto b = background_kept(d, background); !b) return std::unexpected(std::move(b.error()));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::layer_multi_cmds
