/*
 * Folds and unfolds layer groups, and supplies the parameter checks that the command for effect
 * rows shares. A group's open state is part of the document, so set_expanded changes a copy and
 * puts it in place of the current one, without a history step. expand_request comes first and
 * settles which layer is meant or whether all are; the present open state then decides a toggle.
 */
#include <memory>
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace layer_view {

// Checks the parameters in a fixed order, with the document before `layer`, and keeps `expanded`
// optional so that the caller can toggle. `all` with layer 7 yields every and chosen 7; `all`
// alone leaves chosen empty even with an active layer; neither falls back to the active layer. So
// chosen is empty only when every is set.
std::expected<ExpandRequest, EngineError> expand_request(std::string_view id, const Session& s,
                                                         const ExpandFields& params) {
  if (!params.expanded.refused.empty()) return std::unexpected(bad(id, params.expanded.refused));
  if (!params.all.refused.empty()) return std::unexpected(bad(id, params.all.refused));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!params.layer.refused.empty()) return std::unexpected(bad(id, params.layer.refused));
  const std::optional<LayerId> given = params.layer.value;
  ExpandRequest r{params.expanded.value, params.all.value.value_or(false), std::nullopt};
  if (given || !r.every) {
    if (given)
      r.chosen = *given;
    else if (st->active_layer)
      r.chosen = *st->active_layer;
    else
      return std::unexpected(bad(id, "no layer given and no active layer"));
  }
  return r;
}

}  // namespace layer_view

namespace group_view_cmds {

namespace group_view_impl {

constexpr std::string_view kGroupId = "layer.setExpanded";
constexpr std::string_view kGroupNote = "(no expanded: toggle; all: every group; not an undo step)";
using GroupParams = layer_view::ExpandParams<kGroupNote>;

// One open group is enough for a toggle of all to close them; they open only if none is.
bool any_open_group(const Document& doc) {
  for (const auto& e : doc.walk())
    if (const auto* g = e.layer->content.get_if<LayerContent::Group>(); g && g->expanded)
      return true;
  return false;
}

}  // namespace group_view_impl

std::optional<std::string> has_group(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  for (const auto& e : st->doc->walk())
    if (e.layer->content.kind() == LayerContent::Kind::Group) return std::nullopt;
  return std::string("the document has no layer groups");
}

// Returns the number of groups reached, nested ones and those already in the wanted state
// included: a group holding one other group gives 2.
std::size_t set_all(LayerList& layers, bool expanded) {
  // An explicit work list: trees may nest deeper than the call stack allows.
  std::size_t n = 0;
  std::vector<LayerList*> work{&layers};
  while (!work.empty()) {
    LayerList* list = work.back();
    work.pop_back();
    for (Layer& l : *list)
      if (l.content.kind() == LayerContent::Kind::Group) {
        auto& g = l.content.get<LayerContent::Group>();
        g.expanded = expanded;
        ++n;
        // The pointer stays valid, as the walk changes flags and never adds or removes a layer.
        work.push_back(&g.children);
      }
  }
  return n;
}

namespace {

std::expected<json::Value, EngineError> set_expanded(Session& s,
                                                     const group_view_impl::GroupParams& params) {
  using namespace group_view_impl;
  auto request = layer_view::expand_request(kGroupId, s, params);
  if (!request) return std::unexpected(std::move(request.error()));
  const std::optional<bool> expanded = request->expanded;
  const bool every = request->every;
  const std::optional<LayerId> chosen = request->chosen;
  DocState* st = s.active_state();
  bool open_now = false;
  if (chosen) {
    const Layer* l = st->doc->layer(*chosen);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*chosen));
    const auto* g = l->content.get_if<LayerContent::Group>();
    if (g == nullptr)
      return std::unexpected(
          bad(kGroupId, "layer " + std::to_string(chosen->value) + " is not a group"));
    open_now = g->expanded;
  } else {
    open_now = any_open_group(*st->doc);
  }
  const bool e = expanded.value_or(!open_now);
  // The open state is saved with the document, so the document value changes; replacing
  // it under a running job would throw the job's result away.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  Document copy(*st->doc);
  std::size_t n = 1;
  // `all` wins over a chosen layer, which then served just for the check and the toggle. In the
  // single case the layer was found and proved to be a group above, so neither step needs a test
  // here.
  if (every)
    n = set_all(copy.layers, e);
  else
    copy.layer_mut(*chosen)->content.get<LayerContent::Group>().expanded = e;
  // No undo step: undo and redo bring back the open state each document state had. The
  // revision counts the change so that saves and autosaves see it; nothing to repaint.
  if (!(copy.layers == st->doc->layers)) {
    st->put_in_place(std::make_shared<const Document>(std::move(copy)));
    ++st->revision;
    st->damage = Damage::nothing();
  }
  return json::Value(json::Object{{"expanded", json::Value(e)}, {"groups", json::Value(n)}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      commands::command<group_view_impl::GroupParams, set_expanded>(
          group_view_impl::kGroupId, "Expand/Collapse Group", {}, has_group, std::nullopt, false),
  };
}

}  // namespace group_view_cmds
}  // namespace brevanto
